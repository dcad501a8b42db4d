/*
 * Checks how feed and claim runs become records, how they are numbered, stored and read back, and
 * how one record turns into its display block. The text tests hand literal lines and JSON to the
 * pure readers. The fixture tests write through appendTodayDisplayRecord and compare the record it
 * answers, or what the settings store then holds. The store is the shared one, taken only once a
 * process object exists, and that process's clock decides which stored day counts as today. The
 * last test swaps the simulated process for a threaded one and races clearing against writing.
 */
#include "petfeed/records/feed_records.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "engine/engine_testing.h"
#include "petfeed/feed_targets.h"
#include "petfeed/petfeed_testing.h"
#include "platform/dispatch/dispatch.h"
#include "platform/process.h"
#include "store/settings_store.h"

namespace {

using objc::Value;
using petfeed_testing::json;
using namespace tl::petfeed;

// 2027-03-10 12:00:00 in Shanghai.
class FeedRecordsTest : public ::testing::Test {
 protected:
  Value append(const FeedRunRecordContext& run, bool success, const std::string& message,
               std::optional<std::string> food = std::nullopt) {
    // Leaves out the sparks spent and the alongside changes, so these tests cover the record
    // alone. The answer is the record as written, which saves the tests from reading it back.
    return records_.appendTodayDisplayRecord(run, success, Value(message), food);
  }
  static FeedRunRecordContext autoRun(std::string uid, std::string name, bool claim = false) {
    // Filled by position in the order of FeedRunRecordContext's fields; the last one leaves the
    // spark result nil.
    return {"auto", std::move(uid), std::move(name), claim, {}};
  }

