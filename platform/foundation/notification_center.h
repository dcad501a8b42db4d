// The notification centre (NSNotificationCenter): observers register for a name, optionally a sender and a
// queue, and are called for each matching post.
//
// Without a queue an observer runs synchronously on the posting thread, in registration order; with a queue
// its block is dispatched asynchronously onto that queue. Once removeObserver() returns, the observer is
// never called again: not by a post in progress, nor by a delivery already dispatched onto its queue.
// Observers may add and remove observers and post from inside their blocks. What a block raises goes on to
// the poster (with a queue: it leaves that queue's task), and the observers after it are not called.
// Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/dispatch.h"
#include "platform/objc/value.h"

namespace foundation {

struct Notification {
  std::string name;
  objc::Value object;
  objc::Dictionary userInfo;
};

using NotificationBlock = std::function<void(const Notification&)>;

// Identifies one registration. A default token refers to no observer.
struct ObserverToken {
  uint64_t id = 0;
  bool valid() const { return id != 0; }
  bool operator==(const ObserverToken&) const = default;
};

// What an observer is registered for.
struct ObserverOptions {
  std::string name;          // empty: every name
  objc::Value object;        // nil: any sender; objects match by identity (held weakly), others by equality
  dispatch::QueueRef queue;  // null: synchronously on the posting thread
  std::optional<std::weak_ptr<void>> owner;  // once the owner is gone the observer is skipped and dropped
};

class NotificationCenter {
 public:
  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // addObserverForName:object:queue:usingBlock:
  ObserverToken addObserver(ObserverOptions options, NotificationBlock block);
  ObserverToken addObserver(std::string name, dispatch::QueueRef queue, NotificationBlock block);
  ObserverToken addObserver(std::string name, objc::Value object, dispatch::QueueRef queue,
                            NotificationBlock block);
  ObserverToken addObserver(std::string name, dispatch::QueueRef queue, std::weak_ptr<void> owner,
                            NotificationBlock block);

  // Removes the observer; a no-op for a token already removed or from another centre. When its block is
  // running on another thread, waits until that call returns (a block removing itself does not wait).
  void removeObserver(ObserverToken token);

  // Delivers to every observer registered when the post starts whose name and sender match.
  void post(const std::string& name, const objc::Value& object = {}, const objc::Dictionary& userInfo = {});

  // The number of registered observers (owners already gone included until a post drops them).
  size_t observerCount() const;

  // The process's centre. Aborts with a message when none is installed.
  static NotificationCenter& defaultCenter();
  static NotificationCenter* defaultCenterOrNull();
  // Installs `center` (or none, with null) as the default one.
  static void setDefault(NotificationCenter* center);

 private:
  friend class ScopedObserver;
  struct Observer;
  struct State;
  static void deliver(const std::shared_ptr<Observer>& observer, const Notification& notification);
  static void remove(State& state, ObserverToken token);

  std::shared_ptr<State> state_;
};

// Removes its observer when destroyed (or reset). Safe to outlive the centre.
class ScopedObserver {
 public:
  ScopedObserver() = default;
  ScopedObserver(NotificationCenter& center, ObserverToken token);
  ScopedObserver(ScopedObserver&& other) noexcept;
  ScopedObserver& operator=(ScopedObserver&& other) noexcept;
  ~ScopedObserver();

  ObserverToken token() const { return token_; }
  // Removes the observer now.
  void reset();
  // Keeps the observer registered and forgets it.
  ObserverToken release();

 private:
  std::weak_ptr<NotificationCenter::State> state_;
  ObserverToken token_;
};

}  // namespace foundation
