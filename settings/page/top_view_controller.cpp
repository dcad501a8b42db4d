/*
 * Both finders start at the key window's root and follow what is on screen. keyWindowRoot picks
 * the root, TLPresentedTopViewController climbs its presentations, and TLTopViewController goes on
 * from there into containers. Nothing is kept between calls, so an answer holds only until the
 * next presentation or push.
 */
#include "settings/page/top_view_controller.h"

#include <memory>

#include "platform/dispatch/queue_checker.h"
#include "platform/uikit/application.h"
#include "platform/uikit/window.h"

namespace {

uikit::ViewControllerRef keyWindowRoot() {
  for (const uikit::WindowSceneRef& scene : uikit::UIApplication::sharedApplication()->connectedScenes()) {
    for (const uikit::WindowRef& window : scene->windows()) {
      if (!window->isKeyWindow()) continue;
      if (uikit::ViewControllerRef root = window->rootViewController()) return root;
      break;  // this scene's key window has no root: the next scene
    }
  }
  return nullptr;
}

}  // namespace

uikit::ViewControllerRef TLPresentedTopViewController() {
  dispatch::checkMainQueue("TLPresentedTopViewController");
  uikit::ViewControllerRef top = keyWindowRoot();
  while (top && top->presentedViewController()) top = top->presentedViewController();
  return top;
}

uikit::ViewControllerRef TLTopViewController() {
  dispatch::checkMainQueue("TLTopViewController");
  uikit::ViewControllerRef top = TLPresentedTopViewController();
  while (top) {
    // A container may hold another, so each pass unwraps one: tabs with a stack [a, b] selected
    // give the stack, then b. A null ends the loop and is the answer.
    if (auto tabs = std::dynamic_pointer_cast<uikit::UITabBarController>(top)) {
      top = tabs->selectedViewController();
    } else if (auto nav = std::dynamic_pointer_cast<uikit::UINavigationController>(top)) {
      uikit::ViewControllerRef visible = nav->visibleViewController();
      top = visible ? visible : nav->topViewController();
    } else {
      break;
    }
  }
  return top;
}
