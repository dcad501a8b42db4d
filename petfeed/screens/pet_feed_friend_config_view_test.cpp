#include "petfeed/screens/pet_feed_friend_config_view.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "petfeed/pet_feed_service.h"
#include "petfeed/petfeed_testing.h"
#include "petfeed/screens/screens_testing.h"
#include "platform/uikit/alert_controller.h"
#include "platform/uikit/animation.h"
#include "platform/uikit/dialog_log.h"

namespace {

using objc::Value;
using screens_testing::json;

class FriendConfigTest : public ::testing::Test, protected screens_testing::Screens {
 protected:
  // Opens the view for 2002 (小美), counting its update reports.
  std::shared_ptr<PetFeedFriendConfigDetailView> open(const std::string& uid = "2002") {
    auto view = PetFeedFriendConfigDetailView::showWithUid(uid, "小美", [this] { ++updates; });
    settle();
    return view;
  }
  Value record(const std::string& uid = "2002") { return configs()[uid]; }
  tl::petfeed::PetFeedSettings& petFeed() { return tl::petfeed::PetFeedService::shared().settings(); }

  int updates = 0;
};

TEST_F(FriendConfigTest, FrequencyHintFollowsTheOwnAndTheGlobalModeAndEveryChangeClearsTheLegacyKeys) {
  struct Case {
    const char* global;  // stored "petFeedFrequencyMode"; nullptr for none
    const char* tap;     // the segment tapped; nullptr for none
    long segment;
    const char* hint;
    const char* stored;  // the record after the tap
  } cases[] = {
      {nullptr, nullptr, 0, "跟随全局默认：每日一次\n生效：今日首次启动自动喂食，之后重启自动领奖", "null"},
      {"per_launch", nullptr, 0,
       "跟随全局默认：每次重启抖音\n生效：每次启动自动喂食，免费机会用完后自动火星续喂", "null"},
      {"", "每次重启", 2, "已单独设为「每次重启抖音」\n生效：每次启动自动喂食，免费机会用完后自动火星续喂",
       R"({"enabled": true, "frequency_mode": "per_launch"})"},
      {"per_launch", "每日一次", 1, "已单独设为「每日一次」\n生效：今日首次启动自动喂食，之后重启自动领奖",
       R"({"enabled": true, "frequency_mode": "daily"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hint);
    store().setDictionary(Value(), TalvoSettingsKeyPetFeedFriendConfigs);
    store().setString(c.global ? std::optional<std::string>(c.global) : std::nullopt,
                      TalvoSettingsKeyPetFeedFrequencyMode);
    auto view = open();
    if (c.tap) {
      ASSERT_TRUE(tapText(c.tap));
    }
    EXPECT_EQ(view->frequencyControl->selectedSegmentIndex(), c.segment);
    EXPECT_EQ(view->frequencyHintLabel->text, c.hint);
    EXPECT_EQ(record().isNil() ? json("null") : record(), json(c.stored));
    EXPECT_EQ(updates, c.tap ? 1 : 0);
    view->removeFromSuperview();
    updates = 0;
  }

  // Back to "跟随默认": no own mode and none of the retired keys; the pet feed follows the global mode.
  store().setDictionary(json(R"({"2002": {"enabled": false, "frequency_mode": "daily", "allow_paid": true,
                                          "claim_on_relaunch": true, "note": "x"}})"),
                        TalvoSettingsKeyPetFeedFriendConfigs);
  auto view = open();
  EXPECT_EQ(view->frequencyControl->selectedSegmentIndex(), 1);
  ASSERT_TRUE(tapText("跟随默认"));
  EXPECT_EQ(record(), json(R"({"enabled": false, "note": "x"})"));
  EXPECT_EQ(petFeed().effectiveFrequencyModeForPeerUid("2002"), "per_launch");
}

