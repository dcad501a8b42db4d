#include "platform/dispatch/threaded_executor.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/objc/exception.h"

namespace dispatch {
namespace {

using Clock = std::chrono::steady_clock;

// Delays this long or longer never come due.
constexpr double kNeverSeconds = 1e9;
// How often the main loop re-checks its `done` condition when nothing wakes it.
constexpr auto kMainLoopPoll = std::chrono::milliseconds(5);

using internal::nonNegative;
using internal::report;

// The queues this thread runs tasks of, innermost last (a sync pushes onto the caller's stack).
struct Frame {
  const Executor* executor;
  QueueRef queue;
};
thread_local std::vector<Frame> threadFrames;

// A repeating timer. Its firings never overlap: one that comes due while the previous still runs is skipped.
class ThreadedTimer final : public Timer {
 public:
  ThreadedTimer(QueueRef queue, Task task, double start, double interval)
      : queue(std::move(queue)),
        start(start),
        interval(interval),
        owner(objc::runningCodeOwner()),
        task_(std::move(task)) {}

  void invalidate() override {
    Task released;  // destroyed outside the lock: it may hold the last reference to this timer's owner
    std::lock_guard lock(mu_);
    if (!valid_) return;
    valid_ = false;
    if (!running_) released = std::move(task_);
  }
  bool isValid() const override {
    std::lock_guard lock(mu_);
    return valid_;
  }

  void fire() {
    {
      std::lock_guard lock(mu_);
      if (!valid_ || running_) return;
      running_ = true;
    }
    // task_ is only touched by the firing that set running_.
    try {
      task_();
    } catch (...) {
      finish();
      throw;
    }
    finish();
  }

  const QueueRef queue;
  const double start;
  const double interval;
  const objc::CodeOwner owner;  // whose code scheduled it
  uint64_t firing = 1;          // the next firing is at start + firing * interval; timer thread only

 private:
  void finish() {
    Task released;
    std::lock_guard lock(mu_);
    running_ = false;
    if (!valid_) released = std::move(task_);
  }

  mutable std::mutex mu_;
  Task task_;
  bool valid_ = true;
  bool running_ = false;
};

}  // namespace

struct ThreadedExecutor::Impl {
  // A caller blocked in sync: granted its serial queue's turn, or its main-queue task started and finished.
  struct SyncSlot {
    bool granted = false;
    bool started = false;
    bool done = false;
  };
  struct Item {
    Task task;
    std::shared_ptr<SyncSlot> slot;  // a sync waiting for its turn (serial) or for its task (main)
    objc::CodeOwner owner = objc::CodeOwner::App;  // whose code queued it
  };
  // A serial queue over the pool: active while scheduled, running, or lent to a sync caller.
  struct Strand {
    std::deque<Item> items;
    bool active = false;
  };
  struct Job {
    QueueRef queue;
    Task task;                       // a global queue's task
    std::shared_ptr<Strand> strand;  // or a serial queue's turn
    objc::CodeOwner owner = objc::CodeOwner::App;
  };
  struct Delayed {
    QueueRef queue;
    Task task;
    std::shared_ptr<ThreadedTimer> timer;  // or a timer's next firing
    objc::CodeOwner owner = objc::CodeOwner::App;
  };
  using DelayKey = std::pair<double, uint64_t>;

  explicit Impl(ThreadedExecutor& owner) : self(owner) {}

  bool owns(const QueueRef& queue, const char* operation) const { return self.owns(queue, operation); }

  bool onStack(const Queue* queue) const {
    return std::any_of(threadFrames.begin(), threadFrames.end(),
                       [&](const Frame& f) { return f.executor == &self && f.queue.get() == queue; });
  }

  // Runs one task of `queue` on this thread, as a frame of it.
  void run(const QueueRef& queue, const Task& task, objc::CodeOwner owner) {
    threadFrames.push_back(Frame{&self, queue});
    struct Pop {
      ~Pop() { threadFrames.pop_back(); }
    } pop;
    self.runTask(*queue, task, owner);
  }

  // Hands `task` to its queue; leaves it in place (for the caller to destroy outside the lock) when refused,
  // as everything is once the process has crashed.
  bool enqueueLocked(const QueueRef& queue, Task& task, objc::CodeOwner owner) {
    if (crashed) return false;
    switch (queue->type()) {
      case Queue::Type::Main:
        mainItems.push_back(Item{std::move(task), nullptr, owner});
        mainCv.notify_all();
        return true;
      case Queue::Type::Global:
        ready.push_back(Job{queue, std::move(task), nullptr, owner});
        workCv.notify_one();
        return true;
      case Queue::Type::Serial: {
        auto it = strands.find(queue);
        if (it == strands.end()) return false;
        const std::shared_ptr<Strand>& strand = it->second;
        strand->items.push_back(Item{std::move(task), nullptr, owner});
        if (!strand->active) {
          strand->active = true;
          ready.push_back(Job{queue, {}, strand});
          workCv.notify_one();
        }
        return true;
      }
    }
    return false;
  }

