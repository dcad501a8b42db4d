#include "host/plugin_load.h"

#include "host/hook_tables.h"

// Explicit rather than static initialisers: those have no order across files.
void TLPluginLoad() {
  TLInstallHooks();
  TLInstallSharePanelHooks();
  TLInstallCommentPanelHooks();
  TLInstallPlusMenuHooks();
  TLInstallChatMenuHooks();
}
