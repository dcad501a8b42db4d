/*
 * Exercises SentMarks against a real settings store under a simulated clock fixed in Shanghai
 * time. The fixture builds process, store, templates, configuration list and marks in that order,
 * sets noon on 2027-03-10 and loads the cache; tests then move the clock and trigger the rollover
 * themselves. Results are checked at three levels: the answers of SentMarks, the store's buckets,
 * and the settings file with its count of writes. The table of payload modes builds its own
 * process and store for each row, so marks do not carry over between rows.
 */
#include "engine/sent_marks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/config_list.h"
#include "engine/engine_testing.h"
#include "engine/message_templates.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/system_log.h"
#include "platform/process.h"
#include "store/settings_store.h"

namespace {

using objc::Value;

using engine_testing::shanghai;

// 2027-03-10, noon in Shanghai; the cache starts loaded on that day.
class SentMarksTest : public ::testing::Test {
 protected:
  // The clock is set before the load because loading compares the stored day with now. After the
  // constructor the stored day is "2027-03-10", so a later trigger on that day does not roll over.
  SentMarksTest()
      : store_(TalvoSettingsStore::sharedStore()),
        templates_(store_),
        configs_(store_),
        marks_(store_, templates_, configs_) {
    setClock(2027, 3, 10, 12, 0, 0);
    marks_.loadTodayCache();
  }

  // The components are read as local time. SentMarks is not told of the change: it notices the new
  // day at its next load or sync, or when a question compares days.
  void setClock(int y, int mo, int d, int h, int mi, int s) {
    process_.simulated().setWallClock(foundation::dateFromComponents(y, mo, d, h, mi, s).secondsSince1970);
  }

  // By default a text payload without an image. The name and message are fixed, so configurations
  // that differ in id, mode or image still share the same message.
  static TalvoConfigRef config(const char* userId, int64_t mode = TalvoPayloadModeText,
                               std::optional<std::string> image = std::nullopt) {
    TalvoConfigRef c = TalvoConfig::configWithUserId(userId, "小明", "早安", true);
    c->setPayloadMode(mode);
    c->setImageRelativePath(std::move(image));
    return c;
  }

  // Reads the store directly under a given key, so a test can check what was written without going
  // through the SentMarks questions.
  bool sentFlag(const std::string& key) { return store_.boolForBucket(TalvoSettingsBucketSentToday, key); }
  // A bucket that is absent, or is not a dictionary, comes back empty, so size and count checks
  // need no separate nil case.
  objc::Dictionary bucket(std::string_view name) {
    const objc::Dictionary* d = store_.dictionaryForKey(name).asDictionary();
    return d ? *d : objc::Dictionary{};
  }

