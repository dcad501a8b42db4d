/*
 * Attaches recognisers to views and runs their actions when a gesture is delivered. The view's
 * list and the recogniser's weak view_ are changed together, so a recogniser sits on one view at a
 * time. deliver stores the touch point in window coordinates, steps through the given states and
 * runs the actions for each, which can read state and locationInView meanwhile.
 */
#include "platform/uikit/gesture.h"

#include <algorithm>

#include "platform/objc/class_builder.h"
#include "platform/objc/code_owner.h"
#include "platform/uikit/uikit.h"

namespace uikit {

void UIView::addGestureRecognizer(const GestureRecognizerRef& recognizer) {
  if (!recognizer) return;
  // Leaving the old view must come before view_ is set below, because removal clears view_. Adding
  // to the same view again changes nothing.
  if (ViewRef old = recognizer->view(); old && old.get() != this) old->removeGestureRecognizer(recognizer);
  if (std::find(recognizers_.begin(), recognizers_.end(), recognizer) != recognizers_.end()) return;
  recognizers_.push_back(recognizer);
  recognizer->view_ = sharedSelf();
}

void UIView::removeGestureRecognizer(const GestureRecognizerRef& recognizer) {
  auto found = std::find(recognizers_.begin(), recognizers_.end(), recognizer);
  // A recogniser held by another view is not found here, so its view_ stays as it is. The link is
  // cleared before the erase, which invalidates the iterator and may drop the last reference.
  if (found == recognizers_.end()) return;
  (*found)->view_.reset();
  recognizers_.erase(found);
}

void UIGestureRecognizer::addTarget(const objc::Value& target, objc::Sel action) {
  actions_.push_back(Action{objc::WeakRef(target), action, {}});
}

void UIGestureRecognizer::addAction(std::function<void(UIGestureRecognizer&)> action) {
  actions_.push_back(Action{{}, {}, objc::ownedByRunningCode(std::move(action))});
}

Point UIGestureRecognizer::locationInView(const ViewRef& view) const {
  return view ? view->convertFromRoot(location_) : location_;
}

// States form the outer loop: with Began and Ended and two actions, both run for Began, then both
// for Ended. The list is copied once for the whole delivery, so an action added during Began does
// not run for Ended. The enabled flag is not consulted here; recognizerOf filters on it.
void UIGestureRecognizer::deliver(Point windowPoint, const std::vector<GestureState>& states) {
  location_ = windowPoint;
  std::vector<Action> snapshot = actions_;
  objc::Value self = selfValue(*this);
  for (GestureState s : states) {
    state = s;
    for (const Action& action : snapshot) {
      if (action.call) {
        action.call(*this);
      } else if (objc::Value target = action.target.lock(); !target.isNil()) {
        objc::send(target, action.selector, objc::Args{self});
      }
    }
  }
  // Only state is reset; location_ keeps the last touch point, so locationInView still answers
  // after the delivery.
  state = GestureState::Possible;
}

void registerGestureClasses() {
  objc::ClassBuilder(UIGestureRecognizer::kClassName, "NSObject")
      .instanceType<UIGestureRecognizer>()
      .method<UIGestureRecognizer>(
          "view", "@@:", [](UIGestureRecognizer& self, objc::Args&) { return toValue(self.view()); })
      .method<UIGestureRecognizer>(
          "state", "q@:", [](UIGestureRecognizer& self, objc::Args&) { return static_cast<int>(self.state); })
      .method<UIGestureRecognizer>("locationInView:", "{CGPoint=dd}@:@",
                                   [](UIGestureRecognizer& self, objc::Args& a) {
                                     return objc::Value(self.locationInView(as<UIView>(a.at(0))));
                                   })
      .build();
  objc::ClassBuilder(UITapGestureRecognizer::kClassName, UIGestureRecognizer::kClassName)
      .instanceType<UITapGestureRecognizer>()
      .build();
  objc::ClassBuilder(UILongPressGestureRecognizer::kClassName, UIGestureRecognizer::kClassName)
      .instanceType<UILongPressGestureRecognizer>()
      .build();
}

}  // namespace uikit
