/*
 * Checks window reading, payment choice, display texts and local memory against a simulated clock
 * set to noon, so expected ends are exact offsets from now() and "today" reaches twelve hours
 * back. Preflight answers are built as JSON text from a left and a right side, then passed to the
 * free functions or to a FeedWindows object. That object shares one settings store with the
 * fixture, which lets a test choose the payment mode, seed a bucket or read back what was written.
 * Several tests are sequences: later expectations depend on the window end or flag left by earlier
 * calls.
 */
#include "petfeed/run/feed_windows.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/engine_testing.h"
#include "petfeed/feed_targets.h"
#include "petfeed/loose_values.h"
#include "petfeed/petfeed_testing.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/json.h"
#include "platform/foundation/string_format.h"
#include "platform/foundation/system_log.h"
#include "platform/process.h"
#include "store/settings_store.h"

namespace {

using objc::Value;
using tl::petfeed::FeedWindows;
using tl::petfeed::PaymentDecision;
using tl::petfeed::PetFeedFoodChoice;

using petfeed_testing::json;

// 2027-03-10 12:00:00 in Shanghai.
class FeedWindowsTest : public ::testing::Test {
 protected:
  // Reads the same clock as the code under test, so an end such as t + 600 can be compared
  // exactly, without a tolerance.
  int64_t now() const { return tl::petfeed::nowSeconds(); }
  // Data whose sides are given as JSON fragments.
  static Value sides(const std::string& left, const std::string& right, const std::string& extra = "") {
    // The fragments are pasted in unquoted, so each must be valid JSON by itself. `extra` lands
    // after the closing brace of feed_info, as a top-level sibling, and must bring its own leading
    // comma.
    return json(R"({"feed_info": {"left": )" + left + R"(, "right": )" + right + "}" + extra + "}");
  }
  // An `endTs` of 0 counts as no reported end: the reader then falls back to the last feed plus
  // the food time, which the last test relies on.
  std::string side(int64_t lastFeed, int64_t endTs) const {
    return foundation::formatv(R"({"last_feed_ts": %lld, "action": {"end_ts": %lld}})", lastFeed, endTs);
  }
  // Takes effect after settings_ has been constructed, so the mode must be read from the store at
  // the time of use. "per_launch" gives the allow-paid behaviour, "daily" the one without it.
  void mode(std::string_view m) { store_.setString(std::string(m), TalvoSettingsKeyPetFeedFrequencyMode); }
  Value bucket(std::string_view name) { return store_.dictionaryForKey(name); }

