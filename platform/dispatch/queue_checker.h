// QueueChecker: the queue a piece of state belongs to, stated in code rather than in a comment.
//
// check() answers whether the caller runs on the checker's queue; when it does not, the executor counts and
// reports it (Executor::offQueueCount), which tests check stays zero. The caller decides what to do instead
// (usually nothing: the state is not touched).
//
// On a queue means: in one of its tasks, or inside a sync onto it. For the main queue, code on the main
// thread outside any task (the process starting and ending, a test's own code) counts too. With no executor
// installed (the process is ending) nothing else can run, so every check passes.
#pragma once

#include <string_view>

#include "platform/dispatch/dispatch.h"

namespace dispatch {

// Whether the caller runs on `queue`, as a QueueChecker tells it (without reporting anything).
bool isCurrentQueue(const Queue& queue);

// The main queue's check where no checker is kept (a free function, a static member): true on the main
// queue; otherwise reports `what` as run off it and answers false. With no executor installed it passes.
bool checkMainQueue(std::string_view what);

class QueueChecker {
 public:
  explicit QueueChecker(QueueRef queue) : queue_(std::move(queue)) {}
  // A checker of the main queue.
  static QueueChecker main() { return QueueChecker(mainQueue()); }

  // True on the queue; otherwise reports `what` as run off it and answers false.
  bool check(std::string_view what) const;
  const QueueRef& queue() const { return queue_; }

 private:
  QueueRef queue_;
};

}  // namespace dispatch
