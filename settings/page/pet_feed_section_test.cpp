/*
 * Drives the pet-feed rows as a user would, on a settings page opened in a simulated window, and
 * checks the store, the row models and the texts on screen after each step. Settings are stored
 * before the page opens when a test is about what the rows show at first, and changed by taps when
 * it is about their handlers. Runs by hand go through the real feed service against a simulated
 * host, with time moved on by the fixture. The last test leaves the page out and calls the log's
 * opener directly.
 */
#include "settings/page/pet_feed_section.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "friends/friends_testing.h"
#include "petfeed/pet_feed_service.h"
#include "petfeed/petfeed_testing.h"
#include "petfeed/screens/pet_feed_settings_card.h"
#include "petfeed/screens/pet_feed_today_log_view_controller.h"
#include "platform/foundation/json.h"
#include "platform/objc/kvc.h"
#include "settings/page/settings_page_testing.h"
#include "store/settings_keys.h"

namespace {

using objc::Value;
using settings_testing::PageFixture;

Value json(std::string_view text) {
  return foundation::parseJson(text).value();
}

struct SectionFixture : PageFixture {
  // Accepted in advance so that taps reach the rows' own handlers and not the agreement dialog.
  SectionFixture() { store.setBool(true, TalvoSettingsKeyAgreementAccepted); }

  // "-" stands for a detail that is missing or not a string, which keeps it apart from a row whose
  // detail is present but empty.
  std::string detail(const std::string& identifier) {
    return objc::valueForKey(row(identifier), "detail").stringOr("-");
  }
  // A missing value reads as false too, so a false result alone does not prove that the model
  // holds the key.
  bool flag(const std::string& identifier, const char* key) {
    return objc::valueForKey(row(identifier), key).asBool().value_or(false);
  }
  // The texts the window showed while the clock ran on (toasts come and go).
  std::set<std::string> shownDuring(double seconds) {
    std::set<std::string> seen;
    // Looks at the window every quarter second: shownDuring(1) takes four samples. A text that
    // comes and goes between two samples is missed.
    for (double t = 0; t < seconds; t += 0.25) {
      engine.sim().advanceBy(0.25);
      for (const uikit::ViewRef& v : uikit::allViews(window))
        if (uikit::isShown(*v) && !v->displayText().empty()) seen.insert(v->displayText());
    }
    return seen;
  }
  uikit::TextFieldRef field(const std::string& placeholder) {
    return std::dynamic_pointer_cast<uikit::UITextField>(uikit::findTextInput(window, placeholder));
  }
  // Returns whether the switch was found and took the tap, and lets the page settle either way, so
  // callers can look at the result at once.
  bool toggle(const std::string& title) {
    uikit::SwitchRef s = rowSwitch(title);
    bool took = s && uikit::tap(s);
    settle();
    return took;
  }
};

TEST(PetFeedSection, EachRowsDetailForTheStoredSettings) {
  // The last case stores values of the wrong shape: a dictionary where a list belongs counts as no
  // targets, an unknown mode falls back to daily, and a reply of two spaces trims to nothing while
  // its row stays enabled.
  struct Case {
    const char* name;
    const char* settings;  // JSON of settings stored before the page opens
    const char* targets;
    const char* frequency;
    const char* reply;
    bool replyRowEnabled;
  } cases[] = {
      {"nothing stored", "{}", "未选对象", "每日一次", "请先开启默认回复", false},
      {"two targets, per launch, a reply",
       R"({"petFeedPreferredFriends": [{"uid": "2001"}, {"uid": 2002}], "petFeedFrequencyMode": "per_launch",
           "petFeedDefaultAfterFeedMsgEnabled": true, "petFeedDefaultAfterFeedMsg": "  已喂完～ \n"})",
       "2 人", "每次重启抖音一次", "已喂完～", true},
      {"targets not a list, another mode, a blank reply",
       R"({"petFeedPreferredFriends": {"uid": "2001"}, "petFeedFrequencyMode": "weekly",
           "petFeedDefaultAfterFeedMsgEnabled": true, "petFeedDefaultAfterFeedMsg": "  "})",
       "未选对象", "每日一次", "未填写内容", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SectionFixture f;
    Value settings = json(c.settings);
    // The kind of each JSON value picks the store's setter. Lists, dictionaries, strings and
    // booleans are handled; a top-level number would be skipped without notice, so a new case must
    // not rely on one.
    for (const auto& [key, value] : *settings.asDictionary()) {
      if (value.asArray()) f.store.setArray(value, key);
      if (value.asDictionary()) f.store.setDictionary(value, key);
      if (value.asString()) f.store.setString(*value.asString(), key);
      if (value.kind() == Value::Kind::Bool) f.store.setBool(*value.asBool(), key);
    }
    f.openPage();
    EXPECT_EQ(f.detail("TalvoPetFeedSettingsCard"), c.targets);
    EXPECT_EQ(f.detail("TalvoPetFeedFrequency"), c.frequency);
    EXPECT_EQ(f.detail("TalvoPetFeedDefaultReplyContent"), c.reply);
    EXPECT_EQ(f.flag("TalvoPetFeedDefaultReplyContent", "isEnable"), c.replyRowEnabled);
    // This row sets no detail of its own; the empty string, unlike "-", shows that the model was
    // found and holds a string.
    EXPECT_EQ(f.detail("TalvoPetFeedManualTrigger"), "");
    EXPECT_EQ(f.detail("TalvoPetFeedTodayRecords"), "0 条");
  }
}

