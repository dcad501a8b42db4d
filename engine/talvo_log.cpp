/*
 * Writes log entries to the system log and appends them to a day-named file in the Documents
 * directory. setupLoggingSystem stores the path, creates the file and logs a first entry; without
 * it, writeLog works out the path for the current day at each call. One recursive mutex guards the
 * stored path and the append, because methods that hold it call others that take it again.
 */
#include "engine/talvo_log.h"

#include "platform/foundation/date_time.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/string_format.h"
#include "platform/foundation/system_log.h"

namespace {

objc::Data utf8(std::string_view text) {
  return objc::Data(text.begin(), text.end());
}

}  // namespace

std::string TalvoLog::timestamp() {
  static const foundation::DateFormatter formatter("yyyy-MM-dd HH:mm:ss", "en_US_POSIX");
  return formatter.format(foundation::now());
}

std::optional<std::filesystem::path> TalvoLog::tl_documentsDirectory() const {
  foundation::Sandbox* sandbox = foundation::Sandbox::currentOrNull();
  if (!sandbox) return std::nullopt;
  std::filesystem::path documents = sandbox->documentsDirectory();
  if (documents.empty()) return std::nullopt;
  return documents;
}

std::optional<std::filesystem::path> TalvoLog::logFilePath() const {
  std::lock_guard lock(mutex_);
  return logFilePath_;
}

std::optional<std::filesystem::path> TalvoLog::getLogFilePath() const {
  std::lock_guard lock(mutex_);
  if (logFilePath_) return logFilePath_;
  std::optional<std::filesystem::path> documents = tl_documentsDirectory();
  if (!documents) return std::nullopt;
  // The day is read on each call, so without a stored path the name changes at midnight.
  return *documents / foundation::formatv("Talvo_%@.log", foundation::dayString(foundation::now()));
}

void TalvoLog::setupLoggingSystem() {
  {
    std::lock_guard lock(mutex_);
    if (!tl_documentsDirectory()) {
      foundation::nsLog("[Talvo] 无法获取 Documents 目录，日志仅输出到控制台");
      return;
    }
    // A second setup keeps the first path, since getLogFilePath returns a stored one before it
    // looks at the day.
    logFilePath_ = getLogFilePath();
  }
  createLogFileIfNeeded();
  writeLog(foundation::formatv("[Talvo] 日志文件: %@", logFilePath()->string()));
}

void TalvoLog::createLogFileIfNeeded() {
  std::lock_guard lock(mutex_);
  if (std::optional<std::filesystem::path> path = getLogFilePath()) createFileLocked(*path);
}

// The caller holds mutex_, so two threads cannot both find the file missing and write a header
// over each other's lines.
void TalvoLog::createFileLocked(const std::filesystem::path& path) {
  if (foundation::fileExists(path)) return;
  const std::string header = foundation::formatv("# Talvo log created %@\n", timestamp());
  (void)foundation::writeFileAtomically(path, utf8(header));
}

void TalvoLog::writeLog(std::string_view text) {
  if (text.empty()) return;
  foundation::nsLog(text);
  std::optional<std::filesystem::path> path = getLogFilePath();
  if (!path) return;
  const std::string line = foundation::formatv("[%@] %@\n", timestamp(), text);

  std::lock_guard lock(mutex_);
  createFileLocked(*path);
  // Append only: a file that will not open is left as it is, never rewritten.
  foundation::Result<foundation::FileHandle> handle = foundation::FileHandle::openForAppending(*path);
  foundation::Status written = handle.ok() ? handle->write(line) : foundation::Status(handle.error());
  if (handle.ok()) (void)handle->close();
  if (!written.ok()) {
    // Reported through nsLog and not writeLog, which would fail again and call itself without end,
    // as the flag is set only afterwards.
    if (!reportedFailure_) {
      foundation::nsLog(
          foundation::formatv("[Talvo] 日志文件写入失败，日志仅输出到控制台: %@", written.error().message));
    }
    reportedFailure_ = true;
    return;
  }
  reportedFailure_ = false;
}