  // Ends a turn of `strand`: a waiting sync caller gets the next turn directly (every worker may be such a
  // caller, with none free to hand it over), an async item gets a worker, or the strand goes idle.
  void releaseStrandLocked(const QueueRef& queue, const std::shared_ptr<Strand>& strand) {
    if (strand->items.empty()) {
      strand->active = false;
    } else if (std::shared_ptr<SyncSlot> slot = strand->items.front().slot) {
      strand->items.pop_front();
      slot->granted = true;
      syncCv.notify_all();
    } else {
      ready.push_back(Job{queue, {}, strand});
      workCv.notify_one();
    }
  }

  double timerNow() const { return std::chrono::duration<double>(Clock::now() - epoch).count(); }
  Clock::time_point timePoint(double timerTime) const {
    return epoch + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timerTime));
  }

  void workerLoop();
  void timerLoop();
  void shutDown();

  ThreadedExecutor& self;
  const std::thread::id mainThread = std::this_thread::get_id();
  const Clock::time_point epoch = Clock::now();
  std::atomic<double> wallOffset{0};

  std::mutex mu;
  std::condition_variable workCv, mainCv, syncCv, timerCv;
  bool stopping = false;
  bool crashed = false;               // a task's exception crashed the process: nothing more starts
  std::atomic<bool> stopFlag{false};  // stopping, readable without the lock (semaphore waits)
  std::deque<Job> ready;
  std::deque<Item> mainItems;
  std::map<std::weak_ptr<Queue>, std::shared_ptr<Strand>, std::owner_less<>> strands;
  std::map<DelayKey, Delayed> delayed;
  uint64_t delaySeq = 0;

  std::vector<std::thread> workers;
  std::thread timerThread;
  bool inMainLoop = false;  // main thread only
};

void ThreadedExecutor::Impl::workerLoop() {
  std::unique_lock lock(mu);
  while (true) {
    workCv.wait(lock, [this] { return stopping || (!crashed && !ready.empty()); });
    if (stopping) return;
    Job job = std::move(ready.front());
    ready.pop_front();
    Task task;
    objc::CodeOwner owner = job.owner;
    if (job.strand) {
      Item item = std::move(job.strand->items.front());
      job.strand->items.pop_front();
      if (item.slot) {
        // A sync caller's turn: it runs its task on its own thread and then releases the strand.
        item.slot->granted = true;
        syncCv.notify_all();
        continue;
      }
      task = std::move(item.task);
      owner = item.owner;
    } else {
      task = std::move(job.task);
    }
    lock.unlock();
    try {
      run(job.queue, task, owner);
    } catch (const objc::Termination&) {
      // The crash is recorded; this thread only waits for the end now.
    }
    task = nullptr;
    lock.lock();
    if (job.strand) releaseStrandLocked(job.queue, job.strand);
    mainCv.notify_all();  // lets runMainLoopUntil re-check its condition
  }
}

void ThreadedExecutor::Impl::timerLoop() {
  std::unique_lock lock(mu);
  while (!stopping) {
    if (delayed.empty()) {
      timerCv.wait(lock);
      continue;
    }
    const Clock::time_point due = timePoint(delayed.begin()->first.first);
    if (Clock::now() < due) {
      timerCv.wait_until(lock, due);
      continue;
    }
    auto node = delayed.extract(delayed.begin());
    Delayed& d = node.mapped();
    if (d.timer) {
      if (d.timer->isValid()) {
        Task fire = [timer = d.timer] { timer->fire(); };
        enqueueLocked(d.timer->queue, fire, d.timer->owner);
        // Firings missed while the system lagged are coalesced into this one.
        d.timer->firing =
            internal::nextFiring(d.timer->firing, d.timer->start, d.timer->interval, timerNow());
        const double next = d.timer->start + static_cast<double>(d.timer->firing) * d.timer->interval;
        delayed.emplace(DelayKey{next, delaySeq++}, Delayed{nullptr, {}, d.timer});
      }
    } else {
      enqueueLocked(d.queue, d.task, d.owner);
    }
    lock.unlock();
    node = {};  // whatever was refused is destroyed outside the lock
    lock.lock();
  }
}

