// The settings file as the transcript shows it: JSON-ready values (data as base64, dates as local times)
// and the configurations of "configsArchivedData" decoded beside it.
#pragma once

#include <filesystem>
#include <string>

#include "platform/objc/value.h"

namespace cli {

std::string base64Encode(const objc::Data& data);

// `value` with data as base64 text and dates as "yyyy-MM-dd HH:mm:ss" in `zone`; other values unchanged.
objc::Value jsonReady(const objc::Value& value, const std::string& zone);

struct SettingsSnapshot {
  objc::Value settings;  // the file's dictionary, JSON-ready; nil when there is no readable file
  objc::Value configs;   // the decoded configurations' fields, nil when none are stored or they do not decode
  std::string error;     // why the file could not be read, when it exists
};

// Reads the settings file at `path`. Needs a current process (the archive class registry).
SettingsSnapshot readSettingsSnapshot(const std::filesystem::path& path, const std::string& zone);

}  // namespace cli
