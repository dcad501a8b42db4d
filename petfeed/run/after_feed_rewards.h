// What a run collects after the game's answer: the drop reward, the acknowledgement of the visual feedback,
// the closeness (亲密度) of every claimable behaviour and the spark tasks, once after a successful feed and
// once for a run that only claims; and the message sent to the friend after a successful feed. The claims
// run on the caller's thread (the work queue) and wait for each answer.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "petfeed/game/context_builder.h"
#include "petfeed/game/pet_feed_context.h"
#include "platform/objc/value.h"

namespace tl::petfeed {

class FeedWindows;
class PetFeedRequests;
class PetFeedSettings;
class PetGameApi;

inline constexpr int64_t kDefaultClaimBehaviorId = 103;

// Where a claim-only message puts the run's reason: only when no eating window shows, or always, before the
// window.
enum class ClaimReason { InPlaceOfWindow, AlwaysShown };

// --- Pure readers
objc::Array claimableBehaviorItemsFromData(const objc::Value& data);
int64_t closenessAmountForBehaviorId(int64_t behaviorId, const objc::Value& data);
objc::Array defaultClaimBehaviorItemsFromPrimaryData(const objc::Value& primary, const objc::Value& fallback);
std::string claimSummaryTextFromResult(const objc::Value& result);
// The conversation the after-feed message goes to.
std::string messageConversationIdForPeerUid(std::string_view uid, std::string_view preferredConversationId,
                                            const std::optional<std::string>& ownUserId);

class AfterFeedRewards {
 public:
  // (context, primary data, fallback data): the spark claim result, nil or empty for none.
  using SparkClaim =
      std::function<objc::Value(const PetFeedContext&, const objc::Value&, const objc::Value&)>;
  // (conversation id, the friend's name, text): sends one text on the main queue; answers whether it went.
  using MessageSend = std::function<bool(const std::string&, const std::string&, const std::string&)>;
  // Whether a no-send window is running now.
  using NoSendWindow = std::function<bool()>;

  struct Seams {
    SparkClaim sparkClaim;
    ContextBuilder::OwnUserId ownUserId;
    MessageSend messageSend;    // the engine's one-off text send when empty
    NoSendWindow noSendWindow;  // the engine's no-send windows when empty
  };

  AfterFeedRewards(PetFeedRequests& requests, PetGameApi& api, FeedWindows& windows,
                   PetFeedSettings& settings, Seams seams);

  // The claim result plus "spark_result"; `sparkOut` gets the spark result (nil without one).
  objc::Value runPostFeedSideEffects(const PetFeedContext& context, const objc::Value& submitData,
                                     objc::Value* sparkOut);
  // The claim-only display message; `sparkOut` gets the spark result.
  std::string runClaimOnlySideEffects(const PetFeedContext& context, const objc::Value& primaryData,
                                      const objc::Value& fallbackData, std::string_view reason,
                                      objc::Value* sparkOut,
                                      ClaimReason shown = ClaimReason::InPlaceOfWindow);
  objc::Value claimBehaviorItems(const objc::Array& items, const PetFeedContext& context);

  // Sends the friend's after-feed text, if any, as a one-off text on the main queue and waits (at most 8 s)
  // for its outcome: nothing is recorded in the daily marks and there is no fallback. Answers a note for the
  // run's text when the message was held back by a no-send window or its send failed, else "".
  std::string sendFriendMsg(const std::string& uid, const std::string& displayName,
                            const std::string& conversationId, std::string_view configKey);

 private:
  void sendDropReward(const PetFeedContext& context);

  PetFeedRequests& requests_;
  PetGameApi& api_;
  FeedWindows& windows_;
  PetFeedSettings& settings_;
  Seams seams_;
};

}  // namespace tl::petfeed
