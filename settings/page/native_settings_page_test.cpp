/*
 * Opens the settings page in a simulated host and reads its rows and sections back by key, the way
 * the host's objects expose them. The larger tests are tables of cases, and each case makes its
 * own PageFixture, so no stored setting leaks into the next. Settings are stored before the page
 * opens; after that the tests tap the real switches and compare the store, the row model and the
 * drawn switch. The last tests cover the sending a switch sets off and the release of a popped
 * page.
 */
#include "settings/page/native_settings_page.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "settings/page/settings_page_testing.h"
#include "store/settings_keys.h"

namespace {

using objc::Value;
using settings_testing::PageFixture;

std::string detailOf(const Value& row) {
  return objc::valueForKey(row, "detail").stringOr("<none>");
}
// Empty when the row holds no boolean there, as the about row is expected to; that differs from a
// switch that is off.
std::optional<bool> switchOf(const Value& row) {
  return objc::valueForKey(row, "isSwitchOn").asBool();
}

TEST(SettingsPage, RowsShowTheStoredSettingsAndTheHostsId) {
  struct Case {
    const char* name;
    std::function<void(PageFixture&)> setUp;
    const char* identifier;
    const char* detail;
    std::optional<bool> switchOn;
  };
  // A case with an empty setUp shows the page as the fixture leaves it, which is how the defaults
  // are checked.
  const Case cases[] = {
      {"own id from the tracker", {}, "MyUserId", "1001", false},
      {"tracker id 0", [](PageFixture& f) { f.engine.host.world().account().userId = 0; }, "MyUserId",
       "未获取", false},
      {"no tracker class", [](PageFixture& f) { f.engine.host.removeClass("TTTrackerProxy"); }, "MyUserId",
       "未获取", false},
      {"tracker raises: the stored id",
       [](PageFixture& f) {
         // The stored id shows because the tracker call raises. The two cases above set no stored
         // id and expect the "未获取" text instead.
         f.store.setString("77", TalvoSettingsKeyMyUserId);
         f.engine.host.makeMethodRaise("TTTrackerProxy", "userID");
       },
       "MyUserId", "77", false},
      {"keyword missing", {}, "TalvoIDQueryKeyword", "查询id", false},
      {"keyword empty", [](PageFixture& f) { f.store.setString("", TalvoSettingsKeyIDQueryKeyword); },
       "TalvoIDQueryKeyword", "查询id", false},
      {"keyword stored", [](PageFixture& f) { f.store.setString("找id", TalvoSettingsKeyIDQueryKeyword); },
       "TalvoIDQueryKeyword", "找id", false},
      {"no windows", {}, "TalvoNoSendTime", "未设置", false},
      {"empty windows",
       [](PageFixture& f) { f.store.setArray(Value(objc::Array{}), TalvoSettingsKeyNoSendTimes); },
       "TalvoNoSendTime", "未设置", false},
      {"windows enabled or not",
       [](PageFixture& f) {
         // Both windows are listed whether enabled or not, with hours padded to two digits: 22 and
         // 7 give "22:00-07:00".
         f.store.setArray(Value::array({Value{{"startHour", 22}, {"endHour", 7}, {"enabled", true}},
                                        Value{{"startHour", 12}, {"endHour", 13}, {"enabled", false}}}),
                          TalvoSettingsKeyNoSendTimes);
       },
       "TalvoNoSendTime", "22:00-07:00, 12:00-13:00", false},
      {"a window without its end",
       [](PageFixture& f) {
         // The list is not empty, so "未设置" does not apply, but its only entry cannot be written
         // out either, and the detail ends up empty.
         f.store.setArray(Value::array({Value{{"startHour", 1}}}), TalvoSettingsKeyNoSendTimes);
       },
       "TalvoNoSendTime", "", false},
      {"daily messages off by default", {}, "QIXXEnableTalvo", "", false},
      {"daily messages on", [](PageFixture& f) { f.store.setBool(true, TalvoSettingsKeyEnableTalvo); },
       "QIXXEnableTalvo", "", true},
      {"send toasts on", [](PageFixture& f) { f.store.setBool(true, TalvoSettingsKeyToastEnabled); },
       "TalvoToastEnabled", "", true},
      {"share-group button on by default", {}, "TalvoShareGroupButton", "", true},
      {"share-group button off",
       [](PageFixture& f) { f.store.setBool(false, TalvoSettingsKeyShareGroupButtonEnabled); },
       "TalvoShareGroupButton", "", false},
      {"about", {}, "TalvoAbout", "1.2-2", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageFixture f;
    // Calling an empty std::function would throw, so cases without a setup skip it.
    if (c.setUp) c.setUp(f);
    f.openPage();
    Value row = f.row(c.identifier);
    ASSERT_FALSE(row.isNil());
    EXPECT_EQ(detailOf(row), c.detail);
    EXPECT_EQ(switchOf(row), c.switchOn);
  }
}

TEST(SettingsPage, SectionsComeInOrderWithTheKeywordInTheFooter) {
  PageFixture f;
  f.store.setString("找id", TalvoSettingsKeyIDQueryKeyword);
  f.openPage();
  std::vector<std::string> headers, footers;
  for (const Value& s : f.sections()) {
    headers.push_back(objc::valueForKey(s, "sectionHeaderTitle").stringOr(""));
    // The "-" stands for a section without a footer, so it cannot be mistaken for an empty footer
    // text.
    footers.push_back(objc::valueForKey(s, "sectionFooterTitle").stringOr("-"));
  }
  EXPECT_EQ(headers,
            (std::vector<std::string>{"用户信息", "塔沃", "自动喂食", "分享分组", "数据备份", "关于插件"}));
  EXPECT_EQ(footers[1], "发送\"找id\"获取用户ID");
  EXPECT_EQ(footers[0], "-");
}

TEST(SettingsPage, EachSwitchStoresItsValueAndKeepsShowingIt) {
  struct Case {
    const char* title;
    const char* identifier;
    std::string_view key;
    bool before;
  };
  const Case cases[] = {
      {"启用塔沃", "QIXXEnableTalvo", TalvoSettingsKeyEnableTalvo, false},
      {"显示发送提示", "TalvoToastEnabled", TalvoSettingsKeyToastEnabled, false},
      {"显示已全部发送提示", "TalvoAllSentToastEnabled", TalvoSettingsKeyAllSentToastEnabled, false},
      {"分享面板显示「发给分组」", "TalvoShareGroupButton", TalvoSettingsKeyShareGroupButtonEnabled, true},
      {"默认喂食后回复", "TalvoPetFeedDefaultReplyEnabled", TalvoSettingsKeyPetFeedDefaultAfterFeedMsgEnabled,
       false},
      {"显示喂食提示", "TalvoPetFeedToastEnabled", TalvoSettingsKeyPetFeedToastEnabled, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    PageFixture f;
    // Both settings are preconditions of some switches: without the agreement the daily messages
    // are refused, and without send toasts the all-sent toast is, as the next test shows.
    f.store.setBool(true, TalvoSettingsKeyAgreementAccepted);
    f.store.setBool(true, TalvoSettingsKeyToastEnabled);
    // Must follow the line above: in the send-toast case both write the same key, and the case's
    // own starting value has to win.
    f.store.setBool(c.before, c.key);
    f.openPage();
    // Two taps, away from the starting value and back: a switch that starts off is expected on,
    // then off.
    for (bool expected : {!c.before, c.before}) {
      uikit::SwitchRef toggle = f.rowSwitch(c.title);
      ASSERT_TRUE(toggle);
      ASSERT_TRUE(uikit::tap(toggle));
      f.settle();
      // The default is the opposite of the expected value, so a setting that was never stored
      // fails here instead of passing by its default.
      EXPECT_EQ(f.store.boolForKey(c.key, !expected), expected);
      EXPECT_EQ(switchOf(f.row(c.identifier)), expected);
      f.reload();  // another row's change reloads the table
      ASSERT_TRUE(f.rowSwitch(c.title));
      EXPECT_EQ(f.rowSwitch(c.title)->on, expected);
    }
    // Each tap must have been accepted without a question or a refusal.
    EXPECT_TRUE(f.dialogs.empty());
  }
}

TEST(SettingsPage, ARefusedToggleShowsTheStoredValueAgain) {
  struct Case {
    const char* name;
    const char* title;
    std::string_view key;
    bool agreement;
    std::vector<std::string> dialogs;
  };
  const Case cases[] = {
      {"daily messages before the agreement", "启用塔沃", TalvoSettingsKeyEnableTalvo, false, {"使用协议"}},
      {"all-sent toast while send toasts are off",
       "显示已全部发送提示",
       TalvoSettingsKeyAllSentToastEnabled,
       true,
       {"提示"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageFixture f;
    // In the second case the agreement is accepted, so the refusal can only come from the send
    // toasts, which this test leaves unset.
    f.store.setBool(c.agreement, TalvoSettingsKeyAgreementAccepted);
    f.openPage();
    ASSERT_TRUE(uikit::tap(f.rowSwitch(c.title)));
    f.settle();
    // Nothing stored: the reading falls back to either default.
    EXPECT_TRUE(f.store.boolForKey(c.key, true));
    EXPECT_FALSE(f.store.boolForKey(c.key, false));
    ASSERT_TRUE(f.rowSwitch(c.title));
    // The tap flipped the switch on screen, so showing off again means the row was redrawn from
    // the store.
    EXPECT_FALSE(f.rowSwitch(c.title)->on);
    EXPECT_EQ(f.dialogs, c.dialogs);
  }
}

TEST(SettingsPage, TurningTheDailyMessagesOnSendsTodaysMessages) {
  PageFixture f;
  f.store.setBool(true, TalvoSettingsKeyAgreementAccepted);
  f.engine.add(2001);
  f.openPage();
  // The first stretch of time passes with the messages off and must send nothing, so the one
  // message counted later is due to the switch.
  f.engine.sim().advanceBy(120);
  EXPECT_EQ(f.engine.count(2001, simhost::MessageType::Text), 0u);
  ASSERT_TRUE(uikit::tap(f.rowSwitch("启用塔沃")));
  f.engine.sim().advanceBy(120);
  EXPECT_EQ(f.engine.count(2001, simhost::MessageType::Text), 1u);
}

TEST(SettingsPage, ThePageIsFreedOncePopped) {
  PageFixture f;
  // Only weak references are kept, so the test does not hold the page or its model itself.
  objc::WeakRef page(f.openPage());
  objc::WeakRef model(objc::send(page.lock(), "viewModel"));
  // A nil model would count as expired and let the last check pass for nothing, so it has to be
  // alive first.
  ASSERT_FALSE(model.expired());
  f.nav->popViewController(false);
  f.settle();
  EXPECT_TRUE(page.expired());
  // The model goes with the page, which shows that nothing else still held it.
  EXPECT_TRUE(model.expired());
}

}  // namespace