void ThreadedExecutor::Impl::shutDown() {
  {
    std::lock_guard lock(mu);
    stopping = true;
  }
  stopFlag = true;
  workCv.notify_all();
  mainCv.notify_all();
  syncCv.notify_all();
  timerCv.notify_all();
  if (timerThread.joinable()) timerThread.join();
  for (std::thread& worker : workers) worker.join();

  // Drop what never ran. Destroying a task may post more, which is refused now.
  std::deque<Job> droppedJobs;
  std::deque<Item> droppedMain;
  std::map<DelayKey, Delayed> droppedDelayed;
  std::vector<std::deque<Item>> droppedSerial;
  {
    std::lock_guard lock(mu);
    droppedJobs.swap(ready);
    droppedMain.swap(mainItems);
    droppedDelayed.swap(delayed);
    for (auto& [queue, strand] : strands) droppedSerial.push_back(std::move(strand->items));
  }
  // Timers release their tasks, so that a task holding its own timer does not keep both alive.
  for (auto& [key, d] : droppedDelayed) {
    if (d.timer) d.timer->invalidate();
  }
}

ThreadedExecutor::ThreadedExecutor(int workerThreads) : impl_(std::make_unique<Impl>(*this)) {
  const int count = std::max(1, workerThreads);
  for (int i = 0; i < count; ++i) impl_->workers.emplace_back([this] { impl_->workerLoop(); });
  impl_->timerThread = std::thread([this] { impl_->timerLoop(); });
}

ThreadedExecutor::~ThreadedExecutor() {
  impl_->shutDown();
}

QueueRef ThreadedExecutor::createSerialQueue(std::string label) {
  auto queue = std::make_shared<Queue>(*this, Queue::Type::Serial, std::move(label));
  std::lock_guard lock(impl_->mu);
  // A queue nobody holds any more has no work left: its strand can go.
  std::erase_if(impl_->strands, [](const auto& p) { return p.first.expired(); });
  impl_->strands.emplace(std::weak_ptr<Queue>(queue), std::make_shared<Impl::Strand>());
  return queue;
}

QueueRef ThreadedExecutor::currentQueue() {
  if (threadFrames.empty() || threadFrames.back().executor != this) return nullptr;
  return threadFrames.back().queue;
}

void ThreadedExecutor::async(const QueueRef& queue, Task task) {
  if (!impl_->owns(queue, "async") || !task) return;
  std::lock_guard lock(impl_->mu);
  if (impl_->stopping) return;
  impl_->enqueueLocked(queue, task, objc::runningCodeOwner());
}

void ThreadedExecutor::sync(const QueueRef& queue, Task task) {
  Impl& d = *impl_;
  throwIfCrashed();
  if (!d.owns(queue, "sync") || !task) return;
  const objc::CodeOwner caller = objc::runningCodeOwner();
  // Already on `queue` (or on the main thread, for the main queue): inline, where the real system would
  // deadlock.
  if (d.onStack(queue.get()) || (queue->type() == Queue::Type::Main && isMainThread())) {
    if (d.onStack(queue.get()) && queue->isSerial()) reportSelfSync(*queue);
    d.run(queue, task, caller);
    return;
  }
  switch (queue->type()) {
    case Queue::Type::Global:
      d.run(queue, task, caller);
      return;
    case Queue::Type::Main: {
      auto slot = std::make_shared<Impl::SyncSlot>();
      std::unique_lock lock(d.mu);
      if (d.stopping) break;
      if (d.crashed) throw objc::Termination{};
      d.mainItems.push_back(Impl::Item{[&task] { task(); }, slot, caller});
      d.mainCv.notify_all();
      // Once the main thread has started the task, wait for it even while shutting down: it uses `task`.
      d.syncCv.wait(lock, [&] { return slot->done || ((d.stopping || d.crashed) && !slot->started); });
      if (d.crashed) throw objc::Termination{};
      if (slot->done) return;
      break;
    }
    case Queue::Type::Serial: {
      std::unique_lock lock(d.mu);
      if (d.stopping) break;
      auto it = d.strands.find(queue);
      if (it == d.strands.end()) break;
      std::shared_ptr<Impl::Strand> strand = it->second;
      if (d.crashed) throw objc::Termination{};
      if (strand->active) {
        auto slot = std::make_shared<Impl::SyncSlot>();
        strand->items.push_back(Impl::Item{{}, slot});
        d.syncCv.wait(lock, [&] { return slot->granted || d.stopping || d.crashed; });
        if (d.crashed) throw objc::Termination{};
        if (!slot->granted) break;
      } else {
        strand->active = true;
      }
      lock.unlock();
      d.run(queue, task, caller);
      lock.lock();
      d.releaseStrandLocked(queue, strand);
      d.mainCv.notify_all();
      return;
    }
  }
  report("sync onto '" + queue->label() + "' dropped: the executor is shutting down");
}

