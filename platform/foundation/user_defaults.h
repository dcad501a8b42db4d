// UserDefaults: NSUserDefaults' standard defaults, a dictionary kept in Library/Preferences/<bundleId>.plist.
//
// The file is read once, on construction; changes stay in memory until synchronize() (or destruction) writes
// the whole dictionary atomically. An unreadable file is left as it is, and the defaults start empty, until
// the next write replaces it. Every method may be called from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/file_system.h"
#include "platform/objc/value.h"

namespace foundation {

class UserDefaults {
 public:
  explicit UserDefaults(Sandbox& sandbox, std::string bundleId = "com.ss.iphone.ugc.Aweme");
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;
  // Writes pending changes, as the system does when the app goes away.
  ~UserDefaults();

  // The current process's defaults. standard() aborts with a message when none is installed.
  static UserDefaults& standard();
  static UserDefaults* standardOrNull();
  static void setStandard(UserDefaults* defaults);

  const std::filesystem::path& path() const { return path_; }

  objc::Value objectForKey(std::string_view key) const;  // nil when missing
  // Stores `value` under `key`; nil removes the key. A value a property list cannot hold is refused (false,
  // with a message on stderr) and nothing changes.
  bool setObject(std::string_view key, const objc::Value& value);
  void removeObjectForKey(std::string_view key);

  // A bool; a number other than 0; a string by NSString's boolValue ("YES", "true", "1"...). False otherwise.
  bool boolForKey(std::string_view key) const;
  // A number (truncated toward zero, clamped to the int64 range), a bool as 0 or 1, a string by NSString's
  // integerValue. 0 otherwise.
  int64_t integerForKey(std::string_view key) const;
  // As integerForKey, without truncation; a string by NSString's doubleValue.
  double doubleForKey(std::string_view key) const;
  // A string, or a number's text ("42", "1" for YES). Nothing for other kinds or a missing key.
  std::optional<std::string> stringForKey(std::string_view key) const;

  objc::Dictionary dictionaryRepresentation() const;
  // Writes the defaults when they changed since the last write. False when the write failed (it is retried on
  // the next call).
  bool synchronize();

  // For tests: stores each entry as setObject would (entries a plist cannot hold are skipped).
  void seed(const objc::Dictionary& entries);

 private:
  void load();

  std::filesystem::path path_;
  mutable std::mutex mutex_;
  objc::Dictionary values_;
  bool dirty_ = false;
};

}  // namespace foundation
