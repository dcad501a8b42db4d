// TalvoOverlayDialog: what the kit's own modal dialogs share. A full-screen view over the key window: the
// dimmed backdrop (black at alpha 0.2), a light blur over the whole screen, and a card (contentView) that
// fades and grows in over 0.12 s and fades and shrinks out over 0.1 s, after which the dialog leaves the
// window, which releases it (the caller keeps no reference).
//
// The first confirm or cancel finishes the dialog: a second one, during the fade-out, does nothing, and
// dismissing again does nothing. Keyboard observers (startObservingKeyboard) stop when the dialog starts
// to close. The dialog announces itself (uikit/dialog_log.h) while it is on screen. Main queue only, checked
// (dispatch/queue_checker.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/notification_center.h"
#include "platform/uikit/dialog_log.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view.h"
#include "platform/uikit/visual_effect.h"
#include "platform/uikit/window.h"
#include "ui/kit_object.h"
#include "ui/weak_action.h"

class TalvoOverlayDialog : public uikit::UIView {
 public:
  static constexpr double kShowDuration = 0.12;
  static constexpr double kDismissDuration = 0.1;

  // A new dialog view of the runtime class T::kClassName (registered, under UIView, on first use).
  template <class T>
  static std::shared_ptr<T> makeDialog() {
    return makeKitObject<T>(uikit::UIView::kClassName);
  }

  uikit::VisualEffectViewRef blurView;
  uikit::ViewRef contentView;

  // Adds the dialog over the key window and fades the card in; false (and nothing shown) without a key
  // window.
  bool show();
  // Ends editing, fades out and removes the dialog. Once only.
  void dismiss();
  bool isFinished() const { return finished_; }
  bool isDismissing() const { return dismissing_; }

 protected:
  // Builds the backdrop, the blur and an empty card (the caller sizes it); reads dark mode once.
  void buildBackdrop(double blurAlphaDark, double blurAlphaLight);
  bool darkMode() const { return dark_; }
  // Marks the dialog finished; false when it already was (the caller then does nothing).
  bool finish();
  // What the dialog announces when shown.
  virtual uikit::DialogAnnouncement announcement() const = 0;
  // Runs once the card has faded in.
  virtual void didAppear() {}
  // Calls the member function on each will-show and will-hide of the keyboard while the dialog is open.
  template <class T>
  void startObservingKeyboard(void (T::*willShow)(const foundation::Notification&),
                              void (T::*willHide)(const foundation::Notification&));

 private:
  void observe(const char* name, std::function<void(const foundation::Notification&)> block);

  bool dark_ = false;
  bool finished_ = false;
  bool dismissing_ = false;
  uikit::DialogToken announced_ = 0;
  std::vector<foundation::ScopedObserver> keyboardObservers_;
};

template <class T>
void TalvoOverlayDialog::startObservingKeyboard(void (T::*willShow)(const foundation::Notification&),
                                                void (T::*willHide)(const foundation::Notification&)) {
  std::shared_ptr<T> self = std::static_pointer_cast<T>(sharedSelf());
  observe("UIKeyboardWillShowNotification", weakAction(self, willShow));
  observe("UIKeyboardWillHideNotification", weakAction(self, willHide));
}
