// UIViewController with presentation and dismissal, and the navigation and tab containers.
//
// UIKit sends the lifecycle calls (loadView, viewDidLoad, viewWillAppear:, viewDidAppear:,
// viewWillDisappear:, viewDidDisappear:) through the runtime, so host subclasses and replacements installed
// on UIViewController run. A transition takes 0.3 s of virtual time when animated and completes on the next
// turn of the main queue otherwise; "being presented/dismissed" hold until then.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/objc/object.h"
#include "platform/uikit/view.h"
#include "platform/uikit/window.h"

namespace uikit {

inline constexpr double kTransitionDuration = 0.3;

class UINavigationController;
class UITabBarController;

class UIViewController : public objc::Object {
 public:
  static constexpr const char* kClassName = "UIViewController";
  enum class PresentationStyle {
    FullScreen = 0,
    PageSheet = 1,
    OverFullScreen = 5,
    OverCurrentContext = 6,
    Automatic = -2
  };

  // The view, loaded on first use (loadView then viewDidLoad, sent through the runtime).
  ViewRef view();
  bool isViewLoaded() const { return view_ != nullptr; }
  void setView(const ViewRef& view) { view_ = view; }

  std::string title;
  PresentationStyle modalPresentationStyle = PresentationStyle::Automatic;
  UserInterfaceStyle overrideUserInterfaceStyle = UserInterfaceStyle::Unspecified;

  ViewControllerRef presentedViewController() const { return presented_; }
  ViewControllerRef presentingViewController() const { return presenting_.lock(); }
  bool isBeingPresented() const { return beingPresented_; }
  bool isBeingDismissed() const { return beingDismissed_; }
  // Appeared and not yet disappeared.
  bool isVisible() const { return visible_; }

  // Presents over this controller (refused while this one already presents another or is not in a window).
  bool presentViewController(const ViewControllerRef& controller, bool animated,
                             std::function<void()> completion);
  // Dismisses what this controller presents, or, when it presents nothing, this controller or the presented
  // container (a navigation controller) it is a child of.
  void dismissViewController(bool animated, std::function<void()> completion);

  ViewControllerRef parentViewController() const { return parent_.lock(); }
  const std::vector<ViewControllerRef>& children() const { return children_; }
  void addChildViewController(const ViewControllerRef& child);
  void removeFromParentViewController();
  std::shared_ptr<UINavigationController> navigationController() const;
  std::shared_ptr<UITabBarController> tabBarController() const;

  // The lifecycle calls, sent through the runtime.
  void sendWillAppear(bool animated);
  void sendDidAppear(bool animated);
  void sendWillDisappear(bool animated);
  void sendDidDisappear(bool animated);

  ViewControllerRef sharedSelf() { return std::static_pointer_cast<UIViewController>(shared_from_this()); }

 protected:
  // Told when a presentation of this controller starts and when its dismissal has finished.
  virtual void presentationBegan() {}
  virtual void dismissalFinished() {}
  // The children that appear and disappear with this controller.
  virtual std::vector<ViewControllerRef> appearingChildren() const { return children_; }
  void setParent(const ViewControllerRef& child) { child->parent_ = sharedSelf(); }

 private:
  ViewRef view_;
  ViewControllerRef presented_;
  std::weak_ptr<UIViewController> presenting_;
  std::weak_ptr<UIViewController> parent_;
  std::vector<ViewControllerRef> children_;
  bool beingPresented_ = false;
  bool beingDismissed_ = false;
  bool visible_ = false;
};

class UINavigationController : public UIViewController {
 public:
  static constexpr const char* kClassName = "UINavigationController";
  static std::shared_ptr<UINavigationController> withRoot(const ViewControllerRef& root);
  const std::vector<ViewControllerRef>& viewControllers() const { return stack_; }
  ViewControllerRef topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
  // The presented controller of the top one, else the top one.
  ViewControllerRef visibleViewController() const;
  void pushViewController(const ViewControllerRef& controller, bool animated);
  ViewControllerRef popViewController(bool animated);

 protected:
  std::vector<ViewControllerRef> appearingChildren() const override;

 private:
  void show(const ViewControllerRef& incoming, const ViewControllerRef& outgoing, bool animated);
  std::vector<ViewControllerRef> stack_;
};

class UITabBarController : public UIViewController {
 public:
  static constexpr const char* kClassName = "UITabBarController";
  void setViewControllers(std::vector<ViewControllerRef> controllers);
  const std::vector<ViewControllerRef>& viewControllers() const { return tabs_; }
  size_t selectedIndex() const { return selected_; }
  void setSelectedIndex(size_t index);
  ViewControllerRef selectedViewController() const {
    return selected_ < tabs_.size() ? tabs_[selected_] : nullptr;
  }

 protected:
  std::vector<ViewControllerRef> appearingChildren() const override;

 private:
  std::vector<ViewControllerRef> tabs_;
  size_t selected_ = 0;
};

void registerViewControllerClasses();

}  // namespace uikit
