/*
 * Runs the feed service against a simulated game and checks what a run reports, records and
 * submits. The fixture sets up one friend with a pet; a test then changes the pet, the stored
 * choices or the game's next answers, starts a run or a batch, and drains the simulated queues
 * before it looks at the outcome. The pet, the settings store and the request log are shared by
 * all runs within a test, so the table test resets the first two and compares submit counts from
 * before and after. The last test calls the answer readers directly, without a fixture.
 */
#include "petfeed/feed_run.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/engine_testing.h"
#include "petfeed/loose_values.h"
#include "petfeed/pet_feed_service.h"
#include "petfeed/petfeed_testing.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/process.h"
#include "simhost/sim_host.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace {

using objc::Value;
using petfeed_testing::json;
using namespace tl::petfeed;

const std::string kBase = "/ttgame/social_pet";

// One friend (2001, "小明") whose pet has two foods, fed through the simulated game.
class FeedRunTest : public ::testing::Test {
 public:
  // Apple (1) and banana (2) cost nothing and meat (3) costs 10 sparks, which is what the paid
  // case spends. Banana is stored as the global backup, so it is what a run falls back to when a
  // test picks another primary food.
  FeedRunTest() {
    shortId_ = petfeed_testing::addFriendWithPet(host_, 2001);
    pet().foods = {{1, "苹果", 0, 5, 600}, {2, "香蕉", 0, 3, 600}, {3, "肉", 10, 4, 600}};
    store_.setDictionary(json(R"({"food_id": 2})"), TalvoSettingsKeyPetFeedBackupFood);
  }
  simhost::PetState& pet() { return host_.bridge().server().pet(shortId_); }
  // Writes the global record, which applies here because the friend has no "primary_food" of its
  // own.
  void primary(int id) {
    store_.setDictionary(json(R"({"food_id": )" + std::to_string(id) + "}"),
                         TalvoSettingsKeyPetFeedPrimaryFood);
  }
  // Sparks may pay for this friend's food (a friend fed on every launch).
  void allowPaid() {
    // Allow-paid has no stored flag: it follows from the friend's effective mode being per-launch.
    // This replaces the whole dictionary of friend records.
    store_.setDictionary(json(R"({"2001": {"frequency_mode": "per_launch"}})"),
                         TalvoSettingsKeyPetFeedFriendConfigs);
  }
  // A scripted answer serves one request. Answers for the same path are used in the order they
  // were scripted, and after them the simulated game answers by its own state.
  void script(const std::string& path, int code, const std::string& message = "m") {
    host_.bridge().server().script(kBase + path,
                                   simhost::CannedAnswer{Value{{"code", code}, {"message", message}}});
  }
  void silent(const std::string& path) {
    simhost::CannedAnswer none;
    none.silent = true;
    host_.bridge().server().script(kBase + path, none);
  }
  struct Outcome {
    bool success = false;
    std::string message;
    bool onMain = false;
  };
  // The completion writes into a local by reference, so the queues must be drained before
  // returning. If the completion never came, the message would be empty and onMain false, which
  // the table test would catch.
  Outcome run(const std::string& uid = "2001") {
    Outcome o;
    service_.feedPeerUid(uid, "小明", std::nullopt, std::nullopt, [&](bool ok, std::string msg) {
      o = {ok, std::move(msg), dispatch::currentQueue() == dispatch::mainQueue()};
    });
    process_.simulated().runUntilIdle();
    return o;
  }
  // Counts over the whole request log, so a test with several runs has to subtract the count taken
  // before its run.
  size_t submits() {
    size_t n = 0;
    for (const auto& r : host_.bridge().server().requests()) n += r.path == kBase + "/feed";
    return n;
  }
  // Needs at least one record for today, since it takes the last element without a check.
  Value lastRecord() { return service_.records().todayFeedDisplayRecordItems().back(); }
  // Static because it builds an argument for a member initializer. The message sender reports
  // success without sending anything.
  static PetFeedService::Dependencies me() {
    PetFeedService::Dependencies d;
    d.ownUserId = [] { return std::optional<std::string>("1001"); };
    d.messageSend = [](const std::string&, const std::string&, const std::string&) { return true; };
    d.noSendWindow = [] { return false; };
    return d;
  }

  // Members are built in declaration order, so the process with its fixed clock exists before the
  // host, the store and the service that run under it. Noon on 10 March 2027 is also the day the
  // launch test expects as "20270310".
  platform::Process process_{engine_testing::shanghaiAt(2027, 3, 10, 12, 0, 0)};
  simhost::SimHost host_;
  TalvoSettingsStore& store_ = TalvoSettingsStore::sharedStore();
  PetFeedService service_{me()};
  int64_t shortId_ = 0;
};

