// UIScreen, UIWindowScene and UIWindow.
#pragma once

#include <memory>
#include <vector>

#include "platform/objc/object.h"
#include "platform/uikit/view.h"

namespace uikit {

class UIViewController;
class UIWindowScene;
using ViewControllerRef = std::shared_ptr<UIViewController>;
using WindowSceneRef = std::shared_ptr<UIWindowScene>;

class UIScreen;
using ScreenRef = std::shared_ptr<UIScreen>;

class UIScreen : public objc::Object {
 public:
  static constexpr const char* kClassName = "UIScreen";
  // The process's main screen: 390 x 844 points at scale 3, light.
  static ScreenRef mainScreen();
  Rect bounds = makeRect(0, 0, 390, 844);
  double scale = 3;
  // The trait collection's user interface style.
  UserInterfaceStyle userInterfaceStyle = UserInterfaceStyle::Light;
};

class UIWindow : public UIView {
 public:
  static constexpr const char* kClassName = "UIWindow";
  UIWindow();

  // Joins the scene's window list (leaving the previous scene's).
  void setWindowScene(const WindowSceneRef& scene);
  WindowSceneRef windowScene() const { return scene_.lock(); }

  const ViewControllerRef& rootViewController() const { return root_; }
  // Puts the controller's view in the window, filling it; a visible window sends the appearance calls.
  void setRootViewController(const ViewControllerRef& controller);

  bool isKeyWindow() const;
  void makeKeyWindow();
  // Makes the window key and shown; the root controller appears when it had not yet.
  void makeKeyAndVisible();
  double windowLevel = 0;
  // The view that takes typing in this window, or null.
  ViewRef firstResponder() const { return firstResponder_.lock(); }

 private:
  friend class UIView;
  std::weak_ptr<UIView> firstResponder_;
  std::weak_ptr<UIWindowScene> scene_;
  ViewControllerRef root_;
};

class UIWindowScene : public objc::Object {
 public:
  static constexpr const char* kClassName = "UIWindowScene";
  enum class ActivationState {
    Unattached = -1,
    ForegroundActive = 0,
    ForegroundInactive = 1,
    Background = 2
  };
  ActivationState activationState = ActivationState::ForegroundActive;
  const std::vector<WindowRef>& windows() const { return windows_; }

 private:
  friend class UIWindow;
  std::vector<WindowRef> windows_;
};

void registerWindowClasses();

}  // namespace uikit
