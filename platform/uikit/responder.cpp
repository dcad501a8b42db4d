// UIView's first-responder calls and the keyboard they bring up and down.
#include <utility>

#include "platform/foundation/notification_center.h"
#include "platform/process.h"
#include "platform/uikit/keyboard.h"
#include "platform/uikit/view.h"
#include "platform/uikit/window.h"

namespace uikit {
namespace {

// Main thread only, as every view is.
struct KeyboardState {
  double height = 336;
  double duration = 0.25;
  bool shown = false;
};

// Takes the state from the current Process, passing a factory that makes one with the defaults
// above, so every getter, setter and post function here works on the same object.
KeyboardState& keyboard() {
  return platform::Process::current().singleton<KeyboardState>(
      [] { return std::make_unique<KeyboardState>(); });
}

void post(const char* name, Rect begin, Rect end) {
  foundation::NotificationCenter* center = foundation::NotificationCenter::defaultCenterOrNull();
  if (!center) return;
  objc::Dictionary info{{kKeyboardFrameBeginUserInfoKey, objc::Value(begin)},
                        {kKeyboardFrameEndUserInfoKey, objc::Value(end)},
                        {kKeyboardAnimationDurationUserInfoKey, objc::Value(keyboard().duration)},
                        {kKeyboardAnimationCurveUserInfoKey, objc::Value(7)}};
  center->post(name, {}, info);
}

}  // namespace

double keyboardHeight() {
  return keyboard().height;
}
void setKeyboardHeight(double height) {
  keyboard().height = height;
}
double keyboardAnimationDuration() {
  return keyboard().duration;
}
void setKeyboardAnimationDuration(double seconds) {
  keyboard().duration = seconds;
}
bool isKeyboardShown() {
  return keyboard().shown;
}

Rect keyboardFrameShown() {
  Rect screen = UIScreen::mainScreen()->bounds;
  double h = keyboardHeight();
  return makeRect(0, screen.size.height - h, screen.size.width, h);
}

// Same size as the shown frame, with its top on the screen's bottom edge. On a screen 800 high
// with a height of 336, the shown frame starts at y 464 and this one at 800.
Rect keyboardFrameHidden() {
  Rect screen = UIScreen::mainScreen()->bounds;
  return makeRect(0, screen.size.height, screen.size.width, keyboardHeight());
}

void postKeyboardWillShow() {
  // The flag flips before the post, so an observer that asks isKeyboardShown() already gets true.
  // If the keyboard was up, begin and end frames are equal.
  bool wasShown = std::exchange(keyboard().shown, true);
  post(kKeyboardWillShowNotification, wasShown ? keyboardFrameShown() : keyboardFrameHidden(),
       keyboardFrameShown());
}

void postKeyboardWillHide() {
  // A second hide in a row posts nothing.
  if (!std::exchange(keyboard().shown, false)) return;
  post(kKeyboardWillHideNotification, keyboardFrameShown(), keyboardFrameHidden());
}

bool UIView::isFirstResponder() const {
  WindowRef win = window();
  return win && win->firstResponder().get() == this;
}

bool UIView::becomeFirstResponder() {
  WindowRef win = window();
  if (!win) return false;
  if (win->firstResponder().get() == this) return true;
  if (!shouldBecomeFirstResponder()) return false;
  if (ViewRef current = win->firstResponder()) {
    // Passing showsKeyboard() as handingOver keeps the keyboard up when focus moves between two
    // views that use it: no will-hide is posted. If the new view needs no keyboard, the old one
    // takes it down.
    if (!current->resign(showsKeyboard())) return false;
  }
  // Set before the hook runs, so isFirstResponder() is already true inside
  // didBecomeFirstResponder().
  win->firstResponder_ = sharedSelf();
  didBecomeFirstResponder();
  if (showsKeyboard()) postKeyboardWillShow();
  return true;
}

bool UIView::resignFirstResponder() {
  return resign(false);
}

bool UIView::resign(bool handingOver) {
  WindowRef win = window();
  // A view that is not the first responder has nothing to give up, which counts as success.
  if (!win || win->firstResponder().get() != this) return true;
  win->firstResponder_.reset();
  didResignFirstResponder();
  if (showsKeyboard() && !handingOver) postKeyboardWillHide();
  return true;
}

bool UIView::endEditing(bool) {
  WindowRef win = window();
  if (!win) return false;
  ViewRef responder = win->firstResponder();
  // Acts only when the responder is this view or lies below it; focus elsewhere in the window is
  // left alone and gives false.
  if (!responder || (responder.get() != this && !responder->isDescendantOf(*this))) return false;
  return responder->resignFirstResponder();
}

}  // namespace uikit