// Each case gives the expected ending, the number of feed submits and the recorded action. A run
// that ends up only claiming is recorded as "manual_claim" and still counts as a success, even
// when it submitted a feed first and was refused.
TEST_F(FeedRunTest, OutcomesOverTheSimulatedGame) {
  struct Case {
    const char* label;
    std::function<void(FeedRunTest&)> setUp;
    bool success;
    std::string messageStart;
    size_t submits;
    const char* action;
    const char* contains = "";
  } cases[] = {
      {"fed free", [](FeedRunTest&) {}, true, "已喂「小明」苹果 · 免费 · 进食", 1, "manual_feed"},
      {"fed paid with allow-paid",
       [](FeedRunTest& t) {
         // No free chance, a food priced 10 and a balance of 100: only allow-paid lets this run
         // submit at all. The same food without allow-paid ends with 0 submits further down.
         t.pet().freeChance = false;
         t.pet().balance = 100;
         t.primary(3);
         t.allowPaid();
       },
       true, "已喂「小明」肉 · 消耗10火星", 1, "manual_feed"},
      {"free refused 300003, paid retry",
       [](FeedRunTest& t) {
         t.pet().balance = 100;
         t.primary(3);
         t.allowPaid();
         // Only the first submit is refused. The paid retry reaches the simulated game, which
         // accepts it, hence two submits and a success.
         t.script("/feed", 300003);
       },
       // Under a free chance the free food is chosen; refused free, it goes again as paid (price 0).
       true, "已喂「小明」香蕉 · 进食", 2, "manual_feed"},
      {"no free chance, no allow-paid: claim only",
       [](FeedRunTest& t) {
         t.pet().freeChance = false;
         t.primary(3);
       },
       true, "「小明」 · ", 0, "manual_claim"},
      {"300003 without allow-paid", [](FeedRunTest& t) { t.script("/feed", 300003); }, true,
       "「小明」 · 服务端拒绝喂食(300003)", 1, "manual_claim"},
      {"eating 300001", [](FeedRunTest& t) { t.script("/feed", 300001); }, true, "「小明」", 1,
       "manual_claim"},
      {"101008 falls back to the backup food", [](FeedRunTest& t) { t.script("/feed", 101008); }, true,
       "已喂「小明」香蕉 · 免费", 2, "manual_feed"},
      {"101012 and the backup fails too",
       [](FeedRunTest& t) {
         // The first answer refuses the apple and the second refuses the banana. The ending takes
         // its text from the second refusal (不可用) but still names the primary food, the apple.
         t.script("/feed", 101012, "参数错误");
         t.script("/feed", 996004, "不可用");
       },
       false, "「小明」不可用 · 食物:苹果", 2, "manual_feed"},
      {"996001 ends the run, no backup", [](FeedRunTest& t) { t.script("/feed", 996001); }, false,
       "「小明」火星余额不足 · 食物:苹果", 1, "manual_feed"},
      {"no answer to the feed", [](FeedRunTest& t) { t.silent("/feed"); }, false,
       "「小明」feed无响应 [苹果 (food_id=1)] shortId=", 1, "manual_feed"},
      {"our window already running",
       [](FeedRunTest& t) {
         // The window began 60 seconds ago and has an hour left, so the run sends no feed and goes
         // straight to the claim.
         int64_t now = nowSeconds();
         t.pet().self = {now - 60, now + 3600};
       },
       true, "「小明」", 0, "manual_claim"},
      {"window running, the claim never answered",
       [](FeedRunTest& t) {
         int64_t now = nowSeconds();
         t.pet().self = {now - 60, now + 3600};
         // An unanswered claim does not fail the run: it stays a success and the message carries
         // the claim failure as -9999.
         t.silent("/closeness/claim");
       },
       true, "「小明」", 0, "manual_claim", " · 领取失败(-9999)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FeedRunTest& t = *this;
    // Each case on a fresh pet and fresh local memory.
    store_.setDictionary(Value(), TalvoSettingsKeyPetFeedFriendConfigs);
    store_.clearBucket(TalvoSettingsBucketPetFeedToday);
    store_.clearBucket(TalvoSettingsBucketPetFeedWindowExpiry);
    pet().freeChance = true;
    pet().balance = 0;
    pet().self = {};
    // Back to the apple, since earlier cases choose the meat. The resets have to come before
    // setUp, which overrides them for its own case.
    primary(1);
    size_t before = submits();
    c.setUp(t);
    Outcome o = run();
    EXPECT_EQ(o.success, c.success);
    EXPECT_TRUE(o.message.starts_with(c.messageStart)) << o.message;
    EXPECT_NE(o.message.find(c.contains), std::string::npos) << o.message;
    EXPECT_TRUE(o.onMain);
    EXPECT_EQ(submits() - before, c.submits);
    Value record = lastRecord();
    EXPECT_EQ(record["friend_uid"], Value("2001"));
    EXPECT_EQ(record["friend"], Value("小明"));
    EXPECT_EQ(record["action_type"], Value(c.action));
    // A run that kept the service busy would make the next case end at once with the busy message.
    EXPECT_FALSE(service_.busy);
  }
}

// Covers endings reached before any feed is submitted: an empty uid, a friend without a chat, a
// chat without a pet, and a service already in use.
TEST_F(FeedRunTest, ImmediateFailuresRecordTheirOwnFriend) {
  Outcome empty = run("");
  EXPECT_FALSE(empty.success);
  EXPECT_EQ(empty.message, "好友 UID 为空");
  // A friend without a chat: no context.
  Outcome none = run("9999");
  EXPECT_EQ(none.message, "无法解析会话（请确认与该好友有过单聊）");
  EXPECT_EQ(lastRecord()["friend_uid"], Value("9999"));
  // A chat without a pet: the game answers 994008.
  simhost::Friend f;
  f.userId = 2002;
  host_.world().addFriend(f);
  // The conversation gets this friend past the chat check that stopped 9999, so the failure comes
  // from the game's answer about the pet.
  host_.world().conversationWith(2002);
  Outcome noPet = run("2002");
  EXPECT_FALSE(noPet.success);
  EXPECT_EQ(noPet.message, "「小明」小火人不存在");
  // While a run holds the service, another ends at once and its record names its own friend.
  service_.busy = true;
  Outcome busy = run();
  EXPECT_EQ(busy.message, "喂食任务进行中，请稍后再试");
  EXPECT_EQ(lastRecord()["friend_uid"], Value("2001"));
  EXPECT_TRUE(service_.busy);
}

// Of four stored targets, 2002 has no pet and fails, 3003 is switched off, 2001 is fed and the
// last has no uid. The sum is therefore 0 eating, 1 fed and 1 failed, and the batch as a whole
// still reports success.
TEST_F(FeedRunTest, BatchFeedsEveryEnabledTargetInOrderAndSums) {
  simhost::Friend f;
  f.userId = 2002;
  host_.world().addFriend(f);
  host_.world().conversationWith(2002);  // no pet: 994008
  store_.setArray(
      json(
          R"([{"uid": "2002", "displayName": "小红"}, {"uid": "3003"}, {"uid": "2001", "displayName": "小明"},
                           {"uid": ""}])"),
      TalvoSettingsKeyPetFeedPreferredFriends);
  store_.setDictionary(json(R"({"3003": {"enabled": false}})"), TalvoSettingsKeyPetFeedFriendConfigs);
  // The source applies to the next batch only: it shows in the record's trigger text and is empty
  // again once the batch is done.
  service_.setNextTriggerSource("auto");
  std::optional<Outcome> o;
  service_.feedFirstFlameFriendWithCompletion([&](bool ok, std::string msg) {
    // The true for onMain is a fixed value, not a measurement; this test does not check the queue.
    o = Outcome{ok, std::move(msg), true};
  });
  process_.simulated().runUntilIdle();
  ASSERT_TRUE(o.has_value());
  EXPECT_TRUE(o->success);
  EXPECT_EQ(o->message, "0人进食中，1人成功喂食，1人失败");
  EXPECT_TRUE(service_.nextTriggerSource().empty());
  EXPECT_FALSE(service_.sparkBatchPrefetchActive());
  objc::Array records = service_.records().todayFeedDisplayRecordItems();
  ASSERT_EQ(records.size(), 2u);  // the summary is no record; switched-off and uid-less targets never run
  EXPECT_EQ(records[0]["friend_uid"], Value("2002"));
  EXPECT_EQ(records[0]["trigger"], Value("【自动喂食 第1次】"));
  EXPECT_EQ(records[1]["friend_uid"], Value("2001"));
  EXPECT_EQ(records[1]["is_actual_feed"], Value(true));

  // Nothing to feed: recorded like a run.
  store_.setArray(Value(), TalvoSettingsKeyPetFeedPreferredFriends);
  service_.feedFirstFlameFriendWithCompletion([&](bool ok, std::string msg) {
    o = Outcome{ok, std::move(msg), true};
  });
  process_.simulated().runUntilIdle();
  EXPECT_EQ(o->message, "未选择喂食对象");
  EXPECT_EQ(service_.records().todayFeedDisplayRecordItems().back()["action_type"], Value("manual_feed"));
}

