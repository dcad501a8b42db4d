#include "platform/dispatch/weak_ptr.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/queue_checker.h"

namespace dispatch::internal {

struct WeakFlag::State {
  explicit State(QueueRef q) : checker(std::move(q)) {}
  QueueChecker checker;
  std::atomic<bool> alive{true};
  std::mutex mu;
  std::condition_variable released;
  std::vector<std::thread::id> pinnedBy;  // one entry per pin held
};

WeakFlag::WeakFlag(QueueRef queue) : state_(std::make_unique<State>(std::move(queue))) {}
WeakFlag::~WeakFlag() = default;

bool WeakFlag::isAlive() const {
  if (!state_->checker.check("a weak pointer's check")) return false;
  return state_->alive.load(std::memory_order_acquire);
}

bool WeakFlag::pin() {
  std::lock_guard lock(state_->mu);
  if (!state_->alive.load(std::memory_order_relaxed)) return false;
  state_->pinnedBy.push_back(std::this_thread::get_id());
  return true;
}

void WeakFlag::unpin() {
  std::lock_guard lock(state_->mu);
  auto it = std::find(state_->pinnedBy.begin(), state_->pinnedBy.end(), std::this_thread::get_id());
  if (it == state_->pinnedBy.end()) it = state_->pinnedBy.begin();  // released on another thread
  if (it != state_->pinnedBy.end()) state_->pinnedBy.erase(it);
  state_->released.notify_all();
}

void WeakFlag::invalidate() {
  state_->checker.check("destroying a weak pointer's owner");
  std::unique_lock lock(state_->mu);
  state_->alive.store(false, std::memory_order_release);
  // A pin held on this very thread (the owner destroyed from inside pinned work, or every queue on one
  // thread as under the simulated executor) cannot be waited for.
  const std::thread::id self = std::this_thread::get_id();
  state_->released.wait(lock, [&] {
    return std::all_of(state_->pinnedBy.begin(), state_->pinnedBy.end(),
                       [&](std::thread::id id) { return id == self; });
  });
}

}  // namespace dispatch::internal
