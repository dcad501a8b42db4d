/*
 * Implements the view tree, its coordinates and hit testing, and exposes them to the runtime as a
 * class that hosts can subclass or patch. A parent owns its children through `subviews_`, while a
 * child points back weakly through `superview_`; the two links change together, and the moved view
 * is told afterwards. Window lookup and coordinate conversion walk up the weak links, while
 * touches go down from parent to child. A touch passes through a runtime message at each view, so
 * an override takes part at any depth.
 */
#include "platform/uikit/view.h"

#include <algorithm>

#include "platform/objc/class_builder.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/window.h"

namespace uikit {

UIView::UIView() : layer_(make<CALayer>()) {}

// The frame is kept twice, here and in the layer, so a change has to go through this method to
// keep them equal.
void UIView::setFrame(Rect frame) {
  frame_ = frame;
  layer_->frame = frame;
}

Point UIView::center() const {
  return {frame_.origin.x + frame_.size.width / 2, frame_.origin.y + frame_.size.height / 2};
}

Point UIView::convertToRoot(Point point) const {
  const UIView* view = this;
  while (view) {
    ViewRef parent = view->superview();
    // Stops before adding the root's own origin, so the result is in the root's coordinates. For a
    // view at (10, 10) in a container at (5, 20) directly under the root, (1, 1) becomes (16, 31).
    if (!parent) break;
    point.x += view->frame_.origin.x;
    point.y += view->frame_.origin.y;
    view = parent.get();
  }
  return point;
}

Point UIView::convertFromRoot(Point point) const {
  // Conversion is a pure shift, so knowing where this view's origin lands is enough. In the
  // example above the origin lands at (15, 30), and (16, 31) goes back to (1, 1).
  Point origin = convertToRoot({0, 0});
  return {point.x - origin.x, point.y - origin.y};
}

WindowRef UIView::window() const {
  // The walk starts at the view itself, so a window answers with itself. The view must be owned by
  // a shared_ptr.
  for (ViewRef view =
           std::const_pointer_cast<UIView>(std::static_pointer_cast<const UIView>(shared_from_this()));
       view; view = view->superview()) {
    if (auto window = std::dynamic_pointer_cast<UIWindow>(view)) return window;
  }
  return nullptr;
}

void UIView::detachFromSuperview() {
  ViewRef parent = superview_.lock();
  superview_.reset();
  if (!parent) return;
  auto& list = parent->subviews_;
  // This may release the last reference to the view, so nothing after it touches the view, and
  // callers hold a reference of their own.
  list.erase(std::remove_if(list.begin(), list.end(), [this](const ViewRef& v) { return v.get() == this; }),
             list.end());
}

void UIView::notifyMoved() {
  objc::Value self = selfValue(*this);
  objc::sendIfResponds(self, "didMoveToSuperview");
  objc::sendIfResponds(self, "didMoveToWindow");
  // The two messages above go to the moved view alone, also after a removal. The walk below
  // reaches the whole subtree, but only when it has ended up in a window.
  if (!window()) return;
  // The stack holds owning references, so a view stays alive even if a hook takes it out of the
  // tree. Children are read after their parent's hook has run, so they reflect what it changed.
  std::vector<ViewRef> pending{sharedSelf()};
  while (!pending.empty()) {
    ViewRef view = pending.back();
    pending.pop_back();
    view->movedToWindow();
    pending.insert(pending.end(), view->subviews_.begin(), view->subviews_.end());
  }
}

void UIView::addSubview(const ViewRef& view) {
  insertSubview(view, subviews_.size());
}

void UIView::insertSubview(const ViewRef& view, size_t index) {
  noteViewAccess();
  // Refuses null, the view itself and any of its ancestors. Inserting an ancestor would close a
  // loop of owning pointers, and the walks up the tree would never end.
  if (!view || view.get() == this || isDescendantOf(*view)) return;
  ViewRef keep = view;  // detaching may drop the last owner
  keep->detachFromSuperview();
  // Clamped after detaching, because the list may just have become shorter. Adding `a` again to
  // [a, b] passes index 2, which becomes 1 and gives [b, a].
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
  keep->superview_ = sharedSelf();
  keep->notifyMoved();
}

void UIView::bringSubviewToFront(const ViewRef& view) {
  auto found = std::find(subviews_.begin(), subviews_.end(), view);
  if (found == subviews_.end()) return;
  // `view` may refer to the very list element about to be erased, so a copy is kept. Reordering
  // sends no move messages.
  ViewRef keep = *found;
  subviews_.erase(found);
  subviews_.push_back(keep);
}

void UIView::sendSubviewToBack(const ViewRef& view) {
  auto found = std::find(subviews_.begin(), subviews_.end(), view);
  if (found == subviews_.end()) return;
  ViewRef keep = *found;
  subviews_.erase(found);
  // The front of the list is the back of the screen: hit testing starts from the other end.
  subviews_.insert(subviews_.begin(), keep);
}

void UIView::removeFromSuperview() {
  noteViewAccess();
  if (superview_.expired()) return;
  ViewRef keep = sharedSelf();
  // The responder has to resign before the detach, since afterwards window() no longer finds the
  // window that holds it. isDescendantOf does not count the view itself, hence the separate
  // comparison.
  if (WindowRef win = window()) {
    ViewRef responder = win->firstResponder();
    if (responder && (responder.get() == this || responder->isDescendantOf(*this))) responder->resign(false);
  }
  detachFromSuperview();
  notifyMoved();
}

bool UIView::isDescendantOf(const UIView& ancestor) const {
  for (ViewRef view = superview(); view; view = view->superview()) {
    if (view.get() == &ancestor) return true;
  }
  return false;
}

ViewRef UIView::viewWithTag(long wanted) {
  // A view's own tag wins over its descendants' tags, and children are searched in list order.
  if (tag == wanted) return sharedSelf();
  for (const ViewRef& child : subviews_) {
    if (ViewRef found = child->viewWithTag(wanted)) return found;
  }
  return nullptr;
}

EdgeInsets UIView::safeAreaInsets() const {
  if (safeAreaInsets_) return *safeAreaInsets_;
  WindowRef win = window();
  // Without the comparison, a window with no insets of its own would ask itself forever.
  if (win && win.get() != this) return win->safeAreaInsets();
  return {};
}

LayoutAnchor UIView::anchor(LayoutAttribute attribute) {
  return LayoutAnchor{shared_from_this(), attribute};
}

const LayoutGuideRef& UIView::safeAreaLayoutGuide() {
  // Made on first use, not in the constructor, because sharedSelf needs the view to be owned by a
  // shared_ptr already.
  if (!safeArea_) {
    safeArea_ = make<UILayoutGuide>();
    safeArea_->owningView = sharedSelf();
    safeArea_->identifier = "safeArea";
  }
  return safeArea_;
}

void UIView::addConstraint(const ConstraintRef& constraint) {
  if (!constraint) return;
  // Compared by pointer: adding the same constraint twice keeps one entry, while two separate
  // constraints with equal contents both stay.
  if (std::find(constraints_.begin(), constraints_.end(), constraint) == constraints_.end()) {
    constraints_.push_back(constraint);
  }
}

void UIView::removeConstraint(const NSLayoutConstraint& constraint) {
  constraints_.erase(std::remove_if(constraints_.begin(), constraints_.end(),
                                    [&](const ConstraintRef& c) { return c.get() == &constraint; }),
                     constraints_.end());
}

bool UIView::pointInside(Point point) const {
  return rectContains(bounds(), point);
}

ViewRef UIView::hitTest(Point point) {
  // Sent as a message so that a subclass or replacement of hitTest:withEvent: decides the result.
  // An answer that is not a view becomes null.
  objc::Value hit = objc::send(selfValue(*this), "hitTest:withEvent:", point, objc::Value());
  return as<UIView>(hit);
}

ViewRef UIView::defaultHitTest(Point point) {
  // Failing here rules out the whole subtree, since the children are never asked; a child reaching
  // outside its parent cannot be hit there either. An alpha of exactly 0.01 still takes touches.
  if (hidden || !userInteractionEnabled || alpha < 0.01 || !pointInside(point)) return nullptr;
  // The last subview is in front, so it is asked first. The point is shifted into the child's
  // coordinates, and the child's hitTest is used so that its override counts too.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    const ViewRef& child = *it;
    Point local{point.x - child->frame_.origin.x, point.y - child->frame_.origin.y};
    if (ViewRef hit = child->hitTest(local)) return hit;
  }
  return sharedSelf();
}

