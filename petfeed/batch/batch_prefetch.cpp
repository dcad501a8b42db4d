/*
 * Warms the spark reward cache for a batch of feed targets and blocks the caller until the number
 * of claimable rewards stops changing or time runs out. Targets become contexts first, the main
 * queue then starts the fetchers, and the calling queue polls the cache. No result is returned:
 * callers find the rewards in the cache.
 */
#include "petfeed/batch/batch_prefetch.h"

#include <vector>

#include "petfeed/feed_targets.h"
#include "petfeed/pet_feed_log.h"
#include "petfeed/sparks/spark_achieve_cache.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/string_format.h"

namespace tl::petfeed {

namespace {

constexpr double kTriggerWaitSeconds = 2.0;
constexpr double kPollSeconds = 0.1;
constexpr double kSettledSeconds = 1.0;

double timerNow() {
  return dispatch::Executor::current().timerNow();
}

}  // namespace

void BatchPrefetch::prefetchSparkAchieveTasksForCandidates(const objc::Array& targets, double maxWait) {
  if (maxWait <= 0 || targets.empty()) return;
  std::vector<PetFeedContext> contexts;
  for (const objc::Value& target : targets) {
    std::optional<PetFeedTarget> read = readFeedTarget(target);
    if (!read) continue;
    std::optional<PetFeedContext> context = contexts_.buildContextForPeerUid(
        read->uid, read->displayName, read->preferredShortId, read->preferredConversationId);
    // A target without a conversation short id is left out of both the fetch and the count.
    if (context && !context->conversationShortId.empty()) contexts.push_back(std::move(*context));
  }
  if (contexts.empty()) return;
  petFeedLog(foundation::formatv("[PetFeed][Spark] 批量扫描开始 targets=%ld", int64_t(contexts.size())));

  // The host's fetchers are started on the main queue; the wait for them is bounded, the main queue may be
  // busy.
  dispatch::Semaphore started(0);
  // Contexts and semaphore are captured by value because the block may run after the wait below
  // has timed out; the cache is held by pointer and must outlive it.
  dispatch::async(dispatch::mainQueue(), [cache = &cache_, contexts, started]() mutable {
    for (const PetFeedContext& context : contexts) cache->triggerAchieveFetcherPrefetchForContext(context);
    started.signal();
  });
  started.wait(kTriggerWaitSeconds);

  auto claimable = [&] {
    int64_t total = 0;
    for (const PetFeedContext& context : contexts) {
      total += int64_t(cache_.sparkTaskRewardsFromAchieveCacheForContext(context).size());
    }
    return total;
  };
  // Counted from here, so the whole call can take up to 2 s more than maxWait.
  const double deadline = timerNow() + maxWait;
  std::optional<int64_t> previous;
  double lastChange = 0;
  do {
    int64_t total = claimable();
    // The first pass only records a total. A total that stays at 0 settles too, so a batch without
    // rewards ends after about 1 s.
    if (!previous || total != *previous) {
      previous = total;
      lastChange = timerNow();
    } else if (timerNow() - lastChange >= kSettledSeconds - 1e-9) {  // ten polls of 0.1 s
      break;
    }
    dispatch::Semaphore(0).wait(kPollSeconds);  // a sleep that lets the other queues run
  } while (timerNow() < deadline);

  // Counts targets with at least one reward, not rewards.
  int64_t filled = 0;
  for (const PetFeedContext& context : contexts) {
    filled += cache_.sparkTaskRewardsFromAchieveCacheForContext(context).empty() ? 0 : 1;
  }
  petFeedLog(
      foundation::formatv("[PetFeed][Spark] 批量扫描完成 可领=%ld/%ld", filled, int64_t(contexts.size())));
}

}  // namespace tl::petfeed
