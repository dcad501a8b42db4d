#include "petfeed/run/feed_run.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/engine_testing.h"
#include "petfeed/game/scripted_transport_testing.h"
#include "petfeed/loose_values.h"
#include "petfeed/pet_feed_service.h"
#include "petfeed/petfeed_testing.h"
#include "petfeed/run/feed_windows.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/plist.h"
#include "platform/process.h"
#include "simhost/pet_game_testing.h"
#include "simhost/sim_host.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace {

using objc::Value;
using petfeed_testing::Delivery;
using petfeed_testing::json;
using petfeed_testing::ScriptedAnswer;
using namespace tl::petfeed;

const std::string kBase = "/ttgame/social_pet";

// One friend (2001, "小明") whose pet has three foods, the last one priced, fed through the simulated game.
class FeedRunTest : public ::testing::Test {
 public:
  inline static const std::vector<simhost::PetFood> kFoods = {
      {1, "苹果", 0, 5, 600}, {2, "香蕉", 0, 3, 600}, {3, "肉", 10, 4, 600}};
  FeedRunTest() {
    shortId_ = petfeed_testing::addFriendWithPet(host_, 2001);
    pet()->foods = kFoods;
    store_.setDictionary(json(R"({"food_id": 2})"), TalvoSettingsKeyPetFeedBackupFood);
  }
  simhost::PetEdit pet() { return {host_.bridge().server(), shortId_}; }
  void primary(int id) {
    store_.setDictionary(json(R"({"food_id": )" + std::to_string(id) + "}"),
                         TalvoSettingsKeyPetFeedPrimaryFood);
  }
  // Sparks may pay for this friend's food (a friend fed on every launch).
  void allowPaid() {
    store_.setDictionary(json(R"({"2001": {"frequency_mode": "per_launch"}})"),
                         TalvoSettingsKeyPetFeedFriendConfigs);
  }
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
  Outcome run(const std::string& uid = "2001") {
    Outcome o;
    service_.feedPeerUid(uid, "小明", std::nullopt, std::nullopt, [&](bool ok, std::string msg) {
      o = {ok, std::move(msg), dispatch::currentQueue() == dispatch::mainQueue()};
    });
    process_.simulated().runUntilIdle();
    return o;
  }
  // A fresh pet (free chance, no sparks, no windows, the three foods) and fresh local memory; the primary
  // food is the first.
  void fresh() {
    store_.setDictionary(Value(), TalvoSettingsKeyPetFeedFriendConfigs);
    store_.clearBucket(TalvoSettingsBucketPetFeedToday);
    store_.clearBucket(TalvoSettingsBucketPetFeedWindowExpiry);
    pet()->freeChance = true;
    pet()->balance = 0;
    pet()->self = {};
    pet()->peer = {};
    pet()->foods = kFoods;
    primary(1);
  }
  // Submits that asked the game for sparks (a price of 1 or more).
  size_t pricedSubmits() {
    size_t n = 0;
    for (const auto& r : host_.bridge().server().requests())
      n += r.path == kBase + "/feed" && intFromObject(r.body["food_price"]) >= 1;
    return n;
  }
  size_t submits() {
    size_t n = 0;
    for (const auto& r : host_.bridge().server().requests()) n += r.path == kBase + "/feed";
    return n;
  }
  Value lastRecord() { return service_.records().todayFeedDisplayRecordItems().back(); }
  static PetFeedService::Dependencies me() {
    PetFeedService::Dependencies d;
    d.ownUserId = [] { return std::optional<std::string>("1001"); };
    d.messageSend = [](const std::string&, const std::string&, const std::string&) { return true; };
    d.noSendWindow = [] { return false; };
    return d;
  }

