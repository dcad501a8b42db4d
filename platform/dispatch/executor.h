// The executor behind the dispatch calls, and the process's clocks.
//
// Two clocks: the timer clock (monotonic seconds, what `after` and timers count in) and the wall clock
// (seconds since 1970, what "now" and "today" are read from). They are independent: the wall clock can be
// set, and jump backwards or forwards, without disturbing pending timers. The local time zone is an IANA
// name.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/dispatch.h"
#include "platform/objc/code_owner.h"

namespace dispatch {

// The count behind a Semaphore, shared between its handles and the executor that blocks on it.
class SemaphoreCore {
 public:
  explicit SemaphoreCore(long value) : count_(value) {}
  SemaphoreCore(const SemaphoreCore&) = delete;
  SemaphoreCore& operator=(const SemaphoreCore&) = delete;

  void signal();
  // Takes one unit when the count is positive; never blocks.
  bool tryAcquire();
  // Blocks the calling thread until a unit is taken (true) or `timeoutSeconds` passed (false); an infinite
  // timeout waits forever. When `abandon` is given, the wait also gives up (false) soon after it turns true.
  bool acquire(double timeoutSeconds, const std::atomic<bool>* abandon = nullptr);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  long count_;
};

// What an exception that leaves a task does.
enum class UncaughtExceptionPolicy {
  // As on the phone: the process crashes. The crash is recorded, no further task starts, and the code still
  // on the stack is unwound with objc::Termination up to whoever drives the executor. The default.
  Crash,
  // The exception is printed to stderr and the executor goes on: only for tests of the executor itself.
  ReportAndContinue,
};

// The exception that left a task and ended the process.
struct Crash {
  std::string name;                                 // an objc::Exception's name, else the exception's type
  std::string reason;                               // its reason, or what()
  std::string queue;                                // the label of the queue whose task raised it
  objc::CodeOwner raisedIn = objc::CodeOwner::App;  // whose code was running when it was raised
};

class Executor {
 public:
  virtual ~Executor();

  // The executor the dispatch calls go to. Aborts with a message when none is installed.
  static Executor& current();
  static Executor* currentOrNull();
  // Installs `executor` (or none, with null) as the current one.
  static void setCurrent(Executor* executor);

  // The main queue and the two global queues exist from construction on.
  QueueRef mainQueue() const;
  QueueRef globalQueue(Priority priority) const;
  virtual QueueRef createSerialQueue(std::string label) = 0;
  virtual QueueRef currentQueue() = 0;

  virtual void async(const QueueRef& queue, Task task) = 0;
  virtual void sync(const QueueRef& queue, Task task) = 0;
  virtual void after(double seconds, const QueueRef& queue, Task task) = 0;
  virtual bool isMainThread() = 0;
  virtual TimerRef scheduleRepeatingTimer(double interval, const QueueRef& queue, Task task) = 0;

  // Queue-specific values, kept per queue for as long as the queue lives; a null value removes the key.
  // getSpecific reads the queue that currentQueue() answers. Safe from any thread.
  void setSpecific(const QueueRef& queue, const void* key, void* value);
  void* getSpecific(const void* key);

  // Waits on a semaphore whose count was zero when checked: answers true once a unit is taken, false when
  // `timeoutSeconds` (infinite: forever) passed first. Semaphore::wait comes here.
  virtual bool waitSemaphore(SemaphoreCore& semaphore, double timeoutSeconds) = 0;

  // Seconds on the monotonic timer clock.
  virtual double timerNow() const = 0;
  // Seconds since 1970 on the wall clock.
  virtual double wallNow() const = 0;

  // The local time zone's IANA name ("Asia/Shanghai").
  std::string timeZone() const;
  void setTimeZone(std::string name);

  // How many times a sync onto a serial queue came from code already running on it. Such a sync runs inline
  // here, but on the device it never returns, so code must test its queue first (a queue-specific marker);
  // tests check that this stays zero.
  size_t selfSyncCount() const;

  // How many times code that must run on one queue (a QueueChecker, a weak pointer's check) ran elsewhere;
  // each is reported as it happens. Tests check that this stays zero.
  size_t offQueueCount() const;
  void reportOffQueue(const Queue& expected, const std::string& what);

  // The waits that can never end, as reported (each also to stderr): on the device the thread waiting hangs
  // for good, the app too when it is the main thread. Tests and the main command check that none happened.
  std::vector<std::string> deadlocks() const;

  void setUncaughtExceptionPolicy(UncaughtExceptionPolicy policy);
  // The crash that ended this executor's process; nothing while none did.
  std::optional<Crash> crash() const;
  bool hasCrashed() const;

 protected:
  Executor();

  // Runs one task of `queue` as `owner`'s code (the owner that queued it). An exception that leaves it
  // follows the policy: reported, and the run goes on; or the crash is recorded, stopCrashed() is called
  // (the first time) and objc::Termination is thrown. A Termination from inside passes through.
  void runTask(const Queue& queue, const Task& task, objc::CodeOwner owner);
  // A crash was recorded: start nothing more.
  virtual void stopCrashed() = 0;
  // Throws objc::Termination when the process has crashed: a blocking call never returns in a dead process.
  void throwIfCrashed() const;

  // Reports a sync onto `queue` from code already running on it (see selfSyncCount).
  void reportSelfSync(const Queue& queue);
  // Reports a wait that can never end (see deadlocks).
  void reportDeadlock(const std::string& what);

  // True when `queue` is one of this executor's; otherwise reports that `operation` onto it is ignored.
  bool owns(const QueueRef& queue, const char* operation) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  QueueRef main_, global_, background_;
};

// Helpers shared by the Executor implementations.
namespace internal {

// Writes "dispatch: <message>" to stderr.
void report(const std::string& message);
// A delay or timeout in seconds: NaN and negative values mean "now".
double nonNegative(double seconds);
// A repeating timer's interval: at least 0.1 ms, as NSTimer clamps it (NaN included).
double timerInterval(double requested);
// A fixed-rate timer fires at start + n * interval. Once firing number `firing` has run, at `now`: the number
// of the next one, the first due after `now`, so that firings the task overran are coalesced rather than run
// back to back.
uint64_t nextFiring(uint64_t firing, double start, double interval, double now);

}  // namespace internal

// Installs an executor as the current one for a scope and puts the previous one back when it ends.
class ScopedExecutor {
 public:
  explicit ScopedExecutor(Executor& executor) : previous_(Executor::currentOrNull()) {
    Executor::setCurrent(&executor);
  }
  ~ScopedExecutor() { Executor::setCurrent(previous_); }
  ScopedExecutor(const ScopedExecutor&) = delete;
  ScopedExecutor& operator=(const ScopedExecutor&) = delete;

 private:
  Executor* previous_;
};

}  // namespace dispatch