TEST(PetFeedSection, TheFeatureSwitchShowsOnOnlyAfterTheExactPhrase) {
  // The second case differs from the phrase by one trailing space, which shows that the input is
  // compared untrimmed. Cancelling must leave the feature off as well, but without the error
  // toast.
  struct Case {
    const char* typed;  // nullptr: cancel
    bool stored;
    bool errorToast;
  } cases[] = {{"心里有数", true, false}, {"心里有数 ", false, true}, {nullptr, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed ? c.typed : "cancel");
    SectionFixture f;
    f.openPage();
    ASSERT_TRUE(f.toggle("启用自动喂食"));
    // The tap alone must change neither the model nor the store; the dialog has to be answered
    // first.
    EXPECT_FALSE(f.flag("TalvoPetFeedEnabled", "isSwitchOn")) << "off until confirmed";
    EXPECT_FALSE(f.store.boolForKey(TalvoSettingsKeyPetFeedEnabled, false));
    EXPECT_EQ(f.dialogs, std::vector<std::string>{"确认开启自动喂食"});
    if (c.typed) {
      ASSERT_TRUE(uikit::typeText(f.field("请输入：心里有数"), c.typed));
      ASSERT_TRUE(f.tapText("确认开启"));
    } else {
      ASSERT_TRUE(f.tapText("取消"));
    }
    // The default passed here is true, so reading false proves that false was really written, by a
    // wrong phrase and by a cancel alike, and that the key is not merely absent.
    EXPECT_EQ(f.store.boolForKey(TalvoSettingsKeyPetFeedEnabled, true), c.stored);
    EXPECT_EQ(f.flag("TalvoPetFeedEnabled", "isSwitchOn"), c.stored);
    EXPECT_EQ(f.shownDuring(1).contains("输入错误，开关已关闭"), c.errorToast);
    if (c.stored) {
      // Turning off needs no phrase: a single tap writes the store, and no dialog is answered
      // here.
      ASSERT_TRUE(f.toggle("启用自动喂食"));
      EXPECT_FALSE(f.store.boolForKey(TalvoSettingsKeyPetFeedEnabled, true)) << "off at once";
      EXPECT_FALSE(f.flag("TalvoPetFeedEnabled", "isSwitchOn"));
    }
  }
}

