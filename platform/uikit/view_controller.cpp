/*
 * Loads controllers' views on demand, presents and dismisses controllers, and swaps screens in the
 * navigation and tab containers. Lifecycle messages go through the runtime to a controller first
 * and then to the children that appearingChildren() returns, which is how a container limits them
 * to its current screen. Presenting and dismissing send the will-call at once and queue the
 * did-call, the flag reset and the completion on the main queue, while pushes, pops and tab
 * changes finish synchronously. Children and presented controllers are held strongly, and the
 * links back to parent and presenter are weak.
 */
#include "platform/uikit/view_controller.h"

#include <algorithm>

#include "platform/dispatch/dispatch.h"
#include "platform/objc/class_builder.h"
#include "platform/uikit/uikit.h"

namespace uikit {
namespace {

// With animated false the delay is 0, but the task is still queued and not called here, so
// presentViewController returns before viewDidAppear: is sent.
void afterTransition(bool animated, std::function<void()> task) {
  dispatch::after(animated ? kTransitionDuration : 0, dispatch::mainQueue(), std::move(task));
}

void fill(const ViewRef& container, const ViewRef& view) {
  view->setFrame(container->bounds());
  container->addSubview(view);
}

}  // namespace

// An override of loadView must call setView before it asks for view(): view_ is still null there,
// so the request would send loadView again. If it sets nothing, a plain view with the screen's
// bounds is used. view_ is in place before viewDidLoad goes out, so that method can use view().
ViewRef UIViewController::view() {
  if (!view_) {
    objc::Value self = selfValue(*this);
    objc::send(self, "loadView");
    if (!view_) {
      view_ = make<UIView>();
      view_->setFrame(UIScreen::mainScreen()->bounds);
    }
    objc::send(self, "viewDidLoad");
  }
  return view_;
}

// appearingChildren() is asked after the controller's own message and returns a separate vector,
// so children added in viewWillAppear: are included and later changes to the list can't disturb
// the loop.
void UIViewController::sendWillAppear(bool animated) {
  objc::send(selfValue(*this), "viewWillAppear:", animated);
  for (const ViewControllerRef& child : appearingChildren()) child->sendWillAppear(animated);
}

void UIViewController::sendDidAppear(bool animated) {
  // Set before the message, so a container that pushes or switches tabs from viewDidAppear:
  // already counts as on screen.
  visible_ = true;
  objc::send(selfValue(*this), "viewDidAppear:", animated);
  for (const ViewControllerRef& child : appearingChildren()) child->sendDidAppear(animated);
}

void UIViewController::sendWillDisappear(bool animated) {
  objc::send(selfValue(*this), "viewWillDisappear:", animated);
  for (const ViewControllerRef& child : appearingChildren()) child->sendWillDisappear(animated);
}

void UIViewController::sendDidDisappear(bool animated) {
  visible_ = false;
  objc::send(selfValue(*this), "viewDidDisappear:", animated);
  for (const ViewControllerRef& child : appearingChildren()) child->sendDidDisappear(animated);
}

bool UIViewController::presentViewController(const ViewControllerRef& controller, bool animated,
                                             std::function<void()> completion) {
  // A controller presents at most one other and has at most one presenter. Every refusal returns
  // false and drops the completion uncalled.
  if (!controller || presented_ || controller->presentingViewController() || controller.get() == this)
    return false;
  WindowRef window = view()->window();
  if (!window) return false;
  presented_ = controller;
  controller->presenting_ = sharedSelf();
  controller->beingPresented_ = true;
  // The view goes into the window itself, not into the presenter's view. Both links are set by
  // now, so a viewDidLoad triggered here can already ask for presentingViewController().
  fill(window, controller->view());
  controller->presentationBegan();
  controller->sendWillAppear(animated);
  afterTransition(animated, [controller, animated, completion = std::move(completion)] {
    // As in UIKit, isBeingPresented still answers YES inside viewDidAppear:.
    controller->sendDidAppear(animated);
    controller->beingPresented_ = false;
    if (completion) completion();
  });
  return true;
}

void UIViewController::dismissViewController(bool animated, std::function<void()> completion) {
  // What this controller presents comes first. Otherwise the walk climbs to the nearest controller
  // with a presenter: if A presents navigation container N and its child B is asked, the target
  // becomes N and the presenter A.
  ViewControllerRef target = presented_;
  if (!target) {
    // A child (a screen in a navigation stack) dismisses the presented container it sits in, as UIKit
    // forwards the call up.
    target = sharedSelf();
    while (!target->presentingViewController() && target->parentViewController())
      target = target->parentViewController();
  }
  ViewControllerRef presenter = target->presentingViewController();
  // With no presenter found, or a dismissal of the target already running, the call does nothing
  // and the completion isn't called.
  if (!presenter || target->beingDismissed_) return;
  target->beingDismissed_ = true;
  target->sendWillDisappear(animated);
  afterTransition(animated, [target, presenter, animated, completion = std::move(completion)] {
    // Uses view_ because view() would load a view just to remove it. The links are cut before
    // viewDidDisappear:, so the presenter is free to present again from there. The captured target
    // stays alive even if presented_ was its last other owner.
    if (target->view_) target->view_->removeFromSuperview();
    if (presenter->presented_ == target) presenter->presented_ = nullptr;
    target->presenting_.reset();
    // isBeingDismissed still answers YES inside viewDidDisappear:.
    target->sendDidDisappear(animated);
    target->beingDismissed_ = false;
    target->dismissalFinished();
    if (completion) completion();
  });
}

// Leaving the earlier parent first keeps a controller in one children_ list at a time; adding a
// child again moves it to the end. Views aren't touched.
void UIViewController::addChildViewController(const ViewControllerRef& child) {
  if (!child || child.get() == this) return;
  child->removeFromParentViewController();
  children_.push_back(child);
  setParent(child);
}

// parent_ is cleared before the erase, which may drop the last strong reference to this
// controller. stack_ and tabs_ are left to the containers.
void UIViewController::removeFromParentViewController() {
  ViewControllerRef parent = parent_.lock();
  parent_.reset();
  if (!parent) return;
  auto& list = parent->children_;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [this](const ViewControllerRef& c) { return c.get() == this; }),
             list.end());
}

