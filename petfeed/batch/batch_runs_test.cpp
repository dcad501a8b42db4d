/*
 * Drives the feed service's batches, claim runs, prefetch and launch tests against a simulated
 * game on a simulated clock. Each test writes targets and friend settings into the shared store,
 * starts an action, lets the executor run until idle, and then compares the completion, the day's
 * records, the posted notifications and the moments noted by the observers. Cases in one table
 * share the same store, host and service, so whatever an earlier case leaves behind has to be
 * reset or allowed for.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/engine_testing.h"
#include "petfeed/batch/feed_policy_summary.h"
#include "petfeed/loose_values.h"
#include "petfeed/pet_feed_service.h"
#include "petfeed/petfeed_testing.h"
#include "petfeed/records/feed_records.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/ns_string.h"
#include "platform/process.h"
#include "simhost/pet_game_testing.h"
#include "simhost/sim_host.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace {

using objc::Value;
using petfeed_testing::json;
using namespace tl::petfeed;

// Each run in the pause test requests this path once, so the moment of the request stands for the
// start of the run.
const std::string kHome = "/ttgame/social_pet/home/info";

// Three friends whose shared pets can be fed (小明 2001, 小红 2002, 小刚 2003) and one (2004) whose chat has
// no pet, in the simulated game; every record and every pet-game request is noted with its moment.
class BatchRunsTest : public ::testing::Test {
 public:
  BatchRunsTest() {
    for (int64_t uid : {2001, 2002, 2003}) {
      int64_t shortId = petfeed_testing::addFriendWithPet(host_, uid);
      // Must be stored before the next line, as pet() looks the short id up here.
      shortIds_[uid] = shortId;
      pet(uid)->foods = {{1, "苹果", 0, 5, 600}};
    }
    simhost::Friend noPet;
    noPet.userId = 2004;
    host_.world().addFriend(noPet);
    // Gives 2004 a chat without a pet, so its runs get past finding the chat and fail at the
    // missing pet. An unknown uid such as 9999 already fails at the chat.
    host_.world().conversationWith(2004);
    host_.bridge().server().setRequestObserver([this](const simhost::ServedRequest& r) {
      if (r.path == kHome) homeAt_.push_back(process_.simulated().timerNow());
    });
    // The callback holds `this` while the default center outlives the fixture, so the destructor
    // has to remove it.
    observer_ = foundation::NotificationCenter::defaultCenter().addObserver(
        kPetFeedRecordAddedNotification, nullptr, [this](const foundation::Notification& n) {
          posted_.push_back(Value(n.userInfo));
          recordAt_.push_back(process_.simulated().timerNow());
        });
  }
  ~BatchRunsTest() override { foundation::NotificationCenter::defaultCenter().removeObserver(observer_); }

  // Works only for the three friends with pets; at() throws for 2004, which has no short id.
  simhost::PetEdit pet(int64_t uid) { return {host_.bridge().server(), shortIds_.at(uid)}; }
  void targets(const char* list) { store_.setArray(json(list), TalvoSettingsKeyPetFeedPreferredFriends); }
  void friendConfigs(const char* configs) {
    store_.setDictionary(json(configs), TalvoSettingsKeyPetFeedFriendConfigs);
  }
  // Stores the same day string that markAutoFeedRanForToday would, so the daily feed counts as
  // done.
  void todaysAutoFeedDone() {
    store_.setString(PetFeedService::petFeedTodayDateString(), TalvoSettingsKeyPetFeedLastAutoRunDay);
  }

  struct Outcome {
    int calls = 0;
    bool success = false;
    std::string message;
  };
  // Starts an action and drains the executor before returning, which keeps the reference to the
  // local outcome valid for the callback. Counting the calls lets a test catch a completion that
  // comes twice or not at all.
  Outcome run(const std::function<void(PetFeedService::RunCompletion)>& start) {
    Outcome o;
    start([&o](bool ok, std::string message) {
      ++o.calls;
      o.success = ok;
      o.message = std::move(message);
    });
    process_.simulated().runUntilIdle();
    return o;
  }
  Outcome feedBatch() {
    return run([this](auto done) { service_.feedFirstFlameFriendWithCompletion(std::move(done), "manual"); });
  }
  Outcome autoRound() {
    return run([this](auto done) { service_.runPostDailyAutoRoundWithCompletion(std::move(done)); });
  }
  // "friend_uid action_type success" of each of today's records.
  std::vector<std::string> records() {
    std::vector<std::string> out;
    for (const Value& r : service_.records().todayFeedDisplayRecordItems()) {
      // A record without a friend yields a leading space, as in " auto_claim YES" for a round's
      // summary.
      out.push_back(r["friend_uid"].stringOr("") + " " + r["action_type"].stringOr("") + " " +
                    (r["success"].asBool().value_or(false) ? "YES" : "NO"));
    }
    return out;
  }
  // Builds the service's callbacks around the fixture pointer. They read its members only when
  // called, so a test can still set noSendWindowRaises_ after the service has been built.
  static PetFeedService::Dependencies me(BatchRunsTest* t) {
    PetFeedService::Dependencies d;
    d.ownUserId = [] { return std::optional<std::string>("1001"); };
    d.messageSend = [t](const std::string& conversation, const std::string&, const std::string&) {
      t->sentTo_.push_back(conversation);
      return true;
    };
    d.noSendWindow = [t] {
      // Counts down before comparing: from 2, the first call leaves 1 and passes, the second
      // reaches 0 and throws, and the third gives -1 and passes again.
      if (t->noSendWindowRaises_ && --*t->noSendWindowRaises_ == 0) throw std::runtime_error("no-send read");
      return false;
    };
    return d;
  }

  // Members are built in the order of declaration, so the simulated process exists before the host
  // and the service and is destroyed after them.
  platform::Process process_{engine_testing::shanghaiAt(2027, 3, 10, 12, 0, 0)};
  simhost::SimHost host_;
  TalvoSettingsStore& store_ = TalvoSettingsStore::sharedStore();
  std::vector<std::string> sentTo_;
  std::optional<int> noSendWindowRaises_;  // the call of the no-send test that raises, counted down
  // Declared after sentTo_ and noSendWindowRaises_, which its callbacks use, so that both outlive
  // it.
  PetFeedService service_{me(this)};
  std::map<int64_t, int64_t> shortIds_;
  std::vector<double> homeAt_, recordAt_;
  std::vector<Value> posted_;
  foundation::ObserverToken observer_;
};

// Covers the three outcomes a feed run can have: 2001 is fed, 2002 only claims, and 2004 fails for
// want of a pet. Each adds one to its own count in the summary, and one success is enough for the
// batch to succeed.
TEST_F(BatchRunsTest, FeedBatchGoesInOrderWithItsPausesAndSums) {
  int64_t now = nowSeconds();
  pet(2002)->self = {now - 60, now + 3600};  // still eating: the run only claims
  targets(R"([{"uid": "2001", "displayName": "小明"}, {"uid": "2002", "displayName": "小红"},
              {"uid": "2004", "displayName": "无宠"}])");
  Outcome o = feedBatch();
  EXPECT_EQ(o.calls, 1);
  EXPECT_TRUE(o.success);
  EXPECT_EQ(o.message, "1人进食中，1人成功喂食，1人失败");
  EXPECT_EQ(records(), (std::vector<std::string>{"2001 manual_feed YES", "2002 manual_claim YES",
                                                 "2004 manual_feed NO"}));
  // Each run starts after the pause its predecessor's outcome asks for: 1.5 s after a feed, 0.3 s after a
  // claim-only success.
  ASSERT_EQ(homeAt_.size(), 3u);
  // Fatal checks, because the lines below index into both lists.
  ASSERT_EQ(recordAt_.size(), 3u);
  EXPECT_DOUBLE_EQ(homeAt_[1] - recordAt_[0], 1.5);
  // 0.3 has no exact binary form, so the difference of two times needs a tolerance here; 1.5 has
  // one and is compared directly.
  EXPECT_NEAR(homeAt_[2] - recordAt_[1], 0.3, 1e-9);
  // Each record is posted as it is written; the fed one says what it cost.
  ASSERT_EQ(posted_.size(), 3u);
  EXPECT_EQ(posted_[0]["record"]["friend_uid"], Value("2001"));
  // The fed record carries a cost even when it is 0, while the claim-only one below carries none
  // at all.
  EXPECT_EQ(posted_[0]["sparksSpent"], Value(0));
  EXPECT_TRUE(posted_[1]["sparksSpent"].isNil());
  // The batch queues the end of its mark before it reports, so the mark is gone once the executor
  // is idle.
  EXPECT_FALSE(service_.sparkBatchPrefetchActive());
}

// The failing friend comes first, to show that a failure does not stop the batch. The switched-off
// and uid-less targets are dropped when the settings are read; had the uid-less one reached the
// batch, it would have counted as a second failure.
TEST_F(BatchRunsTest, BatchFeedsEveryEnabledTargetInOrderAndSums) {
  targets(R"([{"uid": "2004", "displayName": "小红"}, {"uid": "3003"}, {"uid": "2001", "displayName": "小明"},
              {"uid": ""}])");
  friendConfigs(R"({"3003": {"enabled": false}})");
  Outcome o =
      run([this](auto done) { service_.feedFirstFlameFriendWithCompletion(std::move(done), "auto"); });
  EXPECT_EQ(o.calls, 1);
  EXPECT_TRUE(o.success);
  EXPECT_EQ(o.message, "0人进食中，1人成功喂食，1人失败");
  EXPECT_FALSE(service_.sparkBatchPrefetchActive());
  objc::Array records = service_.records().todayFeedDisplayRecordItems();
  ASSERT_EQ(records.size(), 2u);  // the summary is no record; switched-off and uid-less targets never run
  EXPECT_EQ(records[0]["friend_uid"], Value("2004"));
  EXPECT_EQ(records[0]["trigger"], Value("【自动喂食 第1次】"));
  EXPECT_EQ(records[1]["friend_uid"], Value("2001"));
  EXPECT_EQ(records[1]["is_actual_feed"], Value(true));

  // Nothing to feed: recorded like a run (a batch given no source is a manual one).
  targets("[]");
  o = run([this](auto done) { service_.feedFirstFlameFriendWithCompletion(std::move(done), ""); });
  EXPECT_EQ(o.calls, 1);
  EXPECT_FALSE(o.success);
  EXPECT_EQ(o.message, "未选择喂食对象");
  // The empty source must have become "manual" before the ending was recorded, or the action type
  // would differ.
  EXPECT_EQ(service_.records().todayFeedDisplayRecordItems().back()["action_type"], Value("manual_feed"));
}

// Walks one store through a series of states, so each expectation depends on the lines before it.
TEST_F(BatchRunsTest, LaunchTestsOverTwoDaysAndModes) {
  targets(R"([{"uid": "2001"}, {"uid": 2002}])");
  // Nothing is stored yet, and an absent day reads as "", which differs from today.
  EXPECT_TRUE(service_.shouldRunAutoFeedOnLaunch());
  EXPECT_FALSE(service_.shouldRunAutoClaimOnLaunch());  // the feed is due
  service_.markAutoFeedRanForToday();
  // The simulated clock stands at 10 March 2027 in Shanghai, hence this string.
  EXPECT_EQ(store_.stringForKey(TalvoSettingsKeyPetFeedLastAutoRunDay), "20270310");
  EXPECT_FALSE(service_.shouldRunAutoFeedOnLaunch());
  EXPECT_TRUE(service_.shouldRunAutoClaimOnLaunch());  // daily friends claim on a relaunch
  // Both friends still follow the global daily mode, so there is nobody to feed on every launch.
  EXPECT_FALSE(service_.shouldRunPerLaunchFriendsAutoFeedOnLaunch());
  friendConfigs(R"({"2002": {"frequency_mode": "per_launch"}})");
  EXPECT_TRUE(service_.shouldRunPerLaunchFriendsAutoFeedOnLaunch());  // a numeric uid is read as text
  // The next day the feed is due again.
  store_.setString("20270309", TalvoSettingsKeyPetFeedLastAutoRunDay);
  // The stored day was moved back instead of the clock forward; the test compares only the two
  // strings, so the effect is the same.
  EXPECT_TRUE(service_.shouldRunAutoFeedOnLaunch());
  // Every launch in the global per-launch mode, and nothing stored.
  store_.setString("per_launch", TalvoSettingsKeyPetFeedFrequencyMode);
  service_.markAutoFeedRanForToday();
  // Marking in the per-launch mode must leave the earlier day untouched.
  EXPECT_EQ(store_.stringForKey(TalvoSettingsKeyPetFeedLastAutoRunDay), "20270309");
  EXPECT_TRUE(service_.shouldRunAutoFeedOnLaunch());
  // The claim test needs the global daily mode, so it fails here before any friend is looked at.
  EXPECT_FALSE(service_.shouldRunAutoClaimOnLaunch());
}

TEST_F(BatchRunsTest, ARunThatRaisesEndsThatFriendAndTheBatchGoesOn) {
  // With an after-feed message set, each run asks the no-send test once its feed is through, which
  // gives the exception a place to strike between feed and message.
  store_.setBool(true, TalvoSettingsKeyPetFeedDefaultAfterFeedMsgEnabled);
  store_.setString("喂好啦", TalvoSettingsKeyPetFeedDefaultAfterFeedMsg);
  targets(R"([{"uid": "2001"}, {"uid": "2002"}, {"uid": "2003"}])");
  noSendWindowRaises_ = 2;  // the second friend's run raises after the game accepted its feed
  Outcome o = feedBatch();
  EXPECT_EQ(o.calls, 1);
  EXPECT_TRUE(o.success);
  // The second friend counts as failed although the game took the feed, because the run did not
  // reach a normal end.
  EXPECT_EQ(o.message, "0人进食中，2人成功喂食，1人失败");
  EXPECT_EQ(records(), (std::vector<std::string>{"2001 manual_feed YES", "2002 manual_feed NO",
                                                 "2003 manual_feed YES"}));
  EXPECT_EQ(service_.records().todayFeedDisplayRecordItems()[1]["body"], Value("喂食异常"));
  // The second friend is missing, since the exception came before its message was sent. The third
  // one's presence shows that the counter raised only once.
  EXPECT_EQ(sentTo_, (std::vector<std::string>{"0:1:1001:2001", "0:1:1001:2003"}));
  // A run that raises must give up the busy state as well.
  EXPECT_FALSE(service_.busy());
}

// In the first case 2002 stands second in the list but is recorded first, because the feed phase
// ends before the claims begin. The claims then keep their list order: 2001 and 2003 succeed and
// 2004 has no pet, which gives two claimed and one failed.
TEST_F(BatchRunsTest, MixedRoundFeedsPerLaunchFriendsFirstThenClaimsForDailyOnes) {
  struct Case {
    const char* label;
    const char* targets;
    bool autoFeedDoneToday;
    bool success;
    const char* message;
    std::vector<std::string> records;
  } cases[] = {
      {"per-launch friend fed, daily ones claimed, one claim failing",
       R"([{"uid": "2001"}, {"uid": "2002"}, {"uid": "2004"}, {"uid": "2003"}])",
       true,
       true,
       "0人进食中，1人成功喂食 · 已为 2 位好友领取奖励，1 位失败",
       {"2002 auto_feed YES", "2001 auto_claim YES", "2004 auto_claim NO", "2003 auto_claim YES",
        // The round's own summary, a record of its own.
        " auto_claim YES"}},
      {"only the per-launch friend",
       R"([{"uid": "2002"}])",
       true,
       true,
       "0人进食中，1人成功喂食",
       {"2002 auto_feed YES", " auto_claim YES"}},
      // Today's feed is still due, so no claims; nobody is fed on every launch. Recorded as the automatic
      // round it is.
      {"nothing to do",
       R"([{"uid": "2001"}])",
       false,
       false,
       "今日无需再执行自动喂食/领奖",
       {" auto_feed NO"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases share one service and store, so records, the day's feed data and the pets' own
    // state are cleared before each; otherwise a friend fed in the first case would not be fed
    // again in the second.
    service_.records().clearTodayFeedDisplayRecords();
    store_.clearBucket(TalvoSettingsBucketPetFeedToday);
    store_.clearBucket(TalvoSettingsBucketPetFeedWindowExpiry);
    for (int64_t uid : {2001, 2002, 2003}) pet(uid)->self = {};
    targets(c.targets);
    friendConfigs(R"({"2002": {"frequency_mode": "per_launch"}})");
    if (c.autoFeedDoneToday) {
      todaysAutoFeedDone();
    } else {
      // An empty day differs from today, so the daily feed is still due and the claim list stays
      // empty.
      store_.setString("", TalvoSettingsKeyPetFeedLastAutoRunDay);
    }
    Outcome o = autoRound();
    // Two batches may report within a round, but the caller must hear of it once.
    EXPECT_EQ(o.calls, 1);
    EXPECT_EQ(o.success, c.success);
    EXPECT_EQ(o.message, c.message);
    EXPECT_EQ(records(), c.records);
    EXPECT_FALSE(service_.sparkBatchPrefetchActive());
  }
  // After a batch by hand, a round with nothing to do is still recorded as the automatic one it is.
  store_.setString("", TalvoSettingsKeyPetFeedLastAutoRunDay);
  targets(R"([{"uid": "2001"}])");
  // Leaves "manual" as the latest trigger source, which the round that follows must not pick up
  // for its record.
  feedBatch();
  EXPECT_EQ(autoRound().message, "今日无需再执行自动喂食/领奖");
  Value last = service_.records().todayFeedDisplayRecordItems().back();
  EXPECT_EQ(last["action_type"], Value("auto_feed"));
  EXPECT_EQ(last["trigger"], Value("【自动喂食 第1次】"));
}

// Each case ends at a different stage: before a chat is looked up, at the chat, at the pet, at the
// feed/get answer, or with rewards claimed.
TEST_F(BatchRunsTest, ClaimOnlyRunForOneFriend) {
  struct Case {
    const char* label;
    std::string uid;
    std::function<void(BatchRunsTest&)> setUp;
    bool success;
    std::string messageStart;
  } cases[] = {
      {"claims", "2001", [](BatchRunsTest&) {}, true, "「小明」 · 仅领取奖励 · "},
      {"empty uid", "", [](BatchRunsTest&) {}, false, "好友 UID 为空"},
      {"no chat", "9999", [](BatchRunsTest&) {}, false, "无法解析会话（请确认与该好友有过单聊）"},
      {"no pet", "2004", [](BatchRunsTest&) {}, false, "「小明」小火人不存在"},
      {"feed/get never answers", "2001",
       [](BatchRunsTest& t) {
         // Several silent answers are queued, so that a repeated request goes unanswered too.
         for (int i = 0; i < 6; ++i) {
           t.host_.bridge().server().script("/ttgame/social_pet/feed/get",
                                            simhost::CannedAnswer{Value(), true});
         }
       },
       false, "「小明」feed/get无响应"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.setUp(*this);
    Outcome o = run([&](auto done) {
      // The same display name goes with every uid, which is why 2004's message also names 「小明」.
      service_.claimPeerUid(c.uid, "小明", std::nullopt, std::nullopt, std::move(done));
    });
    EXPECT_EQ(o.success, c.success);
    // Only the start is compared, as the text goes on with what was claimed.
    EXPECT_TRUE(o.message.starts_with(c.messageStart)) << o.message;
    Value last = service_.records().todayFeedDisplayRecordItems().back();
    EXPECT_EQ(last["action_type"], Value("manual_claim")) << "a claim run is a claim record, failed or not";
    EXPECT_EQ(last["friend_uid"], Value(c.uid));
    EXPECT_FALSE(service_.busy());
  }
  // Read from the simulated game itself, so a feed that left no record would show as well.
  EXPECT_EQ(pet(2001)->self.lastFeedTs, 0) << "never fed";
}

// The time is taken on the simulated clock inside the work-queue job, around the blocking call.
// The starting value of -1 would remain if the job never finished.
TEST_F(BatchRunsTest, BatchPrefetchWaitsUntilTheCacheStopsFilling) {
  pet(2001)->tasks = {{7, "tok-a", 2}};
  pet(2002)->tasks = {{8, "tok-b", 1}};
  auto prefetch = [&](const char* list) {
    double took = -1;
    // The prefetch blocks its caller, so it runs on the work queue as it does in a batch.
    dispatch::async(service_.workQueue(), [&] {
      double start = process_.simulated().timerNow();
      service_.prefetchSparkAchieveTasksForCandidates(
          json(list).asArray() ? *json(list).asArray() : objc::Array{}, 6.0);
      took = process_.simulated().timerNow() - start;
    });
    process_.simulated().runUntilIdle();
    return took;
  };
  // No target with a chat: nothing to wait for.
  EXPECT_DOUBLE_EQ(prefetch(R"([{"uid": "9998"}, {"uid": "9999"}])"), 0);
  // The host answers at once: the scan ends a second after the cache last changed, long before its 6 s.
  double took = prefetch(R"([{"uid": "2001"}, {"uid": "2002"}, {"uid": "2003"}])");
  // The lower bound proves that the scan waits for the cache to settle, the upper one that it does
  // not use up its 6 s.
  EXPECT_GE(took, 1.0);
  EXPECT_LT(took, 2.0);
  PetFeedContext a = *service_.buildContextForPeerUid("2001", "", std::nullopt, std::nullopt);
  PetFeedContext b = *service_.buildContextForPeerUid("2002", "", std::nullopt, std::nullopt);
  // One task was set for each of the two friends, so a single reward in each chat shows that the
  // scan reached more than its first target.
  EXPECT_EQ(service_.sparkCache().sparkTaskRewardsFromAchieveCacheForContext(a).size(), 1u);
  EXPECT_EQ(service_.sparkCache().sparkTaskRewardsFromAchieveCacheForContext(b).size(), 1u);
}

TEST_F(BatchRunsTest, TheBatchsRunsClaimTheSparksThePrefetchFound) {
  pet(2001)->tasks = {{7, "tok-a", 2}};
  targets(R"([{"uid": "2001"}])");
  Outcome o = feedBatch();
  EXPECT_TRUE(o.success);
  Value record = service_.records().todayFeedDisplayRecordItems().back();
  // The 2 is the amount given in the task above, passed on through the claim into the record.
  EXPECT_EQ(record["spark_amount"], Value(2));
  // Checks the game's side too, so an amount that was only written into the record would not pass.
  EXPECT_TRUE(pet(2001)->tasks[0].claimed);
}

// Compares the whole text line by line. The line about everyone following the default appears only
// when there are friends, so the case with nobody has two lines of its own.
TEST_F(BatchRunsTest, PolicySummaryOfToday) {
  struct Case {
    const char* label;
    const char* mode;
    const char* targets;
    const char* configs;
    std::vector<std::string> lines;  // between the global line and the two fixed ones
  } cases[] = {
      {"everyone follows",
       "daily",
       R"([{"uid": "1", "displayName": "甲"}, {"uid": "2"}])",
       "{}",
       {"▸ 全局默认：每日一次", "▸ 已启用好友：2 人", "▸ 所有好友跟随全局默认"}},
      {"five of their own",
       "per_launch",
       R"([{"uid": "1", "displayName": "a"}, {"uid": "2", "displayName": "b"}, {"uid": "3", "displayName": "c"},
           {"uid": "4", "displayName": "d"}, {"uid": "5", "displayName": ""}])",
       R"({"1": {"frequency_mode": "daily"}, "2": {"frequency_mode": "daily"}, "3": {"frequency_mode": "daily"},
           "4": {"frequency_mode": "daily"}, "5": {"frequency_mode": "daily"}})",
       {"▸ 全局默认：每次重启抖音", "▸ 已启用好友：5 人", "▸ 单独「每日一次」：5 人（a、b、c…）"}},
      {"one of each",
       "daily",
       R"([{"uid": "1", "displayName": "甲"}, {"uid": "2", "displayName": "乙"}])",
       R"({"2": {"frequency_mode": "per_launch"}})",
       {"▸ 全局默认：每日一次", "▸ 已启用好友：2 人", "▸ 单独「每次重启」：乙",
        "▸ 今日生效：每日 1 人 · 每次重启 1 人"}},
      {"nobody", "", "[]", "{}", {"▸ 全局默认：每日一次", "▸ 已启用好友：0 人"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // An empty mode must read as daily, which the last case relies on.
    store_.setString(c.mode, TalvoSettingsKeyPetFeedFrequencyMode);
    targets(c.targets);
    friendConfigs(c.configs);
    std::vector<std::string> lines = c.lines;
    lines.push_back("▸ 每日一次 → 今日首次启动自动喂食，之后重启自动领奖");
    lines.push_back("▸ 每次重启 → 每次启动都会尝试自动喂食");
    EXPECT_EQ(service_.todayFeedPolicySummaryText(), foundation::join(lines, "\n"));
  }
  EXPECT_EQ(joinedFriendNamesForPolicySummary({}), "");
  // Four names are listed in full, whereas the case with five friends shows three and an ellipsis.
  EXPECT_EQ(joinedFriendNamesForPolicySummary({"a", "b", "c", "d"}), "a、b、c、d");
}

}  // namespace
