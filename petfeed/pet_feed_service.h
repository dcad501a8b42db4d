// PetFeedService: the pet feed's one process-wide object. It owns the work queue "com.talvo.petfeed" on which
// every feed, claim and food-list run executes, the busy guard that lets one run at a time hold it, the
// class-level state (the captured live bridge), and the parts the runs are built from: the stored choices,
// the feed windows, the request layer over a transport (the host's web bridge unless one is given), the
// game's API, the spark achieve cache and claims, the rewards and today's records. One friend's run is a
// FeedRun (feed_run.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "petfeed/batch/batch_prefetch.h"
#include "petfeed/batch/batch_runs.h"
#include "petfeed/feed_targets.h"
#include "petfeed/game/context_builder.h"
#include "petfeed/game/game_api.h"
#include "petfeed/game/game_transport.h"
#include "petfeed/game/live_bridge.h"
#include "petfeed/game/pet_feed_context.h"
#include "petfeed/game/request_layer.h"
#include "petfeed/records/feed_records.h"
#include "petfeed/run/after_feed_rewards.h"
#include "petfeed/run/feed_run.h"
#include "petfeed/run/feed_windows.h"
#include "petfeed/run/food_catalogue.h"
#include "petfeed/sparks/spark_achieve_cache.h"
#include "petfeed/sparks/spark_claims.h"
#include "platform/dispatch/dispatch.h"
#include "platform/objc/value.h"

class TalvoSettingsStore;

namespace tl::petfeed {

class PetFeedService {
 public:
  struct Dependencies {
    TalvoSettingsStore* store = nullptr;          // the process's store when null
    ContextBuilder::OwnUserId ownUserId;          // the engine's signed-in user when empty
    std::unique_ptr<GameTransport> transport;     // the host's web bridge when null
    AfterFeedRewards::MessageSend messageSend;    // the engine's one-off text send when empty
    AfterFeedRewards::NoSendWindow noSendWindow;  // the engine's no-send windows when empty
  };
  // (food option records, error text).
  using FoodListCompletion = std::function<void(objc::Array, std::optional<std::string>)>;
  // (success, message text) of a feed or claim run; called on the main queue.
  using RunCompletion = std::function<void(bool, std::string)>;

  // The current process's service, created on first use.
  static PetFeedService& shared();
  // The captured pair of the current process's service (the class-level operation).
  static void updateLiveBridgeContext(const objc::Value& context, const objc::Value& requestMethod);

  // Creates the work queue, then migrates the retired per-friend keys (once per installation).
  PetFeedService();
  explicit PetFeedService(Dependencies dependencies);
  PetFeedService(const PetFeedService&) = delete;
  PetFeedService& operator=(const PetFeedService&) = delete;

  const dispatch::QueueRef& workQueue() const { return workQueue_; }
  PetFeedSettings& settings() { return settings_; }
  FeedWindows& windows() { return windows_; }
  PetFeedRequests& requests() { return requests_; }
  PetGameApi& api() { return api_; }
  LiveBridge& liveBridge() { return liveBridge_; }
  SparkAchieveCache& sparkCache() { return sparkCache_; }
  SparkClaims& sparkClaims() { return sparkClaims_; }
  FeedRecords& records() { return records_; }
  AfterFeedRewards& rewards() { return rewards_; }
  TalvoSettingsStore& store() { return store_; }

  // Whether a run holds the service (work queue): from its start until its ending has been reported. A run
  // that finds it held ends at once with "喂食任务进行中，请稍后再试", and so does the food list.
  bool busy() const { return busy_; }
  void setBusy(bool held) { busy_ = held; }

  // The source of the latest batch; a run started on its own is recorded with it.
  std::string currentTriggerSource() const { return batches_.currentTriggerSource(); }
  // While a batch is between its spark prefetch and the end of its loop, runs only wait briefly for the
  // spark cache instead of fetching on their own (work queue).
  bool sparkBatchPrefetchActive() const { return prefetch_.active(); }

