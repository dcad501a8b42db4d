// The short scan before a batch: the host is asked for the spark tasks of every target's chat at once, and
// the batch waits until the cache stops filling, so that each run then finds its friend's tasks there.
#include <vector>

#include "petfeed/pet_feed_log.h"
#include "petfeed/pet_feed_service.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/string_format.h"

namespace tl::petfeed {

namespace {

constexpr double kBatchPrefetchSeconds = 6.0;
constexpr double kTriggerWaitSeconds = 2.0;
constexpr double kPollSeconds = 0.1;
constexpr double kSettledSeconds = 1.0;

double timerNow() {
  return dispatch::Executor::current().timerNow();
}

}  // namespace

void PetFeedService::prefetchSparkAchieveTasksForCandidates(const objc::Array& targets, double maxWait) {
  if (maxWait <= 0 || targets.empty()) return;
  std::vector<PetFeedContext> contexts;
  for (const objc::Value& target : targets) {
    std::optional<PetFeedContext> context = buildContextFromFeedTarget(target);
    if (context && !context->conversationShortId.empty()) contexts.push_back(std::move(*context));
  }
  if (contexts.empty()) return;
  petFeedLog(foundation::formatv("[PetFeed][Spark] 批量扫描开始 targets=%ld", int64_t(contexts.size())));

  // The host's fetchers are started on the main queue; the wait for them is bounded, the main queue may be
  // busy.
  dispatch::Semaphore started(0);
  dispatch::async(dispatch::mainQueue(), [cache = &sparkCache_, contexts, started]() mutable {
    for (const PetFeedContext& context : contexts) cache->triggerAchieveFetcherPrefetchForContext(context);
    started.signal();
  });
  started.wait(kTriggerWaitSeconds);

  auto claimable = [&] {
    int64_t total = 0;
    for (const PetFeedContext& context : contexts) {
      total += int64_t(sparkCache_.sparkTaskRewardsFromAchieveCacheForContext(context).size());
    }
    return total;
  };
  const double deadline = timerNow() + maxWait;
  std::optional<int64_t> previous;
  double lastChange = 0;
  do {
    int64_t total = claimable();
    if (!previous || total != *previous) {
      previous = total;
      lastChange = timerNow();
    } else if (timerNow() - lastChange >= kSettledSeconds - 1e-9) {  // ten polls of 0.1 s
      break;
    }
    dispatch::Semaphore(0).wait(kPollSeconds);  // a sleep that lets the other queues run
  } while (timerNow() < deadline);

  int64_t filled = 0;
  for (const PetFeedContext& context : contexts) {
    filled += sparkCache_.sparkTaskRewardsFromAchieveCacheForContext(context).empty() ? 0 : 1;
  }
  petFeedLog(
      foundation::formatv("[PetFeed][Spark] 批量扫描完成 可领=%ld/%ld", filled, int64_t(contexts.size())));
}

PetFeedService::RunCompletion PetFeedService::beginBatchPrefetch(const objc::Array& targets,
                                                                 RunCompletion done) {
  ++batchPrefetchDepth_;
  prefetchSparkAchieveTasksForCandidates(targets, kBatchPrefetchSeconds);
  return [this, done = std::move(done)](bool success, std::string message) {
    dispatch::async(workQueue_, [this] { --batchPrefetchDepth_; });
    if (done) done(success, std::move(message));
  };
}

}  // namespace tl::petfeed
