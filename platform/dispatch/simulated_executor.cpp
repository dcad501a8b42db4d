#include "platform/dispatch/simulated_executor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace dispatch {
namespace {

using internal::nonNegative;
using internal::report;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

class SimulatedTimer;

struct SimulatedExecutor::Impl {
  struct Key {
    double due;
    uint64_t seq;
    auto operator<=>(const Key&) const = default;
  };
  struct Entry {
    QueueRef queue;
    Task task;
    std::shared_ptr<SimulatedTimer> timer;         // set for a repeating timer's next firing
    objc::CodeOwner owner = objc::CodeOwner::App;  // whose code queued it
  };
  struct Frame {
    QueueRef queue;
    bool onMainThread;
  };
  using Pending = std::map<Key, Entry>;

  explicit Impl(SimulatedExecutor& owner) : self(owner) {}

  // Counts the tasks of one outermost run call (a test control, or a sync or semaphore wait from outside any
  // run).
  class RunScope {
   public:
    explicit RunScope(Impl& impl) : impl_(impl) {
      if (impl_.runDepth++ == 0) {
        impl_.tasksThisRun = 0;
        impl_.aborted = false;
      }
    }
    ~RunScope() { --impl_.runDepth; }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

   private:
    Impl& impl_;
  };

  bool owns(const QueueRef& queue, const char* operation) const { return self.owns(queue, operation); }

  // A wait of the main thread: a semaphore wait, or a sync, made on it. The main thread runs the main queue,
  // so while it waits no main-queue task starts.
  struct MainWait {
    double deadline;  // infinite: it never gives up (a sync, a wait forever)
    std::string what;
    // A sync onto the main queue from another thread came while it waited: the main thread gave up at the
    // deadline and ran it. The wait answers false; the main queue is free again.
    bool givenUp = false;
  };
  // Keeps `wait` among the main thread's waits for a scope.
  class MainWaitScope {
   public:
    MainWaitScope(Impl& impl, MainWait& wait) : impl_(impl) { impl_.mainWaits.push_back(&wait); }
    ~MainWaitScope() { impl_.mainWaits.pop_back(); }
    MainWaitScope(const MainWaitScope&) = delete;
    MainWaitScope& operator=(const MainWaitScope&) = delete;

   private:
    Impl& impl_;
  };

  bool onStack(const Queue* queue) const {
    return std::any_of(stack.begin(), stack.end(),
                       [queue](const Frame& f) { return f.queue.get() == queue; });
  }
  // The main thread's innermost wait that still holds it; null when it waits for nothing.
  MainWait* mainThreadWait() const {
    for (auto it = mainWaits.rbegin(); it != mainWaits.rend(); ++it) {
      if (!(*it)->givenUp) return *it;
    }
    return nullptr;
  }
  // The serial rule: a main or serial queue with a task running anywhere up the stack cannot start another;
  // nor can the main queue while the main thread waits.
  bool blocked(const Queue* queue) const {
    if (!queue->isSerial()) return false;
    if (queue->type() == Queue::Type::Main && mainThreadWait()) return true;
    return onStack(queue);
  }
  // The queue whose code is waiting, for a report: the main thread outside any task runs the main queue.
  std::string waiterLabel() const {
    return stack.empty() ? self.mainQueue()->label() : stack.back().queue->label();
  }

  bool currentlyOnMainThread() const { return stack.empty() || stack.back().onMainThread; }

  Key post(double due, Entry entry) {
    Key key{due, nextSeq++};
    pending.emplace(key, std::move(entry));
    return key;
  }

  // The first runnable entry due at or before `limit`.
  Pending::iterator nextRunnable(double limit) {
    for (auto it = pending.begin(); it != pending.end() && it->first.due <= limit; ++it) {
      if (!blocked(it->second.queue.get())) return it;
    }
    return pending.end();
  }

  bool hasRunnableWork() const {
    return std::any_of(pending.begin(), pending.end(),
                       [this](const auto& p) { return !p.second.timer && !blocked(p.second.queue.get()); });
  }

  // False (and one report) once the current run call has used up its task budget.
  bool mayRunAnother() {
    if (aborted || halted) return false;
    if (tasksThisRun < taskLimit) return true;
    aborted = true;
    report("task limit of " + std::to_string(taskLimit) + " reached in one run; stopping (runaway work?)");
    return false;
  }