  // Must stay the first member: members are built in declaration order, so the process and its
  // clock exist before the shared store is fetched, and records_ comes after the two objects it
  // refers to.
  platform::Process process_{engine_testing::shanghaiAt(2027, 3, 10, 12, 0, 0)};
  TalvoSettingsStore& store_ = TalvoSettingsStore::sharedStore();
  PetFeedSettings settings_{store_};
  FeedRecords records_{store_, settings_};
};

TEST(FeedRecordTexts, FriendlyMessageFriendNameAndFoodName) {
  // The first case loses its outer whitespace and both kinds of brackets, （4小时） and (x), but keeps
  // the " · " separator. The second has nothing left once its bracket is gone and falls back to
  // the success text. The failed case keeps （300003）, so the error code stays visible.
  struct Case {
    const char* raw;
    bool success;
    const char* friendly;
  } cases[] = {
      {"  已喂「阿明」小鱼干（4小时） · 免费 (x)\n", true, "已喂「阿明」小鱼干 · 免费"},
      {"（全部）", true, "自动喂食执行完成"},
      {"", false, "自动喂食执行失败"},
      {"「阿明」失败（300003）", false, "「阿明」失败（300003）"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(friendlyDisplayMessageFromRawMessage(Value(c.raw), c.success), c.friendly) << c.raw;
  }
  // A message that is not a string is treated like an empty one.
  EXPECT_EQ(friendlyDisplayMessageFromRawMessage(Value(7), false), "自动喂食执行失败");
  // The first closed pair of 「」 gives the name; an unclosed one gives none.
  EXPECT_EQ(friendNameFromDisplayMessage("x「阿明」y「b」"), "阿明");
  EXPECT_EQ(friendNameFromDisplayMessage("「阿明"), "");
  PetFeedFoodChoice food;
  // A name wins over the id, the id alone gives "食物12", and a choice with neither has no name to
  // show.
  EXPECT_EQ(displayNameForFoodChoice(food), "");
  food.foodId = 12;
  EXPECT_EQ(displayNameForFoodChoice(food), "食物12");
  food.foodName = "鱼";
  EXPECT_EQ(displayNameForFoodChoice(food), "鱼");
}

TEST(FeedRecordTexts, LegacyLinesAndActionTypes) {
  // A line is taken apart into time, 【trigger】 and body, and the body can overrule the trigger:
  // the second case says 自动喂食, yet its "今日已喂" makes it an auto_claim. Lines without a trigger
  // count as manual. "火星余额不足" is a failed feed, so it is manual_feed with is_actual_feed false.
  struct Case {
    const char* line;
    const char* trigger;
    const char* action;
    bool success, fed;
    const char* body;
    const char* friendName;
  } cases[] = {
      {"08:00:01 【自动喂食 第1次】 已喂「阿明」鱼", "【自动喂食 第1次】", "auto_feed", true, true,
       "已喂「阿明」鱼", "阿明"},
      {"08:00:01 【自动喂食 第1次】 「阿明」 · 今日已喂", "【自动喂食 第1次】", "auto_claim", true, false,
       "「阿明」 · 今日已喂", "阿明"},
      {"08:00:01 「阿明」火星余额不足", "【手动触发】", "manual_feed", false, false, "「阿明」火星余额不足",
       "阿明"},
      {"08:00:01 「阿明」 · 领奖+3", "【手动触发】", "manual_claim", true, false, "「阿明」 · 领奖+3",
       "阿明"},
      {"short", "【手动触发】", "manual_claim", true, false, "short", ""},
  };
  for (const auto& c : cases) {
    Value item = legacyRecordItemFromLine(c.line);
    EXPECT_EQ(item["trigger"], Value(c.trigger)) << c.line;
    EXPECT_EQ(item["action_type"], Value(c.action)) << c.line;
    EXPECT_EQ(item["success"], Value(c.success)) << c.line;
    EXPECT_EQ(item["is_actual_feed"], Value(c.fed)) << c.line;
    EXPECT_EQ(item["body"], Value(c.body)) << c.line;
    EXPECT_EQ(item["friend"], Value(c.friendName)) << c.line;
  }
  // Without a leading time the whole line becomes the body and the time gets a placeholder.
  EXPECT_EQ(legacyRecordItemFromLine("short")["time"], Value("--:--:--"));
  EXPECT_TRUE(legacyRecordItemFromLine("").isNil());
  // A record without a stored action type reads it from the trigger.
  EXPECT_EQ(recordActionTypeForItem(json(R"({"trigger": "【自动喂食 第2次】", "is_actual_feed": false})")),
            "auto_claim");
  EXPECT_EQ(recordActionTypeForItem(Value("x")), "");
}

TEST(FeedRecordTexts, BlockGroupsTheSegmentsAndInsertsFoodAndSparks) {
  // Each body segment is sorted by its own wording. "进食4小时" and "我方剩4小时" both hold hours but
  // belong to different lines, and only the first loses its leading word. "备注" fits no group and
  // ends up under 说明. The food, which the body does not name, joins the headline.
  Value fed = json(R"({"time": "08:00:01", "trigger": "【自动喂食 第1次】", "food": "小鱼干",
      "body": "已喂「阿明」 · 消耗10火星 · 进食4小时 · 我方剩4小时 · +3亲密度 · 领奖+3 · 备注",
      "spark_text": " · 火星+2", "spark_success": 1, "spark_amount": 2})");
  EXPECT_EQ(formattedDisplayBlockFromRecordItem(fed),
            "08:00:01  【自动喂食 第1次】\n"
            "  已喂「阿明」 小鱼干\n"
            "  费用 · 消耗10火星\n"
            "  进食 · 4小时\n"
            "  窗口 · 我方剩4小时\n"
            "  获得 · +3亲密度 · 领奖+3 · 火星+2\n"
            "  说明 · 备注\n\n");
  // Counts give the spark summary when the text is empty; a one-part body gets no spark line.
  Value counted = json(R"({"body": "「阿明」 · 今日已喂", "spark_already": 1})");
  EXPECT_EQ(formattedDisplayBlockFromRecordItem(counted),
            "--:--:--\n  「阿明」\n  获得 · 火星已领\n  说明 · 今日已喂\n\n");
  // A body of one part takes the food in brackets instead of after a space.
  EXPECT_EQ(formattedDisplayBlockFromRecordItem(json(R"({"body": "x", "food": "鱼"})")),
            "--:--:--\n  x（鱼）\n\n");
  // An empty body gives an empty block, which todayFeedDisplayRecords leaves out.
  EXPECT_EQ(formattedDisplayBlockFromRecordItem(json(R"({"body": ""})")), "");
  // Leading separators, dots and spaces are cut from the stored text.
  EXPECT_EQ(sparkSummaryFromRecordItem(json(R"({"spark_text": " · . 火星+5"})")), "火星+5");
  // With no text and no amount the success count stands in for the amount; a failure is named
  // without its count.
  EXPECT_EQ(sparkSummaryFromRecordItem(json(R"({"spark_success": 1})")), "火星+1");
  EXPECT_EQ(sparkSummaryFromRecordItem(json(R"({"spark_fail": 2})")), "火星领取失败");
}

TEST_F(FeedRecordsTest, AutoRecordsCountFeedsAndClaimsApartPerFriend) {
  // For friend 11 the feeds are the first, fourth and fifth calls, and the claims are the second
  // and sixth. The second call is no claim run, but its message says nothing was fed, so it counts
  // as a claim.
  append(autoRun("11", "阿明"), true, "已喂「阿明」鱼", "鱼");
  append(autoRun("11", "阿明"), true, "「阿明」 · 今日已喂");
  append(autoRun("22", "小红"), true, "已喂「小红」鱼", "鱼");
  Value second = append(autoRun("11", "阿明"), true, "已喂「阿明」鱼（4小时）", "鱼");
  Value failed = append(autoRun("11", "阿明"), false, "「阿明」火星余额不足");
  Value claimFailed = append(autoRun("11", "阿明", true), false, "「阿明」领奖失败");

  // Second although three records precede it: the claim and 小红's feed belong to other counts.
  EXPECT_EQ(second["trigger"], Value("【自动喂食 第2次】"));
  EXPECT_EQ(second["body"], Value("已喂「阿明」鱼"));
  EXPECT_EQ(second["is_actual_feed"], Value(true));
  // A failed feed uses up a number as well, so this is the third.
  EXPECT_EQ(failed["trigger"], Value("【自动喂食 第3次】"));
  EXPECT_EQ(failed["action_type"], Value("auto_feed"));
  // Here claimIntent decides: the same kind of failure without it was filed as auto_feed above.
  EXPECT_EQ(claimFailed["action_type"], Value("auto_claim"));
  EXPECT_EQ(claimFailed["trigger"], Value("【自动领奖 第2次】"));
  EXPECT_EQ(claimFailed["frequency_mode"], Value("daily"));
  Value items = Value(records_.todayFeedDisplayRecordItems());
  ASSERT_EQ(items.count(), 6u);
  EXPECT_EQ(items.at(1)["action_type"], Value("auto_claim"));
  EXPECT_EQ(items.at(1)["trigger"], Value("【自动领奖 第1次】"));
  EXPECT_EQ(items.at(2)["trigger"], Value("【自动喂食 第1次】"));
}

TEST_F(FeedRecordsTest, ManualRecordsAndTheSparkFields) {
  // An empty trigger source is treated as manual, and the empty name forces the friend to be read
  // from the message.
  FeedRunRecordContext run{
      "", "11", "", false,
      json(R"({"task_count": 3, "spark_amount": 4, "success_count": 2, "already_count": 1, "fail_count": 0,
                                    "source": "cache"})")};
  Value claim = append(run, true, "「阿明」 · 今日已喂");
  EXPECT_EQ(claim["action_type"], Value("manual_claim"));
  EXPECT_EQ(claim["trigger"], Value("【手动领奖】"));
  EXPECT_EQ(claim["friend"], Value("阿明"));  // from the message when the run has no name
  EXPECT_EQ(claim["friend_uid"], Value("11"));
  EXPECT_EQ(claim["spark_amount"], Value(4));
  EXPECT_EQ(claim["spark_success"], Value(2));
  EXPECT_EQ(claim["spark_already"], Value(1));
  EXPECT_EQ(claim["spark_source"], Value("cache"));
  // The text shows the amount, 4, not the counts, and starts with the separator so that it can
  // follow a body directly.
  EXPECT_EQ(claim["spark_text"], Value(" · 火星+4"));
  // A failed run without claimIntent counts as a feed even when nothing else is known of it.
  // Missing spark results are stored as "" and 0.
  Value feedFailed = append({"manual", "", "", false, {}}, false, "");
  EXPECT_EQ(feedFailed["action_type"], Value("manual_feed"));
  EXPECT_EQ(feedFailed["body"], Value("自动喂食执行失败"));
  EXPECT_EQ(feedFailed["spark_text"], Value(""));
  EXPECT_EQ(feedFailed["spark_amount"], Value(0));
}

TEST_F(FeedRecordsTest, KeepsTheNewest120OfTodayAndDropsOtherDays) {
  // The stored day is one before the fixture's clock, so its record must not show.
  store_.setDictionary(json(R"({"day": "20270309", "records": [{"body": "old"}]})"), kFeedRecordsKey);
  EXPECT_TRUE(records_.todayFeedDisplayRecordItems().empty());
  // Writes numbers 0 to 124; the limit of 120 pushes out the five oldest, so the list runs from 第5
  // to 第124.
  for (int i = 0; i < 125; ++i) append({}, true, "「阿明」 · 第" + std::to_string(i));
  objc::Array items = records_.todayFeedDisplayRecordItems();
  ASSERT_EQ(items.size(), 120u);
  EXPECT_EQ(items.front()["body"], Value("「阿明」 · 第5"));
  EXPECT_EQ(items.back()["body"], Value("「阿明」 · 第124"));
  EXPECT_EQ(records_.todayFeedDisplayRecords().size(), 120u);
  records_.clearTodayFeedDisplayRecords();
  // Clearing removes the whole entry, not just the records inside it.
  EXPECT_TRUE(store_.dictionaryForKey(kFeedRecordsKey).isNil());
}

TEST_F(FeedRecordsTest, ReadsLegacyLinesAndSkipsJunkElements) {
  // Four elements, of which the empty string and the number 7 cannot become records, leaving two.
  store_.setDictionary(json(R"({"day": "20270310", "records": ["08:00:01 【手动喂食】 已喂「阿明」鱼", "", 7,
                                 {"body": "「小红」 · 今日已喂"}]})"),
                       kFeedRecordsKey);
  objc::Array items = records_.todayFeedDisplayRecordItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["action_type"], Value("manual_feed"));
  // The next write keeps the line and the dictionary, and drops the junk.
  append({}, true, "「阿明」 · 今日已喂");
  // Counts the raw stored array, not the filtered reading: two kept elements plus the new one.
  EXPECT_EQ(store_.dictionaryForKey(kFeedRecordsKey)["records"].count(), 3u);
}

}  // namespace

