/*
 * Remembers what has gone out today in two forms: an in-memory cache of user ids with their send
 * times, written to the settings store at each save, and store entries whose keys name the user,
 * the image or fingerprint, and usually the day. loadTodayCache has to come first, since the
 * constructor reads nothing. Loading and the later sync compare the cache's day with the present
 * one and, on a difference, empty the cache and today's buckets. The send questions then combine
 * cache and marks by payload mode. Methods ending in Locked expect the caller to hold mutex_.
 */
#include "engine/sent_marks.h"

#include <cmath>
#include <vector>

#include "engine/chat_history.h"
#include "engine/config_list.h"
#include "engine/local_day.h"
#include "engine/message_templates.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/system_log.h"
#include "store/settings_store.h"

using objc::Value;

namespace {

constexpr std::string_view kAutocorrectPrefix = "autocorrect_";
constexpr size_t kDayLength = 10;  // "yyyy-MM-dd"

std::string uidOf(const TalvoConfig& config) {
  return config.userId().value_or("");
}

std::string imageOf(const TalvoConfig& config) {
  return config.imageRelativePath().value_or("");
}

std::string fingerprintOf(const TalvoConfig& config) {
  return MessageTemplates::tl_sendFingerprintForConfig(config);
}

// The prefix brings its own underscore, and one more goes between parts. An empty part keeps its
// separator: "image_" with two empty parts and a day gives "image___2027-03-10".
std::string joinKey(std::string_view prefix, std::initializer_list<std::string_view> parts) {
  std::string key(prefix);
  bool first = true;
  for (std::string_view part : parts) {
    if (!first) key += '_';
    key += part;
    first = false;
  }
  return key;
}

// The trailing "_yyyy-MM-dd" of a key, when it has one.
std::optional<std::string> trailingDay(std::string_view key) {
  // Eleven characters are the minimum: ten for the day and one for the underscore in front of it.
  if (key.size() < kDayLength + 1 || key[key.size() - kDayLength - 1] != '_') return std::nullopt;
  std::string_view day = key.substr(key.size() - kDayLength);
  for (size_t i = 0; i < day.size(); ++i) {
    // In "2027-03-09" the dashes sit at 4 and 7 and the rest are digits. The shape alone is
    // tested, not the range of month or day.
    bool dash = i == 4 || i == 7;
    if (dash ? day[i] != '-' : (day[i] < '0' || day[i] > '9')) return std::nullopt;
  }
  return std::string(day);
}

bool isToday(objc::Date date) {
  return foundation::isSameDay(date, foundation::now());
}

}  // namespace

// The three objects are held by reference and must outlive this one.
SentMarks::SentMarks(TalvoSettingsStore& store, MessageTemplates& templates, ConfigList& configs)
    : store_(store), templates_(templates), configs_(configs) {}

// ---- Today's cache

std::string SentMarks::getTodayDateString() {
  return tl::localDayOf(foundation::now()).dayString;
}

// The kinds are tried in turn. A value that fits none, or a string that does not parse, gives
// nothing, which repairLocked takes as a reason to drop the id.
std::optional<objc::Date> SentMarks::tl_dateFromStoredTime(const Value& value) {
  if (auto date = value.asDate()) return date;
  if (value.isNumber()) {
    double seconds = *value.asDouble();
    // NaN and infinity name no moment, so they count as unreadable.
    if (!std::isfinite(seconds)) return std::nullopt;
    return objc::Date{seconds};
  }
  if (const std::string* text = value.asString()) {
    // Built once, on the first string read. The POSIX locale keeps the pattern fixed whatever the
    // device's language settings are.
    static const foundation::DateFormatter formatter("yyyy-MM-dd HH:mm:ss", "en_US_POSIX");
    return formatter.parse(*text);
  }
  return std::nullopt;
}

