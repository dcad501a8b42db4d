// The settings backup reader, over a picked file's text. A backup that reads is restored into fresh settings
// and exported again; the export must read back to what the restore stored.
#include "engine/config_list.h"
#include "engine/no_send_windows.h"
#include "fuzz/fuzz_support.h"
#include "platform/foundation/json.h"
#include "settings/backup/settings_backup.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  foundation::Result<SettingsBackup> read = tl::readSettingsBackup(fuzz::text(data, size));
  if (!read) return 0;

  platform::Process process;  // fresh settings for each backup
  TalvoSettingsStore store(process.sandbox(), process.userDefaults());
  ConfigList configs(store);
  fuzz::check(tl::applySettingsBackup(*read, store, configs), "a backup that reads is not stored");
  std::vector<TalvoConfigRef> restored = configs.getAllConfigs();
  foundation::Result<std::string> exported = foundation::writeJson(
      tl::settingsBackupObject(store, restored, objc::Date{0}), {.prettyPrinted = true, .sortedKeys = true});
  fuzz::check(exported.ok(), "a restored backup cannot be exported",
              exported ? "" : exported.error().message);
  foundation::Result<SettingsBackup> again = tl::readSettingsBackup(*exported);
  fuzz::check(again.ok(), "an exported backup does not read",
              again ? "" : again.error().message + "\n" + *exported);

  fuzz::check(again->talvoEnabled == read->talvoEnabled.value_or(false), "the switch exports differently",
              *exported);
  fuzz::check(
      again->idQueryKeyword == read->idQueryKeyword.value_or(std::string(TalvoSettingsDefaultIDQueryKeyword)),
      "the keyword exports differently", *exported);
  std::vector<TalvoConfigFields> restoredFields;
  for (const TalvoConfigRef& c : restored) restoredFields.push_back(c->fields());
  fuzz::check(again->configs == restoredFields, "the configurations export differently", *exported);
  // The export writes each window as the send guard reads it, so it must keep the same hours quiet.
  objc::Value windows(read->noSendTimes.value_or(objc::Array{}));
  objc::Value windowsAgain(again->noSendTimes.value_or(objc::Array{}));
  for (int hour = 0; hour < 24; ++hour) {
    fuzz::check(tl::noSendWindowApplies(windows, hour) == tl::noSendWindowApplies(windowsAgain, hour),
                "the no-send windows export differently at hour " + std::to_string(hour),
                fuzz::show(windows) + "\n---\n" + *exported);
  }
  return 0;
}
