// SentMarks: today's sent cache and the per-day marks that tell whether a configuration's payload already
// went out today.
//
// Today's cache (the user ids sent today, each with its send time, and the day the cache belongs to) lives in
// the settings store under "sentUserIds", "sentTimestamps" and "lastCheckDate". The marks are bucket entries:
//   "sentTodayFlags"           "payload_<uid>_<fp>_<day>", "image_<uid>_<img>_<day>",
//   "imgpayload_<uid>_<fp>_<day>" "imageCoverMD5"            "cover_<uid>_<img>_<day>" (the MD5 of the image
//   seen in today's chat) "templateProcessingFlags"  "processing_<uid>_<fp>" (no day)
// where uid is the configuration's userId, fp its send fingerprint, img its image name (both "" when nil)
// and day today's local "yyyy-MM-dd".
//
// The first trigger of a new day empties the cache, "sentTodayFlags" and "imageCoverMD5", and drops the
// dated "messageMeta" texts and "verificationFlags" resend marks older than yesterday (the sequence counters
// and undated flags stay). The cache is read from background checks while the main queue changes it, so it
// is kept under a lock; every mark goes through the (serialised) settings store.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/talvo_config.h"
#include "platform/objc/value.h"

class TalvoSettingsStore;
class MessageTemplates;
class ConfigList;

class SentMarks {
 public:
  // `configs` answers which configurations share a user id when that id's marks are cleared; `templates`
  // owns the "messageMeta" entries pruned at the day rollover. Does not load: call loadTodayCache.
  SentMarks(TalvoSettingsStore& store, MessageTemplates& templates, ConfigList& configs);

  // --- Today's cache
  // Reads the three keys, then rolls over to today when the stored day is another one, then the stale repair.
  void loadTodayCache();
  void saveTodayCache();
  // Adds the id with the time now and saves. Nil does nothing.
  void markMessageSentForUserId(const std::optional<std::string>& userId);
  // A non-empty id in the cache whose time falls on today's local day.
  bool isMessageSentTodayForUserId(const std::optional<std::string>& userId) const;
  // Removes the id from the cache and saves; then clears the image marks and the "payload_" and
  // "imgpayload_" marks of every configuration whose userId equals it. Nil does nothing.
  void clearTodayCacheForUserId(const std::optional<std::string>& userId);
  // The day rollover (at most once per new day, whichever trigger comes first), then the stale repair.
  void tl_ensureTodayCacheDateSynced();
  // Drops ids without a readable time; saves only when one was dropped.
  void tl_repairStaleTodaySentCacheIfNeeded();
  // Empties "sentTodayFlags" and "imageCoverMD5".
  void tl_clearTodaySentPlistBuckets();

  std::set<std::string> todaySentUserIds() const;
  objc::Dictionary sentTimestamps() const;
  std::string lastCheckDate() const;

  // Today's day string of the marks, "yyyy-MM-dd" of the local Gregorian calendar.
  static std::string getTodayDateString();
  // A stored send time: a date; a number as seconds since 1970; a string "yyyy-MM-dd HH:mm:ss" as local
  // time. Nothing for anything else.
  static std::optional<objc::Date> tl_dateFromStoredTime(const objc::Value& value);
  // The id the cache keys by: unchanged (a bare id is logged as such).
  static std::string tl_normalizedCacheUserId(const std::string& userId);

  // --- Key builders (today's day where the key has one)
  static std::string tl_payloadSentTodayStoreKeyForConfig(const TalvoConfig& config);
  static std::string tl_imageSentTodayStoreKeyForConfig(const TalvoConfig& config);
  static std::string tl_imagePayloadSentTodayStoreKeyForConfig(const TalvoConfig& config);
  static std::string tl_imageCoverMD5StoreKeyForConfig(const TalvoConfig& config);
  static std::string tl_processingKeyForConfig(const TalvoConfig& config);

  // --- Mark operations
  void tl_markPayloadSentTodayForConfig(const TalvoConfig& config);
  bool tl_isPayloadSentTodayForConfig(const TalvoConfig& config) const;
  void tl_markImagePayloadSentTodayForConfig(const TalvoConfig& config);
  bool tl_isImagePayloadSentTodayForConfig(const TalvoConfig& config) const;
  void tl_markImageSentTodayForConfig(const TalvoConfig& config);
  // "image_" and "imgpayload_".
  void tl_markAllImageSentTodayFlagsForConfig(const TalvoConfig& config);
  // "imgpayload_", or "image_", or (payload mode 2 only) "payload_".
  bool tl_hasImageSentTodayBoolMarkForConfig(const TalvoConfig& config) const;
  // Today's payload of the configuration counts as gone out, whatever the chat shows (a person marked it
  // so): its user id in today's cache, its "payload_" mark and, when its payload has an image, both image
  // marks; what a whole delivery sets. Every send decision of the day then finds it complete, until the
  // payload settings change or the day ends. Nothing for a configuration without a user id.
  void tl_markConfigSentTodayForConfig(const TalvoConfig& config);
  // Removes "image_", "imgpayload_" and the "cover_" entry.
  void tl_clearImageSentMarksForConfig(const TalvoConfig& config);
  // Sets the processing mark to NO.
  void tl_clearProcessingFlagForConfig(const TalvoConfig& config);
  std::optional<std::string> tl_storedImageCoverMD5ForConfig(const TalvoConfig& config) const;
  // Stores the MD5 normalised (trimmed, lower-cased); an empty one is not stored.
  void tl_saveImageCoverMD5(const std::optional<std::string>& md5, const TalvoConfig& config);
  // An image of the configuration seen in today's chat: its MD5 stored as the cover and both image marks
  // set, as one change.
  void tl_recordTodayImageCover(const std::string& md5, const TalvoConfig& config);
  // Payload mode 2: the image marks alone tell whether it went out.
  static bool tl_configUsesLocalImageSentMarkOnly(const TalvoConfig& config);
  // From the marks and the cache alone. Mode 2: "imgpayload_", the bool mark or "payload_"; mode 1: sent
  // today in the cache and ("imgpayload_" or the bool mark); mode 0: "payload_"; other modes, nil or no
  // userId: NO.
  bool tl_configHasLocalSentMarkToday(const TalvoConfig* config) const;

  // Removes the day-stamped entries dated before `oldestKeptDay` ("yyyy-MM-dd"): the "messageMeta" day texts
  // and the "verificationFlags" resend marks. Answers how many were removed.
  size_t tl_pruneDatedEntriesBefore(std::string_view oldestKeptDay);

 private:
  // The rollover when the cache's day is not today; the caller holds mutex_. Answers whether it rolled.
  bool rollOverIfNeededLocked();
  // Stale repair; the caller holds mutex_. Answers whether something was dropped.
  bool repairLocked();
  void saveLocked();

  TalvoSettingsStore& store_;
  MessageTemplates& templates_;
  ConfigList& configs_;

  mutable std::mutex mutex_;  // guards the three cache fields
  std::set<std::string> todaySentUserIds_;
  objc::Dictionary sentTimestamps_;
  std::string lastCheckDate_;
};
