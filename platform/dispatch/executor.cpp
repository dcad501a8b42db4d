/*
 * Holds what executors share whatever way they run tasks: semaphore waiting, the process-wide
 * current executor, queue-specific values, misuse reports and the crash record. Derived executors
 * supply the scheduling and pass tasks through runTask, which turns an escaping exception into
 * either a report or a recorded crash followed by objc::Termination. Shared data sits in State,
 * where each lock guards one piece and none is taken while another is held here. The numeric
 * helpers at the end clean up delays and pick a repeating timer's next firing.
 */
#include "platform/dispatch/executor.h"

#include <atomic>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>

#include "platform/objc/exception.h"

namespace dispatch {
namespace {

// One process at a time: a plain global, readable from the threaded executor's worker threads.
std::atomic<Executor*> currentExecutor{nullptr};

// Waits longer than this are treated as "forever" (and keep the steady-clock arithmetic from overflowing).
constexpr double kForeverSeconds = 1e9;
// How often an abandonable wait looks at its abandon flag.
constexpr auto kAbandonPoll = std::chrono::milliseconds(20);

}  // namespace

void SemaphoreCore::signal() {
  // Notify under the lock: a waiter that wakes may destroy the semaphore as soon as it can take the lock.
  std::lock_guard lock(mu_);
  ++count_;
  cv_.notify_one();
}

bool SemaphoreCore::tryAcquire() {
  std::lock_guard lock(mu_);
  if (count_ <= 0) return false;
  --count_;
  return true;
}

// The count is tested before the flag and the deadline on every pass, so a zero timeout still
// takes an available unit, and a unit that arrives just as time runs out is taken rather than
// reported as a timeout. The loop also absorbs spurious wakeups and units taken first by another
// thread.
bool SemaphoreCore::acquire(double timeoutSeconds, const std::atomic<bool>* abandon) {
  using Clock = std::chrono::steady_clock;
  // NaN needs its own test: it fails every comparison, so it would otherwise reach the duration
  // conversion.
  if (std::isnan(timeoutSeconds) || timeoutSeconds < 0) timeoutSeconds = 0;
  const bool forever = timeoutSeconds >= kForeverSeconds;
  const Clock::time_point deadline = forever
                                         ? Clock::time_point::max()
                                         : Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                              std::chrono::duration<double>(timeoutSeconds));
  std::unique_lock lock(mu_);
  while (count_ <= 0) {
    if (abandon && abandon->load()) return false;
    const Clock::time_point now = Clock::now();
    if (!forever && now >= deadline) return false;
    if (abandon) {
      // Setting the flag does not notify the condition variable, so the wait is cut into slices. A
      // 50 ms timeout wakes at about 20, 40 and 50 ms; when waiting forever the deadline is the
      // maximum time point, so the slice always wins.
      cv_.wait_until(lock, std::min(deadline, now + kAbandonPoll));
    } else if (forever) {
      cv_.wait(lock);
    } else {
      cv_.wait_until(lock, deadline);
    }
  }
  --count_;
  return true;
}

struct Executor::State {
  mutable std::mutex zoneMu;
  std::string zone = "UTC";

  // Keys are ordered by control block, not address, so an expired key keeps its place in the map
  // and a new queue at a reused address cannot match it.
  std::mutex specificsMu;
  // Entries of queues that are gone are dropped on the next write.
  std::map<std::weak_ptr<Queue>, std::map<const void*, void*>, std::owner_less<>> specifics;

  std::atomic<size_t> selfSyncs{0};
  std::atomic<size_t> offQueue{0};

  mutable std::mutex deadlocksMu;
  std::vector<std::string> deadlocks;

  std::atomic<UncaughtExceptionPolicy> policy{UncaughtExceptionPolicy::Crash};
  std::atomic<bool> crashed{false};
  mutable std::mutex crashMu;
  std::optional<Crash> crash;
};

Executor::Executor()
    : state_(std::make_unique<State>()),
      main_(std::make_shared<Queue>(*this, Queue::Type::Main, "com.apple.main-thread")),
      global_(std::make_shared<Queue>(*this, Queue::Type::Global, "com.apple.root.default-qos")),
      background_(std::make_shared<Queue>(*this, Queue::Type::Global, "com.apple.root.background-qos")) {}

Executor::~Executor() {
  // Never leave a dangling current executor behind.
  Executor* self = this;
  // Clears the pointer only if it still names this executor, so destroying an old one leaves its
  // successor installed. The local copy is needed because a failed exchange overwrites it.
  currentExecutor.compare_exchange_strong(self, nullptr);
}

Executor& Executor::current() {
  Executor* executor = currentExecutor.load();
  if (!executor) {
    std::fputs("dispatch: no executor installed (Executor::setCurrent)\n", stderr);
    std::abort();
  }
  return *executor;
}

Executor* Executor::currentOrNull() {
  return currentExecutor.load();
}

void Executor::setCurrent(Executor* executor) {
  currentExecutor.store(executor);
}

QueueRef Executor::mainQueue() const {
  return main_;
}

QueueRef Executor::globalQueue(Priority priority) const {
  return priority == Priority::Background ? background_ : global_;
}

void Executor::setSpecific(const QueueRef& queue, const void* key, void* value) {
  if (!owns(queue, "setSpecific")) return;
  std::lock_guard lock(state_->specificsMu);
  auto& specifics = state_->specifics;
  std::erase_if(specifics, [](const auto& p) { return p.first.expired(); });
  auto it = specifics.find(queue);
  if (!value) {
    // Removing the last key leaves an empty inner map, which stays until the queue has expired and
    // another write prunes it.
    if (it != specifics.end()) it->second.erase(key);
    return;
  }
  if (it == specifics.end())
    it = specifics.emplace(std::weak_ptr<Queue>(queue), std::map<const void*, void*>{}).first;
  it->second[key] = value;
}

