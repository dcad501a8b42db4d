// Small guards of the engine's host callbacks: the first of a callback and its timeout, and the reason of
// the exception being handled.
#pragma once

#include <atomic>
#include <exception>
#include <string>

// Lets the first of a host callback and its timeout through; the later one is dropped.
class OnceGate {
 public:
  bool pass() { return !done_.exchange(true); }

 private:
  std::atomic<bool> done_{false};
};

// Inside a catch block: the exception's reason (an objc::Exception's reason is its what()); "" for anything
// that is not a std::exception.
inline std::string currentExceptionReason() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return {};
  }
}
