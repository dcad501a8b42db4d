#include "plugin/plugin_load.h"

#include "friends/mutual_friends.h"
#include "host/hook_registry.h"
#include "plugin/hook_tables.h"

// Explicit rather than static initialisers: those have no order across files.
void TLPluginLoad() {
  // What joins the engine when it is made.
  MutualFriends::registerWithEngine();
  TLInstallHooks();
  TLInstallSharePanelHooks();
  TLInstallCommentPanelHooks();
  TLInstallPlusMenuHooks();
  TLInstallChatMenuHooks();
}

std::vector<std::string> TLPluginInstalledEntries() {
  return tl::host::HookSlots::current().installed();
}