TEST(PetFeedSection, FrequencyAndDefaultReplyRows) {
  SectionFixture f;
  f.openPage();
  ASSERT_TRUE(f.tapText("默认喂食频率"));
  EXPECT_EQ(f.dialogs, std::vector<std::string>{"选择默认喂食频率"});
  ASSERT_TRUE(f.tapText("每次重启抖音一次"));
  EXPECT_EQ(f.store.stringForKey(TalvoSettingsKeyPetFeedFrequencyMode), "per_launch");
  EXPECT_EQ(f.detail("TalvoPetFeedFrequency"), "每次重启抖音一次");

  // The reply text row waits for its switch (the host's page takes no tap on a row that is not enabled).
  EXPECT_FALSE(f.flag("TalvoPetFeedDefaultReplyContent", "isEnable"));
  // The result of the tap is not checked, because the disabled row is expected to ignore it; the
  // count of one dialog below is still the frequency sheet.
  f.tapText("默认回复内容");
  EXPECT_EQ(f.dialogs.size(), 1u);
  ASSERT_TRUE(f.toggle("默认喂食后回复"));
  EXPECT_TRUE(f.store.boolForKey(TalvoSettingsKeyPetFeedDefaultAfterFeedMsgEnabled, false));
  EXPECT_TRUE(f.flag("TalvoPetFeedDefaultReplyEnabled", "isSwitchOn"));
  EXPECT_TRUE(f.flag("TalvoPetFeedDefaultReplyContent", "isEnable"));
  // The switch is on but no text is stored yet, so the detail moves from asking for the switch to
  // saying that the content is empty.
  EXPECT_EQ(f.detail("TalvoPetFeedDefaultReplyContent"), "未填写内容");

  // Called only to let three seconds pass; the texts it collects are not used.
  f.shownDuring(3);
  ASSERT_TRUE(f.tapText("默认回复内容"));
  EXPECT_EQ(f.dialogs.back(), "默认回复内容");
  // The outer spaces are trimmed on saving, while the space inside and the {name} placeholder are
  // stored as typed.
  ASSERT_TRUE(uikit::typeText(f.field("例如：已喂完～"), " {name} 吃饱啦 "));
  ASSERT_TRUE(f.tapText("保存"));
  EXPECT_EQ(f.store.stringForKey(TalvoSettingsKeyPetFeedDefaultAfterFeedMsg), "{name} 吃饱啦");
  EXPECT_EQ(f.detail("TalvoPetFeedDefaultReplyContent"), "{name} 吃饱啦");
  // The feed service has to see the same text: no message was set for this friend, so the default
  // is what it returns, with {name} not yet replaced.
  EXPECT_EQ(tl::petfeed::PetFeedService::shared().settings().afterFeedMessageForPeerUid("2001"),
            "{name} 吃饱啦");

  ASSERT_TRUE(f.tapText("默认回复内容"));
  // The field is now looked up by the reply saved above, which the dialog has put into it, and no
  // longer by the example text.
  ASSERT_TRUE(uikit::typeText(f.field("{name} 吃饱啦"), " \n "));
  ASSERT_TRUE(f.tapText("保存"));
  // A blank reply removes the stored value; it does not leave an empty string behind.
  EXPECT_FALSE(f.store.stringForKey(TalvoSettingsKeyPetFeedDefaultAfterFeedMsg).has_value());
  EXPECT_EQ(f.detail("TalvoPetFeedDefaultReplyContent"), "未填写内容");

  ASSERT_TRUE(f.toggle("默认喂食后回复"));
  EXPECT_FALSE(f.flag("TalvoPetFeedDefaultReplyContent", "isEnable"));
  // Turning the switch off brings back the first hint, although the text is missing as well,
  // because the switch is checked first.
  EXPECT_EQ(f.detail("TalvoPetFeedDefaultReplyContent"), "请先开启默认回复");

  ASSERT_TRUE(f.toggle("显示喂食提示"));
  EXPECT_TRUE(f.store.boolForKey(TalvoSettingsKeyPetFeedToastEnabled, false));
  EXPECT_TRUE(f.flag("TalvoPetFeedToastEnabled", "isSwitchOn")) << "a later reload shows what is stored";
}