// With no mode stored the global mode is daily, so the feed is due until the day is marked. The
// claim on launch takes over only when the feed is not due.
TEST_F(FeedRunTest, LaunchTestsOverTwoDaysAndModes) {
  store_.setArray(json(R"([{"uid": "2001"}, {"uid": 2002}])"), TalvoSettingsKeyPetFeedPreferredFriends);
  EXPECT_TRUE(service_.shouldRunAutoFeedOnLaunch());
  EXPECT_FALSE(service_.shouldRunAutoClaimOnLaunch());  // the feed is due
  service_.markAutoFeedRanForToday();
  EXPECT_EQ(store_.stringForKey(TalvoSettingsKeyPetFeedLastAutoRunDay), "20270310");
  EXPECT_FALSE(service_.shouldRunAutoFeedOnLaunch());
  EXPECT_TRUE(service_.shouldRunAutoClaimOnLaunch());  // daily friends claim on a relaunch
  EXPECT_FALSE(service_.shouldRunPerLaunchFriendsAutoFeedOnLaunch());
  // The record's key is the text "2002" while the stored target has the number 2002. They meet
  // because the target list rewrites each uid as text before the mode is looked up.
  store_.setDictionary(json(R"({"2002": {"frequency_mode": "per_launch"}})"),
                       TalvoSettingsKeyPetFeedFriendConfigs);
  EXPECT_TRUE(service_.shouldRunPerLaunchFriendsAutoFeedOnLaunch());  // a numeric uid is read as text
  // The next day the feed is due again.
  store_.setString("20270309", TalvoSettingsKeyPetFeedLastAutoRunDay);
  EXPECT_TRUE(service_.shouldRunAutoFeedOnLaunch());
  // Every launch in the global per-launch mode, and nothing stored.
  store_.setString("per_launch", TalvoSettingsKeyPetFeedFrequencyMode);
  // Marking in per-launch mode must not touch the stored day, so it still reads 20270309
  // afterwards.
  service_.markAutoFeedRanForToday();
  EXPECT_EQ(store_.stringForKey(TalvoSettingsKeyPetFeedLastAutoRunDay), "20270309");
  EXPECT_TRUE(service_.shouldRunAutoFeedOnLaunch());
  EXPECT_FALSE(service_.shouldRunAutoClaimOnLaunch());
}