// An id without ':' is logged but not refused. Callers that need the cache lock call this before
// taking it, so the logging happens outside the lock.
std::string SentMarks::tl_normalizedCacheUserId(const std::string& userId) {
  if (!userId.empty() && userId.find(':') == std::string::npos) {
    foundation::SystemLog::current().log("[Talvo] 警告：无法获取用户 " + userId + " 的完整ID，使用原ID");
  }
  return userId;
}

void SentMarks::loadTodayCache() {
  std::lock_guard lock(mutex_);
  // A missing day becomes "", which differs from today's string, so a first start goes through the
  // rollover below and stores the day.
  lastCheckDate_ = store_.stringForKey(TalvoSettingsKeyLastCheckDate).value_or("");
  todaySentUserIds_.clear();
  if (const objc::Array* ids = store_.arrayForKey(TalvoSettingsKeySentUserIds).asArray()) {
    for (const Value& id : *ids) {
      if (const std::string* text = id.asString()) todaySentUserIds_.insert(*text);
    }
  }
  sentTimestamps_.clear();
  if (const objc::Dictionary* times =
          store_.dictionaryForKey(TalvoSettingsKeySentTimestamps).asDictionary()) {
    sentTimestamps_ = *times;
  }
  // Rollover comes before repair: after a change of day the cache is already empty and the repair
  // finds nothing to drop.
  rollOverIfNeededLocked();
  if (repairLocked()) saveLocked();
}

// mutex_ is not recursive, so code that already holds it has to call saveLocked instead.
void SentMarks::saveTodayCache() {
  std::lock_guard lock(mutex_);
  saveLocked();
}

void SentMarks::saveLocked() {
  // The cache's three keys, one change of the settings.
  TalvoSettingsStore::ChangeGroup change(store_);
  objc::Array ids;
  // The set yields its ids sorted and without duplicates, and the array replaces the stored one
  // whole.
  for (const std::string& id : todaySentUserIds_) ids.emplace_back(id);
  store_.setString(lastCheckDate_, TalvoSettingsKeyLastCheckDate);
  store_.setArray(Value(std::move(ids)), TalvoSettingsKeySentUserIds);
  store_.setDictionary(Value(sentTimestamps_), TalvoSettingsKeySentTimestamps);
}

void SentMarks::markMessageSentForUserId(const std::optional<std::string>& userId) {
  if (!userId) return;
  std::string id = tl_normalizedCacheUserId(*userId);
  std::lock_guard lock(mutex_);
  todaySentUserIds_.insert(id);
  // Marking an id again leaves the set as it is and replaces its time with now.
  sentTimestamps_[id] = Value(foundation::now());
  saveLocked();
}

bool SentMarks::isMessageSentTodayForUserId(const std::optional<std::string>& userId) const {
  if (!userId || userId->empty()) return false;
  std::string id = tl_normalizedCacheUserId(*userId);
  std::lock_guard lock(mutex_);
  // Membership alone is not enough. An id marked at noon on 2027-03-10 is still in the set at
  // 00:00:01 on the 11th if no rollover has run; the comparison of days below makes the answer
  // false.
  if (!todaySentUserIds_.count(id)) return false;
  auto it = sentTimestamps_.find(id);
  if (it == sentTimestamps_.end()) return false;
  std::optional<objc::Date> time = tl_dateFromStoredTime(it->second);
  return time && isToday(*time);
}

void SentMarks::clearTodayCacheForUserId(const std::optional<std::string>& userId) {
  if (!userId) return;
  std::string id = tl_normalizedCacheUserId(*userId);
  TalvoSettingsStore::ChangeGroup change(store_);  // the cache and every mark of the user: one change
  {
    // The lock covers the cache fields and is released before the configurations are walked.
    std::lock_guard lock(mutex_);
    todaySentUserIds_.erase(id);
    sentTimestamps_.erase(id);
    saveLocked();
  }
  for (const TalvoConfigRef& config : configs_.getAllConfigs()) {
    // A configuration without an id compares unequal to the string and is skipped. The keys
    // removed below are built from its present image, fingerprint and day.
    if (!config || config->userId() != *userId) continue;
    tl_clearImageSentMarksForConfig(*config);
    store_.removeInnerKey(tl_payloadSentTodayStoreKeyForConfig(*config), TalvoSettingsBucketSentToday);
    store_.removeInnerKey(tl_imagePayloadSentTodayStoreKeyForConfig(*config), TalvoSettingsBucketSentToday);
  }
}

