/*
 * Sends log lines to a bounded in-memory list, to stderr when echo is on, and to an optional
 * observer. nsLog goes through the installed log or a shared discarding one. One mutex guards an
 * instance's lines, echo flag and observer, while the current-log pointer is a separate atomic.
 */
#include "platform/foundation/system_log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace foundation {

namespace {

// Not owned: an installed log has to be replaced or uninstalled before it is destroyed.
std::atomic<SystemLog*> currentLog{nullptr};

bool echoFromEnvironment() {
  const char* value = std::getenv("TALVO_LOG_ECHO");
  return value && std::strcmp(value, "1") == 0;
}

}  // namespace

SystemLog::SystemLog(size_t maxLines) : maxLines_(maxLines), echo_(echoFromEnvironment()) {}

SystemLog::SystemLog(Discarding) : maxLines_(0), echo_(echoFromEnvironment()) {}

void SystemLog::log(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::function<void(std::string_view)> observer;
  {
    std::lock_guard lock(mutex_);
    if (echo_) {
      // One write per line, under the lock, so lines from different threads never interleave.
      std::string line(text);
      line.push_back('\n');
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
    }
    // With a bound of 0 the size test below would hold for an empty deque, where pop_front is
    // undefined.
    if (maxLines_ != 0) {
      if (lines_.size() >= maxLines_) lines_.pop_front();
      lines_.emplace_back(text);
    }
    // Copied under the lock and called after its release, so an observer can call back into this
    // log without deadlock.
    observer = lineObserver_;
  }
  if (observer) observer(text);
}

void SystemLog::setLineObserver(std::function<void(std::string_view)> observer) {
  std::lock_guard lock(mutex_);
  lineObserver_ = std::move(observer);
}

std::vector<std::string> SystemLog::lines() const {
  std::lock_guard lock(mutex_);
  return {lines_.begin(), lines_.end()};
}

bool SystemLog::contains(std::string_view needle) const {
  std::lock_guard lock(mutex_);
  for (const auto& line : lines_) {
    if (line.find(needle) != std::string::npos) return true;
  }
  return false;
}

void SystemLog::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

void SystemLog::setEcho(bool echo) {
  std::lock_guard lock(mutex_);
  echo_ = echo;
}

bool SystemLog::echo() const {
  std::lock_guard lock(mutex_);
  return echo_;
}

SystemLog& SystemLog::current() {
  // The acquire load pairs with the release store in setCurrent, so a thread that sees the pointer
  // also sees the constructed log.
  if (SystemLog* log = currentLog.load(std::memory_order_acquire)) return *log;
  static SystemLog discarding{Discarding{}};
  return discarding;
}

void SystemLog::setCurrent(SystemLog* log) {
  currentLog.store(log, std::memory_order_release);
}

void nsLog(std::string_view text) {
  SystemLog::current().log(text);
}

}  // namespace foundation
