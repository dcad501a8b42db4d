#include "platform/dispatch/executor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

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

bool SemaphoreCore::acquire(double timeoutSeconds, const std::atomic<bool>* abandon) {
  using Clock = std::chrono::steady_clock;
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

struct Executor::ZoneState {
  mutable std::mutex mu;
  std::string name = "UTC";
};

Executor::Executor() : zone_(std::make_unique<ZoneState>()) {}

Executor::~Executor() {
  // Never leave a dangling current executor behind.
  Executor* self = this;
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

std::string Executor::timeZone() const {
  std::lock_guard lock(zone_->mu);
  return zone_->name;
}

void Executor::setTimeZone(std::string name) {
  std::lock_guard lock(zone_->mu);
  zone_->name = name.empty() ? "UTC" : std::move(name);
}

}  // namespace dispatch