  // Runs `task` as a frame of `queue`; the frame goes again whatever the task throws.
  void invoke(const QueueRef& queue, const Task& task, bool onMainThread, objc::CodeOwner owner) {
    stack.push_back(Frame{queue, onMainThread});
    struct Pop {
      std::vector<Frame>& stack;
      ~Pop() { stack.pop_back(); }
    } pop{stack};
    self.runTask(*queue, task, owner);
  }

  void runEntry(Pending::iterator it);
  void fireTimer(const std::shared_ptr<SimulatedTimer>& timer);
  void shutDown();

  SimulatedExecutor& self;
  double now = 0;
  // The wall clock reads wallAnchor at timer time timerAnchor and advances with the timer clock.
  double wallAnchor = 0;
  double timerAnchor = 0;
  uint64_t nextSeq = 0;
  Pending pending;
  std::vector<Frame> stack;
  std::vector<MainWait*> mainWaits;  // outermost first
  size_t taskLimit = kDefaultTaskLimit;
  size_t tasksThisRun = 0;
  int runDepth = 0;
  bool aborted = false;
  bool shuttingDown = false;
  bool halted = false;
};

// A repeating timer: its next firing sits in the pending set until it is invalidated.
class SimulatedTimer final : public Timer, public std::enable_shared_from_this<SimulatedTimer> {
 public:
  SimulatedTimer(std::weak_ptr<SimulatedExecutor::Impl> owner, QueueRef queue, Task task, double start,
                 double interval)
      : owner_(std::move(owner)),
        queue_(std::move(queue)),
        task_(std::move(task)),
        start_(start),
        interval_(interval),
        codeOwner_(objc::runningCodeOwner()) {}

  void invalidate() override {
    if (!valid_) return;
    auto keep = shared_from_this();  // erasing the pending firing may drop the last other reference
    valid_ = false;
    Task released;
    if (!running_) released = std::move(task_);  // a running task is released once it returns
    if (auto owner = owner_.lock(); owner && nextKey_) owner->pending.erase(*nextKey_);
    nextKey_.reset();
  }
  bool isValid() const override { return valid_; }

 private:
  friend struct SimulatedExecutor::Impl;
  friend class SimulatedExecutor;

