// TalvoSettingsBackup: the daily-message settings as one JSON file, written for the user to keep through
// the document picker and read back from a picked file.
//
// The file is one object, pretty-printed with sorted keys: "talvoEnabled" (bool), "idQueryKeyword"
// (string), "configs" (one object per configuration, in list order), "noSendTimes" (the windows
// {"startHour", "endHour", "enabled"}), "backupTime" and "version". Each configuration object holds "userId",
// "username", "message" (strings,
// "" for nil), "enabled", "payloadMode", "textMode", "sequenceStart", and "imageRelativePath" ("" for none),
// "dateCounterAnchor" and "dateTimeFormat" when set. Images are not part of it.
//
// The app reads back what it writes: the export writes each setting as the running app reads it, and
// leaves out (with a log line) what the app never acts on, such as a configuration without a user id, a
// window that covers no hour or repeats another's hours.
//
// A picked file is outside input: it is read and checked whole before anything is stored, as the settings
// file, the configuration archive and the editors would check it, and then stored in one write, so a
// damaged or hostile file changes nothing. Members an older backup lacks take the configuration defaults.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/talvo_config.h"
#include "platform/foundation/result.h"
#include "platform/objc/value.h"

class ConfigList;
class TalvoSettingsStore;

inline constexpr std::string_view kSettingsBackupVersion = "1.1";

// What a checked backup file sets. A member the file lacks leaves its setting alone, except the no-send
// windows: a file without them removes them.
struct SettingsBackup {
  std::optional<bool> talvoEnabled;
  std::optional<std::string> idQueryKeyword;
  std::optional<std::vector<TalvoConfigFields>> configs;
  std::optional<objc::Array> noSendTimes;
};

namespace tl {

// The backup object of the stored settings and `configs`, dated `now`, as readSettingsBackup reads it.
objc::Value settingsBackupObject(TalvoSettingsStore& store, const std::vector<TalvoConfigRef>& configs,
                                 objc::Date now);

// Checks a backup file's text. The error's message is the text shown to the user: "备份文件格式错误" for
// text that is no JSON object, otherwise "恢复失败: " and what is wrong where.
foundation::Result<SettingsBackup> readSettingsBackup(std::string_view text);

// Stores a checked backup as one change of the settings file: the switch, the keyword, the configurations
// (all replaced), the windows. False, with nothing changed, when the file cannot hold it.
bool applySettingsBackup(const SettingsBackup& backup, TalvoSettingsStore& store, ConfigList& configs);

// The export file's name for local time `now`: "塔沃备份_yyyyMMdd_HHmmss.json".
std::string settingsBackupFileName(objc::Date now);

}  // namespace tl

// Writes the backup to the Caches folder and offers it through the document picker; "备份成功" once the
// user picked where to keep it. The temporary file goes when the picker closes.
void TLExportSettingsBackup();
// Shows the document picker for a backup file (JSON or text) and restores the picked one.
void TLShowSettingsBackupImportPicker();
// Restores the backup at the file URL (or path): everything or, with an error toast, nothing.
void TLImportSettingsBackup(const std::string& url);