TEST_F(FriendConfigTest, OwnReplySwitchAndTextAreStoredAndReadBackByThePetFeed) {
  store().setDictionary(json(R"({"2002": {"after_feed_msg": "早"}})"), TalvoSettingsKeyPetFeedFriendConfigs);
  auto view = open();
  EXPECT_TRUE(view->afterFeedMsgSwitch->on) << "a text without its switch counts as on";
  EXPECT_EQ(view->afterFeedMsgValueLabel->text, "早");

  ASSERT_TRUE(uikit::tap(view->afterFeedMsgSwitch));
  EXPECT_EQ(record(), json(R"({"enabled": true, "after_feed_msg_enabled": false})")) << "the text goes too";
  EXPECT_EQ(view->afterFeedMsgValueLabel->text, "关闭时不发送（不跟随全局）");
  EXPECT_EQ(view->afterFeedMsgContentRow->alpha, 0.45);
  EXPECT_FALSE(tapText("回复内容")) << "the text row takes no touch while the reply is off";
  view->editAfterFeedMsg();
  settle();
  EXPECT_TRUE(shows("请先开启「开启单独回复」"));
  EXPECT_TRUE(uikit::openDialogs().empty());

  ASSERT_TRUE(uikit::tap(view->afterFeedMsgSwitch));
  EXPECT_EQ(view->afterFeedMsgValueLabel->text, "未填写内容");
  ASSERT_TRUE(tapText("回复内容"));
  settle();
  std::vector<uikit::DialogAnnouncement> dialogs = uikit::openDialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, "喂食成功后发消息");
  EXPECT_EQ(dialogs[0].message, "留空则使用全局默认回复（若已开启）\n可用 {name} 代替对方名字");
  ASSERT_TRUE(uikit::typeText(uikit::findTextInput(window, "例如：已喂完～"), "  {name} 吃饱了 \n"));
  ASSERT_TRUE(tapText("保存"));
  settle();
  EXPECT_EQ(record(),
            json(R"({"enabled": true, "after_feed_msg_enabled": true, "after_feed_msg": "{name} 吃饱了"})"));
  EXPECT_EQ(view->afterFeedMsgValueLabel->text, "{name} 吃饱了");
  EXPECT_EQ(petFeed().afterFeedMessageForPeerUid("2002"), "{name} 吃饱了");

  // Only blanks: the own text goes, the switch stays on, and the global reply applies.
  store().setBool(true, TalvoSettingsKeyPetFeedDefaultAfterFeedMsgEnabled);
  store().setString("已喂", TalvoSettingsKeyPetFeedDefaultAfterFeedMsg);
  ASSERT_TRUE(tapText("回复内容"));
  settle();
  ASSERT_TRUE(uikit::typeText(uikit::findTextInput(window, "{name} 吃饱了"), "   "));
  ASSERT_TRUE(tapText("保存"));
  settle();
  EXPECT_EQ(record(), json(R"({"enabled": true, "after_feed_msg_enabled": true})"));
  EXPECT_EQ(petFeed().afterFeedMessageForPeerUid("2002"), "已喂");
  EXPECT_EQ(updates, 4);
}

// The switch reads the stored flag as the pet feed does, so an own text shown beside an off switch is never
// sent; with no flag stored it shows on while the global reply goes to the friend, so off always means none.
TEST_F(FriendConfigTest, TheReplySwitchShowsWhatThePetFeedSends) {
  struct Case {
    bool globalReply;
    const char* record;
    bool on;
    const char* shown;
    std::optional<std::string> sent;
  } cases[] = {
      {false, R"({"after_feed_msg_enabled": "NO", "after_feed_msg": "早"})", false, "早", std::nullopt},
      {false, R"({"after_feed_msg_enabled": 0, "after_feed_msg": "早"})", false, "早", std::nullopt},
      {false, R"({"after_feed_msg_enabled": "YES"})", true, "未填写内容", std::nullopt},
      {false, R"({"after_feed_msg_enabled": "1", "after_feed_msg": "早"})", true, "早", "早"},
      {false, R"({"after_feed_msg_enabled": {}, "after_feed_msg": "早"})", true, "早", "早"},
      {false, R"({"after_feed_msg_enabled": {}})", false, "关闭时不发送（不跟随全局）", std::nullopt},
      {true, "null", true, "未填写内容", "已喂"},
      {true, R"({"enabled": true})", true, "未填写内容", "已喂"},
      {true, R"({"after_feed_msg_enabled": {}})", true, "未填写内容", "已喂"},
      {true, R"({"after_feed_msg_enabled": false})", false, "关闭时不发送（不跟随全局）", std::nullopt},
      {true, R"({"after_feed_msg_enabled": "NO"})", false, "关闭时不发送（不跟随全局）", std::nullopt},
  };
  store().setString("已喂", TalvoSettingsKeyPetFeedDefaultAfterFeedMsg);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    store().setBool(c.globalReply, TalvoSettingsKeyPetFeedDefaultAfterFeedMsgEnabled);
    store().setDictionary(json(std::string(R"({"2002": )") + c.record + "}"),
                          TalvoSettingsKeyPetFeedFriendConfigs);
    auto view = open();
    EXPECT_EQ(view->afterFeedMsgSwitch->on, c.on);
    EXPECT_EQ(view->afterFeedMsgValueLabel->text, c.shown);
    EXPECT_EQ(petFeed().afterFeedMessageForPeerUid("2002"), c.sent);
    view->removeFromSuperview();
  }

  // Turning off the switch that showed the global reply: nothing is sent.
  store().setDictionary(objc::Value(), TalvoSettingsKeyPetFeedFriendConfigs);
  auto view = open();
  ASSERT_TRUE(uikit::tap(view->afterFeedMsgSwitch));
  EXPECT_FALSE(view->afterFeedMsgSwitch->on);
  EXPECT_EQ(petFeed().afterFeedMessageForPeerUid("2002"), std::nullopt);
}