  platform::Process process_{engine_testing::shanghaiAt(2027, 3, 10, 12, 0, 0)};
  simhost::SimHost host_;
  TalvoSettingsStore& store_ = TalvoSettingsStore::sharedStore();
  PetFeedService service_{me()};
  int64_t shortId_ = 0;
};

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
         t.pet()->freeChance = false;
         t.pet()->balance = 100;
         t.primary(3);
         t.allowPaid();
       },
       true, "已喂「小明」肉 · 消耗10火星", 1, "manual_feed"},
      {"free refused 300003, paid retry",
       [](FeedRunTest& t) {
         t.pet()->balance = 100;
         t.primary(3);
         t.allowPaid();
         t.script("/feed", 300003);
       },
       // Under a free chance the free food is chosen; refused free, it goes again as paid (price 0).
       true, "已喂「小明」香蕉 · 进食", 2, "manual_feed"},
      {"no free chance, no allow-paid, every food priced: claim only and says why",
       [](FeedRunTest& t) {
         t.pet()->freeChance = false;
         t.pet()->balance = 100;
         t.pet()->foods = {{3, "肉", 10, 4, 600}};
         t.primary(3);
       },
       true, "「小明」 · 无免费机会，未开启火星续喂 · ", 0, "manual_claim"},
      {"no free chance, no allow-paid, every food priced, the friend's pet eating: the reason and the window",
       [](FeedRunTest& t) {
         int64_t now = nowSeconds();
         t.pet()->freeChance = false;
         t.pet()->foods = {{3, "肉", 10, 4, 600}};
         t.pet()->peer = {now - 60, now + 3600};
         t.primary(3);
       },
       true, "「小明」 · 无免费机会，未开启火星续喂 · 对方剩0h59m", 0, "manual_claim"},
      {"no free chance, no allow-paid, a priced primary: the free food is fed",
       [](FeedRunTest& t) {
         t.pet()->freeChance = false;
         t.pet()->balance = 100;
         t.primary(3);
       },
       true, "已喂「小明」香蕉 · 进食", 1, "manual_feed"},
      {"300003 without allow-paid", [](FeedRunTest& t) { t.script("/feed", 300003); }, true,
       "「小明」 · 服务端拒绝喂食(300003)", 1, "manual_claim"},
      {"eating 300001", [](FeedRunTest& t) { t.script("/feed", 300001); }, true, "「小明」", 1,
       "manual_claim"},
      {"101008 falls back to the backup food", [](FeedRunTest& t) { t.script("/feed", 101008); }, true,
       "已喂「小明」香蕉 · 免费", 2, "manual_feed"},
      {"101012 and the backup fails too",
       [](FeedRunTest& t) {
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
         int64_t now = nowSeconds();
         t.pet()->self = {now - 60, now + 3600};
       },
       true, "「小明」", 0, "manual_claim"},
      {"window running, the claim never answered",
       [](FeedRunTest& t) {
         int64_t now = nowSeconds();
         t.pet()->self = {now - 60, now + 3600};
         t.silent("/closeness/claim");
       },
       true, "「小明」", 0, "manual_claim", " · 领取失败(-9999)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FeedRunTest& t = *this;
    fresh();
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
    EXPECT_FALSE(service_.busy());
  }
}

