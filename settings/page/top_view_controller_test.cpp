/*
 * These tests compare the two controller finders on hand-built window hierarchies, then check
 * where the settings page lands when it is opened without a navigation stack and from a child
 * controller. Each starts from a PageFixture, whose key window already has a navigation stack as
 * its root, and replaces or extends that root before asking.
 */
#include "settings/page/top_view_controller.h"

#include <gtest/gtest.h>

#include <functional>

#include "settings/page/settings_page_testing.h"

namespace {

using settings_testing::PageFixture;
using uikit::ViewControllerRef;

ViewControllerRef plain(const std::string& title) {
  auto c = uikit::make<uikit::UIViewController>();
  c->title = title;
  return c;
}

std::string titleOf(const ViewControllerRef& c) {
  return c ? c->title : "<none>";
}

// The page's finder goes on into tabs and stacks; the overlays' finder stops at the end of the presented
// chain.
TEST(TopViewController, FollowsTheKeyWindowThroughPresentationsTabsAndStacks) {
  struct Case {
    const char* name;
    std::function<void(uikit::UIWindow&)> setUp;  // in the test's process
    const char* top;
    const char* presented;
  };
  const Case cases[] = {
      {"a plain root", [](uikit::UIWindow& w) { w.setRootViewController(plain("root")); }, "root", "root"},
      {"the presented chain",
       [](uikit::UIWindow& w) {
         auto root = plain("root");
         w.setRootViewController(root);
         auto first = plain("first");
         // A failed ASSERT returns from this lambda only; the loop below still runs the case's two
         // expectations.
         ASSERT_TRUE(root->presentViewController(first, false, {}));
         ASSERT_TRUE(first->presentViewController(plain("second"), false, {}));
       },
       "second", "second"},
      {"tab, then stack",
       [](uikit::UIWindow& w) {
         auto tabs = uikit::make<uikit::UITabBarController>();
         tabs->title = "tabs";
         auto nav = uikit::UINavigationController::withRoot(plain("a"));
         nav->pushViewController(plain("b"), false);
         tabs->setViewControllers({plain("other"), nav});
         // Index 1 selects the stack and not "other", so the page's finder passes tabs and stack
         // to reach b, while the overlays' finder stays at "tabs", which presents nothing.
         tabs->setSelectedIndex(1);
         w.setRootViewController(tabs);
       },
       "b", "tabs"},
      {"a presented stack",
       [](uikit::UIWindow& w) {
         auto root = plain("root");
         w.setRootViewController(root);
         auto nav = uikit::UINavigationController::withRoot(plain("pushed"));
         nav->title = "stack";
         ASSERT_TRUE(root->presentViewController(nav, false, {}));
       },
       "pushed", "stack"},
      {"an empty stack",
       [](uikit::UIWindow& w) { w.setRootViewController(uikit::make<uikit::UINavigationController>()); },
       "<none>", ""},
      {"a tab bar without tabs",
       [](uikit::UIWindow& w) { w.setRootViewController(uikit::make<uikit::UITabBarController>()); },
       "<none>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture for each case keeps one case's root and presentations out of the next.
    PageFixture f;
    c.setUp(*f.window);
    f.settle();
    EXPECT_EQ(titleOf(TLTopViewController()), c.top);
    EXPECT_EQ(titleOf(TLPresentedTopViewController()), c.presented);
  }
}

TEST(TopViewController, PassesOverAScenesWithoutAKeyWindow) {
  PageFixture f;
  f.nav->topViewController()->title = "key";
  // A scene connected before the key window's, with a root in a window that is not key.
  auto scene = uikit::make<uikit::UIWindowScene>();
  auto other = uikit::make<uikit::UIWindow>();
  other->setWindowScene(scene);
  other->setRootViewController(plain("not key"));
  uikit::ApplicationRef app = uikit::UIApplication::sharedApplication();
  uikit::WindowSceneRef keyScene = f.window->windowScene();
  // The fixture's scene is already connected, so it is taken out and put back behind the new one.
  // Left in front, it would be found first and the other scene would never be passed over.
  app->disconnectScene(keyScene);
  app->connectScene(scene);
  app->connectScene(keyScene);
  EXPECT_EQ(titleOf(TLTopViewController()), "key");
  // With its root gone the key window offers nothing, and the finders must answer null and not
  // fall back on "not key".
  f.window->setRootViewController(nullptr);
  EXPECT_EQ(titleOf(TLTopViewController()), "<none>");
  EXPECT_EQ(titleOf(TLPresentedTopViewController()), "<none>");
}

TEST(SettingsPagePresentation, WithoutANavigationStackThePageComesInItsOwn) {
  PageFixture f;
  auto root = plain("root");
  // This takes the fixture's navigation stack off the window, so the page finds none to be pushed
  // on.
  f.window->setRootViewController(root);
  f.settle();
  TLBuildAndPushNativeSettingsPage(nullptr);
  f.settle();
  auto own = std::dynamic_pointer_cast<uikit::UINavigationController>(root->presentedViewController());
  ASSERT_TRUE(own);
  EXPECT_EQ(own->modalPresentationStyle, uikit::UIViewController::PresentationStyle::FullScreen);
  ASSERT_EQ(own->viewControllers().size(), 1u);
  EXPECT_FALSE(objc::send(uikit::toValue(own->topViewController()), "viewModel").isNil());
}

TEST(SettingsPagePresentation, AChildPresenterUsesItsAncestorsStack) {
  PageFixture f;
  auto child = plain("child");
  f.nav->topViewController()->addChildViewController(child);
  TLBuildAndPushNativeSettingsPage(child);
  f.settle();
  // Two controllers are the fixture's root and the page pushed on it. The child is not on the
  // stack itself; its parent is.
  EXPECT_EQ(f.nav->viewControllers().size(), 2u);
  EXPECT_FALSE(child->presentedViewController());
}

}  // namespace
