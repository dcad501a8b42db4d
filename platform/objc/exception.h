// objc::Exception: the runtime's exception (NSException): a name, a reason and a user-info dictionary.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "platform/objc/value.h"

namespace objc {

// Exception names the runtime and Foundation raise.
inline constexpr std::string_view kInvalidArgumentException = "NSInvalidArgumentException";
inline constexpr std::string_view kRangeException = "NSRangeException";
inline constexpr std::string_view kUnknownKeyException = "NSUnknownKeyException";
inline constexpr std::string_view kInternalInconsistencyException = "NSInternalInconsistencyException";
inline constexpr std::string_view kGenericException = "NSGenericException";

class Exception : public std::exception {
 public:
  Exception(std::string name, std::string reason, Dictionary userInfo = {})
      : name_(std::move(name)), reason_(std::move(reason)), userInfo_(std::move(userInfo)) {}

  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }
  const Dictionary& userInfo() const { return userInfo_; }
  const char* what() const noexcept override { return reason_.c_str(); }

 private:
  std::string name_;
  std::string reason_;
  Dictionary userInfo_;
};

// Thrown once the process has crashed (an exception nobody caught), to unwind the code still on the stack up
// to whoever drives the process: on the phone none of it would run again. Not a std::exception; guarded()
// and the executors let it through.
struct Termination {};

// Throws an objc::Exception.
[[noreturn]] void raise(std::string_view name, std::string_view reason, Dictionary userInfo = {});

}  // namespace objc