void* Executor::getSpecific(const void* key) {
  // Asked before the lock is taken, so a derived class's code never runs under specificsMu.
  QueueRef queue = currentQueue();
  if (!queue) return nullptr;
  std::lock_guard lock(state_->specificsMu);
  auto it = state_->specifics.find(queue);
  if (it == state_->specifics.end()) return nullptr;
  auto value = it->second.find(key);
  return value == it->second.end() ? nullptr : value->second;
}

std::string Executor::timeZone() const {
  std::lock_guard lock(state_->zoneMu);
  return state_->zone;
}

void Executor::setTimeZone(std::string name) {
  std::lock_guard lock(state_->zoneMu);
  state_->zone = name.empty() ? "UTC" : std::move(name);
}

size_t Executor::selfSyncCount() const {
  return state_->selfSyncs.load(std::memory_order_relaxed);
}

void Executor::reportSelfSync(const Queue& queue) {
  state_->selfSyncs.fetch_add(1, std::memory_order_relaxed);
  internal::report("sync onto queue '" + queue.label() +
                   "' from a task already running on it: this deadlocks on the device");
}

std::vector<std::string> Executor::deadlocks() const {
  std::lock_guard lock(state_->deadlocksMu);
  return state_->deadlocks;
}

void Executor::reportDeadlock(const std::string& what) {
  {
    // The lock covers only the list, not the slower write to stderr.
    std::lock_guard lock(state_->deadlocksMu);
    state_->deadlocks.push_back(what);
  }
  internal::report("deadlock: " + what);
}

size_t Executor::offQueueCount() const {
  return state_->offQueue.load(std::memory_order_relaxed);
}

void Executor::reportOffQueue(const Queue& expected, const std::string& what) {
  state_->offQueue.fetch_add(1, std::memory_order_relaxed);
  internal::report(what + " ran off its queue '" + expected.label() + "'");
}

void Executor::setUncaughtExceptionPolicy(UncaughtExceptionPolicy policy) {
  state_->policy = policy;
}

std::optional<Crash> Executor::crash() const {
  std::lock_guard lock(state_->crashMu);
  return state_->crash;
}

bool Executor::hasCrashed() const {
  return state_->crashed.load();
}

void Executor::throwIfCrashed() const {
  if (hasCrashed()) throw objc::Termination{};
}

// Returns normally only if the task finished or the policy is ReportAndContinue; otherwise the
// caller sees objc::Termination.
void Executor::runTask(const Queue& queue, const Task& task, objc::CodeOwner owner) {
  try {
    objc::runAs(owner, task);
    return;
  } catch (const objc::Termination&) {
    // Must come before the catch-all, which would record this unwinding signal as a crash of its
    // own.
    throw;
  } catch (...) {
    std::exception_ptr failure = std::current_exception();
    objc::ExceptionDescription what = objc::describeException(failure);
    if (state_->policy == UncaughtExceptionPolicy::ReportAndContinue) {
      internal::report("task on '" + queue.label() + "' threw " + what.name +
                       (what.reason.empty() ? "" : ": " + what.reason));
      objc::forgetExceptionMark(failure);
      return;
    }
    bool first = false;
    {
      std::lock_guard lock(state_->crashMu);
      // Tasks may fail on several threads; only the first failure is kept, and only its thread
      // calls stopCrashed().
      if (!state_->crash) {
        state_->crash = Crash{what.name, what.reason, queue.label(), objc::raisedIn(failure, owner)};
        first = true;
      }
    }
    objc::forgetExceptionMark(failure);
    if (first) {
      internal::report("uncaught exception in a task on '" + queue.label() + "': " + what.name +
                       (what.reason.empty() ? "" : ": " + what.reason) + "; the app crashes");
      // Set after the record is filled and before stopCrashed(), so whoever sees the flag finds
      // the crash, and whatever stopCrashed() wakes sees the flag.
      state_->crashed = true;
      stopCrashed();
    }
  }
  throw objc::Termination{};
}

bool Executor::owns(const QueueRef& queue, const char* operation) const {
  if (!queue) {
    internal::report(std::string(operation) + " onto a null queue ignored");
    return false;
  }
  if (&queue->executor() != this) {
    internal::report(std::string(operation) + " onto queue '" + queue->label() +
                     "' of another executor ignored");
    return false;
  }
  return true;
}

namespace internal {

void report(const std::string& message) {
  std::fprintf(stderr, "dispatch: %s\n", message.c_str());
}

double nonNegative(double seconds) {
  // NaN fails the comparison and becomes 0; infinity passes through.
  return seconds > 0 ? seconds : 0;
}

double timerInterval(double requested) {
  constexpr double kMinTimerInterval = 1e-4;
  return requested >= kMinTimerInterval ? requested : kMinTimerInterval;
}

// With start 0 and interval 1, firing 3 ending at 3.2 gives 4, while ending at 5.5 gives 6,
// skipping 4 and 5. The firing + 1 floor keeps numbers rising even if `now` lies slightly before
// the firing's due time. The interval must be positive, as timerInterval ensures.
uint64_t nextFiring(uint64_t firing, double start, double interval, double now) {
  const double elapsed = std::floor((now - start) / interval);
  // Clamped before the cast because converting a negative double to an unsigned integer is
  // undefined.
  return std::max(firing + 1, static_cast<uint64_t>(std::max(elapsed, 0.0)) + 1);
}

}  // namespace internal

}  // namespace dispatch