  // Members are built in the order they are declared and destroyed in reverse. The process comes
  // first so that it is in place before the shared store is fetched and is still there when the
  // others go.
  platform::Process process_{shanghai()};
  TalvoSettingsStore& store_;
  MessageTemplates templates_;
  ConfigList configs_;
  SentMarks marks_;
};

TEST_F(SentMarksTest, EveryMarkKeyString) {
  // One configuration has every key part, the other has neither user id nor image, which shows how
  // empty parts look inside a key.
  TalvoConfigRef full = config("1001:2001", TalvoPayloadModeTextThenImage, "u2001.jpg");
  TalvoConfigRef bare = TalvoConfig::configWithUserId(std::nullopt, std::nullopt, "早安", true);
  // The expected strings take the fingerprint from the same function the key builders use. The
  // test therefore fixes the layout of the keys, not the content of a fingerprint.
  const std::string fp = MessageTemplates::tl_sendFingerprintForConfig(*full);
  const std::string bareFp = MessageTemplates::tl_sendFingerprintForConfig(*bare);
  struct Case {
    const char* name;
    std::string key;
    std::string expected;
  } cases[] = {
      {"payload", SentMarks::tl_payloadSentTodayStoreKeyForConfig(*full),
       "payload_1001:2001_" + fp + "_2027-03-10"},
      {"image", SentMarks::tl_imageSentTodayStoreKeyForConfig(*full), "image_1001:2001_u2001.jpg_2027-03-10"},
      {"image payload", SentMarks::tl_imagePayloadSentTodayStoreKeyForConfig(*full),
       "imgpayload_1001:2001_" + fp + "_2027-03-10"},
      {"cover", SentMarks::tl_imageCoverMD5StoreKeyForConfig(*full), "cover_1001:2001_u2001.jpg_2027-03-10"},
      {"processing", SentMarks::tl_processingKeyForConfig(*full), "processing_1001:2001_" + fp},
      {"payload, nil id", SentMarks::tl_payloadSentTodayStoreKeyForConfig(*bare),
       "payload__" + bareFp + "_2027-03-10"},
      {"image, nil id and image", SentMarks::tl_imageSentTodayStoreKeyForConfig(*bare), "image___2027-03-10"},
      {"cover, nil id and image", SentMarks::tl_imageCoverMD5StoreKeyForConfig(*bare), "cover___2027-03-10"},
      {"processing, nil id", SentMarks::tl_processingKeyForConfig(*bare), "processing__" + bareFp},
  };
  // The two empty parts of the bare image key leave three underscores in a row: one from the
  // prefix and two separators, as in "image___2027-03-10".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.key, c.expected);
  }
  // The day is the local one: 23:30 in Shanghai is still the 10th (15:30 UTC).
  setClock(2027, 3, 10, 23, 30, 0);
  EXPECT_EQ(SentMarks::tl_imageSentTodayStoreKeyForConfig(*full), "image_1001:2001_u2001.jpg_2027-03-10");
  // One second past local midnight is still the afternoon of the 10th in UTC, so a day taken from
  // UTC would fail here.
  setClock(2027, 3, 11, 0, 0, 1);
  EXPECT_EQ(SentMarks::getTodayDateString(), "2027-03-11");
}

TEST_F(SentMarksTest, MarkedUserIsSentUntilTheDayEnds) {
  // A nil id must leave the set empty, not add an entry for "".
  marks_.markMessageSentForUserId(std::nullopt);
  EXPECT_TRUE(marks_.todaySentUserIds().empty());

  marks_.markMessageSentForUserId("1001:2001");
  EXPECT_TRUE(marks_.isMessageSentTodayForUserId("1001:2001"));
  EXPECT_FALSE(marks_.isMessageSentTodayForUserId("1001:2002"));
  EXPECT_FALSE(marks_.isMessageSentTodayForUserId(""));
  EXPECT_FALSE(marks_.isMessageSentTodayForUserId(std::nullopt));
  // Stored: the id in the array, its time as a date, the day.
  EXPECT_EQ(store_.arrayForKey(TalvoSettingsKeySentUserIds), Value::array({Value("1001:2001")}));
  // The time is stored as a date value. Numbers and strings are also accepted on reading, but
  // marking does not write them.
  EXPECT_TRUE(store_.dictionaryForKey(TalvoSettingsKeySentTimestamps)["1001:2001"].asDate().has_value());
  EXPECT_EQ(store_.stringForKey(TalvoSettingsKeyLastCheckDate), "2027-03-10");

  // A bare id works unchanged and is reported.
  marks_.markMessageSentForUserId("2001");
  EXPECT_TRUE(marks_.isMessageSentTodayForUserId("2001"));
  EXPECT_TRUE(
      foundation::SystemLog::current().contains("[Talvo] 警告：无法获取用户 2001 的完整ID，使用原ID"));

  // Past midnight the time no longer counts, even before any rollover.
  setClock(2027, 3, 11, 0, 0, 1);
  // Nothing has rolled over yet, so the id is still in the set. The false comes from comparing its
  // stored time with the new day.
  EXPECT_FALSE(marks_.isMessageSentTodayForUserId("1001:2001"));
}

