/*
 * Acts on a view tree the way a user would: it finds views by text, taps, swipes, types and
 * answers pickers, and it can print the tree as text. Searches run over the flat list from
 * allViews(), where a view comes before its subviews and later siblings come last. Actions on a
 * given view first check that it is shown or tappable, then climb its superviews to the first one
 * that handles the gesture. Pickers are found through the window's controllers instead of its
 * views.
 */
#include "platform/uikit/view_driver.h"

#include <algorithm>
#include <cstdio>

#include "platform/objc/class.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/gesture.h"
#include "platform/uikit/pickers.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/window.h"

namespace uikit {
namespace {

// One line per view, indented two spaces per level, with optional parts left out at their
// defaults. A tagged label one level down could read "  UILabel (0 0; 100 20) tag 3 "Hi"". Frames
// are relative to the superview.
void dump(const ViewRef& view, int depth, std::string& out) {
  // A %g number takes at most 13 characters, so four of them with punctuation and the terminator
  // need about 60 bytes.
  char frame[96];
  Rect f = view->frame();
  std::snprintf(frame, sizeof frame, " (%g %g; %g %g)", f.origin.x, f.origin.y, f.size.width, f.size.height);
  out.append(static_cast<size_t>(depth) * 2, ' ');
  out += view->isa() ? view->isa()->name() : "UIView";
  out += frame;
  if (view->tag != 0) out += " tag " + std::to_string(view->tag);
  std::string text = view->displayText();
  if (!text.empty()) out += " \"" + text + "\"";
  if (view->hidden) out += " hidden";
  if (view->alpha < 1) {
    char alpha[32];
    std::snprintf(alpha, sizeof alpha, " alpha %g", view->alpha);
    out += alpha;
  }
  if (!view->userInteractionEnabled) out += " no-touches";
  std::string state = view->stateSummary();
  if (!state.empty()) out += " " + state;
  out += '\n';
  for (const ViewRef& child : view->subviews()) dump(child, depth + 1, out);
}

void collect(const ViewRef& view, std::vector<ViewRef>& out) {
  out.push_back(view);
  for (const ViewRef& child : view->subviews()) collect(child, out);
}

Point centreInRoot(const UIView& view) {
  Rect b = view.bounds();
  return view.convertToRoot({b.size.width / 2, b.size.height / 2});
}

// The nearest tap recogniser above `from` (exclusive) that keeps touches, or null.
TapGestureRef keepingTapAbove(const ViewRef& from) {
  for (ViewRef v = from->superview(); v; v = v->superview()) {
    if (TapGestureRef r = recognizerOf<UITapGestureRecognizer>(*v)) return r;
  }
  return nullptr;
}

// Climbs from the view until something takes the tap; at each level a tap recogniser wins over the
// view's own behaviour. A label inside a button takes nothing itself, so the button one level up
// gets handleTap(). A disabled control ends the climb with false, while a text view that isn't
// editable lets it go on.
bool deliverTap(const ViewRef& view, Point point) {
  for (ViewRef v = view; v; v = v->superview()) {
    TapGestureRef r = v->userInteractionEnabled ? recognizerOf<UITapGestureRecognizer>(*v) : nullptr;
    if (r) {
      r->deliver(point, {GestureState::Ended});
      return true;
    }
    if (auto control = std::dynamic_pointer_cast<UIControl>(v)) {
      if (!control->enabled) return false;
      control->handleTap();
      if (auto field = std::dynamic_pointer_cast<UITextField>(control)) field->becomeFirstResponder();
      return true;
    }
    if (auto textView = std::dynamic_pointer_cast<UITextView>(v); textView && textView->editable) {
      return textView->becomeFirstResponder();
    }
    if (auto cell = std::dynamic_pointer_cast<UITableViewCell>(v)) {
      std::shared_ptr<UITableView> table = cell->tableView();
      std::optional<IndexPath> path = table ? table->indexPathForCell(*cell) : std::nullopt;
      // A cell without a table or a current row is passed over and the climb continues.
      if (!path) continue;
      TapGestureRef above = keepingTapAbove(v);
      // A recogniser above the cell gets the tap first. If it cancels touches the row isn't
      // selected, otherwise both happen; either way the tap counts as handled. Without one, the
      // result is selectRowByUser's.
      bool selects = !above || !above->cancelsTouchesInView;
      if (above) above->deliver(point, {GestureState::Ended});
      return (selects && table->selectRowByUser(*path)) || above;
    }
  }
  return false;
}

template <class T>
std::shared_ptr<T> openPickerOf(const ViewRef& window) {
  return std::dynamic_pointer_cast<T>(openPicker(window));
}

}  // namespace

std::string dumpTree(const ViewRef& root) {
  std::string out;
  if (root) dump(root, 0, out);
  return out;
}

std::vector<ViewRef> allViews(const ViewRef& root) {
  std::vector<ViewRef> out;
  if (root) collect(root, out);
  return out;
}

ViewRef findViewWithText(const ViewRef& root, std::string_view text) {
  for (const ViewRef& v : allViews(root)) {
    if (v->displayText() == text) return v;
  }
  return nullptr;
}

ViewRef findViewContainingText(const ViewRef& root, std::string_view text) {
  for (const ViewRef& v : allViews(root)) {
    if (v->displayText().find(text) != std::string::npos) return v;
  }
  return nullptr;
}

// Alpha is tested view by view, not multiplied: 0.1 inside 0.05 still counts as shown. Being in a
// window isn't required.
bool isShown(const UIView& view) {
  for (const UIView* v = &view; v;) {
    if (v->hidden || v->alpha < 0.01) return false;
    ViewRef parent = v->superview();
    v = parent.get();
  }
  return true;
}

// Interaction may be off only on the view itself, and only if it isn't a control; one superview
// with it off, or one disabled control on the way up, refuses. Views lying on top aren't
// considered.
bool isTappable(const UIView& view) {
  if (!isShown(view)) return false;
  for (const UIView* v = &view; v;) {
    if (!v->userInteractionEnabled) {
      // A label or image view lets touches through to the control or row it sits in.
      bool passesThrough = v == &view && !dynamic_cast<const UIControl*>(v);
      if (!passesThrough) return false;
    }
    if (auto control = dynamic_cast<const UIControl*>(v); control && !control->enabled) return false;
    ViewRef parent = v->superview();
    v = parent.get();
  }
  return true;
}

// Containers come before their contents in allViews(), so a button is already in the list when its
// label is compared. Reversing puts the views latest in tree order first.
std::vector<ViewRef> tappableViewsWithText(const ViewRef& root, std::string_view text) {
  std::vector<ViewRef> out;
  for (const ViewRef& v : allViews(root)) {
    if (v->displayText() != text || !isTappable(*v)) continue;
    // A button's title label shows the button's text: the two are one thing to tap.
    bool insideMatch =
        std::any_of(out.begin(), out.end(), [&](const ViewRef& m) { return v->isDescendantOf(*m); });
    if (!insideMatch) out.push_back(v);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// Skips hit testing, so the tap reaches this view even when another covers its centre; tapAt()
// asks the window instead.
bool tap(const ViewRef& view) {
  if (!view || !isTappable(*view)) return false;
  return deliverTap(view, centreInRoot(*view));
}

bool tapAt(const ViewRef& window, Point point) {
  if (!window) return false;
  ViewRef hit = window->hitTest(point);
  return hit && deliverTap(hit, point);
}

bool longPress(const ViewRef& view) {
  if (!view || !isTappable(*view)) return false;
  for (ViewRef v = view; v; v = v->superview()) {
    if (LongPressGestureRef r = recognizerOf<UILongPressGestureRecognizer>(*v)) {
      // Both states are delivered in one call, with no waiting between them.
      r->deliver(centreInRoot(*view), {GestureState::Began, GestureState::Ended});
      return true;
    }
  }
  return false;
}

// The nearest cell decides: if it has no current row the answer is false, and outer cells aren't
// tried.
bool swipeToDelete(const ViewRef& view) {
  if (!view || !isShown(*view)) return false;
  for (ViewRef v = view; v; v = v->superview()) {
    auto cell = std::dynamic_pointer_cast<UITableViewCell>(v);
    if (!cell) continue;
    std::shared_ptr<UITableView> table = cell->tableView();
    std::optional<IndexPath> path = table ? table->indexPathForCell(*cell) : std::nullopt;
    return path && table->swipeToDelete(*path);
  }
  return false;
}

// Focus comes first, and an input that refuses it gets no text. The view itself must be the input,
// as superviews aren't searched.
bool typeText(const ViewRef& input, const std::string& text) {
  if (!input || !isTappable(*input)) return false;
  if (auto bar = std::dynamic_pointer_cast<UISearchBar>(input)) {
    if (!bar->becomeFirstResponder()) return false;
    bar->type(text);
    return true;
  }
  if (auto field = std::dynamic_pointer_cast<UITextField>(input)) {
    if (!field->becomeFirstResponder()) return false;
    field->type(text);
    return true;
  }
  if (auto textView = std::dynamic_pointer_cast<UITextView>(input)) {
    if (!textView->editable || !textView->becomeFirstResponder()) return false;
    textView->type(text);
    return true;
  }
  return false;
}

bool pressReturn(const ViewRef& window) {
  auto win = std::dynamic_pointer_cast<UIWindow>(window);
  auto field = win ? std::dynamic_pointer_cast<UITextField>(win->firstResponder()) : nullptr;
  if (!field) return false;
  field->pressReturn();
  return true;
}

// Walks backwards, so the last match in tree order wins. A field matches by its text or its shown
// placeholder.
ViewRef findTextInput(const ViewRef& root, std::string_view text) {
  std::vector<ViewRef> views = allViews(root);
  for (auto it = views.rbegin(); it != views.rend(); ++it) {
    const ViewRef& v = *it;
    if (!isTappable(*v)) continue;
    if (auto field = std::dynamic_pointer_cast<UITextField>(v)) {
      if (field->text == text || field->shownPlaceholder() == text) return field;
    } else if (auto textView = std::dynamic_pointer_cast<UITextView>(v)) {
      if (textView->editable && textView->displayText() == text) return textView;
    }
  }
  return nullptr;
}

namespace {

// The picker at the top of a presented chain that starts at `controller` or at one of its children (a
// controller inside a navigation stack presents for itself).
ViewControllerRef pickerFrom(const ViewControllerRef& controller) {
  // A presented controller takes precedence over everything below it, even if no picker is found
  // there. For a tab, navigation and screen chain whose screen presents a picker, the search goes
  // down the children to the screen and then to what it presents.
  if (!controller) return nullptr;
  if (controller->presentedViewController()) return pickerFrom(controller->presentedViewController());
  if (std::dynamic_pointer_cast<UIDocumentPickerViewController>(controller) ||
      std::dynamic_pointer_cast<UIImagePickerController>(controller))
    return controller;
  for (const ViewControllerRef& child : controller->children()) {
    if (ViewControllerRef picker = pickerFrom(child)) return picker;
  }
  return nullptr;
}

}  // namespace

ViewControllerRef openPicker(const ViewRef& window) {
  auto win = std::dynamic_pointer_cast<UIWindow>(window);
  return win ? pickerFrom(win->rootViewController()) : nullptr;
}

bool pickFiles(const ViewRef& window, const std::vector<std::string>& paths) {
  auto picker = openPickerOf<UIDocumentPickerViewController>(window);
  return picker && picker->pick(paths);
}

bool pickImage(const ViewRef& window, const ImageRef& image) {
  auto picker = openPickerOf<UIImagePickerController>(window);
  return picker && picker->pick(image);
}

// openPicker() yields one controller, so at most one of these casts succeeds.
bool cancelPicker(const ViewRef& window) {
  if (auto document = openPickerOf<UIDocumentPickerViewController>(window)) return document->cancel();
  if (auto image = openPickerOf<UIImagePickerController>(window)) return image->cancel();
  return false;
}

}  // namespace uikit
