#include "platform/dispatch/queue_checker.h"

#include <string>

#include "platform/dispatch/executor.h"

namespace dispatch {

bool isCurrentQueue(const Queue& queue) {
  // The queue's own executor reference is not used: a queue handle may outlive its executor.
  Executor* executor = Executor::currentOrNull();
  if (!executor) return true;
  if (QueueRef current = executor->currentQueue()) return current.get() == &queue;
  return queue.type() == Queue::Type::Main && executor->isMainThread();
}

bool checkMainQueue(std::string_view what) {
  Executor* executor = Executor::currentOrNull();
  return !executor || QueueChecker(executor->mainQueue()).check(what);
}

bool QueueChecker::check(std::string_view what) const {
  if (!queue_ || isCurrentQueue(*queue_)) return true;
  if (Executor* executor = Executor::currentOrNull()) executor->reportOffQueue(*queue_, std::string(what));
  return false;
}

}  // namespace dispatch