// Follows parents only, starting above this controller: a presented controller without a parent
// gets null, even if its presenter is in a stack.
std::shared_ptr<UINavigationController> UIViewController::navigationController() const {
  for (ViewControllerRef c = parentViewController(); c; c = c->parentViewController()) {
    if (auto nav = std::dynamic_pointer_cast<UINavigationController>(c)) return nav;
  }
  return nullptr;
}

std::shared_ptr<UITabBarController> UIViewController::tabBarController() const {
  for (ViewControllerRef c = parentViewController(); c; c = c->parentViewController()) {
    if (auto tabs = std::dynamic_pointer_cast<UITabBarController>(c)) return tabs;
  }
  return nullptr;
}

// Pushing the root loads the views of both controllers right away, but sends no appearance calls
// because the new container isn't visible yet.
std::shared_ptr<UINavigationController> UINavigationController::withRoot(const ViewControllerRef& root) {
  auto nav = make<UINavigationController>();
  if (root) nav->pushViewController(root, false);
  return nav;
}

ViewControllerRef UINavigationController::visibleViewController() const {
  ViewControllerRef top = topViewController();
  if (top && top->presentedViewController()) return top->presentedViewController();
  return top;
}

std::vector<ViewControllerRef> UINavigationController::appearingChildren() const {
  if (stack_.empty()) return {};
  return {stack_.back()};
}

// Appearance calls go out only while the container is visible; otherwise the incoming screen gets
// them when the container itself appears. The outgoing view is still in place for
// viewWillDisappear: and gone for viewDidDisappear:. animated is only passed on and causes no
// delay.
void UINavigationController::show(const ViewControllerRef& incoming, const ViewControllerRef& outgoing,
                                  bool animated) {
  bool onScreen = isVisible();
  if (outgoing) {
    if (onScreen) outgoing->sendWillDisappear(animated);
    if (outgoing->isViewLoaded()) outgoing->view()->removeFromSuperview();
    if (onScreen) outgoing->sendDidDisappear(animated);
  }
  if (incoming) {
    fill(view(), incoming->view());
    if (onScreen) {
      incoming->sendWillAppear(animated);
      incoming->sendDidAppear(animated);
    }
  }
}

void UINavigationController::pushViewController(const ViewControllerRef& controller, bool animated) {
  if (!controller || std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) return;
  ViewControllerRef outgoing = topViewController();
  stack_.push_back(controller);
  // Parented before show() loads the view, so navigationController() already answers in a new
  // screen's viewDidLoad.
  addChildViewController(controller);
  show(controller, outgoing, animated);
}

ViewControllerRef UINavigationController::popViewController(bool animated) {
  if (stack_.size() < 2) return nullptr;
  ViewControllerRef outgoing = stack_.back();
  stack_.pop_back();
  show(stack_.back(), outgoing, animated);
  // Unparented last, so the outgoing screen can still reach navigationController() in its
  // disappearance calls.
  outgoing->removeFromParentViewController();
  return outgoing;
}

std::vector<ViewControllerRef> UITabBarController::appearingChildren() const {
  if (ViewControllerRef selected = selectedViewController()) return {selected};
  return {};
}

