// Whose code runs on this thread: the app's own, or that of a library loaded into it. A crash report tells
// them apart by the frames of the crashed thread; here the places where control passes from one to the other
// say so:
//   - a method or block the library installed runs as the library's code (runAs(CodeOwner::Library, ...));
//   - the implementation that a replacement displaced, called from it, runs as the app's again;
//   - a queued block runs as the code that queued it.
//   - a block, callback, observer, delegate or method that the library hands to the platform or the app
//     runs as the library's code (ownedByRunningCode, callAsOwner);
// Everything else (the runtime, Foundation, UIKit, a host method the library calls) runs as its caller.
//
// An exception that leaves one of those places is marked with the owner of the code it leaves, unless an
// inner one marked it first: an exception that nobody catches can then say whose code was running when it
// was raised.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace objc {

enum class CodeOwner { App, Library };

// The owner of the code running on this thread; the app's outside any marked place.
CodeOwner runningCodeOwner();

// Runs the rest of a scope as `owner`'s code; the previous owner comes back when it ends.
class RunningAs {
 public:
  explicit RunningAs(CodeOwner owner);
  ~RunningAs();
  RunningAs(const RunningAs&) = delete;
  RunningAs& operator=(const RunningAs&) = delete;

 private:
  CodeOwner previous_;
};

// Inside a catch block: marks the exception being handled as raised in `owner`'s code, unless it was marked
// already.
void markCurrentException(CodeOwner owner);
// The owner whose code raised `exception`: the mark it got, else `unmarked`.
CodeOwner raisedIn(const std::exception_ptr& exception, CodeOwner unmarked = CodeOwner::App);
// Forgets this thread's mark (a crash has been reported, or the process ends); with an exception, only when
// the mark is that exception's (it has been handled).
void forgetExceptionMark();
void forgetExceptionMark(const std::exception_ptr& exception);

// Runs fn as `owner`'s code; an exception that leaves it is marked as raised there (markCurrentException).
template <class F>
decltype(auto) runAs(CodeOwner owner, F&& fn) {
  RunningAs scope(owner);
  try {
    return std::forward<F>(fn)();
  } catch (...) {
    markCurrentException(owner);
    throw;
  }
}

// Calls fn as the code of `owner`, the owner of a callback or delegate when it was handed over, when that is
// the library: what the library hands over runs as its code. The app's own runs as whoever calls it (a host
// method the library calls is the library's call).
template <class F>
decltype(auto) callAsOwner(CodeOwner owner, F&& fn) {
  if (owner == CodeOwner::App) return std::forward<F>(fn)();
  return runAs(owner, std::forward<F>(fn));
}

// A callable that runs `fn` as the code that makes it (the running owner now), by callAsOwner.
template <class F>
auto ownedByRunningCode(F fn) {
  return [owner = runningCodeOwner(), fn = std::move(fn)](auto&&... args) mutable -> decltype(auto) {
    return callAsOwner(owner, [&]() -> decltype(auto) { return fn(std::forward<decltype(args)>(args)...); });
  };
}
// The same for a function, which stays empty when it is.
template <class R, class... A>
std::function<R(A...)> ownedByRunningCode(std::function<R(A...)> fn) {
  if (!fn) return fn;
  return [owner = runningCodeOwner(), fn = std::move(fn)](A... args) -> R {
    return callAsOwner(owner, [&]() -> R { return fn(std::forward<A>(args)...); });
  };
}

// What an exception says of itself: an objc::Exception its name and reason; a std::exception its type and
// what(); anything else its type and no reason.
struct ExceptionDescription {
  std::string name;
  std::string reason;
};
ExceptionDescription describeException(const std::exception_ptr& exception);

}  // namespace objc