TEST_F(SentMarksTest, StoredTimesAreReadAsDateNumberOrLocalString) {
  double noon = foundation::now().secondsSince1970;
  // The two flags are separate because a time can be readable without being today's: yesterday's
  // date survives the repair and still does not count as sent.
  struct Case {
    const char* name;
    Value time;
    bool kept;  // survives the stale repair
    bool sentToday;
  } cases[] = {
      {"date", Value(objc::Date{noon}), true, true},
      {"seconds", Value(foundation::dateFromComponents(2027, 3, 10, 8, 0, 0).secondsSince1970), true, true},
      {"seconds of yesterday", Value(noon - 86400), true, false},
      {"local string late today", Value("2027-03-10 23:30:00"), true, true},
      {"local string of yesterday", Value("2027-03-09 23:59:59"), true, false},
      {"local string early tomorrow", Value("2027-03-11 00:30:00"), true, false},
      {"garbage string", Value("soon"), false, false},
      {"iso string", Value("2027-03-10T12:00:00Z"), false, false},
      {"bool", Value(true), false, false},
      {"array", Value::array({Value(noon)}), false, false},
  };
  // The case name doubles as the user id, so each row can be looked up again after the reload.
  objc::Array ids;
  objc::Dictionary times;
  for (const Case& c : cases) {
    ids.emplace_back(c.name);
    times[c.name] = c.time;
  }
  // In the id array but without an entry among the times, which the repair must drop as well.
  ids.emplace_back("no time at all");
  store_.setArray(Value(ids), TalvoSettingsKeySentUserIds);
  store_.setDictionary(Value(times), TalvoSettingsKeySentTimestamps);

  // A second object is needed because the fixture's marks_ has already loaded and would not see
  // values written straight to the store. The stored day is still the 10th, so this load repairs
  // without rolling over.
  SentMarks reloaded(store_, templates_, configs_);
  reloaded.loadTodayCache();
  std::set<std::string> kept = reloaded.todaySentUserIds();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kept.count(c.name) == 1, c.kept);
    EXPECT_EQ(reloaded.sentTimestamps().count(c.name) == 1, c.kept);
    EXPECT_EQ(reloaded.isMessageSentTodayForUserId(c.name), c.sentToday);
  }
  EXPECT_EQ(kept.count("no time at all"), 0u);
  // The repair is stored.
  const objc::Array* stored = store_.arrayForKey(TalvoSettingsKeySentUserIds).asArray();
  // Fatal on failure, because the next line dereferences the pointer.
  ASSERT_NE(stored, nullptr);
  // Six of the ten timed rows have a readable time, so six ids and six times should be left in the
  // store.
  EXPECT_EQ(stored->size(), kept.size());
  EXPECT_EQ(store_.dictionaryForKey(TalvoSettingsKeySentTimestamps).count(), kept.size());
}