// Known codes are decided by the code alone; the message text matters only for codes the readers
// do not know.
TEST(FeedRunAnswers, RefusalReadersAndTexts) {
  EXPECT_TRUE(isSubmitCodeFeedingInProgress(300001, Value()));
  // The eating text does not override a known refusal (300003) or a success (0), but it does
  // decide for the unknown code 7.
  EXPECT_FALSE(isSubmitCodeFeedingInProgress(300003, Value("喂养中")));
  EXPECT_FALSE(isSubmitCodeFeedingInProgress(0, Value("喂养中")));
  EXPECT_TRUE(isSubmitCodeFeedingInProgress(7, Value("喂养中")));
  // 996001 rules out the backup food whatever the text says. The same text under the unknown code
  // 5 allows it, and a message that is not a text does not.
  EXPECT_FALSE(shouldRetryWithBackupFoodForCode(996001, Value("余额不足")));
  EXPECT_TRUE(shouldRetryWithBackupFoodForCode(5, Value("余额不足")));
  EXPECT_FALSE(shouldRetryWithBackupFoodForCode(5, Value(3)));
  // An empty name becomes 该好友, and a message of only whitespace counts as none, so the code is
  // shown in its place.
  EXPECT_EQ(petFeedDisplayFailMessageForFriend("", 42, Value("  \n"), std::nullopt),
            "「该好友」喂食失败（42）");
  // The gain is 3 + 4 = 7: the three key names are all read, a number in text form counts, and the
  // negative entry is left out instead of lowering the sum to 5.
  EXPECT_EQ(
      closenessGainFromSubmitData(
          json(
              R"({"closeness": {"behavior_closeness": [{"closeness": 3}, {"value": -2}, {"reward_closeness": "4"}]}})"),
          PetFeedFoodChoice{}),
      7);
  PetFeedFoodChoice food;
  food.foodId = 12;
  EXPECT_EQ(foodLabelForChoice(food), "food_id=12");
}

}  // namespace
