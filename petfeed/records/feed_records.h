// Today's feed records: what each feed or claim run leaves, kept in the settings store for the current local
// day only ("pet_feed_display_records_v1": {"day": "yyyyMMdd", "records": [...]}, at most 120, newest last).
// A record is a dictionary of fourteen keys plus the optional "spark_source" and "frequency_mode"; older
// versions stored plain text lines, which are still read. Also the readers the record screens use: the
// formatted block of one record with its grouped detail lines.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "petfeed/run/food_catalogue.h"
#include "platform/objc/value.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace tl::petfeed {

class PetFeedSettings;

// One of today's records as it is stored and the log shows it: "time", "trigger", "success",
// "is_actual_feed", "action_type", "body", "food", "friend", "friend_uid", "spark_amount", "spark_success",
// "spark_already", "spark_fail", "spark_text", and, when there is one, "spark_source" and "frequency_mode".
using PetFeedDisplayRecordItem = objc::Dictionary;

// Where today's records are stored.
inline constexpr std::string_view kFeedRecordsKey = kTalvoSettingsKeyPetFeedDisplayRecords;
inline constexpr size_t kMaxFeedRecords = 120;

// What one run knows of itself when it ends; each run carries its own, so an immediate failure beside a
// running run never borrows that run's friend.
struct FeedRunRecordContext {
  std::string triggerSource;  // "auto" or "manual" ("" counts as manual)
  std::string friendUid;
  std::string friendName;
  bool claimIntent = false;  // a claim-only run
  objc::Value sparkResult;   // the run's spark claim result, nil without one
};

// --- Pure readers
std::string friendlyDisplayMessageFromRawMessage(const objc::Value& message, bool success);
std::string friendNameFromDisplayMessage(std::string_view message);
std::string displayNameForFoodChoice(const PetFeedFoodChoice& food);
bool recordItemMatchesFriend(const objc::Value& item, std::string_view uid, std::string_view name);
int64_t autoActionTriggerCountForFriend(std::string_view uid, std::string_view name,
                                        const objc::Array& records, bool claimOnly);
std::string recordActionTypeForItem(const objc::Value& item);
bool recordItemIsAutoFeed(const objc::Value& item);
bool recordItemIsAutoClaim(const objc::Value& item);
objc::Value legacyRecordItemFromLine(std::string_view line);
bool displayBodyContainsSparkClaim(std::string_view text);
std::string displayBodyFromRecordItem(const objc::Value& item);
std::string sparkSummaryFromRecordItem(const objc::Value& item);
bool displaySegmentIsCost(std::string_view part);
bool displaySegmentIsFeedDuration(std::string_view part);
bool displaySegmentIsWindow(std::string_view part);
bool displaySegmentIsReward(std::string_view part);
std::string formattedDisplayBlockFromRecordItem(const objc::Value& item);
// What the record says the run gained (closeness, claims, sparks), as its block's "获得" line lists them.
std::vector<std::string> rewardTextsFromRecordItem(const objc::Value& item);

// Posted on the thread that wrote a record, just after it is stored. userInfo: "record" (the record),
// "rewards" (rewardTextsFromRecordItem of it), "sparksSpent" (what the fed food cost in sparks, 0 when
// free; absent when nothing was fed).
inline constexpr const char* kPetFeedRecordAddedNotification = "TalvoPetFeedRecordAdded";

class FeedRecords {
 public:
  FeedRecords(TalvoSettingsStore& store, PetFeedSettings& settings) : store_(store), settings_(settings) {}

  // Further settings a run writes with its record: called inside the record's step of the store's queue, it
  // adds its changes (read there, so nothing lands between), and the record and they are one change.
  using AlongsideChanges = std::function<void(SettingsChanges&)>;

  // Writes one record of a run ending with `success` and `message` and posts it; `sparksSpent` is what a
  // fed run paid (0 for the free chance). Answers the record written. The changes `alongside` adds are
  // written with it; should the store refuse them, the record is still written on its own.
  objc::Value appendTodayDisplayRecord(const FeedRunRecordContext& run, bool success,
                                       const objc::Value& message, const std::optional<std::string>& foodName,
                                       std::optional<int64_t> sparksSpent = std::nullopt,
                                       const AlongsideChanges& alongside = {});
  // Today's records, oldest first (legacy lines converted); empty when the stored day is not today.
  objc::Array todayFeedDisplayRecordItems();
  // The non-empty formatted block of each of today's records.
  objc::Array todayFeedDisplayRecords();
  void clearTodayFeedDisplayRecords();

 private:
  TalvoSettingsStore& store_;
  PetFeedSettings& settings_;
};

}  // namespace tl::petfeed
