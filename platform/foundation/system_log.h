// The system log (NSLog): each call logs one line. The lines are kept (up to a bound) so tests can read what
// was logged, and optionally echoed to stderr.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

class SystemLog {
 public:
  static constexpr size_t kDefaultMaxLines = 10000;

  // Keeps the last `maxLines` lines (none for 0). Echo starts on when the environment has TALVO_LOG_ECHO=1.
  explicit SystemLog(size_t maxLines = kDefaultMaxLines);
  SystemLog(const SystemLog&) = delete;
  SystemLog& operator=(const SystemLog&) = delete;

  // Logs `text` as one line (a trailing newline is not part of it). Thread-safe.
  void log(std::string_view text);
  // The retained lines, oldest first; beyond the bound the oldest are dropped.
  std::vector<std::string> lines() const;
  // True when some retained line contains `needle`.
  bool contains(std::string_view needle) const;
  void clear();
  void setEcho(bool echo);
  bool echo() const;
  // Called with each logged line after it is kept, outside the log's lock; empty removes the observer.
  void setLineObserver(std::function<void(std::string_view)> observer);

  // The process's log. With none installed, a log that keeps nothing and writes to stderr only when echo is
  // on.
  static SystemLog& current();
  // Installs `log` (or none, with null) as the current one.
  static void setCurrent(SystemLog* log);

 private:
  struct Discarding {};
  explicit SystemLog(Discarding);

  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
  size_t maxLines_;
  bool echo_;
  std::function<void(std::string_view)> lineObserver_;
};

// NSLog: SystemLog::current().log(text).
void nsLog(std::string_view text);

}  // namespace foundation