// Old tabs are detached before new ones are added, so a controller in both lists ends up parented
// here. Entries must not be null; an empty list is fine, as selectedViewController() then answers
// null.
void UITabBarController::setViewControllers(std::vector<ViewControllerRef> controllers) {
  for (const ViewControllerRef& old : tabs_) {
    if (old->isViewLoaded()) old->view()->removeFromSuperview();
    old->removeFromParentViewController();
  }
  tabs_ = std::move(controllers);
  for (const ViewControllerRef& tab : tabs_) addChildViewController(tab);
  selected_ = 0;
  if (ViewControllerRef selected = selectedViewController()) fill(view(), selected->view());
}

void UITabBarController::setSelectedIndex(size_t index) {
  // With three tabs, index 3 is ignored. An empty tabs_ also stops here, so outgoing exists below.
  if (index >= tabs_.size() || index == selected_) return;
  ViewControllerRef outgoing = selectedViewController();
  bool onScreen = isVisible();
  if (onScreen) outgoing->sendWillDisappear(false);
  outgoing->view()->removeFromSuperview();
  if (onScreen) outgoing->sendDidDisappear(false);
  // Changed after the outgoing tab's calls, so selectedViewController() still names the old tab in
  // viewDidDisappear:.
  selected_ = index;
  ViewControllerRef incoming = selectedViewController();
  fill(view(), incoming->view());
  if (onScreen) {
    incoming->sendWillAppear(false);
    incoming->sendDidAppear(false);
  }
}

void registerViewControllerClasses() {
  // The base lifecycle methods do nothing; forwarding to children happens in the C++ methods that
  // send them.
  auto noop = [](const objc::Value&, objc::Sel, objc::Args&) { return objc::Value(); };
  objc::ClassBuilder(UIViewController::kClassName, "NSObject")
      .instanceType<UIViewController>()
      .method<UIViewController>("loadView", "v@:",
                                [](UIViewController& self, objc::Args&) {
                                  auto view = make<UIView>();
                                  view->setFrame(UIScreen::mainScreen()->bounds);
                                  self.setView(view);
                                })
      .method("viewDidLoad", "v@:", noop)
      .method("viewWillAppear:", "v@:B", noop)
      .method("viewDidAppear:", "v@:B", noop)
      .method("viewWillDisappear:", "v@:B", noop)
      .method("viewDidDisappear:", "v@:B", noop)
      .method<UIViewController>(
          "view", "@@:", [](UIViewController& self, objc::Args&) { return toValue(self.view()); })
      .method<UIViewController>("isBeingPresented", "B@:",
                                [](UIViewController& self, objc::Args&) { return self.isBeingPresented(); })
      .method<UIViewController>("isBeingDismissed", "B@:",
                                [](UIViewController& self, objc::Args&) { return self.isBeingDismissed(); })
      .method<UIViewController>(
          "presentedViewController",
          "@@:", [](UIViewController& self, objc::Args&) { return toValue(self.presentedViewController()); })
      .method<UIViewController>(
          "presentingViewController",
          "@@:", [](UIViewController& self, objc::Args&) { return toValue(self.presentingViewController()); })
      .method<UIViewController>("presentViewController:animated:completion:", "v@:@B@?",
                                [](UIViewController& self, objc::Args& a) {
                                  // Held by value in the completion, which runs after this call
                                  // has returned. The bool result is dropped, as the method
                                  // returns void.
                                  objc::Value block = a.size() > 2 ? a[2] : objc::Value();
                                  self.presentViewController(as<UIViewController>(a.at(0)),
                                                             a.size() > 1 && a[1].asBool().value_or(false),
                                                             [block] { block.call(); });
                                })
      .method<UIViewController>("dismissViewControllerAnimated:completion:", "v@:B@?",
                                [](UIViewController& self, objc::Args& a) {
                                  objc::Value block = a.size() > 1 ? a[1] : objc::Value();
                                  self.dismissViewController(a.at(0).asBool().value_or(false),
                                                             [block] { block.call(); });
                                })
      .build();
  objc::ClassBuilder(UINavigationController::kClassName, UIViewController::kClassName)
      .instanceType<UINavigationController>()
      .method<UINavigationController>(
          "topViewController",
          "@@:", [](UINavigationController& self, objc::Args&) { return toValue(self.topViewController()); })
      .method<UINavigationController>("pushViewController:animated:", "v@:@B",
                                      [](UINavigationController& self, objc::Args& a) {
                                        self.pushViewController(
                                            as<UIViewController>(a.at(0)),
                                            a.size() > 1 && a[1].asBool().value_or(false));
                                      })
      .build();
  objc::ClassBuilder(UITabBarController::kClassName, UIViewController::kClassName)
      .instanceType<UITabBarController>()
      .method<UITabBarController>(
          "selectedViewController",
          "@@:", [](UITabBarController& self, objc::Args&) { return toValue(self.selectedViewController()); })
      .build();
}

}  // namespace uikit
