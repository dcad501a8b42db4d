// Dispatch queues in the manner of GCD: the main queue, the global queues, private serial queues, delayed
// work, once-initialisation, semaphores, queue-specific values and repeating timers.
//
// Every call goes to the current Executor (see executor.h): the simulated one runs all queues on the caller's
// thread in virtual time; the threaded one runs them on real threads in real time.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace dispatch {

using Task = std::function<void()>;

enum class Priority { Default, Background };

class Executor;

// A queue handle. The main queue and serial queues run one task at a time in posting order; the global queues
// are concurrent.
class Queue {
 public:
  enum class Type { Main, Global, Serial };
  Queue(Executor& executor, Type type, std::string label)
      : executor_(executor), type_(type), label_(std::move(label)) {}
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  Type type() const { return type_; }
  bool isSerial() const { return type_ != Type::Global; }
  const std::string& label() const { return label_; }
  Executor& executor() const { return executor_; }

 private:
  Executor& executor_;
  Type type_;
  std::string label_;
};
using QueueRef = std::shared_ptr<Queue>;

QueueRef mainQueue();
QueueRef globalQueue(Priority priority = Priority::Default);
// A new private serial queue, e.g. "com.talvo.settings.store".
QueueRef createSerialQueue(std::string label);
// The queue whose task is running on this thread, or null outside any task (a test's own code, say).
QueueRef currentQueue();

void async(const QueueRef& queue, Task task);
// Runs `task` on `queue` and waits for it. Runs inline when the caller already runs on `queue`.
void sync(const QueueRef& queue, Task task);
// Runs `task` on `queue` once `seconds` of timer time have passed.
void after(double seconds, const QueueRef& queue, Task task);

// True on the main thread: under the simulated executor, while the main queue's task runs or outside any
// task. A sync runs its task on the caller's thread (onto the main queue: on the main thread), so a sync from
// the main thread onto another queue still answers true, as on the device.
bool isMainThread();

// Once-initialisation. Keep the token where the state it guards lives (a process-owned singleton, say).
class OnceToken {
 public:
  void run(const Task& task);

 private:
  std::once_flag flag_;
};

// A counting semaphore. wait() answers false when the timeout passed first. Copies share one count.
class Semaphore {
 public:
  explicit Semaphore(long value = 0);
  ~Semaphore();
  void signal();
  bool wait();  // forever
  bool wait(double timeoutSeconds);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Queue-specific values: a key is any address; set on a queue, read from code running on it.
void setSpecific(const QueueRef& queue, const void* key, void* value);
// The value set for `key` on the queue the caller runs on, or null.
void* getSpecific(const void* key);

// A repeating timer firing every `interval` seconds on `queue` (first after one interval) until invalidated.
class Timer {
 public:
  virtual ~Timer() = default;
  virtual void invalidate() = 0;
  virtual bool isValid() const = 0;
};
using TimerRef = std::shared_ptr<Timer>;
TimerRef scheduleRepeatingTimer(double interval, const QueueRef& queue, Task task);

}  // namespace dispatch
