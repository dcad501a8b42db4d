// ProcessingMark: the hold of one configuration's processing mark (the bucket "templateProcessingFlags"),
// which keeps a second delivery of the configuration from starting while one runs. The guard clears the
// mark once: by clear(), or when the guard goes.
#pragma once

#include <optional>
#include <string>

class TalvoSettingsStore;

class ProcessingMark {
 public:
  // Holds the mark of `key` as it stands (set by the caller, or not): it is cleared when the hold ends.
  ProcessingMark(TalvoSettingsStore& store, std::string key);
  // Sets the mark and holds it; nothing when it is set already (another delivery holds it).
  static std::optional<ProcessingMark> take(TalvoSettingsStore& store, std::string key);
  static bool isSet(TalvoSettingsStore& store, const std::string& key);

  ~ProcessingMark() { clear(); }
  ProcessingMark(ProcessingMark&& other) noexcept;
  ProcessingMark& operator=(ProcessingMark&&) = delete;
  ProcessingMark(const ProcessingMark&) = delete;
  ProcessingMark& operator=(const ProcessingMark&) = delete;

  void clear();

 private:
  TalvoSettingsStore* store_;  // null once cleared
  std::string key_;
};
