// TalvoUserAgreement: the typed confirmation that guards the plugin's own screens. Until the exact phrase
// "心里有数" has been given once, the settings page, the configuration list, the no-send editor and the
// page's guarded rows show the agreement instead. Accepting stores "agreementAccepted" (never reset by the
// plugin) and opens the configuration list, whichever screen asked; another text shows kRefused and asks
// again kRetryDelay later; cancelling ends the app (platform::Process::exit, status 0). Main queue only,
// checked (dispatch/queue_checker.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

class TalvoSettingsStore;

class TalvoUserAgreement {
 public:
  static constexpr std::string_view kPhrase = "心里有数";
  static constexpr std::string_view kRefused = "请输入正确的文字：心里有数";
  static constexpr double kRetryDelay = 0.5;

  static bool isAccepted(TalvoSettingsStore& store);
  // The dialog's confirm: the exact phrase (no trimming, no case folding) stores the acceptance (true);
  // anything else stores nothing (false).
  static bool accept(TalvoSettingsStore& store, const std::optional<std::string>& typed);

  // The agreement dialog over the key window.
  static void show();
};