TEST_F(SentMarksTest, DayRolloverEmptiesTodaysBucketsAndPrunesOldDatedEntries) {
  TalvoConfigRef c = config("1001:2001", TalvoPayloadModeTextThenImage, "u2001.jpg");
  marks_.markMessageSentForUserId("1001:2001");
  marks_.tl_markPayloadSentTodayForConfig(*c);
  marks_.tl_markAllImageSentTodayFlagsForConfig(*c);
  marks_.tl_saveImageCoverMD5("0123456789abcdef0123456789abcdef", *c);
  store_.setBoolForBucket(true, TalvoSettingsBucketTemplateProcessing,
                          SentMarks::tl_processingKeyForConfig(*c));
  // Four increments give the sequence counter a value that can be recognised after the rollover,
  // which must not reset it.
  for (int i = 0; i < 4; ++i) templates_.tl_incrementSendCounterForConfig(*c);
  // The days lie on both sides of the limit. After the move to the 11th the limit is the 10th, so
  // the entries of the 8th and 9th should go and those of the 10th stay.
  for (const char* day : {"2027-03-08", "2027-03-09", "2027-03-10"}) {
    templates_.tl_saveResolvedMessage(std::string("早安 ") + day, *c, day);
    store_.setBoolForBucket(true, TalvoSettingsBucketVerification,
                            std::string("autocorrect_1001:2001_fp_") + day);
  }
  // Two entries that must outlast the pruning: one lacks the "autocorrect_" prefix, the other has
  // it but does not end in a day.
  store_.setBoolForBucket(true, TalvoSettingsBucketVerification, "verification_1001:2001_fp");
  store_.setBoolForBucket(true, TalvoSettingsBucketVerification, "autocorrect_1001:2001_fp_undated");

  // A trigger on the same day changes nothing.
  marks_.tl_ensureTodayCacheDateSynced();
  EXPECT_TRUE(marks_.isMessageSentTodayForUserId("1001:2001"));
  // Three flags for the one configuration: "payload_", "image_" and "imgpayload_".
  EXPECT_EQ(bucket(TalvoSettingsBucketSentToday).size(), 3u);

  // Five seconds into the new day; the sync on the next line is the first call to notice it.
  setClock(2027, 3, 11, 0, 0, 5);
  marks_.tl_ensureTodayCacheDateSynced();
  EXPECT_TRUE(marks_.todaySentUserIds().empty());
  EXPECT_TRUE(marks_.sentTimestamps().empty());
  EXPECT_EQ(marks_.lastCheckDate(), "2027-03-11");
  EXPECT_EQ(store_.stringForKey(TalvoSettingsKeyLastCheckDate), "2027-03-11");
  EXPECT_TRUE(bucket(TalvoSettingsBucketSentToday).empty());
  EXPECT_TRUE(bucket(TalvoSettingsBucketImageCoverMD5).empty());
  // Sequence counters, yesterday's and today's entries stay; older day entries go.
  EXPECT_EQ(templates_.tl_completedSendCountForConfig(*c), 4);
  EXPECT_EQ(templates_.tl_storedResolvedMessageForConfig(*c, "2027-03-10"), "早安 2027-03-10");
  EXPECT_EQ(templates_.tl_storedResolvedMessageForConfig(*c, "2027-03-09"), std::nullopt);
  EXPECT_EQ(templates_.tl_storedResolvedMessageForConfig(*c, "2027-03-08"), std::nullopt);
  objc::Dictionary verification = bucket(TalvoSettingsBucketVerification);
  EXPECT_EQ(verification.count("autocorrect_1001:2001_fp_2027-03-10"), 1u);
  EXPECT_EQ(verification.count("autocorrect_1001:2001_fp_2027-03-09"), 0u);
  EXPECT_EQ(verification.count("autocorrect_1001:2001_fp_2027-03-08"), 0u);
  EXPECT_EQ(verification.count("verification_1001:2001_fp"), 1u);
  EXPECT_EQ(verification.count("autocorrect_1001:2001_fp_undated"), 1u);
  // The processing flag has no day in its key, and its bucket is not among those the rollover
  // empties.
  EXPECT_EQ(bucket(TalvoSettingsBucketTemplateProcessing).size(), 1u);

  // Once per day: a mark set after the rollover survives the next trigger.
  marks_.tl_markPayloadSentTodayForConfig(*c);
  // The stored day already equals today, so this second trigger must leave the new mark alone.
  marks_.tl_ensureTodayCacheDateSynced();
  EXPECT_TRUE(marks_.tl_isPayloadSentTodayForConfig(*c));
}

TEST_F(SentMarksTest, LoadingYesterdaysCacheRollsOver) {
  TalvoConfigRef c = config("1001:2001");
  marks_.markMessageSentForUserId("1001:2001");
  marks_.tl_markPayloadSentTodayForConfig(*c);
  marks_.tl_saveImageCoverMD5("abcd", *c);
  setClock(2027, 3, 11, 7, 0, 0);

  // Stands for the next start of the program: a new object that knows just what the first one
  // saved, with "2027-03-10" as the stored day and the 11th on the clock.
  SentMarks nextStart(store_, templates_, configs_);
  nextStart.loadTodayCache();
  EXPECT_TRUE(nextStart.todaySentUserIds().empty());
  // The rollover saves an empty array under the key and does not remove it, so the comparison is
  // with an empty array and not with nil.
  EXPECT_EQ(store_.arrayForKey(TalvoSettingsKeySentUserIds), Value(objc::Array{}));
  EXPECT_EQ(nextStart.lastCheckDate(), "2027-03-11");
  EXPECT_TRUE(bucket(TalvoSettingsBucketSentToday).empty());
  EXPECT_TRUE(bucket(TalvoSettingsBucketImageCoverMD5).empty());
}

