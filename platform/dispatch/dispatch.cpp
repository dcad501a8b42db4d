/*
 * Forwards queue, timer and queue-value calls to the Executor that is current at the moment of the
 * call, which thereby decides on threads and clock. OnceToken and Semaphore keep state of their
 * own: the first rests on std::call_once, the second on a shared count that the executor waits on.
 */
#include "platform/dispatch/dispatch.h"

#include <cstdio>
#include <exception>
#include <limits>

#include "platform/dispatch/executor.h"
#include "platform/objc/exception.h"

namespace dispatch {

QueueRef mainQueue() {
  return Executor::current().mainQueue();
}
QueueRef globalQueue(Priority priority) {
  return Executor::current().globalQueue(priority);
}
QueueRef createSerialQueue(std::string label) {
  return Executor::current().createSerialQueue(std::move(label));
}
QueueRef currentQueue() {
  return Executor::current().currentQueue();
}

void async(const QueueRef& queue, Task task) {
  Executor::current().async(queue, std::move(task));
}
void sync(const QueueRef& queue, Task task) {
  Executor::current().sync(queue, std::move(task));
}
void after(double seconds, const QueueRef& queue, Task task) {
  Executor::current().after(seconds, queue, std::move(task));
}

bool isMainThread() {
  return Executor::current().isMainThread();
}

void OnceToken::run(const Task& task) {
  // A task that throws still counts as the one run: the failure is reported, never retried, never propagated
  // (but a crashed process's Termination goes on).
  std::call_once(flag_, [&task] {
    // An empty task still uses the token up: a later run with a real task does nothing.
    if (!task) return;
    try {
      task();
    } catch (const objc::Termination&) {
      // Has to come before the handlers below, which would swallow it. Leaving call_once by an
      // exception keeps the flag unset.
      throw;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "dispatch: once task threw: %s\n", e.what());
    } catch (...) {
      std::fputs("dispatch: once task threw a non-standard exception\n", stderr);
    }
  });
}

struct Semaphore::State : SemaphoreCore {
  using SemaphoreCore::SemaphoreCore;
};

namespace {
// A negative value becomes 0, so with -3 the first wait needs one signal, not four.
long checkedInitialValue(long value) {
  if (value >= 0) return value;
  std::fprintf(stderr, "dispatch: semaphore created with negative value %ld; using 0\n", value);
  return 0;
}
}  // namespace

Semaphore::Semaphore(long value) : state_(std::make_shared<State>(checkedInitialValue(value))) {}
Semaphore::~Semaphore() = default;

void Semaphore::signal() {
  state_->signal();
}

bool Semaphore::wait() {
  return wait(std::numeric_limits<double>::infinity());
}

bool Semaphore::wait(double timeoutSeconds) {
  // An available count is taken at once, before any other task gets to run, even with a timeout of
  // 0.
  if (state_->tryAcquire()) return true;
  // The executor can run other queues' work during the wait; without one the thread simply blocks
  // on the count.
  if (Executor* executor = Executor::currentOrNull()) return executor->waitSemaphore(*state_, timeoutSeconds);
  return state_->acquire(timeoutSeconds);
}

void setSpecific(const QueueRef& queue, const void* key, void* value) {
  Executor::current().setSpecific(queue, key, value);
}
void* getSpecific(const void* key) {
  return Executor::current().getSpecific(key);
}

TimerRef scheduleRepeatingTimer(double interval, const QueueRef& queue, Task task) {
  return Executor::current().scheduleRepeatingTimer(interval, queue, std::move(task));
}

}  // namespace dispatch
