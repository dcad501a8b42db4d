// WeakPtr and WeakPtrFactory: callbacks that may outlive the object they call into.
//
// An object owns a WeakPtrFactory, bound to the queue the object lives on (the main queue by default) and
// declared as its last member, so that it is destroyed first. The WeakPtrs it hands out answer the object
// until the factory is destroyed, and null from then on. That answer holds only on the object's own queue,
// where the object is also destroyed: get() from another queue is reported as off-queue (see QueueChecker)
// and answers null. bind() wraps a callback so that it does nothing once the object is gone.
//
// Work that must use the object on another queue (a chat read on a worker) pins it: pin() answers a guard
// while the object lives, and the factory's destruction waits until every pin held on another thread is
// released. Keep pinned work short, and never wait inside it for the object's own queue.
#pragma once

#include <memory>
#include <utility>

#include "platform/dispatch/dispatch.h"

namespace dispatch {
namespace internal {

// The liveness shared by a factory and its weak pointers.
class WeakFlag {
 public:
  explicit WeakFlag(QueueRef queue);
  ~WeakFlag();
  WeakFlag(const WeakFlag&) = delete;
  WeakFlag& operator=(const WeakFlag&) = delete;

  // Alive, asked on the owner's queue; off it: reported, and false.
  bool isAlive() const;
  // From any thread: true (and one more pin) while alive.
  bool pin();
  void unpin();
  // Marks the owner gone, then waits for the pins held on other threads.
  void invalidate();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace internal

template <typename T>
class WeakPtrFactory;

// Use of the object on any queue while it is held; the object's destruction waits for it.
template <typename T>
class Pinned {
 public:
  Pinned() = default;
  Pinned(Pinned&& other) noexcept
      : flag_(std::move(other.flag_)), object_(std::exchange(other.object_, nullptr)) {}
  Pinned& operator=(Pinned&& other) noexcept {
    if (this != &other) {
      release();
      flag_ = std::move(other.flag_);
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ~Pinned() { release(); }

  explicit operator bool() const { return object_ != nullptr; }
  T* get() const { return object_; }
  T* operator->() const { return object_; }

 private:
  template <typename>
  friend class WeakPtr;
  Pinned(std::shared_ptr<internal::WeakFlag> flag, T* object) : flag_(std::move(flag)), object_(object) {}
  void release() {
    if (object_) flag_->unpin();
    object_ = nullptr;
    flag_.reset();
  }

  std::shared_ptr<internal::WeakFlag> flag_;
  T* object_ = nullptr;
};

template <typename T>
class WeakPtr {
 public:
  WeakPtr() = default;

  // The object, or null once it is gone. On the object's own queue only.
  T* get() const { return flag_ && flag_->isAlive() ? object_ : nullptr; }
  T* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }

  // From any queue: the object held in use, or an empty guard once it is gone.
  Pinned<T> pin() const {
    if (!flag_ || !flag_->pin()) return {};
    return Pinned<T>(flag_, object_);
  }

 private:
  friend class WeakPtrFactory<T>;
  WeakPtr(std::shared_ptr<internal::WeakFlag> flag, T* object) : flag_(std::move(flag)), object_(object) {}

  std::shared_ptr<internal::WeakFlag> flag_;
  T* object_ = nullptr;
};

template <typename T>
class WeakPtrFactory {
 public:
  explicit WeakPtrFactory(T* owner, QueueRef queue = mainQueue())
      : owner_(owner), flag_(std::make_shared<internal::WeakFlag>(std::move(queue))) {}
  ~WeakPtrFactory() { flag_->invalidate(); }
  WeakPtrFactory(const WeakPtrFactory&) = delete;
  WeakPtrFactory& operator=(const WeakPtrFactory&) = delete;

  WeakPtr<T> getWeakPtr() const { return WeakPtr<T>(flag_, owner_); }

  // `fn` wrapped so that, called on the owner's queue, it runs only while the owner lives. The wrapper is
  // copyable when `fn` is, so it fits a dispatch task or a host seam.
  template <typename F>
  auto bind(F fn) const {
    return [weak = getWeakPtr(), fn = std::move(fn)](auto&&... args) mutable {
      if (weak.get()) fn(std::forward<decltype(args)>(args)...);
    };
  }

 private:
  T* owner_;
  std::shared_ptr<internal::WeakFlag> flag_;
};

}  // namespace dispatch