void SentMarks::tl_ensureTodayCacheDateSynced() {
  std::lock_guard lock(mutex_);
  rollOverIfNeededLocked();
  if (repairLocked()) saveLocked();
}

// The days are compared for difference, not for order, so a clock set back to an earlier day also
// rolls over.
bool SentMarks::rollOverIfNeededLocked() {
  // One reading of the clock serves both today's string and the pruning limit, so midnight passing
  // in between cannot make them disagree.
  objc::Date now = foundation::now();
  std::string today = tl::localDayOf(now).dayString;
  if (today == lastCheckDate_) return false;
  // The new day's cache, its emptied buckets and the pruned old entries: one change.
  TalvoSettingsStore::ChangeGroup change(store_);
  todaySentUserIds_.clear();
  sentTimestamps_.clear();
  // The new day must be set before the save that writes it out. With the old day left in place,
  // the next trigger would roll over again and wipe marks made since.
  lastCheckDate_ = today;
  saveLocked();
  tl_clearTodaySentPlistBuckets();
  // On 2027-03-11 the limit is "2027-03-10": entries of the 10th stay and those of the 9th go.
  tl_pruneDatedEntriesBefore(foundation::dayString(foundation::addDays(now, -1)));
  return true;
}

void SentMarks::tl_repairStaleTodaySentCacheIfNeeded() {
  std::lock_guard lock(mutex_);
  if (repairLocked()) saveLocked();
}

// A time has to be readable, not recent: yesterday's date stays in the cache, and
// isMessageSentTodayForUserId answers false for it.
bool SentMarks::repairLocked() {
  std::vector<std::string> stale;
  for (const std::string& id : todaySentUserIds_) {
    auto it = sentTimestamps_.find(id);
    if (it == sentTimestamps_.end() || !tl_dateFromStoredTime(it->second)) stale.push_back(id);
  }
  // Catches unreadable times whose id is missing from the set. An id found by both loops is listed
  // twice, and its second erase does nothing.
  for (const auto& [id, time] : sentTimestamps_) {
    if (!tl_dateFromStoredTime(time)) stale.push_back(id);
  }
  // Erasing waits until both loops are done, because removing the current element would invalidate
  // the iterator in use.
  for (const std::string& id : stale) {
    todaySentUserIds_.erase(id);
    sentTimestamps_.erase(id);
  }
  return !stale.empty();
}

void SentMarks::tl_clearTodaySentPlistBuckets() {
  store_.clearBucket(TalvoSettingsBucketSentToday);
  store_.clearBucket(TalvoSettingsBucketImageCoverMD5);
}

size_t SentMarks::tl_pruneDatedEntriesBefore(std::string_view oldestKeptDay) {
  size_t removed = templates_.pruneResolvedMessagesBefore(oldestKeptDay);
  // The block holds `removed` and `oldestKeptDay` by reference, so it has to finish before this
  // method returns.
  store_.tl_syncOnStoreQueue([&] {
    Value bucket = store_.dictionaryForKey(TalvoSettingsBucketVerification);
    const objc::Dictionary* flags = bucket.asDictionary();
    if (!flags) return;
    std::vector<std::string> stale;
    for (const auto& [key, value] : *flags) {
      if (!key.starts_with(kAutocorrectPrefix)) continue;
      std::optional<std::string> day = trailingDay(key);
      // Zero-padded days compare as text in date order, so "2027-03-09" is less than "2027-03-10"
      // without parsing. The limit day itself is kept, and so is a key with no trailing day.
      if (day && *day < oldestKeptDay) stale.push_back(key);
    }
    for (const std::string& key : stale) store_.removeInnerKey(key, TalvoSettingsBucketVerification);
    removed += stale.size();
  });
  return removed;
}

