// The spark achieve cache: the claimable spark tasks of the latest achievement answer the host received for
// each conversation, filed by the two replacements of the host's streak data classes and by the plugin's own
// prefetches; an entry counts for 90 s. Process-wide state (the service's class-level state), every access
// under one lock that is never held across a host call.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "petfeed/game/pet_feed_context.h"
#include "platform/objc/value.h"

namespace tl::petfeed {

// --- Readers of achievement data (pure)
// A number of at least 1 as decimal text, a non-empty text unchanged; nothing otherwise.
std::optional<std::string> sparkShortIdStringFromObject(const objc::Value& value);
// The short id an achievement answer names (its own keys, then its "data", then "data"."conv_info").
std::optional<std::string> conversationShortIdFromAchieveResponse(const objc::Value& answer);
// A host conversation's "shortID", else "conversationShortID".
std::optional<std::string> conversationShortIdFromObject(const objc::Value& conversation);
bool sparkTaskDictLooksClaimable(const objc::Value& task);
std::optional<std::string> sparkTokenFromAchieveTask(const objc::Value& task);
// Expected sparks (1 to 20) of a task, else 0.
int64_t sparkExpectedRewardFromAchieveTask(const objc::Value& task);
// Task items ("task_id", "token", optional "reward_amount" and "task_params") from "new_task_list" then
// "flame_task_list", each id once.
objc::Array sparkClaimableTasksFromAchieveData(const objc::Value& data);

class SparkAchieveCache {
 public:
  static constexpr double kFreshSeconds = 90.0;
  static constexpr double kInFlightSeconds = 20.0;
  static constexpr double kPollIntervalSeconds = 0.05;
  static constexpr double kFetcherWaitSeconds = 6.0;
  static constexpr double kBatchFetcherWaitSeconds = 1.5;

  // Files the answer's claimable tasks under the conversation's short id (the chat whose request it
  // answers), else the fallback, else the short id the answer names. An answer that names none of them is
  // dropped with a log line; one without tasks changes nothing.
  void cacheSparkAchieveFetcherResponse(const objc::Value& answer, const objc::Value& conversation,
                                        const std::optional<std::string>& fallbackShortId);
  // The fresh tasks of the context's conversation, or an empty array (any thread).
  objc::Array sparkTaskRewardsFromAchieveCacheForContext(const PetFeedContext& context);
  // Looks every 50 ms for up to `maxWait` seconds; blocks its caller.
  objc::Array sparkTaskRewardsFromAchieveCachePollForContext(const PetFeedContext& context, double maxWait);
  // Cached tasks, else a prefetch (unless the batch scan is prefetching) and a poll of 6.0 s (1.5 s in a
  // batch). Blocks its caller (the work queue).
  objc::Array sparkTaskRewardsFromAchieveFetcherForContext(const PetFeedContext& context,
                                                           bool batchPrefetchActive);
  // Starts the host's fetch for the context's conversation on the main queue, at most once per conversation
  // per 20 s. Returns at once.
  void triggerAchieveFetcherPrefetchForContext(const PetFeedContext& context);

  bool isPrefetchInFlight(const std::string& shortId) const;

 private:
  struct Entry {
    double ts = 0;
    objc::Array tasks;
  };
  void prefetchOnMain(const PetFeedContext& context);
  void endPrefetch(const std::string& shortId);

  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;                   // guarded by mutex_
  std::set<std::string> inFlight_;                         // guarded by mutex_
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // for the main-queue work to see the cache gone
};

}  // namespace tl::petfeed
