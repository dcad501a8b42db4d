/*
 * Delivers named notifications to registered blocks, on the posting thread or on a queue. Posting
 * copies the matching observers under the centre's mutex, drops it, and hands each one to a
 * delivery step that records the running thread under the observer's own mutex. Removal takes the
 * observer off the list, then waits for other threads to leave its block. The shared state is
 * referenced weakly by scoped handles, so a handle may outlive its centre.
 */
#include "platform/foundation/notification_center.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/executor.h"
#include "platform/objc/code_owner.h"
#include "platform/objc/object.h"

namespace foundation {

namespace {

std::atomic<NotificationCenter*> defaultCenterPtr{nullptr};
// Ids are unique across centres, so a token never removes another centre's observer.
std::atomic<uint64_t> nextObserverId{1};

// The sender an observer is registered for. An object is held weakly, so that registering for one's own
// notifications does not keep oneself alive; once it is gone the filter matches nothing.
struct SenderFilter {
  explicit SenderFilter(const objc::Value& object) {
    if (objc::ObjectRef ref = object.asObject()) {
      isObject = true;
      identity = ref.get();
      weak = ref;
    } else {
      value = object;
    }
  }

  bool matches(const objc::Value& sender) const {
    // Both tests are needed: a new object may be allocated at the address of a dead one, and only
    // the expired weak pointer tells them apart.
    if (isObject) return sender.asObject().get() == identity && !weak.expired();
    return value.isNil() || value == sender;
  }

  bool isObject = false;
  const objc::Object* identity = nullptr;
  std::weak_ptr<objc::Object> weak;
  objc::Value value;  // nil: any sender
};

}  // namespace

struct NotificationCenter::Observer {
  Observer(uint64_t id, ObserverOptions options, NotificationBlock block)
      : id(id),
        name(std::move(options.name)),
        sender(options.object),
        queue(std::move(options.queue)),
        owner(std::move(options.owner)),
        block(std::move(block)) {}

  bool matches(const Notification& n) const {
    // An empty name matches every name, but the sender filter must still agree.
    return (name.empty() || name == n.name) && sender.matches(n.object);
  }

  const uint64_t id;
  const std::string name;
  const SenderFilter sender;
  const dispatch::QueueRef queue;
  // nullopt means there is no owner to check, while an expired pointer means the observer is
  // finished. A bare weak_ptr could not tell these apart, since an empty one also reports expired.
  const std::optional<std::weak_ptr<void>> owner;