TEST_F(SentMarksTest, ClearingAUserClearsTheMarksOfEveryConfigurationWithThatId) {
  TalvoConfigRef first = config("1001:2001", TalvoPayloadModeTextThenImage, "u2001.jpg");
  TalvoConfigRef second = config("tmp", TalvoPayloadModeImage, "other.jpg");
  TalvoConfigRef other = config("1001:3003", TalvoPayloadModeTextThenImage, "u3003.jpg");
  configs_.addTalvoConfig(first);
  configs_.addTalvoConfig(second);
  configs_.addTalvoConfig(other);
  second->setUserId("1001:2001");  // the list holds the object itself: now two entries share the id
  // Three configurations but two distinct user ids, so the cache holds two entries while each
  // configuration has its own marks and cover.
  for (const TalvoConfigRef& c : {first, second, other}) {
    marks_.markMessageSentForUserId(c->userId());
    marks_.tl_markPayloadSentTodayForConfig(*c);
    marks_.tl_markAllImageSentTodayFlagsForConfig(*c);
    marks_.tl_saveImageCoverMD5("ABCDEF", *c);
  }

  // The count must still be two afterwards, which shows that a nil id clears nothing.
  marks_.clearTodayCacheForUserId(std::nullopt);
  EXPECT_EQ(marks_.todaySentUserIds().size(), 2u);

  marks_.clearTodayCacheForUserId("1001:2001");
  EXPECT_FALSE(marks_.isMessageSentTodayForUserId("1001:2001"));
  // The two configurations differ in mode and image, so their keys differ too. Both sets have to
  // go although one id was cleared.
  for (const TalvoConfigRef& c : {first, second}) {
    SCOPED_TRACE(*c->imageRelativePath());
    EXPECT_FALSE(sentFlag(SentMarks::tl_payloadSentTodayStoreKeyForConfig(*c)));
    EXPECT_FALSE(sentFlag(SentMarks::tl_imagePayloadSentTodayStoreKeyForConfig(*c)));
    EXPECT_FALSE(sentFlag(SentMarks::tl_imageSentTodayStoreKeyForConfig(*c)));
    EXPECT_EQ(marks_.tl_storedImageCoverMD5ForConfig(*c), std::nullopt);
  }
  EXPECT_TRUE(marks_.isMessageSentTodayForUserId("1001:3003"));
  EXPECT_TRUE(marks_.tl_isPayloadSentTodayForConfig(*other));
  EXPECT_TRUE(marks_.tl_isImagePayloadSentTodayForConfig(*other));
  // Saved as "ABCDEF" and read back in lower case, which also shows that the other user's cover
  // was left untouched.
  EXPECT_EQ(marks_.tl_storedImageCoverMD5ForConfig(*other), "abcdef");
}

