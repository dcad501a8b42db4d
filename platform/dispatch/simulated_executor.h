// SimulatedExecutor: every queue runs on the caller's thread, in virtual time, deterministically.
//
// One ordered set of pending tasks spans all queues: the earlier due time first, equal due times in posting
// order. Nothing runs until the test drives the executor (runUntilIdle, advanceBy, advanceTo, runDueTasks) or
// until code blocks in `sync` or on a semaphore, which runs other pending work in virtual time.
//
// Serial rule: while a task of the main queue or of a serial queue runs (anywhere up the call stack of nested
// runs), no other task of that queue starts. Global queues are concurrent.
//
// Threads are modelled: the test's own code, and any task of the main queue, run on the main thread; `sync`
// runs on the caller's thread (a sync onto the main queue runs on the main thread), other tasks on background
// threads.
//
// The main thread is always running the main queue: while code on it waits (a semaphore wait, or a sync onto
// another queue), also code outside any task (the test's own, a host's event handler), no main-queue task
// starts; other queues' work runs. A sync onto the main queue from another thread then makes the main
// thread give its wait up at the wait's deadline (the wait answers false) and runs; with a wait that never
// ends it is a deadlock. A sync onto the main queue from the main thread is a sync onto the current queue.
// Every wait that can never end is reported (deadlocks()) and then given up, so that the test goes on.
//
// Repeating timers do not count as work for runUntilIdle: it stops once only timer firings remain in the
// future, so a timer never makes it spin. advanceBy/advanceTo fire timers as often as they fall due.
//
// An exception that leaves a task crashes the process (see UncaughtExceptionPolicy): nothing more runs, and
// the run control (or sync, or semaphore wait) that ran the task throws objc::Termination; in a crashed
// process every run control, sync and semaphore wait does.
//
// Not thread-safe: drive it from one thread.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/executor.h"

namespace dispatch {

class SimulatedTimer;

class SimulatedExecutor final : public Executor {
 public:
  static constexpr size_t kDefaultTaskLimit = 1'000'000;

  explicit SimulatedExecutor(double wallClockStart = 1798761600.0 /* 2027-01-01Z */,
                             std::string timeZone = "UTC");
  ~SimulatedExecutor() override;
  SimulatedExecutor(const SimulatedExecutor&) = delete;
  SimulatedExecutor& operator=(const SimulatedExecutor&) = delete;

  QueueRef createSerialQueue(std::string label) override;
  QueueRef currentQueue() override;

  void async(const QueueRef& queue, Task task) override;
  // Inline when the caller already runs on `queue` (anywhere up the stack, or the main thread onto the main
  // queue). Otherwise runs `queue`'s tasks that are due and were posted earlier, then `task`.
  void sync(const QueueRef& queue, Task task) override;
  void after(double seconds, const QueueRef& queue, Task task) override;
  bool isMainThread() override;
  TimerRef scheduleRepeatingTimer(double interval, const QueueRef& queue, Task task) override;
  // Runs other runnable work in virtual time until the semaphore is signalled or the deadline comes with no
  // work due at or before it (on the main thread, none of the main queue's). Waiting forever with nothing
  // left to run reports a deadlock and answers false.
  bool waitSemaphore(SemaphoreCore& semaphore, double timeoutSeconds) override;

  double timerNow() const override;
  double wallNow() const override;

  // Test controls. Each answers true when it finished normally, false when it stopped at the task limit.
  //
  // Runs everything pending, advancing the timer clock, until only future repeating-timer firings (or
  // nothing) remain.
  bool runUntilIdle();
  // Runs everything due up to now + seconds, then leaves the timer clock exactly there.
  bool advanceBy(double seconds);
  // Runs everything due up to `timerTime`, then leaves the timer clock there (never moves it backwards).
  bool advanceTo(double timerTime);
  // Runs only what is due now (including what those tasks post for now), without advancing the clock.
  bool runDueTasks();
  // Pending tasks, the next firing of each live repeating timer included.
  size_t pendingCount() const;
  // The timer time at which the earliest pending task (or timer firing) falls due; nothing when none is
  // pending. A driver can move the clock from one due task to the next with it.
  std::optional<double> nextDueTime() const;
  // The most tasks one run call may execute before it stops and reports a runaway.
  void setTaskLimit(size_t limit);
  // Sets the wall clock, backwards or forwards, without touching the timer clock or pending work.
  void setWallClock(double secondsSince1970);
  // The process has ended: nothing more starts (a running task finishes its own code), and nothing new is
  // accepted. The clock still moves when driven.
  void halt();
  bool isHalted() const;

 protected:
  void stopCrashed() override;

 private:
  friend class SimulatedTimer;
  struct Impl;
  std::shared_ptr<Impl> impl_;  // shared so that a timer handle can outlive the executor safely
};

}  // namespace dispatch