// What the game charges: without allow-paid nothing is ever submitted at a price unless the free chance pays
// it, the backup retry included; with allow-paid a priced food is paid with sparks.
TEST_F(FeedRunTest, SparksPayOnlyWhereTheFriendAllowsIt) {
  struct Case {
    const char* label;
    bool allowPaid;
    int primary;
    bool refuseFirstSubmit;  // 101008: the backup food is tried
    bool success;
    std::string message;  // its start
    int64_t balance;      // after the run, from 100
    size_t pricedSubmits;
  } cases[] = {
      {"backup retry without allow-paid", false, 1, true, false, "「小明」参数错误 · 食物:苹果", 100, 0},
      {"backup retry with allow-paid", true, 1, true, true, "已喂「小明」罐头 · 消耗10火星", 90, 1},
      {"priced primary without allow-paid, a free food listed", false, 4, false, true,
       "已喂「小明」苹果 · 进食", 100, 0},
      {"priced primary with allow-paid", true, 4, false, true, "已喂「小明」罐头 · 消耗10火星", 90, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fresh();
    pet()->freeChance = false;
    pet()->balance = 100;
    pet()->foods = {{1, "苹果", 0, 5, 600}, {4, "罐头", 10, 4, 600}};
    primary(c.primary);
    if (c.allowPaid) allowPaid();
    if (c.refuseFirstSubmit) script("/feed", 101008, "参数错误");
    size_t pricedBefore = pricedSubmits();
    Outcome o = run();
    EXPECT_EQ(o.success, c.success);
    EXPECT_TRUE(o.message.starts_with(c.message)) << o.message;
    EXPECT_EQ(pet()->balance, c.balance);
    EXPECT_EQ(pricedSubmits() - pricedBefore, c.pricedSubmits);
  }
}

// A run's local memory of today's feed goes into the settings file with its record, in one write of the
// file: the file read back holds both, and a run that leaves the flag alone writes its record alone.
TEST_F(FeedRunTest, TheFedTodayFlagIsWrittenWithTheRecord) {
  struct Case {
    const char* label;
    std::function<void(FeedRunTest&)> setUp;
    bool flagged;
  } cases[] = {
      {"fed free", [](FeedRunTest&) {}, true},
      {"fed with allow-paid: the window is the memory", [](FeedRunTest& t) { t.allowPaid(); }, false},
      {"refused 300003 with no feed of ours today", [](FeedRunTest& t) { t.script("/feed", 300003); }, false},
  };
  const std::filesystem::path& file = store_.fileURL();
  std::string key = FeedWindows::fedTodayInnerKey(std::to_string(shortId_));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fresh();
    store_.clearBucket(TalvoSettingsBucketPetFeedWindowExpiry);
    c.setUp(*this);
    service_.records().clearTodayFeedDisplayRecords();
    uint64_t before = process_.fileFaults().writeCount(file);
    ASSERT_TRUE(run().success);
    Value onDisk = foundation::readPlistFile(file).value_or(Value());
    EXPECT_EQ(onDisk[TalvoSettingsBucketPetFeedToday][key].asBool().value_or(false), c.flagged);
    EXPECT_EQ(onDisk[kFeedRecordsKey]["records"].count(), 1u);
    if (c.flagged) {
      EXPECT_EQ(process_.fileFaults().writeCount(file) - before, 1u);
    }
  }
}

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
  host_.world().conversationWith(2002);
  Outcome noPet = run("2002");
  EXPECT_FALSE(noPet.success);
  EXPECT_EQ(noPet.message, "「小明」小火人不存在");
  // While a run holds the service, another ends at once and its record names its own friend.
  service_.setBusy(true);
  Outcome busy = run();
  EXPECT_EQ(busy.message, "喂食任务进行中，请稍后再试");
  EXPECT_EQ(lastRecord()["friend_uid"], Value("2001"));
  EXPECT_TRUE(service_.busy());
}

