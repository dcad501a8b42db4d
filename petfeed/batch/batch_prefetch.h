// The short scan before a batch: the host is asked for the spark tasks of every target's chat at once, and
// the batch waits until the cache stops filling, so that each run then finds its friend's tasks there. While
// a batch is between its scan and the end of its loop it is marked, and a run's spark claim then only waits
// briefly for the cache instead of fetching on its own.
#pragma once

#include "petfeed/game/context_builder.h"
#include "platform/objc/value.h"

namespace tl::petfeed {

class SparkAchieveCache;

class BatchPrefetch {
 public:
  BatchPrefetch(SparkAchieveCache& cache, ContextBuilder& contexts) : cache_(cache), contexts_(contexts) {}

  // Makes the host fetch the spark tasks of every target's chat and waits (at most 2 s for the start, then
  // up to `maxWait` s) until the cache stops filling. Blocks its caller; never call it on the main queue.
  void prefetchSparkAchieveTasksForCandidates(const objc::Array& targets, double maxWait);

  // The mark of the batches under way (work queue): each begins before its scan and ends once.
  void begin() { ++depth_; }
  void end() { --depth_; }
  bool active() const { return depth_ > 0; }

 private:
  SparkAchieveCache& cache_;
  ContextBuilder& contexts_;
  int depth_ = 0;  // batches between their scan and their loop's end
};

}  // namespace tl::petfeed