  std::weak_ptr<SimulatedExecutor::Impl> owner_;
  QueueRef queue_;
  Task task_;
  double start_;
  double interval_;
  objc::CodeOwner codeOwner_;  // whose code scheduled it
  uint64_t firing_ = 1;        // the next firing is at start + firing * interval
  bool valid_ = true;
  bool running_ = false;
  std::optional<SimulatedExecutor::Impl::Key> nextKey_;
};

void SimulatedExecutor::Impl::runEntry(Pending::iterator it) {
  const Key key = it->first;
  Entry entry = std::move(it->second);
  pending.erase(it);
  now = std::max(now, key.due);
  ++tasksThisRun;
  if (entry.timer) {
    fireTimer(entry.timer);
  } else {
    invoke(entry.queue, entry.task, entry.queue->type() == Queue::Type::Main, entry.owner);
  }
}

void SimulatedExecutor::Impl::fireTimer(const std::shared_ptr<SimulatedTimer>& timer) {
  timer->nextKey_.reset();
  if (!timer->valid_) return;
  timer->running_ = true;
  try {
    invoke(timer->queue_, timer->task_, timer->queue_->type() == Queue::Type::Main, timer->codeOwner_);
  } catch (...) {
    timer->running_ = false;
    throw;
  }
  timer->running_ = false;
  if (!timer->valid_) {
    Task released = std::move(timer->task_);
    return;
  }
  timer->firing_ = internal::nextFiring(timer->firing_, timer->start_, timer->interval_, now);
  timer->nextKey_ = post(timer->start_ + static_cast<double>(timer->firing_) * timer->interval_,
                         Entry{timer->queue_, {}, timer});
}

void SimulatedExecutor::Impl::shutDown() {
  shuttingDown = true;
  // Destroying tasks may post more (dropped now); timers release their tasks so a task holding its own timer
  // does not keep both alive.
  while (!pending.empty()) {
    Pending doomed = std::move(pending);
    pending.clear();
    for (auto& [key, entry] : doomed) {
      if (entry.timer) entry.timer->invalidate();
    }
  }
}

SimulatedExecutor::SimulatedExecutor(double wallClockStart, std::string timeZone)
    : impl_(std::make_shared<Impl>(*this)) {
  impl_->wallAnchor = wallClockStart;
  setTimeZone(std::move(timeZone));
}

SimulatedExecutor::~SimulatedExecutor() {
  impl_->shutDown();
}

QueueRef SimulatedExecutor::createSerialQueue(std::string label) {
  return std::make_shared<Queue>(*this, Queue::Type::Serial, std::move(label));
}

QueueRef SimulatedExecutor::currentQueue() {
  return impl_->stack.empty() ? nullptr : impl_->stack.back().queue;
}

void SimulatedExecutor::async(const QueueRef& queue, Task task) {
  if (!impl_->owns(queue, "async") || !task || impl_->shuttingDown || impl_->halted) return;
  impl_->post(impl_->now, Impl::Entry{queue, std::move(task), nullptr, objc::runningCodeOwner()});
}

void SimulatedExecutor::sync(const QueueRef& queue, Task task) {
  Impl& d = *impl_;
  throwIfCrashed();
  if (!d.owns(queue, "sync") || !task) return;
  const objc::CodeOwner caller = objc::runningCodeOwner();
  const bool isMain = queue->type() == Queue::Type::Main;
  const bool callerOnMainThread = d.currentlyOnMainThread();
  const bool onMainThread = isMain || callerOnMainThread;
  // Already running on `queue` somewhere up the stack, or onto the main queue from the main thread (which is
  // always running it): run inline. On the device a sync onto the current serial queue deadlocks (and a sync
  // back onto a queue that is waiting in its own sync too); here it runs, and is reported.
  if (d.onStack(queue.get()) || (isMain && callerOnMainThread)) {
    if (queue->isSerial()) reportSelfSync(*queue);
    d.invoke(queue, task, onMainThread, caller);
    return;
  }
  // Onto the main queue from another thread while the main thread waits: the main thread first has to give
  // its wait up at the wait's deadline; a wait that never gives up never lets the sync run.
  while (Impl::MainWait* wait = isMain ? d.mainThreadWait() : nullptr) {
    if (std::isinf(wait->deadline)) {
      reportDeadlock("sync onto '" + queue->label() + "' from '" + d.waiterLabel() +
                     "' while the main thread waits in " + wait->what + ", which never ends");
      d.invoke(queue, task, onMainThread, caller);
      return;
    }
    d.now = std::max(d.now, wait->deadline);
    wait->givenUp = true;
  }
  if (queue->isSerial()) {
    // FIFO: the queue's tasks that are due and were posted before this sync run first; meanwhile a caller on
    // the main thread holds the main queue.
    Impl::MainWait wait{kInfinity, "a sync onto '" + queue->label() + "'"};
    std::optional<Impl::MainWaitScope> waiting;
    if (callerOnMainThread) waiting.emplace(d, wait);
    Impl::RunScope scope(d);
    const uint64_t postedBefore = d.nextSeq;
    while (true) {
      auto it = d.pending.begin();
      while (it != d.pending.end() && it->first.due <= d.now &&
             (it->first.seq >= postedBefore || it->second.queue != queue)) {
        ++it;
      }
      if (it == d.pending.end() || it->first.due > d.now || !d.mayRunAnother()) break;
      d.runEntry(it);
    }
  }
  throwIfCrashed();
  d.invoke(queue, task, onMainThread, caller);
}

void SimulatedExecutor::after(double seconds, const QueueRef& queue, Task task) {
  if (!impl_->owns(queue, "after") || !task || impl_->shuttingDown || impl_->halted) return;
  seconds = nonNegative(seconds);
  if (std::isinf(seconds)) return;  // never due
  impl_->post(impl_->now + seconds, Impl::Entry{queue, std::move(task), nullptr, objc::runningCodeOwner()});
}

bool SimulatedExecutor::isMainThread() {
  return impl_->currentlyOnMainThread();
}

TimerRef SimulatedExecutor::scheduleRepeatingTimer(double interval, const QueueRef& queue, Task task) {
  interval = internal::timerInterval(interval);
  auto timer = std::make_shared<SimulatedTimer>(impl_, queue, std::move(task), impl_->now, interval);
  // A timer that cannot fire is handed back already invalid, never as null.
  if (!impl_->owns(queue, "scheduleRepeatingTimer") || !timer->task_ || impl_->shuttingDown ||
      impl_->halted || std::isinf(interval)) {
    timer->invalidate();
    return timer;
  }
  timer->nextKey_ = impl_->post(impl_->now + interval, Impl::Entry{queue, {}, timer});
  return timer;
}

bool SimulatedExecutor::waitSemaphore(SemaphoreCore& semaphore, double timeoutSeconds) {
  Impl& d = *impl_;
  throwIfCrashed();
  if (semaphore.tryAcquire()) return true;
  const double timeout = nonNegative(timeoutSeconds);
  const double deadline = std::isinf(timeout) ? kInfinity : d.now + timeout;
  // On the main thread the wait holds the main queue: only other queues' work runs until it ends.
  Impl::MainWait wait{deadline, "a semaphore wait"};
  std::optional<Impl::MainWaitScope> waiting;
  if (d.currentlyOnMainThread()) waiting.emplace(d, wait);
  Impl::RunScope scope(d);
  while (true) {
    if (wait.givenUp) return false;  // at its deadline, whatever came after
    if (semaphore.tryAcquire()) return true;
    auto it = d.nextRunnable(deadline);
    if (it == d.pending.end()) {
      if (std::isinf(deadline)) {
        reportDeadlock("semaphore wait on '" + d.waiterLabel() + "' that nothing left to run can end" +
                       (d.mainThreadWait() && !waiting ? " (the main queue waits for the main thread)" : ""));
        return false;
      }
      d.now = std::max(d.now, deadline);
      return false;
    }
    if (!d.mayRunAnother()) return false;
    d.runEntry(it);
  }
}

double SimulatedExecutor::timerNow() const {
  return impl_->now;
}
double SimulatedExecutor::wallNow() const {
  return impl_->wallAnchor + (impl_->now - impl_->timerAnchor);
}

bool SimulatedExecutor::runUntilIdle() {
  Impl& d = *impl_;
  Impl::RunScope scope(d);
  while (!d.aborted) {
    auto it = d.nextRunnable(kInfinity);
    if (it == d.pending.end()) break;
    // A timer's future firing is not work: stop when nothing else is left to run.
    if (it->second.timer && it->first.due > d.now && !d.hasRunnableWork()) break;
    if (!d.mayRunAnother()) break;
    d.runEntry(it);
  }
  throwIfCrashed();
  return !d.aborted;
}

bool SimulatedExecutor::advanceBy(double seconds) {
  return advanceTo(impl_->now + nonNegative(seconds));
}

bool SimulatedExecutor::advanceTo(double timerTime) {
  Impl& d = *impl_;
  if (std::isnan(timerTime)) timerTime = d.now;
  if (std::isinf(timerTime)) {
    report("advance to an infinite time refused");
    return false;
  }
  Impl::RunScope scope(d);
  while (!d.aborted) {
    auto it = d.nextRunnable(timerTime);
    if (it == d.pending.end() || !d.mayRunAnother()) break;
    d.runEntry(it);
  }
  throwIfCrashed();
  if (d.aborted) return false;
  d.now = std::max(d.now, timerTime);
  return true;
}

bool SimulatedExecutor::runDueTasks() {
  return advanceTo(impl_->now);
}

size_t SimulatedExecutor::pendingCount() const {
  return impl_->pending.size();
}

std::optional<double> SimulatedExecutor::nextDueTime() const {
  if (impl_->pending.empty()) return std::nullopt;
  return impl_->pending.begin()->first.due;
}

void SimulatedExecutor::setTaskLimit(size_t limit) {
  impl_->taskLimit = limit;
}

void SimulatedExecutor::halt() {
  impl_->halted = true;
}

void SimulatedExecutor::stopCrashed() {
  impl_->halted = true;
}

bool SimulatedExecutor::isHalted() const {
  return impl_->halted;
}

void SimulatedExecutor::setWallClock(double secondsSince1970) {
  impl_->wallAnchor = secondsSince1970;
  impl_->timerAnchor = impl_->now;
}

}  // namespace dispatch