TEST(PetFeedSection, RunByHandStartsARoundAndShowsItsResultWhenToastsAreOn) {
  // Without a target the round still runs and fails, which gives a result text to look for; with
  // toasts off the same round must show none of the texts.
  struct Case {
    const char* name;
    bool toasts;
    bool target;
    std::vector<std::string> shown;  // of the texts looked for below
  } cases[] = {
      {"no targets, toasts off", false, false, {}},
      {"no targets, toasts on", true, false, {"开始执行手动触发喂食...", "未选择喂食对象"}},
      {"a friend fed", true, true, {"开始执行手动触发喂食...", "0人进食中，1人成功喂食"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SectionFixture f;
    // Without this the row would stop at its hint and never ask for confirmation.
    f.store.setBool(true, TalvoSettingsKeyPetFeedEnabled);
    f.store.setBool(c.toasts, TalvoSettingsKeyPetFeedToastEnabled);
    if (c.target) {
      // The pet is addressed by the id this helper returns, not by the friend's uid 2001. It needs
      // a food in stock for the round to succeed.
      int64_t shortId = petfeed_testing::addFriendWithPet(f.engine.host, 2001);
      f.engine.host.bridge().server().updatePet(shortId, [](simhost::PetState& pet) {
        pet.foods = {{1, "苹果", 0, 5, 600}};
      });
      f.store.setArray(json(R"([{"uid": "2001", "displayName": "小明"}])"),
                       TalvoSettingsKeyPetFeedPreferredFriends);
    }
    f.openPage();
    ASSERT_TRUE(f.tapText("手动触发喂食"));
    EXPECT_EQ(f.dialogs, std::vector<std::string>{"确认手动触发"});
    ASSERT_TRUE(uikit::tap(uikit::tappableViewsWithText(f.window, "确认").at(0)));
    // One simulated minute gives the round time to finish, and the toasts are collected on the way
    // because they do not stay.
    std::set<std::string> seen = f.shownDuring(60);
    std::vector<std::string> shown;
    // The set holds every text of the window and has lost the order of appearance. Picking the
    // three known texts in a fixed order makes the result comparable, but does not test which came
    // first.
    for (const char* text : {"开始执行手动触发喂食...", "未选择喂食对象", "0人进食中，1人成功喂食"})
      if (seen.contains(text)) shown.push_back(text);
    // Evaluated only when the comparison fails; it then prints every text that was seen.
    EXPECT_EQ(shown, c.shown) << [&] {
      std::string all;
      for (const std::string& t : seen) all += t + "|";
      return all;
    }();
    // The round ran as a manual one: its record says so, and the page counts it without being reopened.
    objc::Array records = tl::petfeed::PetFeedService::shared().records().todayFeedDisplayRecordItems();
    // A round without targets leaves one record too, marked as not successful, so the count is one
    // in all cases.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["trigger"], Value("【手动喂食】"));
    EXPECT_EQ(records[0]["success"], Value(c.target));
    EXPECT_EQ(f.detail("TalvoPetFeedTodayRecords"), "1 条");
  }
}

TEST(PetFeedSection, RunByHandFeedsNothingWhileTheFeatureIsOff) {
  // The same friend, food and target as in the successful run above, with only the feature's
  // switch left off, so the switch alone explains why nothing is fed.
  SectionFixture f;
  int64_t shortId = petfeed_testing::addFriendWithPet(f.engine.host, 2001);
  f.engine.host.bridge().server().updatePet(shortId, [](simhost::PetState& pet) {
    pet.foods = {{1, "苹果", 0, 5, 600}};
  });
  f.store.setArray(json(R"([{"uid": "2001", "displayName": "小明"}])"),
                   TalvoSettingsKeyPetFeedPreferredFriends);
  // The hint looked for below does not depend on this switch; with it on, a round that started by
  // mistake would show its toasts too.
  f.store.setBool(true, TalvoSettingsKeyPetFeedToastEnabled);
  f.openPage();
  ASSERT_TRUE(f.tapText("手动触发喂食"));
  EXPECT_TRUE(f.dialogs.empty()) << "no confirmation to give";
  EXPECT_TRUE(f.shownDuring(60).contains("请先开启「启用自动喂食」"));
  EXPECT_TRUE(f.engine.host.bridge().server().requests().empty()) << "the game was not asked";
  EXPECT_TRUE(tl::petfeed::PetFeedService::shared().records().todayFeedDisplayRecordItems().empty());
  EXPECT_EQ(f.detail("TalvoPetFeedTodayRecords"), "0 条");
}

TEST(PetFeedSection, TheCardRecountsItsTargetsOnCloseAndTheLogIsPushed) {
  SectionFixture f;
  // Two friends, so that selecting all gives a count that the card's save button and the row can
  // both be checked against.
  for (int64_t uid : {3001, 3002})
    f.engine.host.world().addFriend(friends_testing::contact(uid, "友" + std::to_string(uid)));
  f.openPage();
  Value page = uikit::toValue(f.nav->topViewController());
  ASSERT_TRUE(f.tapText("自动喂食设置"));
  auto card = std::dynamic_pointer_cast<TLPetFeedSettingsCardViewController>(
      f.nav->topViewController()->presentedViewController());
  ASSERT_TRUE(card);
  EXPECT_EQ(card->modalPresentationStyle, uikit::UIViewController::PresentationStyle::OverFullScreen);
  ASSERT_TRUE(f.tapText("喂食对象"));
  ASSERT_TRUE(f.tapText("全选"));
  ASSERT_TRUE(f.tapText("保存选中 (2)"));
  ASSERT_TRUE(f.tapText("关闭"));
  // The page was not reopened, so the new count can only come from the callback that runs when the
  // card closes.
  EXPECT_EQ(f.detail("TalvoPetFeedSettingsCard"), "2 人");

  ASSERT_TRUE(f.tapText("自动喂食设置"));
  // Deletes the first row twice: after the first deletion the remaining target moves up to row 0.
  // The card is looked up again in each turn.
  for (int i = 0; i < 2; ++i) {
    card = std::dynamic_pointer_cast<TLPetFeedSettingsCardViewController>(
        f.nav->topViewController()->presentedViewController());
    ASSERT_TRUE(card);
    ASSERT_TRUE(uikit::swipeToDelete(card->tableView->cellForRow({0, 0})));
    ASSERT_TRUE(f.tapText("删除"));
  }
  ASSERT_TRUE(f.tapText("关闭"));
  EXPECT_EQ(f.detail("TalvoPetFeedSettingsCard"), "未选对象");

  ASSERT_TRUE(f.tapText("查看今日记录"));
  EXPECT_TRUE(std::dynamic_pointer_cast<TLPetFeedTodayLogViewController>(f.nav->topViewController()))
      << "pushed onto the page's navigation";
  // Two controllers were on the stack before, with the settings page on top; the log is the third.
  EXPECT_EQ(f.nav->viewControllers().size(), 3u);
}

TEST(PetFeedSection, TheLogIsPresentedInANewNavigationWhenTheTopScreenHasNone) {
  SectionFixture f;
  // A bare root controller belongs to no navigation, which sends showPetFeedTodayLog down its
  // presenting branch.
  auto plain = uikit::make<uikit::UIViewController>();
  f.window->setRootViewController(plain);
  f.settle();
  tl::showPetFeedTodayLog();
  f.settle();
  auto navigation =
      std::dynamic_pointer_cast<uikit::UINavigationController>(plain->presentedViewController());
  ASSERT_TRUE(navigation);
  EXPECT_EQ(navigation->modalPresentationStyle, uikit::UIViewController::PresentationStyle::FullScreen);
  EXPECT_TRUE(std::dynamic_pointer_cast<TLPetFeedTodayLogViewController>(navigation->topViewController()));
}

}  // namespace
