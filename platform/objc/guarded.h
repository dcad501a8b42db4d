// objc::guarded: runs a sequence of host calls and turns any failure into "no result".
//
// Whatever fn throws (an objc::Exception, a std::exception, anything) is caught:
//   fn returns std::optional<T>  -> nullopt
//   fn returns Value             -> nil
//   fn returns void              -> guarded answers false (true when fn finished)
//   fn returns another T         -> std::optional<T>, nullopt on failure
// The overload with `onFailure` also reports what went wrong ("NSRangeException: <reason>", what(), or
// "unknown exception"). Nothing escapes guarded, not even from onFailure, except the Termination that unwinds
// a crashed process.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/objc/code_owner.h"
#include "platform/objc/exception.h"
#include "platform/objc/value.h"

namespace objc {

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class Result, class R = std::remove_cvref_t<Result>>
using GuardedResult = std::conditional_t<
    std::is_void_v<R>, bool,
    std::conditional_t<std::is_same_v<R, Value> || IsOptional<R>::value, R, std::optional<R>>>;

// The text of the exception being handled.
inline std::string currentFailureText() {
  try {
    throw;
  } catch (const Exception& e) {
    return e.name() + ": " + e.reason();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace detail

template <class F, class OnFailure>
auto guarded(F&& fn, OnFailure&& onFailure) -> detail::GuardedResult<std::invoke_result_t<F>> {
  using R = std::remove_cvref_t<std::invoke_result_t<F>>;
  try {
    if constexpr (std::is_void_v<R>) {
      std::forward<F>(fn)();
      return true;
    } else {
      return std::forward<F>(fn)();
    }
  } catch (const Termination&) {
    throw;
  } catch (...) {
    forgetExceptionMark(std::current_exception());
    try {
      onFailure(std::string_view(detail::currentFailureText()));
    } catch (...) {
    }
  }
  if constexpr (std::is_void_v<R>) {
    return false;
  } else {
    return {};
  }
}

template <class F>
auto guarded(F&& fn) -> detail::GuardedResult<std::invoke_result_t<F>> {
  return guarded(std::forward<F>(fn), [](std::string_view) {});
}

}  // namespace objc