void registerViewClass() {
  // Gives the layout and move messages an implementation that does nothing, so a subclass can call
  // super on them.
  auto noop = [](const objc::Value&, objc::Sel, objc::Args&) { return objc::Value(); };
  // Setters given an argument of the wrong type fall back to a default instead of failing: alpha
  // to 1, hidden to false, interaction to true.
  objc::ClassBuilder(UIView::kClassName, "NSObject")  // UIResponder's part is not modelled
      .instanceType<UIView>()
      .method<UIView>("hitTest:withEvent:", "@@:{CGPoint=dd}@",
                      [](UIView& self, objc::Args& a) {
                        // Has to call defaultHitTest; hitTest would send this same message again
                        // without end.
                        return toValue(self.defaultHitTest(a.at(0).asPoint().value_or(Point{})));
                      })
      .method("didMoveToSuperview", "v@:", noop)
      .method("didMoveToWindow", "v@:", noop)
      .method("layoutSubviews", "v@:", noop)
      .method<UIView>("tag", "q@:", [](UIView& self, objc::Args&) { return self.tag; })
      .method<UIView>("setTag:", "v@:q",
                      [](UIView& self, objc::Args& a) { self.tag = a.at(0).asInt().value_or(0); })
      .method<UIView>("isHidden", "B@:", [](UIView& self, objc::Args&) { return self.hidden; })
      .method<UIView>("setHidden:", "v@:B",
                      [](UIView& self, objc::Args& a) { self.hidden = a.at(0).asBool().value_or(false); })
      .method<UIView>("alpha", "d@:", [](UIView& self, objc::Args&) { return self.alpha; })
      .method<UIView>("setAlpha:", "v@:d",
                      [](UIView& self, objc::Args& a) { self.alpha = a.at(0).asDouble().value_or(1); })
      .method<UIView>("frame", "{CGRect={CGPoint=dd}{CGSize=dd}}@:",
                      [](UIView& self, objc::Args&) { return self.frame(); })
      .method<UIView>("setFrame:", "v@:{CGRect={CGPoint=dd}{CGSize=dd}}",
                      [](UIView& self, objc::Args& a) { self.setFrame(a.at(0).asRect().value_or(Rect{})); })
      .method<UIView>("bounds", "{CGRect={CGPoint=dd}{CGSize=dd}}@:",
                      [](UIView& self, objc::Args&) { return self.bounds(); })
      .method<UIView>("backgroundColor",
                      "@@:", [](UIView& self, objc::Args&) { return toValue(self.backgroundColor); })
      .method<UIView>("setBackgroundColor:", "v@:@",
                      [](UIView& self, objc::Args& a) { self.backgroundColor = as<UIColor>(a.at(0)); })
      .method<UIView>("isUserInteractionEnabled",
                      "B@:", [](UIView& self, objc::Args&) { return self.userInteractionEnabled; })
      .method<UIView>(
          "setUserInteractionEnabled:", "v@:B",
          [](UIView& self, objc::Args& a) { self.userInteractionEnabled = a.at(0).asBool().value_or(true); })
      .method<UIView>("superview", "@@:", [](UIView& self, objc::Args&) { return toValue(self.superview()); })
      .method<UIView>("window", "@@:", [](UIView& self, objc::Args&) { return toValue(self.window()); })
      .method<UIView>("layer", "@@:", [](UIView& self, objc::Args&) { return toValue(self.layer()); })
      .method<UIView>("subviews", "@@:",
                      [](UIView& self, objc::Args&) {
                        // Builds a new array, so a caller may change the tree while going through
                        // it.
                        objc::Array list;
                        for (const ViewRef& v : self.subviews()) list.push_back(toValue(v));
                        return objc::Value(std::move(list));
                      })
      .method<UIView>("addSubview:", "v@:@",
                      [](UIView& self, objc::Args& a) { self.addSubview(as<UIView>(a.at(0))); })
      .method<UIView>("removeFromSuperview",
                      "v@:", [](UIView& self, objc::Args&) { self.removeFromSuperview(); })
      .method<UIView>(
          "viewWithTag:", "@@:q",
          [](UIView& self, objc::Args& a) { return toValue(self.viewWithTag(a.at(0).asInt().value_or(0))); })
      .build();
}

}  // namespace uikit
