// Spark-task claims: the claimable spark tasks of a friend gathered from four sources in a fixed order of
// preference (the achieve cache, the run's primary and fallback answers, the host's native streak service),
// claimed one by one at the IM-growth reward endpoint (each request started on the main queue), with one
// retry per task using a token from the achievement guide. Runs on the work queue and blocks it while it
// waits. Tokens are never logged; the diagnostics of an answer are its code and message.
#pragma once

#include <string>

#include "petfeed/game/pet_feed_context.h"
#include "platform/objc/value.h"

namespace tl::petfeed {

class PetFeedRequests;
class PetGameApi;
class SparkAchieveCache;

// Task items ({"task_id", "token"}) found anywhere in `object`: dictionaries, arrays, JSON texts of either,
// and free text naming a task id and a token.
objc::Array sparkTaskRewardsFromData(const objc::Value& object);
objc::Value taskRewardBodyForContext(const PetFeedContext& context, int64_t taskId, const std::string& token);
int64_t sparkClaimDeltaFromTaskRewardResponse(const objc::Value& answer, int64_t expectedReward,
                                              const objc::Value& taskItem);
std::string sparkSummaryTextFromResult(const objc::Value& result);
std::string sparkDisplayDotTextFromResult(const objc::Value& result);
// "code=<code> msg=<message>" of an answer, "(null)" for none: what the logs show of a reward answer.
std::string sparkResponseDiagString(const objc::Value& answer);
// The result of a claim with nothing to claim.
objc::Value emptySparkClaimResult();

class SparkClaims {
 public:
  SparkClaims(PetFeedRequests& requests, PetGameApi& api, SparkAchieveCache& cache)
      : requests_(requests), api_(api), cache_(cache) {}

  // Gathers all four sources, claims the first non-empty one and answers the claim result (with "source").
  objc::Value claimSparkRewardsForContext(const PetFeedContext& context, const objc::Value& primaryData,
                                          const objc::Value& fallbackData, bool batchPrefetchActive);
  objc::Array sparkTaskRewardsFromNativeServiceForContext(const PetFeedContext& context);
  objc::Array sparkTaskRewardsFromGuideForContext(const PetFeedContext& context);
  objc::Value claimSparkTaskRewards(const objc::Array& tasks, const PetFeedContext& context);
  objc::Value postTaskRewardWithParams(const objc::Value& params, const objc::Value& body,
                                       const PetFeedContext& context);

 private:
  PetFeedRequests& requests_;
  PetGameApi& api_;
  SparkAchieveCache& cache_;
};

}  // namespace tl::petfeed