// One friend's run on its own, over a scripted game: its parts built over a store of its own, no service, run
// on a serial queue of its own as the service would run it. The friend is 2001 ("小明") in chat 5; the game
// lists 苹果 (free, 600 s) and 肉 (10 sparks) and answers every call it has no script for with code 0.
class FeedRunOverScript : public ::testing::Test {
 public:
  FeedRunOverScript() {
    context_.conversationShortId = "5";
    context_.conversationId = "0:1:1001:2001";
    context_.userId = "1001";
    context_.peerUid = "2001";
    context_.displayName = "小明";
    store_.setDictionary(json(R"({"food_id": 1})"), TalvoSettingsKeyPetFeedPrimaryFood);
    script("/feed/get", {preflight()});
    script("/feed", {fedAnswer()});
  }
  // A side of the chat in the game's form: when it last fed and when its eating window ends.
  static Value side(int64_t lastFeedTs, int64_t endTs) {
    return Value{{"last_feed_ts", lastFeedTs}, {"action", Value{{"end_ts", endTs}}}};
  }
  // A feed/get answer of code 0: today's free chance, our side of the chat, the two foods.
  static ScriptedAnswer preflight(bool freeChance = true, Value ours = Value()) {
    Value foods = json(R"([{"food_id": 1, "name": "苹果", "price": 0, "closeness": 5, "time": 600},
                           {"food_id": 3, "name": "肉", "price": 10, "closeness": 4, "time": 600}])");
    objc::Dictionary data{{"have_post_free_chance", freeChance}, {"food_info", Value{{"list", foods}}}};
    if (!ours.isNil()) data["feed_info"] = Value{{"left", ours}};
    return {Value{{"code", 0}, {"message", "success"}, {"data", Value(std::move(data))}}};
  }
  // The game took the feed: our window runs for the food's 600 s.
  static ScriptedAnswer fedAnswer() {
    int64_t now = nowSeconds();
    return {Value{{"code", 0}, {"data", Value{{"info", Value{{"left", side(now, now + 600)}}}}}}};
  }
  static ScriptedAnswer answer(Value code, const std::string& message, Value data = Value()) {
    objc::Dictionary payload{{"code", std::move(code)}, {"message", message}};
    if (!data.isNil()) payload["data"] = std::move(data);
    return {Value(std::move(payload))};
  }
  static ScriptedAnswer silence() { return {Value(), Delivery::Never}; }
  void script(const std::string& path, std::vector<ScriptedAnswer> answers) {
    transport_.script(kBase + path, std::move(answers));
  }
  // Sparks may pay for this friend's food (a friend fed on every launch).
  void allowPaid() {
    store_.setDictionary(json(R"({"2001": {"frequency_mode": "per_launch"}})"),
                         TalvoSettingsKeyPetFeedFriendConfigs);
  }
  int64_t windowMemory() { return windows_.feedWindowExpiryForShortId("5"); }

  struct Outcome {
    int reports = 0;
    bool success = false;
    std::string message;
    bool actualFeed = false;
  };
  // Runs the feed run on the queue, and lets its report come on the main queue.
  Outcome feed() {
    Outcome o;
    FeedRun run({api_, windows_, rewards_, settings_, records_}, {"manual", "2001", "小明", false, {}},
                [&o](bool success, std::string message, bool actualFeed) {
                  o = {o.reports + 1, success, std::move(message), actualFeed};
                });
    bool ended = false;
    dispatch::async(queue_, [&] {
      run.feed(context_);
      ended = run.ended();
    });
    process_.simulated().runUntilIdle();
    EXPECT_TRUE(ended);
    EXPECT_EQ(o.reports, 1);
    return o;
  }
  Value lastRecord() { return records_.todayFeedDisplayRecordItems().back(); }

  platform::Process process_{engine_testing::shanghaiAt(2027, 3, 10, 12, 0, 0)};
  TalvoSettingsStore store_{process_.sandbox(), process_.userDefaults()};
  dispatch::QueueRef queue_ = dispatch::createSerialQueue("com.talvo.petfeed");
  petfeed_testing::ScriptedTransport transport_;
  PetFeedRequests requests_{transport_};
  PetGameApi api_{requests_, PetGameHosts{}};
  PetFeedSettings settings_{store_};
  FeedWindows windows_{store_, settings_};
  FeedRecords records_{store_, settings_};
  AfterFeedRewards rewards_{
      requests_, api_, windows_, settings_,
      AfterFeedRewards::Seams{
          .sparkClaim = nullptr,
          .ownUserId = [] { return std::optional<std::string>("1001"); },
          .messageSend = [](const std::string&, const std::string&, const std::string&) { return true; },
          .noSendWindow = [] { return false; },
      }};
  PetFeedContext context_;
};

