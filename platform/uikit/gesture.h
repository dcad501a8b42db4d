// Gesture recognisers: tap and long press. A view holds its recognisers; a recogniser knows its view
// weakly. The test driver delivers a recognised gesture at a point of the window (see view_driver.h);
// actions given as a runtime target and selector are sent with the recogniser as the argument, C++ actions
// are called directly, both in the order they were added.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/objc/object.h"
#include "platform/objc/selector.h"
#include "platform/uikit/view.h"

namespace uikit {

enum class GestureState { Possible = 0, Began = 1, Changed = 2, Ended = 3, Cancelled = 4, Failed = 5 };

class UIGestureRecognizer : public objc::Object {
 public:
  static constexpr const char* kClassName = "UIGestureRecognizer";
  bool enabled = true;
  // When YES (the default), a recognised gesture keeps the touch from the views under it (a table cell
  // is then not selected).
  bool cancelsTouchesInView = true;
  GestureState state = GestureState::Possible;

  ViewRef view() const { return view_.lock(); }
  void addTarget(const objc::Value& target, objc::Sel action);
  void addAction(std::function<void(UIGestureRecognizer&)> action);
  // Where the touch was, in the view's coordinates (the window's for null).
  Point locationInView(const ViewRef& view) const;

  // Runs the actions once for each state given, with the touch at `windowPoint`; then Possible again.
  void deliver(Point windowPoint, const std::vector<GestureState>& states);

 private:
  friend class UIView;
  struct Action {
    objc::WeakRef target;
    objc::Sel selector;
    std::function<void(UIGestureRecognizer&)> call;
  };
  std::weak_ptr<UIView> view_;
  std::vector<Action> actions_;
  Point location_;
};

class UITapGestureRecognizer : public UIGestureRecognizer {
 public:
  static constexpr const char* kClassName = "UITapGestureRecognizer";
  long numberOfTapsRequired = 1;
};

class UILongPressGestureRecognizer : public UIGestureRecognizer {
 public:
  static constexpr const char* kClassName = "UILongPressGestureRecognizer";
  double minimumPressDuration = 0.5;
};

using TapGestureRef = std::shared_ptr<UITapGestureRecognizer>;
using LongPressGestureRef = std::shared_ptr<UILongPressGestureRecognizer>;

// The first enabled recogniser of kind T on the view, or null.
template <class T>
std::shared_ptr<T> recognizerOf(const UIView& view) {
  for (const GestureRecognizerRef& r : view.gestureRecognizers()) {
    if (auto found = std::dynamic_pointer_cast<T>(r); found && found->enabled) return found;
  }
  return nullptr;
}

void registerGestureClasses();

}  // namespace uikit
