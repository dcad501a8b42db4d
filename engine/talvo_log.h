// TalvoLog: the engine's text log, Documents/"Talvo_<day>.log", named after the day the engine started.
//
// Every entry goes to the system log and is appended to the file as "[<timestamp>] <text>\n"; a new file
// starts with "# Talvo log created <timestamp>\n". The path is fixed at setup, so a process that runs past
// midnight keeps writing to the first day's file. Appends are serialised, so lines written from several
// queues never interleave. A log file that cannot be opened is never replaced: its entries then reach the
// system log only.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class TalvoLog {
 public:
  TalvoLog() = default;
  TalvoLog(const TalvoLog&) = delete;
  TalvoLog& operator=(const TalvoLog&) = delete;

  // Fixes the path, creates the file with its header when missing and logs "[Talvo] 日志文件: <path>";
  // without a Documents directory, says so in the system log.
  void setupLoggingSystem();
  // Empty text is ignored entirely; otherwise the text goes to the system log and is appended to the file.
  void writeLog(std::string_view text);
  // Creates the log file with its header line when it does not exist.
  void createLogFileIfNeeded();
  // The path fixed at setup, else the path for today; nothing without a Documents directory.
  std::optional<std::filesystem::path> getLogFilePath() const;
  std::optional<std::filesystem::path> tl_documentsDirectory() const;
  std::optional<std::filesystem::path> logFilePath() const;

  // "yyyy-MM-dd HH:mm:ss" of now in the local time zone.
  static std::string timestamp();

 private:
  void createFileLocked(const std::filesystem::path& path);

  mutable std::recursive_mutex mutex_;
  std::optional<std::filesystem::path> logFilePath_;
  // Set after a failed append, so the failure is reported once until an append works again.
  bool reportedFailure_ = false;
};
