// One batch: the friends of a list run one after the other, each a feed run or each a claim-only run, after a
// spark prefetch for their chats. Each run starts after the pause its predecessor's outcome asks for, and the
// batch sums the outcomes for its completion on the main queue (the summary is no record). A target without a
// uid counts as a failure without a run; a failed run never stops the batch. Each batch owns its state, and
// reaches the runs, the prefetch and the work queue only through its dependencies.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "petfeed/feed_targets.h"
#include "petfeed/run/feed_run.h"
#include "platform/dispatch/dispatch.h"
#include "platform/objc/value.h"

namespace tl::petfeed {

class BatchPrefetch;

class FeedBatch : public std::enable_shared_from_this<FeedBatch> {
 public:
  // (success, summary) of a batch; called on the main queue.
  using Completion = std::function<void(bool success, std::string message)>;
  // Starts one friend's run of `kind` with the batch's trigger source; `done` gets its report on the main
  // queue.
  using StartRun = std::function<void(const PetFeedTarget& target, const std::string& source, RunKind kind,
                                      FeedRun::Done done)>;

  struct Dependencies {
    dispatch::QueueRef workQueue;  // where the prefetch's mark ends
    BatchPrefetch& prefetch;
    StartRun startRun;
  };

  // On the work queue: marks the batch under way, runs the prefetch for `targets` (blocking the queue), then
  // starts the first run. The mark ends just before `done` gets the summary.
  static void start(Dependencies dependencies, RunKind kind, objc::Array targets, std::string source,
                    Completion done);

  FeedBatch(Dependencies dependencies, RunKind kind, objc::Array targets, std::string source,
            Completion done);

 private:
  // The target at the index, after passing over the targets without a uid (each counts as a failure, with
  // no run); nothing once the list is done.
  std::optional<PetFeedTarget> nextTarget();
  // Starts the next friend's run, or reports the summary once the list is done.
  void step();
  void runReported(bool success, bool actualFeed);
  std::string summary() const;

  Dependencies dependencies_;
  RunKind kind_;
  objc::Array targets_;
  std::string source_;
  Completion done_;
  size_t index_ = 0;
  int64_t successCount_ = 0, failCount_ = 0;
  int64_t actualFeedCount_ = 0, claimOnlyCount_ = 0;  // of the successes of a feed batch
};

}  // namespace tl::petfeed