  // Members are constructed in declaration order: the process with its clock must exist before the
  // shared store is fetched, and the store before the two objects that keep references to it.
  platform::Process process_{engine_testing::shanghaiAt(2027, 3, 10, 12, 0, 0)};
  TalvoSettingsStore& store_ = TalvoSettingsStore::sharedStore();
  tl::petfeed::PetFeedSettings settings_{store_};
  FeedWindows windows_{store_, settings_};
};

// A reported end wins; without one the end is last feed plus food time. The millisecond case works
// because now() is about 1.8 billion seconds: times 1000 it passes the 100000000000 threshold,
// while plain seconds stay below it.
TEST_F(FeedWindowsTest, WindowEndsFromMillisecondsSecondsAndLastFeed) {
  int64_t t = now();
  struct Case {
    const char* label;
    std::string side;
    // A food time of 0 means the default 14400, so a feed 100 seconds ago ends at t + 14300. With
    // INT64_MAX the sum would overflow, and the result must stop at INT64_MAX instead of wrapping.
    int64_t foodTime, end;
  } cases[] = {
      {"end in milliseconds", foundation::formatv(R"({"action": {"end_ts": %lld}})", (t + 60) * 1000), 0,
       t + 60},
      {"end in seconds", foundation::formatv(R"({"action": {"end_ts": %lld}})", t + 60), 0, t + 60},
      {"last feed as text, food time 0", foundation::formatv(R"({"last_feed_ts": "%lld"})", t - 100), 0,
       t - 100 + 14400},
      {"last feed with food time", foundation::formatv(R"({"last_feed_ts": %lld})", t - 100), 600, t + 500},
      {"food time past the clock's range", foundation::formatv(R"({"last_feed_ts": %lld})", t - 100),
       INT64_MAX, INT64_MAX},
      {"nothing", "{}", 0, 0},
      {"not a side", "[1]", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(tl::petfeed::estimatedFeedWindowEndTsForSideInfo(json(c.side), c.foodTime), c.end);
  }
}

// The reasons have a precedence: our running window, then the friend's, then fed today without a
// free chance, then the general text. In the second case we also fed today, an hour ago, yet the
// friend's window supplies the text. Skipping follows our window alone.
TEST_F(FeedWindowsTest, SkipReasonAndSkipDecision) {
  int64_t t = now();
  struct Case {
    const char* label;
    Value data;
    std::string reason;
    bool skip;
  } cases[] = {
      {"our window runs", sides(side(t - 60, t + 600), "{}"), "进食中(剩余约 10 分钟)，仅领取奖励", true},
      {"ours ended a minute ago, friend's runs 30 more",
       sides(side(t - 3600, t - 60), side(t - 60, t + 1800)), "对方已喂(剩余约 30 分钟)，仅领取奖励", false},
      {"fed today, no free chance", sides(side(t - 20000, t - 60), "{}"), "今日已喂，仅领取奖励", false},
      {"fed today, free chance", sides(side(t - 20000, t - 60), "{}", R"(, "have_post_free_chance": true)"),
       "跳过喂食，仅领取奖励", false},
      {"nothing", json("{}"), "跳过喂食，仅领取奖励", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(tl::petfeed::skipReasonFromPreData(c.data), c.reason);
    EXPECT_EQ(windows_.shouldSkipBecauseAlreadyFed(c.data, "77"), c.skip);
  }
  // Of the table's cases just the first skips, so this line comes from there: 600 seconds left are
  // logged as 10 minutes.
  EXPECT_TRUE(foundation::SystemLog::current().contains(
      "[PetFeed] [PetFeed] 我方进食中跳过 shortId=77 剩余约10分钟"));
}

TEST_F(FeedWindowsTest, SkipDecisionReadsInfoEveryOtherReaderFeedInfo) {
  int64_t t = now();
  // The two keys disagree on purpose: "info" holds a running window for our side, "feed_info" an
  // empty one. The answers below therefore reveal which key was read.
  Value both =
      json(foundation::formatv(R"({"info": {"left": %@}, "feed_info": {"left": {}}})", side(t, t + 600)));
  EXPECT_TRUE(windows_.shouldSkipBecauseAlreadyFed(both, "1"));
  EXPECT_FALSE(tl::petfeed::isSelfFeedWindowActiveInPreData(both, 0));
  EXPECT_EQ(tl::petfeed::skipReasonFromPreData(both), "跳过喂食，仅领取奖励");
}

TEST_F(FeedWindowsTest, PaymentDecision) {
  int64_t t = now();
  // Fed at noon yesterday with a window of 100 seconds: neither running nor fed today. `fedToday`
  // lies 20000 seconds back, at 06:26:40 this morning, with its window ended a minute ago.
  std::string yesterday = side(t - 86400, t - 86400 + 100);
  std::string fedToday = side(t - 20000, t - 60);
  std::string running = side(t - 60, t + 600);
  struct Case {
    const char* label;
    std::string mode;
    Value data;
    // With allow-paid, a free chance is used for the first feed of the day, but a feed today or a
    // cleared stale window turns the same chance into Paid. Without allow-paid, the free chance
    // decides first and the price second; a price of 0 still answers Paid, since nothing is spent.
    bool freeChance, staleCleared;
    int64_t price;
    PaymentDecision decision;
  } cases[] = {
      {"allow-paid, fed today: paid", "per_launch", sides(fedToday, "{}"), true, false, 10,
       PaymentDecision::Paid},
      {"allow-paid, stale window cleared, free chance: paid", "per_launch", sides(yesterday, "{}"), true,
       true, 10, PaymentDecision::Paid},
      {"allow-paid, nothing running, no free chance: paid", "per_launch", sides(yesterday, "{}"), false,
       false, 10, PaymentDecision::Paid},
      {"allow-paid, friend's side runs, no free chance: paid by the last rule", "per_launch",
       sides(yesterday, running), false, false, 10, PaymentDecision::Paid},
      {"allow-paid, first feed with a free chance: free", "per_launch", sides(yesterday, "{}"), true, false,
       10, PaymentDecision::Free},
      {"daily, free chance: free whatever the windows", "daily", sides(running, running), true, true, 10,
       PaymentDecision::Free},
      {"daily, no free chance, priced food: never paid", "daily", sides(yesterday, "{}"), false, false, 10,
       PaymentDecision::ClaimOnly},
      {"daily, fed today, no free chance, priced food: never paid", "daily", sides(fedToday, "{}"), false,
       true, 10, PaymentDecision::ClaimOnly},
      {"daily, no free chance, free food: submitted at price 0", "daily", sides(yesterday, "{}"), false,
       false, 0, PaymentDecision::Paid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    mode(c.mode);
    PetFeedFoodChoice food;
    food.foodId = 3;
    food.foodPrice = c.price;
    // Starts opposite to the free chance, so a forgotten assignment shows: a Free answer has to
    // set the flag from false, and a case without a free chance has to clear it from true.
    food.usePostFree = !c.freeChance;
    EXPECT_EQ(windows_.configurePaymentModeForFood(&food, c.data, c.freeChance, c.staleCleared, "9"),
              c.decision);
    EXPECT_EQ(food.usePostFree, c.decision == PaymentDecision::Free);
  }
  EXPECT_TRUE(foundation::SystemLog::current().contains("[PetFeed] 无免费机会 → 付费 food_id=3 price=10"));
  EXPECT_TRUE(
      foundation::SystemLog::current().contains("[PetFeed][AllowPaid] 清除本地假窗口后续喂 → 火星付费"));
}

TEST_F(FeedWindowsTest, DisplayTexts) {
  // Whole hours are shown in hours, other values in minutes rounded down: 7200 gives 2 hours, 5400
  // gives 90 minutes, 59 gives 0 minutes. A food time of 0 is shown as the default 4 hours.
  struct Duration {
    int64_t foodTime;
    const char* text;
  } durations[] = {{5400, "90分钟"}, {7200, "2小时"}, {0, "4小时"}, {1800, "30分钟"}, {59, "0分钟"}};
  for (const Duration& d : durations)
    EXPECT_EQ(tl::petfeed::feedDurationDescriptionForFoodTime(d.foodTime), d.text);
  int64_t t = now();
  // Leftover seconds are dropped, so 3h 5m 59s reads "3h5m". An end equal to now already counts as
  // over and gives an empty text.
  EXPECT_EQ(tl::petfeed::remainingDurationLabelFromEndTs(t + 3 * 3600 + 5 * 60 + 59), "3h5m");
  EXPECT_EQ(tl::petfeed::remainingDurationLabelFromEndTs(t), "");
  EXPECT_EQ(tl::petfeed::remainingDurationLabelFromEndTs(0), "");
  EXPECT_EQ(
      windows_.eatingWindowDisplayTextFromPreData(sides(side(t, t + 3660), side(t, t + 120)), std::nullopt),
      " · 我方剩1h1m · 对方剩0h2m");
  // When the answer shows no window, the stored end for the given short id stands in for our side.
  // Passing no short id turns this fallback off, even though the stored window is still running.
  windows_.storeFeedWindowExpiry(t + 600, "55");
  EXPECT_EQ(windows_.eatingWindowDisplayTextFromPreData(json("{}"), "55"), " · 我方剩0h10m");
  EXPECT_EQ(windows_.eatingWindowDisplayTextFromPreData(json("{}"), std::nullopt), "");
}

TEST_F(FeedWindowsTest, ClaimDotTextShowsFailuresRatherThanNothingToClaim) {
  // The summary is trimmed before the separator is added, so its own leading space and newline
  // disappear.
  EXPECT_EQ(tl::petfeed::claimDisplayDotTextFromResult(json("{}"), " 亲密度+5\n"), " · 亲密度+5");
  EXPECT_EQ(tl::petfeed::claimDisplayDotTextFromResult(json(R"({"fail_codes": []})"), ""), " · 无奖励可领");
  // Codes of the claim itself come first, then those of its spark_result, joined by commas. An
  // empty code list, as above, does not count as a failure.
  EXPECT_EQ(tl::petfeed::claimDisplayDotTextFromResult(
                json(R"({"fail_codes": [-9999], "spark_result": {"fail_codes": [1, 7]}})"), ""),
            " · 领取失败(-9999,1,7)");
}

TEST_F(FeedWindowsTest, WindowMemoryKeysAndReading) {
  EXPECT_EQ(FeedWindows::feedWindowExpiryInnerKey(""), "window_unknown");
  EXPECT_EQ(FeedWindows::fedTodayInnerKey("55"), "55_20270310");
  // The key function maps an empty id to "window_unknown", but the write must stop before using
  // it; otherwise conversations without an id would share one window. The bucket staying nil
  // proves that nothing was created.
  windows_.storeFeedWindowExpiry(now() + 60, "");
  EXPECT_TRUE(bucket(TalvoSettingsBucketPetFeedWindowExpiry).isNil());
  // Text that is not a number reads as 0, the same as no stored window, so a damaged entry cannot
  // block feeding.
  store_.setStringForBucket("soon", TalvoSettingsBucketPetFeedWindowExpiry, "window_55");
  EXPECT_EQ(windows_.feedWindowExpiryForShortId("55"), 0);
  EXPECT_FALSE(windows_.isFeedWindowActiveForShortId("55"));
}

TEST_F(FeedWindowsTest, OnlyASuccessfulAnswerErasesTheWindowMemory) {
  int64_t t = now();
  windows_.storeFeedWindowExpiry(t + 600, "55");
  // A failed answer carries no data, which must not be mistaken for "no window": the stored t +
  // 600 has to survive. The same lack of windows under code 0 further down does erase the memory.
  windows_.syncFeedWindowExpiryFromPreData(Value(), "55", 10010);
  EXPECT_EQ(windows_.feedWindowExpiryForShortId("55"), t + 600);
  windows_.syncFeedWindowExpiryFromPreData(sides(side(t, t + 900), "{}"), "55", 0);
  EXPECT_EQ(windows_.feedWindowExpiryForShortId("55"), t + 900);
  windows_.syncFeedWindowExpiryFromPreData(json("{}"), "55", 0);
  EXPECT_EQ(windows_.feedWindowExpiryForShortId("55"), 0);
}

TEST_F(FeedWindowsTest, WritesDropOtherDaysFlagsAndExpiredWindows) {
  int64_t t = now();
  // One window ended 5 seconds ago, one has 50 seconds left and one is "0". Writing conversation 4
  // drops the first and third; comparing the whole bucket afterwards also catches leftovers and
  // lost entries.
  store_.setDictionary(json(foundation::formatv(
                           R"({"window_1": "%lld", "window_2": "%lld", "window_3": "0"})", t - 5, t + 50)),
                       TalvoSettingsBucketPetFeedWindowExpiry);
  store_.setDictionary(json(R"({"1_20270309": true, "2_20270310": true})"), TalvoSettingsBucketPetFeedToday);
  windows_.storeFeedWindowExpiry(t + 100, "4");
  windows_.markFedTodayForShortId("5");
  EXPECT_EQ(bucket(TalvoSettingsBucketPetFeedWindowExpiry),
            json(foundation::formatv(R"({"window_2": "%lld", "window_4": "%lld"})", t + 50, t + 100)));
  EXPECT_EQ(bucket(TalvoSettingsBucketPetFeedToday), json(R"({"2_20270310": true, "5_20270310": true})"));
}

TEST_F(FeedWindowsTest, LocalPolicyAndAWindowCarriedOverFromYesterday) {
  int64_t t = now();
  // Fed at 23:00 yesterday: the window still runs this morning, but today has not been fed.
  Value carriedOver = sides(side(t - 13 * 3600, t + 600), "{}");
  windows_.markFedByLocalPolicyForShortId("55", "9", carriedOver);
  EXPECT_FALSE(windows_.isFeedBlockedByLocalPolicyForShortId("55", "9"));
  // Asked for a reason while nothing blocks, the function still returns a general text, so a
  // non-empty reason must not be taken as a sign of a block.
  EXPECT_EQ(windows_.localPolicyBlockedReasonForShortId("55", "9"), "本地记录：已喂过，改为领取奖励");
  // The window end is the same as before; just the last feed moves to a minute ago. That alone
  // sets the flag.
  windows_.markFedByLocalPolicyForShortId("55", "9", sides(side(t - 60, t + 600), "{}"));
  EXPECT_TRUE(windows_.isFeedBlockedByLocalPolicyForShortId("55", "9"));
  EXPECT_EQ(windows_.localPolicyBlockedReasonForShortId("55", "9"),
            "本地记录：该会话今日已喂过，改为领取奖励");
  // Without preflight data there is no last feed to check, and the flag is set unconditionally.
  windows_.markFedByLocalPolicyForShortId("66", "9");
  EXPECT_TRUE(windows_.hasFedTodayForShortId("66"));

  // From here on allow-paid is active: marking leaves no flag, and the stored window end is what
  // blocks. Its 3720 seconds give "1h2m"; before it is stored the reason is the plain eating text.
  mode("per_launch");
  windows_.markFedByLocalPolicyForShortId("77", "9");
  EXPECT_FALSE(windows_.hasFedTodayForShortId("77"));
  EXPECT_FALSE(windows_.isFeedBlockedByLocalPolicyForShortId("77", "9"));
  EXPECT_EQ(windows_.localPolicyBlockedReasonForShortId("77", "9"), "进食中");
  windows_.storeFeedWindowExpiry(t + 3600 + 120, "77");
  EXPECT_TRUE(windows_.isFeedBlockedByLocalPolicyForShortId("77", "9"));
  EXPECT_EQ(windows_.localPolicyBlockedReasonForShortId("77", "9"), "我方剩1h2m");
}

TEST_F(FeedWindowsTest, WindowAfterAFeedWithAllowPaid) {
  int64_t t = now();
  PetFeedFoodChoice food;
  food.foodId = 1;
  food.foodTime = 600;
  // The feed answer reports a last feed but no end, so the food's own 600 seconds give t + 600
  // rather than the 14400 default.
  windows_.recordFeedWindowExpiryFromSubmitData(
      json(foundation::formatv(R"({"info": {"left": {"last_feed_ts": %lld}}})", t)), json("{}"), &food, "55");
  EXPECT_EQ(windows_.feedWindowExpiryForShortId("55"), t + 600);
  // The feed answer is empty, so the preflight is used: last feed t - 900 plus 600 is t - 300,
  // already past. The t + 600 stored above must not remain, hence the 0.
  windows_.recordFeedWindowExpiryFromSubmitData(json("{}"), sides(side(t - 900, 0), "{}"), &food, "55");
  EXPECT_EQ(windows_.feedWindowExpiryForShortId("55"), 0);
  EXPECT_TRUE(foundation::SystemLog::current().contains("估算窗口已过期"));
  // A null food is accepted. With no window in either answer there is nothing to estimate from,
  // and the log says the local memory is left unwritten.
  windows_.recordFeedWindowExpiryFromSubmitData(json("{}"), json("{}"), nullptr, "55");
  EXPECT_TRUE(foundation::SystemLog::current().contains("无法估算窗口结束时间，不写入本地缓存"));
}

}  // namespace