// Answers a copy taken under the lock, so the caller can walk it while another thread marks users.
std::set<std::string> SentMarks::todaySentUserIds() const {
  std::lock_guard lock(mutex_);
  return todaySentUserIds_;
}

objc::Dictionary SentMarks::sentTimestamps() const {
  std::lock_guard lock(mutex_);
  return sentTimestamps_;
}

std::string SentMarks::lastCheckDate() const {
  std::lock_guard lock(mutex_);
  return lastCheckDate_;
}

// ---- Keys

std::string SentMarks::tl_payloadSentTodayStoreKeyForConfig(const TalvoConfig& config) {
  // The fingerprint ties the mark to the payload's content: a changed message gives another key,
  // and the earlier mark no longer applies.
  return joinKey("payload_", {uidOf(config), fingerprintOf(config), getTodayDateString()});
}

std::string SentMarks::tl_imageSentTodayStoreKeyForConfig(const TalvoConfig& config) {
  // Keyed by image name instead of fingerprint, so this mark outlasts an edit of the message but
  // not a rename of the image.
  return joinKey("image_", {uidOf(config), imageOf(config), getTodayDateString()});
}

std::string SentMarks::tl_imagePayloadSentTodayStoreKeyForConfig(const TalvoConfig& config) {
  return joinKey("imgpayload_", {uidOf(config), fingerprintOf(config), getTodayDateString()});
}

std::string SentMarks::tl_imageCoverMD5StoreKeyForConfig(const TalvoConfig& config) {
  return joinKey("cover_", {uidOf(config), imageOf(config), getTodayDateString()});
}

std::string SentMarks::tl_processingKeyForConfig(const TalvoConfig& config) {
  // With no day in the key the flag carries over midnight, and the rollover leaves its bucket
  // alone.
  return joinKey("processing_", {uidOf(config), fingerprintOf(config)});
}

// ---- Marks

void SentMarks::tl_markPayloadSentTodayForConfig(const TalvoConfig& config) {
  store_.setBoolForBucket(true, TalvoSettingsBucketSentToday, tl_payloadSentTodayStoreKeyForConfig(config));
}

bool SentMarks::tl_isPayloadSentTodayForConfig(const TalvoConfig& config) const {
  return store_.boolForBucket(TalvoSettingsBucketSentToday, tl_payloadSentTodayStoreKeyForConfig(config));
}

void SentMarks::tl_markImagePayloadSentTodayForConfig(const TalvoConfig& config) {
  store_.setBoolForBucket(true, TalvoSettingsBucketSentToday,
                          tl_imagePayloadSentTodayStoreKeyForConfig(config));
}

bool SentMarks::tl_isImagePayloadSentTodayForConfig(const TalvoConfig& config) const {
  return store_.boolForBucket(TalvoSettingsBucketSentToday,
                              tl_imagePayloadSentTodayStoreKeyForConfig(config));
}

void SentMarks::tl_markImageSentTodayForConfig(const TalvoConfig& config) {
  store_.setBoolForBucket(true, TalvoSettingsBucketSentToday, tl_imageSentTodayStoreKeyForConfig(config));
}

void SentMarks::tl_markAllImageSentTodayFlagsForConfig(const TalvoConfig& config) {
  TalvoSettingsStore::ChangeGroup change(store_);
  tl_markImageSentTodayForConfig(config);
  tl_markImagePayloadSentTodayForConfig(config);
}

bool SentMarks::tl_hasImageSentTodayBoolMarkForConfig(const TalvoConfig& config) const {
  if (tl_isImagePayloadSentTodayForConfig(config)) return true;
  if (store_.boolForBucket(TalvoSettingsBucketSentToday, tl_imageSentTodayStoreKeyForConfig(config)))
    return true;
  // In image mode the payload is the image itself, so its "payload_" mark counts as well; in the
  // other modes it does not.
  return tl_configUsesLocalImageSentMarkOnly(config) && tl_isPayloadSentTodayForConfig(config);
}

