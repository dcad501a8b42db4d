/*
 * Works through a list of targets one run at a time: a step starts a run, its report updates the
 * counts, and a delayed call takes the next step until no target is left and the summary goes to
 * the main queue. Starting a batch blocks the calling queue during the prefetch, so it belongs on
 * the work queue. Nothing owns the batch; the shared pointer in each pending callback keeps it
 * alive.
 */
#include "petfeed/batch/feed_batch.h"

#include "petfeed/batch/batch_prefetch.h"
#include "petfeed/pet_feed_log.h"
#include "platform/foundation/string_format.h"

namespace tl::petfeed {

namespace {

// An upper limit; the scan ends sooner when the cache stops filling.
constexpr double kBatchPrefetchSeconds = 6.0;
// The pause before the next friend's run: after a feed run that fed or failed, after one that only claimed,
// and after every claim-only run.
constexpr double kAfterFeedSeconds = 1.5;
constexpr double kAfterClaimSeconds = 0.3;
constexpr double kBetweenClaimsSeconds = 0.3;

}  // namespace

void FeedBatch::start(Dependencies dependencies, RunKind kind, objc::Array targets, std::string source,
                      Completion done) {
  BatchPrefetch& prefetch = dependencies.prefetch;
  // Comes before the scan, so the mark already stands while the cache fills.
  prefetch.begin();
  prefetch.prefetchSparkAchieveTasksForCandidates(targets, kBatchPrefetchSeconds);
  // The mark ends on the work queue, where the runs read it, before the batch's caller hears of its end.
  dispatch::QueueRef workQueue = dependencies.workQueue;
  // Takes its own copy of the queue, since the dependencies move into the batch below. The
  // prefetch is held by reference and must outlive the batch.
  Completion ending = [&prefetch, workQueue, done = std::move(done)](bool success, std::string message) {
    dispatch::async(workQueue, [&prefetch] { prefetch.end(); });
    if (done) done(success, std::move(message));
  };
  auto batch = std::make_shared<FeedBatch>(std::move(dependencies), kind, std::move(targets),
                                           std::move(source), std::move(ending));
  batch->step();
}

FeedBatch::FeedBatch(Dependencies dependencies, RunKind kind, objc::Array targets, std::string source,
                     Completion done)
    : dependencies_(std::move(dependencies)),
      kind_(kind),
      targets_(std::move(targets)),
      source_(std::move(source)),
      done_(std::move(done)) {}

// Leaves index_ on the target it returns; runReported moves past it. Each unreadable or uid-less
// entry skipped counts as failed: with one such entry before a good one, failCount_ is 1 and
// index_ is 1.
std::optional<PetFeedTarget> FeedBatch::nextTarget() {
  for (; index_ < targets_.size(); ++index_, ++failCount_) {
    std::optional<PetFeedTarget> target = readFeedTarget(targets_[index_]);
    if (target && !target->uid.empty()) return target;
  }
  return std::nullopt;
}

void FeedBatch::step() {
  std::optional<PetFeedTarget> target = nextTarget();
  if (!target) {
    // One successful run makes the batch a success, however many failed.
    dispatch::async(dispatch::mainQueue(),
                    [self = shared_from_this(), success = successCount_ >= 1, message = summary()] {
                      if (self->done_) self->done_(success, message);
                    });
    return;
  }
  if (kind_ == RunKind::Feed) {
    petFeedLog(foundation::formatv("[PetFeed] 候选[%lu/%lu] %@", uint64_t(index_ + 1),
                                   uint64_t(targets_.size()),
                                   target->displayName.empty() ? target->uid : target->displayName));
  }
  // Whether the run fed comes with its own report, never from what a later run has left behind.
  dependencies_.startRun(*target, source_, kind_,
                         [self = shared_from_this()](bool success, std::string, bool actualFeed) {
                           self->runReported(success, actualFeed);
                         });
}

void FeedBatch::runReported(bool success, bool actualFeed) {
  ++(success ? successCount_ : failCount_);
  double wait = kBetweenClaimsSeconds;
  if (kind_ == RunKind::Feed) {
    if (success) ++(actualFeed ? actualFeedCount_ : claimOnlyCount_);
    wait = success && !actualFeed ? kAfterClaimSeconds : kAfterFeedSeconds;
  }
  // Must come before the next step, or the same friend would run again.
  ++index_;
  // Later steps therefore run on the main queue, only the first on the caller's.
  dispatch::after(wait, dispatch::mainQueue(), [self = shared_from_this()] { self->step(); });
}

std::string FeedBatch::summary() const {
  int64_t ok = successCount_, failed = failCount_;
  if (kind_ == RunKind::ClaimOnly) {
    // Only an empty list gets here, since skipped entries count as failures.
    if (ok == 0 && failed == 0) return "没有可领取奖励的好友";
    if (ok >= 1 && failed >= 1) return foundation::formatv("已为 %ld 位好友领取奖励，%ld 位失败", ok, failed);
    if (ok >= 1) return foundation::formatv("已为 %ld 位好友领取奖励", ok);
    return foundation::formatv("全部 %ld 位好友领奖失败", failed);
  }
  if (ok + failed == 0) return "所有喂食对象均不可喂食（可能火花消失/孵化中/今日已喂）";
  std::string message = foundation::formatv("%ld人进食中，%ld人成功喂食", claimOnlyCount_, actualFeedCount_);
  if (failed >= 1) message += foundation::formatv("，%ld人失败", failed);
  return message;
}

}  // namespace tl::petfeed
