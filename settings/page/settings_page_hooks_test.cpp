/*
 * Checks the entry in the host's settings list and the cases where the page opens or stays closed,
 * against a simulated host. A test makes a fresh PageFixture for a case, plants a fault or a
 * stored value where it needs one, then reads the section list or opens the page and looks at the
 * resulting headers, rows or controller stack.
 */
#include "settings/page/settings_page_hooks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "settings/page/settings_page_testing.h"
#include "store/settings_keys.h"

namespace {

using objc::Value;
using settings_testing::PageFixture;

// A header that isn't a string becomes "", so its section still counts in the comparison; a value
// that isn't an array gives an empty list.
std::vector<std::string> headersOf(const Value& sections) {
  std::vector<std::string> out;
  if (const objc::Array* list = sections.asArray()) {
    for (const Value& s : *list) out.push_back(objc::valueForKey(s, "sectionHeaderTitle").stringOr(""));
  }
  return out;
}

// Sets the list by key-value coding. Reading sectionDataArray afterwards goes through the hook,
// while _sectionDataArray shows what was set.
Value hostViewModel(const std::vector<std::string>& headers) {
  objc::Array sections;
  for (const std::string& h : headers) {
    Value s = objc::send(objc::send(objc::getClass("AWESettingSectionModel"), "alloc"), "init");
    objc::setValueForKey(s, "sectionHeaderTitle", Value(h));
    sections.push_back(s);
  }
  Value model = objc::send(objc::send(objc::getClass("AWESettingsViewModel"), "alloc"), "init");
  objc::setValueForKey(model, "sectionDataArray", Value(std::move(sections)));
  return model;
}

TEST(SettingsEntry, TheHostListGetsTheEntryOnlyWithAnAccountSectionAndNoPluginSection) {
  struct Case {
    std::vector<std::string> host;
    std::vector<std::string> shown;
  };
  // The second case has two "账号" sections and still expects one entry, with the host's order kept
  // behind it.
  const Case cases[] = {
      {{"账号", "通用"}, {"塔沃", "账号", "通用"}},
      {{"通用", "账号", "账号"}, {"塔沃", "通用", "账号", "账号"}},
      {{"通用", "关于"}, {"通用", "关于"}},
      {{"塔沃", "账号"}, {"塔沃", "账号"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.host));
    PageFixture f;
    Value model = hostViewModel(c.host);
    // Read twice because the entry is made on a read: the second one must show it once, not twice.
    for (int read = 0; read < 2; ++read) EXPECT_EQ(headersOf(objc::send(model, "sectionDataArray")), c.shown);
    // The host's own list is left as it was.
    EXPECT_EQ(headersOf(objc::valueForKey(model, "_sectionDataArray")), c.host);
  }
}

TEST(SettingsEntry, AHostListThatCannotBeReadIsLeftAsItIs) {
  struct Case {
    const char* name;
    std::function<void(simhost::SimHost&)> fault;
  };
  const Case cases[] = {
      {"a header raises",
       [](simhost::SimHost& h) { h.makeMethodRaise("AWESettingSectionModel", "sectionHeaderTitle"); }},
      {"no row class", [](simhost::SimHost& h) { h.removeClass("AWESettingItemModel"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageFixture f;
    Value model = hostViewModel({"账号"});
    // The fault comes after the model is built, because hostViewModel uses the section class
    // itself.
    c.fault(f.engine.host);
    Value shown = objc::send(model, "sectionDataArray");
    // The one section is the host's own; an added entry would make two.
    EXPECT_EQ(shown.asArray()->size(), 1u);
  }
}

// The entry calls TLBuildAndPushNativeSettingsPage directly, so the page opens with no agreement
// accepted, whereas TLPushTalvoNativeSettingsPage shows none until it is.
TEST(SettingsEntry, TheEntryRowOpensThePageWithoutTheAgreement) {
  PageFixture f;
  Value host = simhost::openHostSettings();
  f.settle();
  ASSERT_EQ(uikit::toValue(f.nav->topViewController()), host);
  Value entry = f.row("TalvoPluginMainSettings");
  EXPECT_EQ(objc::valueForKey(entry, "title"), Value("塔沃"));
  EXPECT_EQ(objc::valueForKey(entry, "detail"), Value("1.2-2"));
  EXPECT_EQ(objc::valueForKey(entry, "colorStyle"), Value(2));
  EXPECT_EQ(objc::valueForKey(entry, "cellType"), Value(26));

  ASSERT_TRUE(f.tapText("塔沃"));
  // The root, the host's settings screen and the plugin's page.
  ASSERT_EQ(f.nav->viewControllers().size(), 3u);
  EXPECT_NE(uikit::toValue(f.nav->topViewController()), host);
  EXPECT_FALSE(f.row("MyUserId").isNil());
  // The page's own daily-message section is headed "塔沃": it never gets the entry.
  EXPECT_TRUE(f.row("TalvoPluginMainSettings").isNil());
}

TEST(SettingsEntry, ThePageIsACardScreenWithItsOwnViewModel) {
  PageFixture f;
  Value page = f.openPage();
  EXPECT_EQ(objc::send(page, "useCardUIStyle"), Value(true));
  EXPECT_FALSE(objc::send(page, "viewModel").isNil());
  // A bare controller has no view model attached, so the hook's fallback finds nothing and the
  // answer stays nil.
  Value plain = objc::send(objc::send(objc::getClass("AWESettingBaseViewController"), "alloc"), "init");
  EXPECT_TRUE(objc::send(plain, "viewModel").isNil());
}

TEST(SettingsEntry, NothingOpensWhenTheHostLacksItsSettingsClasses) {
  for (const char* missing : {"AWESettingBaseViewController", "AWESettingsViewModel",
                              "AWESettingSectionModel", "AWESettingItemModel"}) {
    SCOPED_TRACE(missing);
    PageFixture f;
    f.engine.host.removeClass(missing);
    f.openPage();
    // The one controller left is the root, so nothing was pushed.
    EXPECT_EQ(f.nav->viewControllers().size(), 1u);
  }
}

// The host's settings controller raising as its view loads: the page neither shows nor raises, whether it
// would be pushed onto a stack or presented in a navigation of its own.
TEST(SettingsEntry, NothingOpensWhenTheHostsSettingsControllerCannotLoadItsView) {
  for (bool everyMethod : {false, true}) {
    for (bool onAStack : {true, false}) {
      SCOPED_TRACE(std::string(everyMethod ? "every method" : "viewDidLoad") + " raising, " +
                   (onAStack ? "pushed" : "presented"));
      PageFixture f;
      auto plainRoot = uikit::make<uikit::UIViewController>();
      // A root without a navigation stack leaves presenting as the way to show the page, which the
      // last check looks for on plainRoot.
      if (!onAStack) f.window->setRootViewController(plainRoot);
      f.settle();
      if (everyMethod) {
        EXPECT_GT(f.engine.host.makeEveryMethodRaise("AWESettingBaseViewController"), 0);
      } else {
        EXPECT_TRUE(f.engine.host.makeMethodRaise("AWESettingBaseViewController", "viewDidLoad"));
      }
      EXPECT_NO_THROW(TLBuildAndPushNativeSettingsPage(nullptr));
      f.settle();
      EXPECT_EQ(f.nav->viewControllers().size(), 1u);
      EXPECT_FALSE(plainRoot->presentedViewController());
    }
  }
}

// The same call is made twice with only the stored agreement changed in between, so the growth
// from 1 to 2 controllers comes from that setting.
TEST(SettingsEntry, WithoutTheAgreementThePushShowsNoPage) {
  PageFixture f;
  TLPushTalvoNativeSettingsPage();
  f.settle();
  EXPECT_EQ(f.nav->viewControllers().size(), 1u);
  f.store.setBool(true, TalvoSettingsKeyAgreementAccepted);
  TLPushTalvoNativeSettingsPage();
  f.settle();
  EXPECT_EQ(f.nav->viewControllers().size(), 2u);
}

}  // namespace
