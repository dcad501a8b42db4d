// Feed windows and the payment policy.
//
// After a feed the pet eats for a while; the game reports for each side of the chat ("left" ours, "right"
// the friend's) when it last fed and when its eating window ends. This reads those windows (a timestamp above
// 100000000000 is in milliseconds), keeps a local memory of our window end ("petFeedWindowExpiry") and of
// the fed-today flags ("petFeedTodayFlags"), decides whether a food is paid by the free chance or by sparks,
// and builds the short texts the run's results use. Called on the pet-feed work queue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "petfeed/run/food_catalogue.h"
#include "platform/objc/value.h"

class TalvoSettingsStore;

namespace tl::petfeed {

class PetFeedSettings;

inline constexpr int64_t kDefaultFoodTimeSeconds = 14400;

// How a food is paid, or that it may not be fed at all.
enum class PaymentDecision {
  Free,       // today's free chance: price 0
  Paid,       // the food's price (0 for a free food)
  ClaimOnly,  // a priced food without allow-paid and without a free chance: feed nothing, only claim
};

// --- Reading windows (pure)
objc::Value feedInfoFromPreData(const objc::Value& data);
int64_t normalizedFeedTimestamp(const objc::Value& value);
int64_t estimatedFeedWindowEndTsForSideInfo(const objc::Value& side, int64_t foodTime);
bool isFeedWindowActiveForSideInfo(const objc::Value& side, int64_t foodTime);
bool isSelfFeedWindowActiveInPreData(const objc::Value& data, int64_t foodTime);
int64_t selfFeedWindowEndTsFromInfo(const objc::Value& feedInfo, int64_t foodTime);
int64_t peerFeedWindowEndTsFromInfo(const objc::Value& feedInfo, int64_t foodTime);
int64_t maxFeedWindowEndTsFromInfo(const objc::Value& feedInfo, int64_t foodTime);
int64_t estimatedActiveFeedWindowEndTsFromPreData(const objc::Value& data, const PetFeedFoodChoice* food);
bool isFeedTimestampToday(const objc::Value& value);
bool isSelfFedTodayInPreData(const objc::Value& data);

// --- Display texts (pure)
std::string feedDurationDescriptionForFoodTime(int64_t foodTime);
std::string remainingDurationLabelFromEndTs(int64_t endTs);
std::string skipReasonFromPreData(const objc::Value& data);
// " · <summary>" when the claims' summary is non-empty; else " · 领取失败(<codes>)" when any claim of
// `result` failed ("fail_codes", also those of its "spark_result"); else " · 无奖励可领".
std::string claimDisplayDotTextFromResult(const objc::Value& result, std::string_view summary);

class FeedWindows {
 public:
  FeedWindows(TalvoSettingsStore& store, PetFeedSettings& settings) : store_(store), settings_(settings) {}

  // YES exactly when our window is active (food time 14400), reading "info" before "feed_info".
  bool shouldSkipBecauseAlreadyFed(const objc::Value& data, std::string_view shortId);
  // Sets the food's usePostFree and answers how it is paid. Without allow-paid a priced food is never paid
  // with sparks: without a free chance the answer is ClaimOnly.
  PaymentDecision configurePaymentModeForFood(PetFeedFoodChoice* food, const objc::Value& data,
                                              bool havePostFree, bool clearedStaleLocalWindow,
                                              std::string_view peerUid);

  // --- Local memory
  static std::string feedWindowExpiryInnerKey(std::string_view shortId);
  static std::string fedTodayInnerKey(std::string_view shortId);
  // Writes the end ("%lld"); an empty short id writes nothing. Expired windows of other conversations are
  // dropped with the write.
  void storeFeedWindowExpiry(int64_t endTs, std::string_view shortId);
  int64_t feedWindowExpiryForShortId(std::string_view shortId);
  bool isFeedWindowActiveForShortId(std::string_view shortId);
  // From an answer of code `answerCode`: our side's end when it is after now, else 0 (none). An answer with
  // another code changes nothing.
  void syncFeedWindowExpiryFromPreData(const objc::Value& data, std::string_view shortId, int64_t answerCode);
  // After a feed with allow-paid: our new window end from the feed answer, else from the preflight.
  void recordFeedWindowExpiryFromSubmitData(const objc::Value& submitData, const objc::Value& preData,
                                            const PetFeedFoodChoice* food, std::string_view shortId);
  bool hasFedTodayForShortId(std::string_view shortId);
  // Sets today's flag; other days' flags are dropped with the write.
  void markFedTodayForShortId(std::string_view shortId);
  // The fed-today bucket as setting today's flag leaves it, not written: for a change that writes it with
  // others, made inside one step of the store's queue.
  objc::Value fedTodayBucketMarking(std::string_view shortId);
  void clearFedTodayForShortId(std::string_view shortId);

  // --- Local policy
  bool isFeedBlockedByLocalPolicyForShortId(std::string_view shortId, std::string_view peerUid);
  std::string localPolicyBlockedReasonForShortId(std::string_view shortId, std::string_view peerUid);
  // Without allow-paid, marks the conversation fed today. `preData`, when given, is what the game showed for
  // a run that did not feed itself (our window running, or refused as eating): the flag is then set only when
  // our last feed in it is today, so a window carried over from yesterday leaves today open.
  void markFedByLocalPolicyForShortId(std::string_view shortId, std::string_view peerUid,
                                      const std::optional<objc::Value>& preData = std::nullopt);
  // Whether that marking sets the flag, for a caller that writes it later.
  bool marksFedByLocalPolicy(std::string_view peerUid, const std::optional<objc::Value>& preData);

  // Window summary: " · 我方剩… · 对方剩…", or "" when neither side shows a window.
  std::string feedWindowSideSummaryFromPreData(const objc::Value& data, int64_t foodTime,
                                               std::optional<std::string_view> fallbackShortId);
  std::string eatingWindowDisplayTextFromPreData(const objc::Value& data,
                                                 std::optional<std::string_view> fallbackShortId);

 private:
  TalvoSettingsStore& store_;
  PetFeedSettings& settings_;
};

}  // namespace tl::petfeed