// Each of these steps changes several values and rewrites the file once, with all of them in it.
TEST_F(SentMarksTest, EachStepIsOneWriteOfTheFileWithAllItsValues) {
  const std::filesystem::path file = store_.fileURL();
  // Reads the file from disk, so the checks see what was really written and not the store's values
  // in memory. A failed read gives a nil value, which the comparisons with expected values then
  // report.
  auto stored = [&] {
    foundation::Result<objc::Value> root = foundation::readPlistFile(file);
    return root.ok() ? *root : Value();
  };
  // Absent and false both answer false here, so the clearing cases accept a removed key.
  auto flag = [&](const Value& root, const std::string& key) {
    return root[TalvoSettingsBucketSentToday][key] == Value(true);
  };
  const TalvoConfigRef c = config("1001:2001", TalvoPayloadModeTextThenImage, "u2001.jpg");
  // clearTodayCacheForUserId finds configurations through the list, so without this entry the
  // user's marks would stay in place.
  configs_.addTalvoConfig(c);
  const std::string payload = SentMarks::tl_payloadSentTodayStoreKeyForConfig(*c);
  const std::string image = SentMarks::tl_imageSentTodayStoreKeyForConfig(*c);
  const std::string imagePayload = SentMarks::tl_imagePayloadSentTodayStoreKeyForConfig(*c);
  // `prepare` sets the scene and may write as often as it needs, `step` is the one action
  // measured, and `check` looks at the file it left.
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::function<void()> step;
    std::function<void(const Value&)> check;
  };
  const Case cases[] = {
      {"the user marked sent: the cache's day, ids and times", [] {},
       [&] { marks_.markMessageSentForUserId("1001:2001"); },
       [&](const Value& root) {
         EXPECT_EQ(root[TalvoSettingsKeyLastCheckDate], Value("2027-03-10"));
         EXPECT_EQ(root[TalvoSettingsKeySentUserIds], Value::array({"1001:2001"}));
         EXPECT_FALSE(root[TalvoSettingsKeySentTimestamps]["1001:2001"].isNil());
       }},
      {"both image marks", [] {}, [&] { marks_.tl_markAllImageSentTodayFlagsForConfig(*c); },
       [&](const Value& root) {
         EXPECT_TRUE(flag(root, image));
         EXPECT_TRUE(flag(root, imagePayload));
       }},
      {"the configuration marked sent by hand", [] {}, [&] { marks_.tl_markConfigSentTodayForConfig(*c); },
       [&](const Value& root) {
         EXPECT_EQ(root[TalvoSettingsKeySentUserIds], Value::array({"1001:2001"}));
         EXPECT_TRUE(flag(root, payload));
         EXPECT_TRUE(flag(root, image));
         EXPECT_TRUE(flag(root, imagePayload));
       }},
      {"today's image seen in the chat", [] {}, [&] { marks_.tl_recordTodayImageCover("ABCD", *c); },
       [&](const Value& root) {
         EXPECT_EQ(root[TalvoSettingsBucketImageCoverMD5][SentMarks::tl_imageCoverMD5StoreKeyForConfig(*c)],
                   Value("abcd"));
         EXPECT_TRUE(flag(root, image));
         EXPECT_TRUE(flag(root, imagePayload));
       }},
      {"a user's marks cleared", [&] { marks_.tl_markConfigSentTodayForConfig(*c); },
       [&] { marks_.clearTodayCacheForUserId("1001:2001"); },
       [&](const Value& root) {
         EXPECT_EQ(root[TalvoSettingsKeySentUserIds], Value(objc::Array{}));
         EXPECT_TRUE(root[TalvoSettingsKeySentTimestamps]["1001:2001"].isNil());
         EXPECT_FALSE(flag(root, payload));
         EXPECT_FALSE(flag(root, image));
         EXPECT_FALSE(flag(root, imagePayload));
       }},
      {"the day's rollover",
       [&] {
         marks_.tl_markConfigSentTodayForConfig(*c);
         templates_.tl_saveResolvedMessage("早安", *c, "2027-03-08");
         setClock(2027, 3, 11, 0, 0, 5);
       },
       [&] { marks_.tl_ensureTodayCacheDateSynced(); },
       [&](const Value& root) {
         EXPECT_EQ(root[TalvoSettingsKeyLastCheckDate], Value("2027-03-11"));
         EXPECT_EQ(root[TalvoSettingsKeySentUserIds], Value(objc::Array{}));
         // Emptying a bucket takes it out of the file, while the cleared id list above remains as
         // an empty array.
         EXPECT_TRUE(root[TalvoSettingsBucketSentToday].isNil());
         EXPECT_EQ(templates_.tl_storedResolvedMessageForConfig(*c, "2027-03-08"), std::nullopt);
       }},
  };
  // The cases share one store, so the start of each round goes back to noon on the 10th and clears
  // the user, so that marks from the round before cannot satisfy a check.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    setClock(2027, 3, 10, 12, 0, 0);
    marks_.tl_ensureTodayCacheDateSynced();
    marks_.clearTodayCacheForUserId("1001:2001");
    k.prepare();
    // Taken after `prepare`, so the writes made while setting up are not counted.
    const uint64_t before = process_.fileFaults().writeCount(file);
    k.step();
    // Several steps open a change group that contains smaller ones. Marking a configuration sent,
    // for example, saves the cache, the payload flag and two image flags, and all of it must reach
    // the file in a single write.
    EXPECT_EQ(process_.fileFaults().writeCount(file), before + 1);
    k.check(stored());
  }
}

