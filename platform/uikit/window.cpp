#include "platform/uikit/window.h"

#include <algorithm>

#include "platform/objc/class_builder.h"
#include "platform/process.h"
#include "platform/uikit/application.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view_controller.h"

namespace uikit {
namespace {

struct MainScreen {
  ScreenRef screen = make<UIScreen>();
};

}  // namespace

ScreenRef UIScreen::mainScreen() {
  return platform::Process::current()
      .singleton<MainScreen>([] { return std::make_unique<MainScreen>(); })
      .screen;
}

UIWindow::UIWindow() {
  hidden = true;  // a window shows once made visible
}

void UIWindow::setWindowScene(const WindowSceneRef& scene) {
  auto self = std::static_pointer_cast<UIWindow>(shared_from_this());
  if (auto old = scene_.lock()) {
    auto& list = old->windows_;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
  }
  scene_ = scene;
  if (scene) scene->windows_.push_back(self);
}

void UIWindow::setRootViewController(const ViewControllerRef& controller) {
  if (controller == root_) return;
  ViewControllerRef old = root_;
  bool onScreen = !hidden;
  if (old) {
    if (onScreen && old->isVisible()) old->sendWillDisappear(false);
    if (old->isViewLoaded()) old->view()->removeFromSuperview();
    if (onScreen && old->isVisible()) old->sendDidDisappear(false);
  }
  root_ = controller;
  if (!controller) return;
  ViewRef view = controller->view();
  view->setFrame(bounds());
  insertSubview(view, 0);
  if (onScreen) {
    controller->sendWillAppear(false);
    controller->sendDidAppear(false);
  }
}

bool UIWindow::isKeyWindow() const {
  return UIApplication::sharedApplication()->keyWindow().get() == this;
}

void UIWindow::makeKeyWindow() {
  UIApplication::sharedApplication()->setKeyWindow(std::static_pointer_cast<UIWindow>(shared_from_this()));
}

void UIWindow::makeKeyAndVisible() {
  hidden = false;
  makeKeyWindow();
  if (root_ && !root_->isVisible()) {
    root_->sendWillAppear(false);
    root_->sendDidAppear(false);
  }
}

void registerWindowClasses() {
  objc::ClassBuilder(UIScreen::kClassName, "NSObject")
      .instanceType<UIScreen>()
      .classMethod("mainScreen", "@@:",
                   [](const objc::Value&, objc::Sel, objc::Args&) { return toValue(UIScreen::mainScreen()); })
      .method<UIScreen>("bounds", "{CGRect={CGPoint=dd}{CGSize=dd}}@:",
                        [](UIScreen& self, objc::Args&) { return self.bounds; })
      .method<UIScreen>("scale", "d@:", [](UIScreen& self, objc::Args&) { return self.scale; })
      .build();
  objc::ClassBuilder(UIWindow::kClassName, UIView::kClassName)
      .instanceType<UIWindow>()
      .method<UIWindow>("isKeyWindow", "B@:", [](UIWindow& self, objc::Args&) { return self.isKeyWindow(); })
      .method<UIWindow>("makeKeyAndVisible",
                        "v@:", [](UIWindow& self, objc::Args&) { self.makeKeyAndVisible(); })
      .method<UIWindow>("rootViewController",
                        "@@:", [](UIWindow& self, objc::Args&) { return toValue(self.rootViewController()); })
      .method<UIWindow>(
          "setRootViewController:", "v@:@",
          [](UIWindow& self, objc::Args& a) { self.setRootViewController(as<UIViewController>(a.at(0))); })
      .method<UIWindow>("windowScene",
                        "@@:", [](UIWindow& self, objc::Args&) { return toValue(self.windowScene()); })
      .build();
  objc::ClassBuilder("UIScene", "NSObject").build();
  objc::ClassBuilder(UIWindowScene::kClassName, "UIScene")
      .instanceType<UIWindowScene>()
      .method<UIWindowScene>("windows", "@@:",
                             [](UIWindowScene& self, objc::Args&) {
                               objc::Array list;
                               for (const WindowRef& w : self.windows()) list.push_back(toValue(w));
                               return objc::Value(std::move(list));
                             })
      .method<UIWindowScene>(
          "activationState",
          "q@:", [](UIWindowScene& self, objc::Args&) { return static_cast<int>(self.activationState); })
      .build();
}

}  // namespace uikit
