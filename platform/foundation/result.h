// Result<T>: a value or an Error, for operations on outside input (files, archives, JSON) that can fail.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace foundation {

struct Error {
  std::string domain;   // e.g. "NSCocoaErrorDomain", "NSPOSIXErrorDomain"
  int code = 0;
  std::string message;  // what went wrong, for logs and error texts
};

template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT
  Result(Error error) : v_(std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// For operations that answer only success or an error.
struct Ok {};
using Status = Result<Ok>;

}  // namespace foundation