  std::mutex mutex;
  std::condition_variable idle;
  bool removed = false;                  // guarded by mutex
  // A thread appears once per active call, so twice when the block posts a notification that
  // reaches itself.
  std::vector<std::thread::id> running;  // threads inside the block; guarded by mutex
  // Called without the mutex; the caller's entry in running is what keeps it from being moved away
  // meanwhile.
  NotificationBlock block;               // released once removed and idle
};

struct NotificationCenter::State {
  mutable std::mutex mutex;
  std::vector<std::shared_ptr<Observer>> observers;  // registration order
};

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter() {
  std::vector<std::shared_ptr<Observer>> observers;
  {
    std::lock_guard lock(state_->mutex);
    observers = state_->observers;
  }
  // Walks a copy because remove() locks the same mutex and erases from the list. It also waits for
  // blocks still running on other threads.
  for (const auto& observer : observers) remove(*state_, ObserverToken{observer->id});
  if (defaultCenterPtr.load() == this) defaultCenterPtr.store(nullptr);
}

ObserverToken NotificationCenter::addObserver(ObserverOptions options, NotificationBlock block) {
  // An empty block is not registered, and the caller gets a default token.
  if (!block) return {};
  // An observer block the library adds runs as its code.
  auto observer = std::make_shared<Observer>(nextObserverId.fetch_add(1), std::move(options),
                                             objc::ownedByRunningCode(std::move(block)));
  std::lock_guard lock(state_->mutex);
  state_->observers.push_back(observer);
  return ObserverToken{observer->id};
}

ObserverToken NotificationCenter::addObserver(std::string name, dispatch::QueueRef queue,
                                              NotificationBlock block) {
  return addObserver(ObserverOptions{std::move(name), {}, std::move(queue), std::nullopt}, std::move(block));
}

ObserverToken NotificationCenter::addObserver(std::string name, objc::Value object, dispatch::QueueRef queue,
                                              NotificationBlock block) {
  return addObserver(ObserverOptions{std::move(name), std::move(object), std::move(queue), std::nullopt},
                     std::move(block));
}

ObserverToken NotificationCenter::addObserver(std::string name, dispatch::QueueRef queue,
                                              std::weak_ptr<void> owner, NotificationBlock block) {
  return addObserver(ObserverOptions{std::move(name), {}, std::move(queue), std::move(owner)},
                     std::move(block));
}

void NotificationCenter::removeObserver(ObserverToken token) {
  remove(*state_, token);
}

// Takes the state rather than the centre, so that ScopedObserver can call it too. Of two racing
// removers, the one that erases the entry does the waiting; the other finds nothing and returns at
// once.
void NotificationCenter::remove(State& state, ObserverToken token) {
  if (!token.valid()) return;
  std::shared_ptr<Observer> observer;
  {
    std::lock_guard lock(state.mutex);
    auto it = std::find_if(state.observers.begin(), state.observers.end(),
                           [&](const auto& o) { return o->id == token.id; });
    if (it == state.observers.end()) return;
    observer = *it;
    state.observers.erase(it);
  }
  // Declared outside the lock scope, so whatever the block captured is destroyed after the mutex
  // is released and its destructors may use the centre.
  NotificationBlock released;
  {
    std::unique_lock lock(observer->mutex);
    observer->removed = true;
    const auto self = std::this_thread::get_id();
    // The calling thread's own entries are ignored, or a block removing itself would wait for
    // itself forever. With threads A and B running and A removing, A waits for B only. The caller
    // must not hold a lock that the block needs to finish.
    observer->idle.wait(lock, [&] {
      return std::all_of(observer->running.begin(), observer->running.end(),
                         [&](auto id) { return id == self; });
    });
    // A block that removes itself is still running; the last call to return releases it instead.
    if (observer->running.empty()) released = std::move(observer->block);
  }
}

void NotificationCenter::deliver(const std::shared_ptr<Observer>& observer,
                                 const Notification& notification) {
  // Keeps the owner alive throughout the block. Being declared before done, it is let go only
  // after this thread has left running.
  std::shared_ptr<void> ownerAlive;
  if (observer->owner) {
    ownerAlive = observer->owner->lock();
    if (!ownerAlive) {
      // Declared before the lock, so it is destroyed after the unlock. The list entry stays until
      // a later post prunes it or it is removed explicitly.
      NotificationBlock released;
      std::lock_guard lock(observer->mutex);
      observer->removed = true;
      if (observer->running.empty()) released = std::move(observer->block);
      return;
    }
  }
  {
    // Checking removed and entering running under one lock leaves two outcomes: a remover sees
    // this thread and waits, or it came first and the call is dropped. That also covers deliveries
    // queued before the removal.
    std::lock_guard lock(observer->mutex);
    if (observer->removed) return;
    observer->running.push_back(std::this_thread::get_id());
  }
  // The observer is no longer running once this returns, also when what it raised unwinds through it.
  struct Done {
    Observer& observer;
    ~Done() {
      NotificationBlock released;
      {
        std::lock_guard lock(observer.mutex);
        // Erases a single entry, because an outer call on the same thread may still be active.
        observer.running.erase(
            std::find(observer.running.begin(), observer.running.end(), std::this_thread::get_id()));
        if (observer.removed && observer.running.empty()) released = std::move(observer.block);
      }
      observer.idle.notify_all();
    }
  } done{*observer};
  // What the block raises goes on to the poster (or to the queue it runs on), as on the phone: nothing here
  // catches it.
  observer->block(notification);
}

void NotificationCenter::post(const std::string& name, const objc::Value& object,
                              const objc::Dictionary& userInfo) {
  // One shared copy serves all observers, including queued deliveries that run after post() has
  // returned and its arguments are gone.
  auto notification = std::make_shared<const Notification>(Notification{name, object, userInfo});
  std::vector<std::shared_ptr<Observer>> matching;
  std::vector<ObserverToken> ownerless;
  {
    std::lock_guard lock(state_->mutex);
    for (const auto& observer : state_->observers) {
      if (observer->owner && observer->owner->expired()) {
        // Only collected here: remove() would lock the mutex already held and change the list
        // under iteration.
        ownerless.push_back(ObserverToken{observer->id});
      } else if (observer->matches(*notification)) {
        matching.push_back(observer);
      }
    }
  }
  for (ObserverToken token : ownerless) remove(*state_, token);
  // No lock is held here, so blocks may add or remove observers. An observer added now misses this
  // notification. An exception from an inline block ends the loop before the later observers.
  for (const auto& observer : matching) {
    if (observer->queue) {
      // Straight to the queue's own executor: the same as dispatch::async, also from a thread that has none.
      observer->queue->executor().async(observer->queue,
                                        [observer, notification] { deliver(observer, *notification); });
    } else {
      deliver(observer, *notification);
    }
  }
}

size_t NotificationCenter::observerCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->observers.size();
}

NotificationCenter& NotificationCenter::defaultCenter() {
  // The acquire pairs with the release in setDefault(), so the centre's construction is visible to
  // this thread.
  NotificationCenter* center = defaultCenterPtr.load(std::memory_order_acquire);
  if (!center) {
    std::fputs("NotificationCenter::defaultCenter(): no notification centre is installed\n", stderr);
    std::abort();
  }
  return *center;
}

NotificationCenter* NotificationCenter::defaultCenterOrNull() {
  return defaultCenterPtr.load(std::memory_order_acquire);
}

void NotificationCenter::setDefault(NotificationCenter* center) {
  // Stores a bare pointer without taking ownership. The centre's destructor clears it only if it
  // still points to that centre.
  defaultCenterPtr.store(center, std::memory_order_release);
}

ScopedObserver::ScopedObserver(NotificationCenter& center, ObserverToken token)
    : state_(center.state_), token_(token) {}

ScopedObserver::ScopedObserver(ScopedObserver&& other) noexcept
    : state_(std::move(other.state_)), token_(other.release()) {}

ScopedObserver& ScopedObserver::operator=(ScopedObserver&& other) noexcept {
  if (this != &other) {
    reset();
    // Must come before release(), which clears the other handle's state_.
    state_ = std::move(other.state_);
    token_ = other.release();
  }
  return *this;
}

ScopedObserver::~ScopedObserver() {
  reset();
}

void ScopedObserver::reset() {
  // Once the centre's state is gone the lock fails and there is nothing to remove. Clearing both
  // members makes a second reset() harmless.
  if (auto state = state_.lock()) NotificationCenter::remove(*state, token_);
  state_.reset();
  token_ = {};
}

// Gives up the token without removing the observer, which stays registered until the caller
// removes it or the centre goes.
ObserverToken ScopedObserver::release() {
  ObserverToken token = token_;
  token_ = {};
  state_.reset();
  return token;
}

}  // namespace foundation