// A code the game gives as text counts only when it is a whole decimal integer; anything else is no code and
// never a success.
TEST_F(FeedRunOverScript, ASubmitCodeGivenAsTextCountsOnlyAsAWholeInteger) {
  struct Case {
    const char* code;
    bool fed;
  } cases[] = {{"0", true},    {" 0 ", true},    {"0x2710", false}, {"0 failed", false},
               {"0.5", false}, {" 0abc", false}, {"1e3", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    store_.clearBucket(TalvoSettingsBucketPetFeedToday);
    script("/feed", {answer(Value(c.code), "error")});
    Outcome o = feed();
    EXPECT_EQ(o.success, c.fed);
    if (c.fed) {
      EXPECT_TRUE(o.message.starts_with("已喂「小明」苹果")) << o.message;
    } else {
      EXPECT_EQ(o.message, "「小明」error · 食物:苹果");
    }
    EXPECT_EQ(o.actualFeed, c.fed);
    EXPECT_EQ(lastRecord()["is_actual_feed"], Value(c.fed));
  }
}

// The local window memory changes only on what the game answered with code 0.
TEST_F(FeedRunOverScript, TheLocalWindowMemoryFollowsOnlyAnswersOfCodeZero) {
  // An error answer whose data shows our window running for two hours.
  static auto busyWithOurWindow = [](int64_t now) {
    return answer(7, "稍后再试", Value{{"feed_info", Value{{"left", side(now - 60, now + 7200)}}}});
  };
  struct Case {
    const char* label;
    bool allowPaid;
    bool remembered;  // our window remembered for another 1800 s
    std::function<void(FeedRunOverScript&, int64_t now)> setUp;
    bool success;
    std::string message;  // its start
    std::function<int64_t(int64_t now)> memory;
  } cases[] = {
      // The stale-window step: our remembered window is running, the game is asked whether it is.
      {"remembered window, feed/get answers an error", true, true,
       [](FeedRunOverScript& t, int64_t) { t.script("/feed/get", {answer(7, "稍后再试")}); }, false,
       "「小明」稍后再试", [](int64_t now) { return now + 1800; }},
      {"remembered window, feed/get shows none", true, true, [](FeedRunOverScript&, int64_t) {}, true,
       "已喂「小明」苹果", [](int64_t now) { return now + 600; }},
      {"remembered window, the home answer shows ours running", true, true,
       [](FeedRunOverScript& t, int64_t now) {
         t.script("/home/info",
                  {answer(0, "success", Value{{"feed_info", Value{{"left", side(now - 60, now + 3600)}}}})});
       },
       true, "「小明」", [](int64_t now) { return now + 3600; }},
      {"remembered window, feed/get never answers", true, true,
       [](FeedRunOverScript& t, int64_t) { t.script("/feed/get", {silence()}); }, true, "「小明」 · 我方剩",
       [](int64_t now) { return now + 1800; }},
      // The eating pet: after a 300001 the game is asked again; an error answer that carries data shows
      // nothing of its windows.
      {"eating, the second feed/get an error with a window in it", true, false,
       [](FeedRunOverScript& t, int64_t now) {
         t.script("/feed", {answer(300001, "m")});
         t.script("/feed/get", {preflight(), busyWithOurWindow(now)});
       },
       true, "「小明」", [](int64_t) { return int64_t(0); }},
      {"eating without allow-paid, the second feed/get an error with a window in it", false, false,
       [](FeedRunOverScript& t, int64_t now) {
         t.script("/feed", {answer(300001, "m")});
         t.script("/feed/get", {preflight(), busyWithOurWindow(now)});
       },
       true, "「小明」", [](int64_t) { return int64_t(0); }},
      {"eating, the second feed/get shows our window", true, false,
       [](FeedRunOverScript& t, int64_t now) {
         t.script("/feed", {answer(300001, "m")});
         t.script("/feed/get", {preflight(), preflight(true, side(now - 60, now + 7200))});
       },
       true, "「小明」", [](int64_t now) { return now + 7200; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int64_t now = nowSeconds();
    store_.setDictionary(Value(), TalvoSettingsKeyPetFeedFriendConfigs);
    store_.clearBucket(TalvoSettingsBucketPetFeedToday);
    store_.clearBucket(TalvoSettingsBucketPetFeedWindowExpiry);
    script("/home/info", {answer(0, "success")});
    script("/feed/get", {preflight()});
    script("/feed", {fedAnswer()});
    if (c.allowPaid) allowPaid();
    if (c.remembered) windows_.storeFeedWindowExpiry(now + 1800, "5");
    c.setUp(*this, now);
    Outcome o = feed();
    EXPECT_EQ(o.success, c.success);
    EXPECT_TRUE(o.message.starts_with(c.message)) << o.message;
    EXPECT_EQ(windowMemory(), c.memory(now));
  }
}

}  // namespace