TEST(SentMarksLocal, LocalSentMarkByMode) {
  // Powers of two, so that a row can combine marks: Cache | ImagePayload is 10, the number shown
  // in the trace when that row fails.
  enum Mark { Payload = 1, ImagePayload = 2, Image = 4, Cache = 8 };
  // `boolMark` is the expected answer of the image question and `localMark` that of the whole
  // payload. They part where one piece is missing: a text-then-image payload with just
  // ImagePayload has its image mark but no sent text.
  struct Case {
    int64_t mode;
    int marks;
    bool boolMark;
    bool localMark;
  } cases[] = {
      {TalvoPayloadModeText, 0, false, false},
      {TalvoPayloadModeText, Payload, false, true},
      {TalvoPayloadModeText, Cache | ImagePayload, true, false},
      {TalvoPayloadModeTextThenImage, Payload, false, false},
      {TalvoPayloadModeTextThenImage, ImagePayload, true, false},
      {TalvoPayloadModeTextThenImage, Cache, false, false},
      {TalvoPayloadModeTextThenImage, Cache | ImagePayload, true, true},
      {TalvoPayloadModeTextThenImage, Cache | Image, true, true},
      {TalvoPayloadModeImage, Payload, true, true},
      {TalvoPayloadModeImage, Image, true, true},
      {TalvoPayloadModeImage, ImagePayload, true, true},
      {TalvoPayloadModeImage, Cache, false, false},
      {3, Payload | ImagePayload | Image | Cache, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " marks " << c.marks);
    // Built anew for every row, with the process ahead of the store as in the fixture. Marks left
    // by an earlier row would otherwise turn later expectations of false into true.
    platform::Process process(shanghai());
    TalvoSettingsStore& store = TalvoSettingsStore::sharedStore();
    MessageTemplates templates(store);
    ConfigList configs(store);
    SentMarks marks(store, templates, configs);
    marks.loadTodayCache();
    TalvoConfigRef config = TalvoConfig::configWithUserId("1001:2001", "小明", "早安", true);
    config->setPayloadMode(c.mode);
    config->setImageRelativePath("u2001.jpg");
    // The marks are set one at a time through the single-mark methods, because
    // tl_markConfigSentTodayForConfig would set whole groups and hide which of them counts.
    if (c.marks & Payload) marks.tl_markPayloadSentTodayForConfig(*config);
    if (c.marks & ImagePayload) marks.tl_markImagePayloadSentTodayForConfig(*config);
    if (c.marks & Image) marks.tl_markImageSentTodayForConfig(*config);
    if (c.marks & Cache) marks.markMessageSentForUserId("1001:2001");
    // The last row has an unknown mode with every mark set. The image question still answers true,
    // since it looks at the image marks before the mode, while the local question falls to its
    // default and answers false.
    EXPECT_EQ(marks.tl_hasImageSentTodayBoolMarkForConfig(*config), c.boolMark);
    EXPECT_EQ(marks.tl_configHasLocalSentMarkToday(config.get()), c.localMark);
  }
}

