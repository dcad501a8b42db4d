/*
 * Works out from the game's loosely typed answers whose pet is eating and until when, how a feed
 * is to be paid, and what is remembered about it locally. The free functions go from an answer to
 * its feed info, to one side of it ("left" ours, "right" the friend's), to an end in seconds,
 * where 0 means none is known. FeedWindows keeps two buckets in the settings store: the end of our
 * window per chat, and a fed-today flag per chat and day. Allow-paid for the friend decides which
 * one blocks a feed. Writers prune outdated entries as they rewrite a bucket.
 */
#include "petfeed/run/feed_windows.h"

#include <algorithm>
#include <vector>

#include "petfeed/feed_targets.h"
#include "petfeed/loose_values.h"
#include "petfeed/pet_feed_log.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/string_format.h"
#include "store/settings_store.h"

namespace tl::petfeed {

namespace {

// Timestamps above this are taken as milliseconds. Read as seconds it lies in the year 5138, read
// as milliseconds in 1973, so present-day values of either unit fall on the right side.
constexpr int64_t kMillisecondThreshold = 100000000000;

// Callers pass 0 when they know no food time. Applying it twice changes nothing, so it is used
// freely on values that may have been through it already.
int64_t effectiveFoodTime(int64_t foodTime) {
  return foodTime < 1 ? kDefaultFoodTimeSeconds : foodTime;
}

// Turns a value of another type into nil, so callers need to test only for nil.
objc::Value dictOrNil(const objc::Value& value) {
  return value.asDictionary() ? value : objc::Value();
}

objc::Value selfSide(const objc::Value& feedInfo) {
  return dictOrNil(feedInfo["left"]);
}
objc::Value peerSide(const objc::Value& feedInfo) {
  return dictOrNil(feedInfo["right"]);
}

// Rounds down and never goes negative: 119 seconds left give 1, a past end gives 0.
int64_t minutesUntil(int64_t endTs) {
  return std::max<int64_t>(0, endTs - nowSeconds()) / 60;
}

// The suffix changes with the day, which is what makes yesterday's fed-today keys stop matching
// without being erased.
std::string todaySuffix() {
  return "_" + foundation::compactDayString(foundation::now());
}

void appendFailCodes(const objc::Value& codes, std::vector<std::string>& out) {
  if (const objc::Array* list = codes.asArray()) {
    for (const objc::Value& code : *list) out.push_back(std::to_string(intFromObject(code)));
  }
}

}  // namespace

// When both are present "feed_info" wins over "info". Without either the result is nil, from which
// the window functions below derive 0, no window.
objc::Value feedInfoFromPreData(const objc::Value& data) {
  if (data["feed_info"].asDictionary()) return data["feed_info"];
  if (data["info"].asDictionary()) return data["info"];
  return {};
}

// 1800000000000 becomes 1800000000; a value of exactly the threshold stays as it is.
int64_t normalizedFeedTimestamp(const objc::Value& value) {
  int64_t ts = intFromObject(value);
  return ts > kMillisecondThreshold ? ts / 1000 : ts;
}

// The end the game states comes first, else the last feed plus the food time: a feed at 1800000000
// with a food of 600 s ends at 1800000600.
int64_t estimatedFeedWindowEndTsForSideInfo(const objc::Value& side, int64_t foodTime) {
  if (!side.asDictionary()) return 0;
  int64_t end = normalizedFeedTimestamp(side["action"]["end_ts"]);
  // A stated end counts even when it is past, so a finished window is not brought back by the
  // estimate below.
  if (end >= 1) return end;
  int64_t last = normalizedFeedTimestamp(side["last_feed_ts"]);
  // The game's food time may be any integer: a window that would end past the clock's range ends at its end.
  int64_t duration = effectiveFoodTime(foodTime);
  // The limit is tested by subtraction because the sum itself could overflow, which is undefined
  // for signed integers.
  if (last >= 1) return last > INT64_MAX - duration ? INT64_MAX : last + duration;
  return 0;
}

// A window that ends this very second is already over.
bool isFeedWindowActiveForSideInfo(const objc::Value& side, int64_t foodTime) {
  int64_t end = estimatedFeedWindowEndTsForSideInfo(side, foodTime);
  return end >= 1 && end > nowSeconds();
}

bool isSelfFeedWindowActiveInPreData(const objc::Value& data, int64_t foodTime) {
  return isFeedWindowActiveForSideInfo(selfSide(feedInfoFromPreData(data)), effectiveFoodTime(foodTime));
}

int64_t selfFeedWindowEndTsFromInfo(const objc::Value& feedInfo, int64_t foodTime) {
  if (!feedInfo.asDictionary()) return 0;
  return estimatedFeedWindowEndTsForSideInfo(selfSide(feedInfo), foodTime);
}

int64_t peerFeedWindowEndTsFromInfo(const objc::Value& feedInfo, int64_t foodTime) {
  if (!feedInfo.asDictionary()) return 0;
  return estimatedFeedWindowEndTsForSideInfo(peerSide(feedInfo), foodTime);
}

int64_t maxFeedWindowEndTsFromInfo(const objc::Value& feedInfo, int64_t foodTime) {
  return std::max(selfFeedWindowEndTsFromInfo(feedInfo, foodTime),
                  peerFeedWindowEndTsFromInfo(feedInfo, foodTime));
}

int64_t estimatedActiveFeedWindowEndTsFromPreData(const objc::Value& data, const PetFeedFoodChoice* food) {
  return maxFeedWindowEndTsFromInfo(feedInfoFromPreData(data), effectiveFoodTime(food ? food->foodTime : 0));
}

bool isFeedTimestampToday(const objc::Value& value) {
  // Tested first because a missing or zero timestamp would otherwise be compared as a day in 1970.
  if (intFromObject(value) < 1) return false;
  objc::Date when{static_cast<double>(normalizedFeedTimestamp(value))};
  return foundation::isSameDay(when, foundation::now());
}

bool isSelfFedTodayInPreData(const objc::Value& data) {
  return isFeedTimestampToday(selfSide(feedInfoFromPreData(data))["last_feed_ts"]);
}

// Only whole hours are shown as hours: 7200 gives 2小时, 5400 gives 90分钟. Odd seconds are dropped.
std::string feedDurationDescriptionForFoodTime(int64_t foodTime) {
  int64_t seconds = effectiveFoodTime(foodTime);
  if (seconds >= 3600 && seconds % 3600 == 0) return foundation::formatv("%ld小时", seconds / 3600);
  return foundation::formatv("%ld分钟", seconds / 60);
}

// An empty text means that no window is running, and callers branch on it. The last minute still
// gives a text, "0h0m"; 3599 seconds give "0h59m".
std::string remainingDurationLabelFromEndTs(int64_t endTs) {
  int64_t now = nowSeconds();
  if (endTs < 1 || endTs <= now) return "";
  int64_t left = endTs - now;
  return foundation::formatv("%ldh%ldm", left / 3600, (left % 3600) / 60);
}

// The first reason that holds is shown: our window, the friend's, then today's feed with no free
// chance left. No food is chosen here, so windows without a stated end are estimated with the
// default food time.
std::string skipReasonFromPreData(const objc::Value& data) {
  objc::Value info = feedInfoFromPreData(data);
  int64_t now = nowSeconds();
  int64_t ours = selfFeedWindowEndTsFromInfo(info, kDefaultFoodTimeSeconds);
  if (ours > now) return foundation::formatv("进食中(剩余约 %ld 分钟)，仅领取奖励", minutesUntil(ours));
  int64_t theirs = peerFeedWindowEndTsFromInfo(info, kDefaultFoodTimeSeconds);
  if (theirs > now) return foundation::formatv("对方已喂(剩余约 %ld 分钟)，仅领取奖励", minutesUntil(theirs));
  if (isSelfFedTodayInPreData(data) && !havePostFreeChanceInData(data)) return "今日已喂，仅领取奖励";
  return "跳过喂食，仅领取奖励";
}

// The text starts with its own separator, ready to be appended to a message. A summary hides any
// fail codes; without one, the codes of the result and of its spark_result are joined, as in " ·
// 领取失败(-9999)".
std::string claimDisplayDotTextFromResult(const objc::Value& result, std::string_view summary) {
  std::string trimmed = foundation::trimWhitespaceAndNewlines(summary);
  if (!trimmed.empty()) return " · " + trimmed;
  std::vector<std::string> codes;
  appendFailCodes(result["fail_codes"], codes);
  appendFailCodes(result["spark_result"]["fail_codes"], codes);
  if (!codes.empty()) {
    std::string joined;
    for (const std::string& code : codes) joined += (joined.empty() ? "" : ",") + code;
    return foundation::formatv(" · 领取失败(%@)", joined);
  }
  return " · 无奖励可领";
}

bool FeedWindows::shouldSkipBecauseAlreadyFed(const objc::Value& data, std::string_view shortId) {
  // Here "info" is taken before "feed_info", the reverse of feedInfoFromPreData. Only our side is
  // looked at below, so the friend's pet eating does not cause a skip.
  objc::Value info = data["info"].asDictionary() ? data["info"] : dictOrNil(data["feed_info"]);
  if (info.isNil()) return false;
  int64_t end = selfFeedWindowEndTsFromInfo(info, kDefaultFoodTimeSeconds);
  if (end < 1 || end <= nowSeconds()) return false;
  petFeedLog(foundation::formatv("[PetFeed] 我方进食中跳过 shortId=%@ 剩余约%ld分钟",
                                 shortId.empty() ? std::string("?") : std::string(shortId),
                                 minutesUntil(end)));
  return true;
}

// The order of the rules matters, as the first that holds decides. For a given food, usePostFree
// is set to agree with the answer: true with Free, false otherwise. Paid means submitted without
// the free chance, which costs nothing for a food of price 0.
PaymentDecision FeedWindows::configurePaymentModeForFood(PetFeedFoodChoice* food, const objc::Value& data,
                                                         bool havePostFree, bool clearedStaleLocalWindow,
                                                         std::string_view peerUid) {
  if (!food) return PaymentDecision::Paid;
  bool allowPaid = settings_.effectiveAllowPaidForPeerUid(peerUid);
  objc::Value info = feedInfoFromPreData(data);
  bool selfActive = isFeedWindowActiveForSideInfo(selfSide(info), effectiveFoodTime(food->foodTime));
  bool peerActive = isFeedWindowActiveForSideInfo(peerSide(info), effectiveFoodTime(food->foodTime));
  bool fedToday = isSelfFedTodayInPreData(data);
  auto paid = [&] {
    food->usePostFree = false;
    return PaymentDecision::Paid;
  };
  // Stands before the free rule, so that such a feed goes paid even when the game still reports a
  // free chance.
  if (allowPaid && !selfActive && (fedToday || clearedStaleLocalWindow)) {
    petFeedLog(foundation::formatv("[PetFeed][AllowPaid] %@ → 火星付费 food_id=%ld price=%ld",
                                   fedToday ? "今日已免费喂过且窗口已过期" : "清除本地假窗口后续喂",
                                   food->foodId, food->foodPrice));
    return paid();
  }
  // With allow-paid and no free chance the answer is Paid on the later path too; this branch logs
  // its own reason.
  if (allowPaid && !selfActive && !peerActive && !havePostFree) {
    petFeedLog(foundation::formatv("[PetFeed][AllowPaid] 无免费机会 → 火星付费 food_id=%ld price=%ld",
                                   food->foodId, food->foodPrice));
    return paid();
  }
  // A cleared window with allow-paid gets this far only when the answer shows our pet eating; the
  // free chance is not used then.
  if (havePostFree && !(allowPaid && clearedStaleLocalWindow)) {
    food->usePostFree = true;
    petFeedLog(
        foundation::formatv("[PetFeed][AllowPaid] 首次/免费机会 → 尝试免费 food_id=%ld", food->foodId));
    return PaymentDecision::Free;
  }
  // Keeps sparks from being spent without the friend's permission: a price of 10 ends in claiming
  // only, while a price of 0 passes on to Paid.
  if (!allowPaid && food->foodPrice > 0) {
    food->usePostFree = false;
    petFeedLog(foundation::formatv("[PetFeed] 无免费机会且未允许付费 → 仅领取 food_id=%ld price=%ld",
                                   food->foodId, food->foodPrice));
    return PaymentDecision::ClaimOnly;
  }
  petFeedLog(foundation::formatv("[PetFeed] 无免费机会 → 付费 food_id=%ld price=%ld", food->foodId,
                                 food->foodPrice));
  return paid();
}

std::string FeedWindows::feedWindowExpiryInnerKey(std::string_view shortId) {
  return foundation::formatv("window_%@", shortId.empty() ? std::string("unknown") : std::string(shortId));
}

std::string FeedWindows::fedTodayInnerKey(std::string_view shortId) {
  return std::string(shortId) + todaySuffix();
}

// An end of 0 records that no window runs, replacing what was remembered for this chat.
void FeedWindows::storeFeedWindowExpiry(int64_t endTs, std::string_view shortId) {
  if (shortId.empty()) return;
  std::string key = feedWindowExpiryInnerKey(shortId);
  int64_t now = nowSeconds();
  // The bucket is read and rewritten in one block on the store queue, so that another change made
  // there cannot fall in between and be lost.
  store_.tl_syncOnStoreQueue([&] {
    objc::Dictionary kept;
    if (const objc::Dictionary* bucket =
            store_.dictionaryForKey(TalvoSettingsBucketPetFeedWindowExpiry).asDictionary()) {
      for (const auto& [inner, value] : *bucket) {
        // Other chats' entries survive only while their window runs; this chat's own is left out
        // because it is set below.
        if (inner != key && intFromObject(value) > now) kept.emplace_hint(kept.end(), inner, value);
      }
    }
    // Stored as text, since feedWindowExpiryForShortId reads a string and parses it.
    kept[key] = foundation::formatv("%lld", endTs);
    store_.setDictionary(objc::Value(std::move(kept)), TalvoSettingsBucketPetFeedWindowExpiry);
  });
}

// Gives 0 for a missing entry, an empty text and a stored 0 alike. The end may already be past, so
// callers compare it with the clock.
int64_t FeedWindows::feedWindowExpiryForShortId(std::string_view shortId) {
  std::optional<std::string> stored =
      store_.stringForBucket(TalvoSettingsBucketPetFeedWindowExpiry, feedWindowExpiryInnerKey(shortId));
  if (!stored || stored->empty()) return 0;
  return foundation::longLongValue(*stored);
}

bool FeedWindows::isFeedWindowActiveForShortId(std::string_view shortId) {
  int64_t end = feedWindowExpiryForShortId(shortId);
  return end >= 1 && end > nowSeconds();
}

// An answer of code 0 that shows no running window of ours erases the remembered one. Any other
// code leaves the memory untouched, since an error says nothing reliable about windows.
void FeedWindows::syncFeedWindowExpiryFromPreData(const objc::Value& data, std::string_view shortId,
                                                  int64_t answerCode) {
  if (shortId.empty() || answerCode != 0) return;
  int64_t end = selfFeedWindowEndTsFromInfo(feedInfoFromPreData(data), kDefaultFoodTimeSeconds);
  storeFeedWindowExpiry(end > nowSeconds() ? end : 0, shortId);
}

void FeedWindows::recordFeedWindowExpiryFromSubmitData(const objc::Value& submitData,
                                                       const objc::Value& preData,
                                                       const PetFeedFoodChoice* food,
                                                       std::string_view shortId) {
  int64_t foodTime = effectiveFoodTime(food ? food->foodTime : 0);
  int64_t end =
      submitData["info"].asDictionary() ? selfFeedWindowEndTsFromInfo(submitData["info"], foodTime) : 0;
  // The preflight's data is asked only when the submit answer yields no end at all; an end that is
  // merely past is kept and handled below.
  if (end < 1) end = selfFeedWindowEndTsFromInfo(feedInfoFromPreData(preData), foodTime);
  if (end < 1) {
    petFeedLog("[PetFeed][AllowPaid] 无法估算窗口结束时间，不写入本地缓存");
    // Storing 0 overwrites an older end, which could otherwise go on blocking this chat.
    storeFeedWindowExpiry(0, shortId);
    return;
  }
  int64_t now = nowSeconds();
  petFeedLog(foundation::formatv("[PetFeed][AllowPaid] 窗口记录 end_ts=%lld(剩余%llds)", end, end - now));
  if (end <= now) {
    petFeedLog(foundation::formatv("[PetFeed][AllowPaid] 估算窗口已过期 end_ts=%lld，不写入本地缓存", end));
    storeFeedWindowExpiry(0, shortId);
    return;
  }
  storeFeedWindowExpiry(end, shortId);
}

bool FeedWindows::hasFedTodayForShortId(std::string_view shortId) {
  return store_.boolForBucket(TalvoSettingsBucketPetFeedToday, fedTodayInnerKey(shortId));
}

void FeedWindows::markFedTodayForShortId(std::string_view shortId) {
  store_.tl_syncOnStoreQueue(
      [&] { store_.setDictionary(fedTodayBucketMarking(shortId), TalvoSettingsBucketPetFeedToday); });
}

// Only builds the new bucket and leaves the writing to the caller, so that the flag can go into
// the same change as a run's record. It replaces the whole bucket, hence other chats' flags of
// today are carried over and those of earlier days dropped.
objc::Value FeedWindows::fedTodayBucketMarking(std::string_view shortId) {
  // Taken once, so the pruning and the new key agree on the day even when midnight passes in
  // between.
  std::string suffix = todaySuffix();
  std::string key = std::string(shortId) + suffix;
  objc::Dictionary kept;
  if (const objc::Dictionary* bucket =
          store_.dictionaryForKey(TalvoSettingsBucketPetFeedToday).asDictionary()) {
    for (const auto& [inner, value] : *bucket) {
      if (foundation::hasSuffix(inner, suffix)) kept.emplace_hint(kept.end(), inner, value);
    }
  }
  kept[key] = true;
  return objc::Value(std::move(kept));
}

void FeedWindows::clearFedTodayForShortId(std::string_view shortId) {
  store_.removeInnerKey(fedTodayInnerKey(shortId), TalvoSettingsBucketPetFeedToday);
}

// With allow-paid a chat is blocked only until its remembered window ends, for example 600 s after
// a feed; without it, the flag blocks for the rest of the day.
bool FeedWindows::isFeedBlockedByLocalPolicyForShortId(std::string_view shortId, std::string_view peerUid) {
  if (settings_.effectiveAllowPaidForPeerUid(peerUid)) return isFeedWindowActiveForShortId(shortId);
  return hasFedTodayForShortId(shortId);
}

std::string FeedWindows::localPolicyBlockedReasonForShortId(std::string_view shortId,
                                                            std::string_view peerUid) {
  if (settings_.effectiveAllowPaidForPeerUid(peerUid)) {
    std::string label = remainingDurationLabelFromEndTs(feedWindowExpiryForShortId(shortId));
    // The memory is read again here, so a window that has ended since the block was found gives an
    // empty label and the plain text.
    return label.empty() ? "进食中" : "我方剩" + label;
  }
  return hasFedTodayForShortId(shortId) ? "本地记录：该会话今日已喂过，改为领取奖励"
                                        : "本地记录：已喂过，改为领取奖励";
}

void FeedWindows::markFedByLocalPolicyForShortId(std::string_view shortId, std::string_view peerUid,
                                                 const std::optional<objc::Value>& preData) {
  if (marksFedByLocalPolicy(peerUid, preData)) markFedTodayForShortId(shortId);
}

// With allow-paid the window is the memory, so no flag is set. Otherwise a caller without data
// marks unconditionally, and one with data only if it shows a feed of ours today: a refusal alone
// does not use up the day.
bool FeedWindows::marksFedByLocalPolicy(std::string_view peerUid, const std::optional<objc::Value>& preData) {
  if (settings_.effectiveAllowPaidForPeerUid(peerUid)) return false;
  return !preData || isSelfFedTodayInPreData(*preData);
}

// Each piece brings its separator, as in " · 我方剩0h59m · 对方剩0h59m"; with no window running the text
// is empty. The local memory stands in for our side only, when the answer shows no running window
// there.
std::string FeedWindows::feedWindowSideSummaryFromPreData(const objc::Value& data, int64_t foodTime,
                                                          std::optional<std::string_view> fallbackShortId) {
  objc::Value info = feedInfoFromPreData(data);
  int64_t time = effectiveFoodTime(foodTime);
  int64_t now = nowSeconds();
  std::vector<std::string> pieces;
  int64_t ours = selfFeedWindowEndTsFromInfo(info, time);
  std::string ourLabel;
  if (ours > now) {
    ourLabel = remainingDurationLabelFromEndTs(ours);
  } else if (fallbackShortId && isFeedWindowActiveForShortId(*fallbackShortId)) {
    ourLabel = remainingDurationLabelFromEndTs(feedWindowExpiryForShortId(*fallbackShortId));
  }
  // The label reads the clock anew, so it can be empty although the window was still running at
  // the test above.
  if (!ourLabel.empty()) pieces.push_back("我方剩" + ourLabel);
  int64_t theirs = peerFeedWindowEndTsFromInfo(info, time);
  if (theirs > now) {
    std::string label = remainingDurationLabelFromEndTs(theirs);
    if (!label.empty()) pieces.push_back("对方剩" + label);
  }
  if (pieces.empty()) return "";
  std::string joined;
  for (const std::string& piece : pieces) joined += " · " + piece;
  return joined;
}

std::string FeedWindows::eatingWindowDisplayTextFromPreData(const objc::Value& data,
                                                            std::optional<std::string_view> fallbackShortId) {
  return feedWindowSideSummaryFromPreData(data, kDefaultFoodTimeSeconds, fallbackShortId);
}

}  // namespace tl::petfeed