void SentMarks::tl_markConfigSentTodayForConfig(const TalvoConfig& config) {
  std::optional<std::string> userId = config.userId();
  if (!userId || userId->empty()) return;
  TalvoSettingsStore::ChangeGroup change(store_);
  // This call takes mutex_, so the method must not be entered with the lock held.
  markMessageSentForUserId(userId);
  tl_markPayloadSentTodayForConfig(config);
  const int64_t mode = config.payloadMode();
  if (mode == TalvoPayloadModeTextThenImage || mode == TalvoPayloadModeImage)
    tl_markAllImageSentTodayFlagsForConfig(config);
}

void SentMarks::tl_clearImageSentMarksForConfig(const TalvoConfig& config) {
  store_.removeInnerKey(tl_imageSentTodayStoreKeyForConfig(config), TalvoSettingsBucketSentToday);
  store_.removeInnerKey(tl_imagePayloadSentTodayStoreKeyForConfig(config), TalvoSettingsBucketSentToday);
  store_.removeInnerKey(tl_imageCoverMD5StoreKeyForConfig(config), TalvoSettingsBucketImageCoverMD5);
}

void SentMarks::tl_clearProcessingFlagForConfig(const TalvoConfig& config) {
  // Stores false instead of removing the key, so the entry remains in the bucket.
  store_.setBoolForBucket(false, TalvoSettingsBucketTemplateProcessing, tl_processingKeyForConfig(config));
}

std::optional<std::string> SentMarks::tl_storedImageCoverMD5ForConfig(const TalvoConfig& config) const {
  std::optional<std::string> stored =
      store_.stringForBucket(TalvoSettingsBucketImageCoverMD5, tl_imageCoverMD5StoreKeyForConfig(config));
  if (!stored || stored->empty()) return std::nullopt;
  return stored;
}

void SentMarks::tl_saveImageCoverMD5(const std::optional<std::string>& md5, const TalvoConfig& config) {
  if (!md5) return;
  std::optional<std::string> normalized = ChatHistory::tl_normalizedMD5String(Value(*md5));
  // Blank text normalises to nothing, and returning here leaves an earlier cover in place.
  if (!normalized) return;
  store_.setStringForBucket(*normalized, TalvoSettingsBucketImageCoverMD5,
                            tl_imageCoverMD5StoreKeyForConfig(config));
}

void SentMarks::tl_recordTodayImageCover(const std::string& md5, const TalvoConfig& config) {
  TalvoSettingsStore::ChangeGroup change(store_);
  tl_saveImageCoverMD5(md5, config);
  tl_markAllImageSentTodayFlagsForConfig(config);
}

bool SentMarks::tl_configUsesLocalImageSentMarkOnly(const TalvoConfig& config) {
  return config.payloadMode() == TalvoPayloadModeImage;
}

bool SentMarks::tl_configHasLocalSentMarkToday(const TalvoConfig* config) const {
  if (!config) return false;
  std::optional<std::string> userId = config->userId();
  if (!userId || userId->empty()) return false;
  switch (config->payloadMode()) {
    case TalvoPayloadModeImage:
      return tl_isImagePayloadSentTodayForConfig(*config) || tl_hasImageSentTodayBoolMarkForConfig(*config) ||
             tl_isPayloadSentTodayForConfig(*config);
    case TalvoPayloadModeTextThenImage:
      // Both halves must be shown: the cache entry stands for the text and either image mark for
      // the image. "payload_" is not consulted in this mode.
      return isMessageSentTodayForUserId(userId) &&
             (tl_isImagePayloadSentTodayForConfig(*config) || tl_hasImageSentTodayBoolMarkForConfig(*config));
    case TalvoPayloadModeText:
      return tl_isPayloadSentTodayForConfig(*config);
    default:
      return false;
  }
}