void ThreadedExecutor::after(double seconds, const QueueRef& queue, Task task) {
  if (!impl_->owns(queue, "after") || !task) return;
  seconds = nonNegative(seconds);
  if (seconds >= kNeverSeconds) return;
  std::lock_guard lock(impl_->mu);
  if (impl_->stopping) return;
  impl_->delayed.emplace(Impl::DelayKey{impl_->timerNow() + seconds, impl_->delaySeq++},
                         Impl::Delayed{queue, std::move(task), nullptr, objc::runningCodeOwner()});
  impl_->timerCv.notify_one();
}

bool ThreadedExecutor::isMainThread() {
  return std::this_thread::get_id() == impl_->mainThread;
}

TimerRef ThreadedExecutor::scheduleRepeatingTimer(double interval, const QueueRef& queue, Task task) {
  interval = internal::timerInterval(interval);
  const bool usable = impl_->owns(queue, "scheduleRepeatingTimer") && task && interval < kNeverSeconds;
  const double start = impl_->timerNow();
  auto timer = std::make_shared<ThreadedTimer>(queue, std::move(task), start, interval);
  // A timer that cannot fire is handed back already invalid, never as null.
  if (!usable) {
    timer->invalidate();
    return timer;
  }
  {
    std::lock_guard lock(impl_->mu);
    if (!impl_->stopping) {
      impl_->delayed.emplace(Impl::DelayKey{start + interval, impl_->delaySeq++},
                             Impl::Delayed{nullptr, {}, timer});
      impl_->timerCv.notify_one();
      return timer;
    }
  }
  timer->invalidate();
  return timer;
}

bool ThreadedExecutor::waitSemaphore(SemaphoreCore& semaphore, double timeoutSeconds) {
  throwIfCrashed();
  bool acquired = semaphore.acquire(timeoutSeconds, &impl_->stopFlag);
  if (!acquired) throwIfCrashed();
  return acquired;
}

void ThreadedExecutor::stopCrashed() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->crashed = true;
  }
  impl_->stopFlag = true;  // semaphore waits give up
  impl_->workCv.notify_all();
  impl_->mainCv.notify_all();
  impl_->syncCv.notify_all();
}

double ThreadedExecutor::timerNow() const {
  return impl_->timerNow();
}

namespace {
double systemNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}
}  // namespace

double ThreadedExecutor::wallNow() const {
  return systemNow() + impl_->wallOffset.load();
}

void ThreadedExecutor::setWallClock(double secondsSince1970) {
  impl_->wallOffset = secondsSince1970 - systemNow();
}

void ThreadedExecutor::runMainLoopFor(double seconds) {
  runMainLoopUntil(nullptr, seconds);
}

bool ThreadedExecutor::runMainLoopUntil(std::function<bool()> done, double timeoutSeconds) {
  Impl& d = *impl_;
  if (!isMainThread()) {
    report("runMainLoop called off the main thread");
    return false;
  }
  if (d.inMainLoop) {
    report("runMainLoop called from inside the main loop");
    return false;
  }
  d.inMainLoop = true;
  // A condition that throws ends the loop as "not done".
  bool failed = false;
  auto isDone = [&] {
    if (!done || failed) return false;
    try {
      return done();
    } catch (...) {
      report("runMainLoopUntil: the done condition threw");
      failed = true;
      return false;
    }
  };
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(std::min(nonNegative(timeoutSeconds), kNeverSeconds)));
  bool finished = false;
  while (true) {
    if (isDone()) {
      finished = true;
      break;
    }
    if (failed) break;
    std::unique_lock lock(d.mu);
    if (d.crashed) break;
    if (!d.stopping && !d.mainItems.empty()) {
      Impl::Item item = std::move(d.mainItems.front());
      d.mainItems.pop_front();
      if (item.slot) item.slot->started = true;
      lock.unlock();
      // The task is done with, whether it returned or crashed the process (then the Termination goes on).
      auto finish = [&] {
        item.task = nullptr;
        if (item.slot) {
          lock.lock();
          item.slot->done = true;
          d.syncCv.notify_all();
          lock.unlock();
        }
      };
      try {
        d.run(mainQueue(), item.task, item.owner);
      } catch (...) {
        finish();
        d.inMainLoop = false;
        throw;
      }
      finish();
      continue;
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) break;
    d.mainCv.wait_until(lock, std::min(deadline, now + kMainLoopPoll));
  }
  if (!finished) finished = isDone();
  d.inMainLoop = false;
  return finished;
}

}  // namespace dispatch