TEST_F(FriendConfigTest, FoodsComeFromThePetFeedsListAndAreStoredAsItGaveThem) {
  int64_t shortId = petfeed_testing::addFriendWithPet(host, 2001);
  host.bridge().server().updatePet(shortId, [](simhost::PetState& pet) {
    pet.foods = {{1, "苹果", 10, 5, 600}, {2, "", 0, 1, 0}};
  });
  store().setArray(json(R"([{"uid": "2001"}, {"uid": "2002"}])"), TalvoSettingsKeyPetFeedPreferredFriends);
  auto view = open();
  EXPECT_EQ(view->primaryFoodValueLabel->text, "自动");
  EXPECT_EQ(view->backupFoodValueLabel->text, "未设");

  ASSERT_TRUE(tapText("备选食物"));
  settle(0.5);
  EXPECT_TRUE(shows("正在刷新食物列表..."));
  settle(20);
  auto sheet = std::dynamic_pointer_cast<uikit::UIAlertController>(root->presentedViewController());
  ASSERT_TRUE(sheet) << uikit::dumpTree(window);
  EXPECT_EQ(sheet->title, "选择备选食物");
  std::vector<std::string> options;
  for (const auto& action : sheet->shownActions()) options.push_back(action->title);
  EXPECT_EQ(options, (std::vector<std::string>{"自动选择（推荐）", "苹果  +5亲密度  10火星",
                                               "食物2  +1亲密度  0火星", "取消"}));
  ASSERT_TRUE(tapText("苹果  +5亲密度  10火星"));
  settle();
  Value apple = json(R"({"food_id": 1, "food_name": "苹果", "food_price": 10, "gain_closeness": 5})");
  EXPECT_EQ(record()["backup_food"], apple);
  EXPECT_EQ(view->backupFoodValueLabel->text, "苹果");
  EXPECT_EQ(petFeed().backupFoodRecordForPeerUid("2002"), apple);

  ASSERT_TRUE(tapText("备选食物"));
  settle(20);
  ASSERT_TRUE(tapText("自动选择（推荐）"));
  settle();
  EXPECT_EQ(record(), json(R"({"enabled": true})"));
  EXPECT_EQ(view->backupFoodValueLabel->text, "未设");

  // The list's own error, and an empty list: a toast, the record unchanged.
  store().setArray(json("[]"), TalvoSettingsKeyPetFeedPreferredFriends);
  ASSERT_TRUE(tapText("优先食物"));
  settle(2.5);
  EXPECT_TRUE(shows("请先选择喂食对象"));
  settle(5);
  store().setArray(json(R"([{"uid": "2001"}])"), TalvoSettingsKeyPetFeedPreferredFriends);
  host.bridge().server().updatePet(shortId, [](simhost::PetState& pet) { pet.foods.clear(); });
  ASSERT_TRUE(tapText("优先食物"));
  settle(20);
  EXPECT_FALSE(root->presentedViewController());
  EXPECT_EQ(record(), json(R"({"enabled": true})"));
}

TEST_F(FriendConfigTest, ClearAllKeepsTheSwitchAndUnknownKeysAndTheViewFadesOutBeforeLeaving) {
  store().setDictionary(json(R"({"2002": {"enabled": false, "primary_food": {"food_name": "苹果"},
                                          "backup_food": {"food_name": "鱼"}, "after_feed_msg": "早",
                                          "after_feed_msg_enabled": true, "frequency_mode": "daily",
                                          "allow_paid": true, "claim_on_relaunch": false, "note": 1}})"),
                        TalvoSettingsKeyPetFeedFriendConfigs);
  auto view = open();
  EXPECT_EQ(view->primaryFoodValueLabel->text, "苹果");
  ASSERT_TRUE(tapText("清空该好友所有设置"));
  EXPECT_EQ(record(), json(R"({"enabled": false, "note": 1})"));
  EXPECT_EQ(view->primaryFoodValueLabel->text, "自动");
  EXPECT_EQ(view->frequencyControl->selectedSegmentIndex(), 0);
  settle();
  EXPECT_TRUE(shows("已清空该好友的单独设置"));

  size_t before = uikit::recordedAnimations().size();
  ASSERT_TRUE(tapText("完成"));
  ASSERT_EQ(uikit::recordedAnimations().size(), before + 1);
  EXPECT_EQ(uikit::recordedAnimations().back().duration, 0.2);
  EXPECT_EQ(view->alpha, 0);
  EXPECT_TRUE(view->window()) << "still shown while it fades";
  settle(0.25);
  EXPECT_FALSE(view->window());
  EXPECT_FALSE(PetFeedFriendConfigDetailView::showWithUid("", "x", nullptr)) << "no view without a uid";
}

}  // namespace
