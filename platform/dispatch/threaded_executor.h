// ThreadedExecutor: the dispatch interface on real threads and real time, for the tests that look for races.
//
// The main queue is a run loop driven by the thread that created the executor (runMainLoopFor/Until). Global
// queues share a pool of worker threads; each serial queue runs one task at a time, in posting order, over
// that pool. Delayed work and repeating timers come from a timer thread. `sync` runs its task on the caller's
// thread once the queue's earlier tasks are done (a sync onto the main queue runs on the main thread), inline
// when the caller already runs on that queue.
//
// An exception that leaves a task crashes the process (see UncaughtExceptionPolicy): nothing more starts, the
// main loop returns, and the thread whose task crashed unwinds with objc::Termination (a worker just stops);
// so do later syncs and semaphore waits.
//
// Destruction stops accepting work, wakes blocked sync callers and semaphore waiters, joins every thread and
// drops what never ran: no task runs after the destructor returns.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/executor.h"

namespace dispatch {

class ThreadedExecutor final : public Executor {
 public:
  explicit ThreadedExecutor(int workerThreads = 4);
  ~ThreadedExecutor() override;
  ThreadedExecutor(const ThreadedExecutor&) = delete;
  ThreadedExecutor& operator=(const ThreadedExecutor&) = delete;

  QueueRef createSerialQueue(std::string label) override;
  QueueRef currentQueue() override;

  void async(const QueueRef& queue, Task task) override;
  void sync(const QueueRef& queue, Task task) override;
  void after(double seconds, const QueueRef& queue, Task task) override;
  bool isMainThread() override;
  TimerRef scheduleRepeatingTimer(double interval, const QueueRef& queue, Task task) override;
  bool waitSemaphore(SemaphoreCore& semaphore, double timeoutSeconds) override;

  // steady_clock seconds since construction.
  double timerNow() const override;
  // system_clock plus the offset setWallClock chose.
  double wallNow() const override;
  void setWallClock(double secondsSince1970);

  // Run the main queue's tasks on the calling thread, which must be the one that created the executor.
  void runMainLoopFor(double seconds);
  // Until `done()` answers true (checked between tasks and whenever other work finishes): true, or false when
  // `timeoutSeconds` passed first.
  bool runMainLoopUntil(std::function<bool()> done, double timeoutSeconds);

 protected:
  void stopCrashed() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dispatch