  std::optional<PetFeedContext> buildContextForPeerUid(
      const std::string& peerUid, const std::string& displayName,
      const std::optional<std::string>& preferredShortId,
      const std::optional<std::string>& preferredConversationId) {
    return contexts_.buildContextForPeerUid(peerUid, displayName, preferredShortId, preferredConversationId);
  }
  std::optional<PetFeedContext> buildContextFromFeedTarget(const objc::Value& target);

  // The catalogue for the pickers, read through the first enabled target's conversation on the work queue;
  // the completion runs on the main queue.
  void loadAvailableFoodsWithCompletion(FoodListCompletion completion);
  // Claims the friend's spark tasks (the batch prefetch flag decides how long the cache is awaited).
  objc::Value claimSparkRewardsForContext(const PetFeedContext& context, const objc::Value& primaryData,
                                          const objc::Value& fallbackData) {
    return sparkClaims_.claimSparkRewardsForContext(context, primaryData, fallbackData,
                                                    sparkBatchPrefetchActive());
  }

  // One friend's feed run on the work queue; returns at once. The completion runs on the main queue.
  void feedPeerUid(const std::string& peerUid, const std::string& displayName,
                   const std::optional<std::string>& preferredShortId,
                   const std::optional<std::string>& preferredConversationId, RunCompletion completion);

  // Only claims what the game offers for one friend (no feed), on the work queue; returns at once. The
  // completion runs on the main queue.
  void claimPeerUid(const std::string& peerUid, const std::string& displayName,
                    const std::optional<std::string>& preferredShortId,
                    const std::optional<std::string>& preferredConversationId, RunCompletion completion);

  // The batches (batch_runs.h): every enabled target fed in turn with `triggerSource`, and the automatic
  // round of a later launch on a daily day. Each returns at once; the completion gets the summary on the main
  // queue.
  void feedFirstFlameFriendWithCompletion(RunCompletion completion, std::string triggerSource) {
    batches_.feedFirstFlameFriendWithCompletion(std::move(completion), std::move(triggerSource));
  }
  void runPostDailyAutoRoundWithCompletion(RunCompletion completion) {
    batches_.runPostDailyAutoRoundWithCompletion(std::move(completion));
  }
  // The spark scan before a batch (batch_prefetch.h). Blocks its caller; never call it on the main queue.
  void prefetchSparkAchieveTasksForCandidates(const objc::Array& targets, double maxWait) {
    prefetch_.prefetchSparkAchieveTasksForCandidates(targets, maxWait);
  }

  // Today's local day "yyyyMMdd", or "".
  static std::string petFeedTodayDateString() { return tl::petfeed::petFeedTodayDateString(); }
  // The launch tests; each reads the settings afresh.
  bool shouldRunAutoFeedOnLaunch() { return batches_.shouldRunAutoFeedOnLaunch(); }
  void markAutoFeedRanForToday() { batches_.markAutoFeedRanForToday(); }
  bool shouldRunAutoClaimOnLaunch() { return batches_.shouldRunAutoClaimOnLaunch(); }
  bool shouldRunPerLaunchFriendsAutoFeedOnLaunch() {
    return batches_.shouldRunPerLaunchFriendsAutoFeedOnLaunch();
  }
  // What today's frequency policy does, line by line, for the record screen.
  std::string todayFeedPolicySummaryText();

 private:
  FeedRun::Parts runParts() { return {api_, windows_, rewards_, settings_, records_}; }
  // Starts one friend's run with the trigger source given (the current one when none): the busy guard and
  // the friend's context on the work queue, then the feed or the claim-only run with the context.
  void startRun(const PetFeedTarget& target, std::optional<std::string> source, RunKind kind,
                FeedRun::Done done);

  TalvoSettingsStore& store_;
  dispatch::QueueRef workQueue_;
  LiveBridge liveBridge_;
  SparkAchieveCache sparkCache_;
  std::unique_ptr<GameTransport> transport_;
  PetFeedSettings settings_;
  FeedWindows windows_;
  PetFeedRequests requests_;
  PetGameApi api_;
  ContextBuilder contexts_;
  SparkClaims sparkClaims_;
  FeedRecords records_;
  AfterFeedRewards rewards_;
  BatchPrefetch prefetch_;
  BatchRuns batches_;
  bool busy_ = false;  // work queue
};

}  // namespace tl::petfeed