namespace {

// On real threads: a clearing that lands while runs keep writing records never sees a cleared record come
// back, because each record is read, numbered and written back in one step of the store's queue.
TEST(FeedRecordsThreaded, AClearingWhileRecordsAreWrittenStaysCleared) {
  // Stays below the limit of 120, so a record can disappear only through a clearing.
  constexpr int kRecords = 60;
  constexpr double kPatience = 30;  // only reached when something is broken
  platform::ProcessOptions options;
  options.executor = platform::ProcessOptions::ExecutorKind::Threaded;
  platform::Process process(options);
  TalvoSettingsStore& store = TalvoSettingsStore::sharedStore();
  PetFeedSettings settings(store);
  FeedRecords records(store, settings);

  std::atomic<int> written{0};
  dispatch::Semaphore finished;
  dispatch::async(dispatch::createSerialQueue("com.talvo.petfeed"), [&] {
    for (int i = 1; i <= kRecords; ++i) {
      // The friend's uid carries the record's number, by which the reader recognises it later.
      records.appendTodayDisplayRecord({"auto", std::to_string(i), "友", false, {}}, true,
                                       Value("已喂「友」苹果"), std::nullopt);
      // Set only after the append has returned, so reading n here means that records 1 to n have
      // been stored.
      written = i;
    }
    finished.signal();
  });
  // A clearing that starts once record n is stored removes it and every earlier one for good: no later look
  // at today's records may show any of them.
  int cleared = 0;
  size_t comebacks = 0;
  auto lookForComebacks = [&] {
    for (const Value& record : records.todayFeedDisplayRecordItems())
      comebacks += std::stoi(record["friend_uid"].stringOr("0")) <= cleared;
  };
  while (written.load() < kRecords) {
    lookForComebacks();
    // Read before the clearing to get a lower bound. If 7 is read and 9 are stored by the time the
    // clearing runs, only 1 to 7 are held to be gone, which avoids false alarms.
    int before = written.load();
    records.clearTodayFeedDisplayRecords();
    cleared = before;
    dispatch::Semaphore(0).wait(0.001);  // leaves the writer room
  }
  ASSERT_TRUE(finished.wait(kPatience));
  // One more look after the last write, which could itself have brought old records back.
  lookForComebacks();
  EXPECT_EQ(comebacks, 0u) << "cleared records came back";
}

}  // namespace
