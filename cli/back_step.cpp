#include "cli/back_step.h"

#include <memory>

#include "cli/scenario_runner.h"
#include "cli/screen_driver.h"
#include "platform/uikit/application.h"
#include "platform/uikit/view_controller.h"

namespace cli {
namespace {

// The navigation controller that shows `controller`'s content: the controller itself, the selected tab's,
// or none.
std::shared_ptr<uikit::UINavigationController> shownNavigation(const uikit::ViewControllerRef& controller) {
  uikit::ViewControllerRef shown = controller;
  if (auto tabs = std::dynamic_pointer_cast<uikit::UITabBarController>(shown))
    shown = tabs->selectedViewController();
  return std::dynamic_pointer_cast<uikit::UINavigationController>(shown);
}

}  // namespace

void runBack(ScenarioRunner& runner, const ScenarioStep&) {
  if (!runner.process()) runner.stepFailed("back: the app is not running", kScreenStepExitStatus);
  uikit::WindowRef window = uikit::UIApplication::sharedApplication()->keyWindow();
  uikit::ViewControllerRef top = window ? window->rootViewController() : nullptr;
  if (!top) runner.stepFailed("back: the app shows no screen", kScreenStepExitStatus);
  // A screen already on its way out takes no second touch: the one it uncovers is the top.
  while (top->presentedViewController() && !top->presentedViewController()->isBeingDismissed())
    top = top->presentedViewController();
  if (auto nav = shownNavigation(top); nav && nav->viewControllers().size() > 1) {
    nav->popViewController(true);
  } else if (top->presentingViewController()) {
    top->dismissViewController(true, {});
  } else {
    runner.stepFailed("back: the screen shown is the first, there is none to go back to",
                      kScreenStepExitStatus);
  }
  runner.settle();
}

}  // namespace cli
