// PetFeedService: the pet feed's one process-wide object. It owns the work queue "com.talvo.petfeed" on which
// every feed, claim and food-list run executes, the busy guard that lets one run at a time hold it, the
// class-level state (the captured live bridge), and the parts the runs are built from: the stored choices,
// the feed windows, the request layer over a transport (the host's web bridge unless one is given), the
// game's API, the spark achieve cache and claims, the rewards and today's records. One friend's run is a
// FeedRun (feed_run.h).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "petfeed/after_feed_rewards.h"
#include "petfeed/context_builder.h"
#include "petfeed/feed_records.h"
#include "petfeed/feed_run.h"
#include "petfeed/feed_targets.h"
#include "petfeed/feed_windows.h"
#include "petfeed/food_catalogue.h"
#include "petfeed/game_api.h"
#include "petfeed/game_transport.h"
#include "petfeed/live_bridge.h"
#include "petfeed/pet_feed_context.h"
#include "petfeed/request_layer.h"
#include "petfeed/spark_achieve_cache.h"
#include "petfeed/spark_claims.h"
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
  std::string currentTriggerSource() const;
  // While a batch is between its spark prefetch and the end of its loop, runs only wait briefly for the
  // spark cache instead of fetching on their own (work queue).
  bool sparkBatchPrefetchActive() const { return batchPrefetchDepth_ > 0; }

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

  // Feeds every enabled target in turn; every record of the batch carries `triggerSource` ("auto" or
  // "manual"; "" counts as manual), given with the call so that two batches started at once never mix their
  // labels. The completion gets the batch's summary on the main queue.
  void feedFirstFlameFriendWithCompletion(RunCompletion completion, std::string triggerSource);
  // The automatic round of a later launch on a daily day: feeds the friends fed on every launch, then claims
  // for the daily friends that claim on a relaunch; its summary is recorded too.
  void runPostDailyAutoRoundWithCompletion(RunCompletion completion);
  // Makes the host fetch the spark tasks of every target's chat and waits (at most 2 s for the start, then
  // up to `maxWait` s) until the cache stops filling. Blocks its caller; never call it on the main queue.
  void prefetchSparkAchieveTasksForCandidates(const objc::Array& targets, double maxWait);

  // Today's local day "yyyyMMdd", or "".
  static std::string petFeedTodayDateString();
  // The launch tests; each reads the settings afresh.
  bool shouldRunAutoFeedOnLaunch();
  void markAutoFeedRanForToday();
  bool shouldRunAutoClaimOnLaunch();
  bool shouldRunPerLaunchFriendsAutoFeedOnLaunch();
  // What today's frequency policy does, line by line, for the record screen.
  std::string todayFeedPolicySummaryText();

 private:
  struct FeedLoop;
  struct ClaimLoop;

  // A run's report as a caller's completion sees it.
  static FeedRun::Done reportTo(RunCompletion completion);
  FeedRun::Parts runParts() { return {api_, windows_, rewards_, settings_, records_}; }
  // Starts one friend's run with the trigger source given (the current one when none): the busy guard and
  // the friend's context on the work queue, then the feed or the claim-only run with the context.
  void startRun(const PetFeedTarget& target, std::optional<std::string> source, RunKind kind,
                FeedRun::Done done);
  void tryFeedCandidates(std::shared_ptr<FeedLoop> loop);
  void tryClaimCandidates(std::shared_ptr<ClaimLoop> loop);
  // The feed loop over `targets` after their prefetch (work queue); `done` gets its summary on the main
  // queue.
  void feedCandidatesWithPrefetch(objc::Array targets, std::string source, RunCompletion done);
  void claimCandidatesWithPrefetch(objc::Array targets, std::string source, RunCompletion done);
  // Marks a batch under way and runs its spark prefetch (work queue); answers `done` wrapped so that the mark
  // ends when the batch's loop reports.
  RunCompletion beginBatchPrefetch(const objc::Array& targets, RunCompletion done);
  void setCurrentTriggerSource(std::string source);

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
  bool busy_ = false;           // work queue
  int batchPrefetchDepth_ = 0;  // batches between their prefetch and their loop's end; work queue
  mutable std::mutex triggerMutex_;
  std::string currentTriggerSource_;  // guarded by triggerMutex_
};

}  // namespace tl::petfeed