// A configuration marked sent by hand has today's local sent mark in every payload mode, until its message
// changes (another payload) or the day ends; one without a user id marks nothing.
TEST_F(SentMarksTest, MarkedSentByHandHoldsUntilThePayloadOrTheDayChanges) {
  for (int64_t mode : {TalvoPayloadModeText, TalvoPayloadModeTextThenImage, TalvoPayloadModeImage}) {
    SCOPED_TRACE(mode);
    TalvoConfigRef c = config("1001:2001", mode, "u2001.jpg");
    marks_.tl_markConfigSentTodayForConfig(*c);
    EXPECT_TRUE(marks_.tl_configHasLocalSentMarkToday(c.get()));
    // The copy keeps user, mode and image. The new message alone changes the fingerprint, and with
    // it the payload key.
    TalvoConfigRef edited = c->copy();
    edited->setMessage("晚安");
    EXPECT_FALSE(marks_.tl_isPayloadSentTodayForConfig(*edited)) << "another payload";
    // The next mode uses the same user, image and day, so the image marks left by this round could
    // make its expectation true by themselves.
    marks_.tl_clearTodaySentPlistBuckets();
  }
  TalvoConfigRef c = config("1001:2001");
  marks_.tl_markConfigSentTodayForConfig(*c);
  setClock(2027, 3, 11, 8, 0, 0);
  marks_.tl_ensureTodayCacheDateSynced();
  EXPECT_FALSE(marks_.tl_configHasLocalSentMarkToday(c.get())) << "the next day";

  // The id is present but empty and must be refused before anything is written. The rollover above
  // left bucket and cache empty, so any entry found below would come from this call.
  marks_.tl_markConfigSentTodayForConfig(*config(""));
  EXPECT_TRUE(bucket(TalvoSettingsBucketSentToday).empty());
  EXPECT_TRUE(marks_.todaySentUserIds().empty());
}

TEST_F(SentMarksTest, NoLocalSentMarkWithoutAUserId) {
  EXPECT_FALSE(marks_.tl_configHasLocalSentMarkToday(nullptr));
  TalvoConfigRef noId = config("", TalvoPayloadModeText);
  // The payload mark really is stored, under a key with an empty user part. The false on the next
  // line therefore comes from the check of the id and not from a missing mark.
  marks_.tl_markPayloadSentTodayForConfig(*noId);
  EXPECT_FALSE(marks_.tl_configHasLocalSentMarkToday(noId.get()));
}

TEST_F(SentMarksTest, CoverAndProcessingMarks) {
  TalvoConfigRef c = config("1001:2001", TalvoPayloadModeImage, "u2001.jpg");
  // The surrounding blank and newline and the capitals must all be gone from the stored form, or
  // the same image would compare as different.
  marks_.tl_saveImageCoverMD5(" 0123456789ABCDEF0123456789ABCDEF\n", *c);
  EXPECT_EQ(marks_.tl_storedImageCoverMD5ForConfig(*c), "0123456789abcdef0123456789abcdef");
  // Blank text and nil are both ignored, so the cover saved first must still be there.
  marks_.tl_saveImageCoverMD5(" \n", *c);
  marks_.tl_saveImageCoverMD5(std::nullopt, *c);
  EXPECT_EQ(marks_.tl_storedImageCoverMD5ForConfig(*c), "0123456789abcdef0123456789abcdef");

  // Renaming the image moves the key: the old cover does not apply to the new image.
  c->setImageRelativePath("u2001b.jpg");
  EXPECT_EQ(marks_.tl_storedImageCoverMD5ForConfig(*c), std::nullopt);

  const std::string processing = SentMarks::tl_processingKeyForConfig(*c);
  // Set straight in the store, because SentMarks has a method to clear this flag but none to set
  // it.
  store_.setBoolForBucket(true, TalvoSettingsBucketTemplateProcessing, processing);
  marks_.tl_clearProcessingFlagForConfig(*c);
  // Looks the key up with `at`, which needs the entry to exist: clearing leaves a stored false,
  // not a removed key.
  EXPECT_EQ(bucket(TalvoSettingsBucketTemplateProcessing).at(processing), Value(false));
}

}  // namespace
