// OnceCallback: a completion that runs at most once, by type.
//
// A OnceCallback is move-only and is run by consuming it: `std::move(done).run(args...)`. Running leaves it
// empty, and running an empty one does nothing, so a completion handed down a chain of steps can only end it
// once. It is made from any callable; an empty std::function or a null function pointer makes an empty one.
//
// Where several paths may end one piece of work (a delayed step, an error path, a host callback), share()
// turns it into a SharedOnceCallback: copyable, so it fits a dispatch task or a host seam, and whichever copy
// runs first runs it; the others then do nothing. Safe to run from any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace dispatch {

template <typename Signature>
class OnceCallback;
template <typename Signature>
class SharedOnceCallback;

namespace internal {

template <typename T>
struct IsStdFunction : std::false_type {};
template <typename Signature>
struct IsStdFunction<std::function<Signature>> : std::true_type {};

// Callables that can be empty: std::function and (member) function pointers.
template <typename Fn>
bool isNullCallable(const Fn& fn) {
  if constexpr (IsStdFunction<Fn>::value || std::is_pointer_v<Fn> || std::is_member_pointer_v<Fn>) {
    return !fn;
  } else {
    return false;
  }
}

}  // namespace internal

template <typename... Args>
class OnceCallback<void(Args...)> {
 public:
  OnceCallback() = default;
  OnceCallback(std::nullptr_t) {
  }  // NOLINT: an empty completion reads as `nullptr`, as a std::function's does
  template <typename F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, OnceCallback> &&
           !std::is_same_v<std::remove_cvref_t<F>, std::nullptr_t> &&
           std::is_invocable_v<std::decay_t<F>&, Args...>)
      OnceCallback(F&& fn) {  // NOLINT: any callable converts, as to a std::function
    using Fn = std::decay_t<F>;
    if (internal::isNullCallable<Fn>(fn)) return;
    impl_ = std::make_unique<Impl<Fn>>(std::forward<F>(fn));
  }
  OnceCallback(OnceCallback&&) noexcept = default;
  OnceCallback& operator=(OnceCallback&&) noexcept = default;
  OnceCallback(const OnceCallback&) = delete;
  OnceCallback& operator=(const OnceCallback&) = delete;

  // Not yet run (and not made empty).
  explicit operator bool() const { return impl_ != nullptr; }

  // Runs the callable and leaves this empty; an empty one does nothing. The callable is taken out before it
  // runs, so a run reached again from inside it does nothing either.
  void run(Args... args) && {
    std::unique_ptr<Base> impl = std::move(impl_);
    if (impl) impl->run(std::forward<Args>(args)...);
  }

  SharedOnceCallback<void(Args...)> share() && { return SharedOnceCallback<void(Args...)>(std::move(*this)); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void run(Args... args) = 0;
  };
  template <typename Fn>
  struct Impl final : Base {
    explicit Impl(Fn f) : fn(std::move(f)) {}
    void run(Args... args) override { std::invoke(fn, std::forward<Args>(args)...); }
    Fn fn;
  };
  std::unique_ptr<Base> impl_;
};

template <typename... Args>
class SharedOnceCallback<void(Args...)> {
 public:
  SharedOnceCallback() = default;
  explicit SharedOnceCallback(OnceCallback<void(Args...)> callback)
      : slot_(std::make_shared<Slot>(std::move(callback))) {}

  // Runs the callback unless this or another copy already ran it.
  void run(Args... args) const {
    if (!slot_) return;
    OnceCallback<void(Args...)> callback;
    {
      std::lock_guard lock(slot_->mu);
      callback = std::move(slot_->callback);
    }
    std::move(callback).run(std::forward<Args>(args)...);
  }
  void operator()(Args... args) const { run(std::forward<Args>(args)...); }

  // Not yet run by any copy.
  bool pending() const {
    if (!slot_) return false;
    std::lock_guard lock(slot_->mu);
    return static_cast<bool>(slot_->callback);
  }

 private:
  struct Slot {
    explicit Slot(OnceCallback<void(Args...)> c) : callback(std::move(c)) {}
    std::mutex mu;
    OnceCallback<void(Args...)> callback;
  };
  std::shared_ptr<Slot> slot_;
};

}  // namespace dispatch
