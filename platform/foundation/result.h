// Result<T>: a value or an Error, for operations on outside input (files, archives, JSON) that can fail.
//
// Check before reading: `if (r) use(*r); else report(r.error());`, or take `r.value_or(fallback)`. Reading
// the value of an error is a fault of the caller: debug builds stop on an assertion; otherwise it reads as an
// empty value (a default-constructed T), never throws and never touches freed or foreign memory. Likewise
// `error()` of a success asserts and otherwise reads as an empty Error. A Result must not be dropped unread
// ([[nodiscard]]).
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace foundation {

struct Error {
  std::string domain;  // e.g. "NSCocoaErrorDomain", "NSPOSIXErrorDomain"
  int code = 0;
  std::string message;  // what went wrong, for logs and error texts
};

template <class T>
class [[nodiscard]] Result {
  static_assert(std::is_default_constructible_v<T>, "a Result's value reads as empty when it holds an error");

 public:
  Result(T value) : value_(std::move(value)) {}      // NOLINT
  Result(Error error) : error_(std::move(error)) {}  // NOLINT

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }

  T& value() & { return checked(); }
  const T& value() const& { return const_cast<Result*>(this)->checked(); }
  T&& value() && { return std::move(checked()); }
  T* operator->() { return &checked(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return checked(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(checked()); }

  // The value, or `fallback` when this is an error.
  template <class U>
  T value_or(U&& fallback) const& {
    return ok() ? value_ : T(std::forward<U>(fallback));
  }
  template <class U>
  T value_or(U&& fallback) && {
    return ok() ? std::move(value_) : T(std::forward<U>(fallback));
  }

  const Error& error() const {
    assert(!ok() && "error() of a successful Result");
    static const Error none;
    return error_ ? *error_ : none;
  }

 private:
  T& checked() {
    assert(ok() && "value of a failed Result");
    return value_;
  }

  T value_{};  // empty while this holds an error
  std::optional<Error> error_;
};

// For operations that answer only success or an error.
struct Ok {};
using Status = Result<Ok>;

}  // namespace foundation
