#include "plugin/plugin_load.h"

#include "plugin/hook_tables.h"

// Explicit rather than static initialisers: those have no order across files.
void TLPluginLoad() {
  TLInstallHooks();
  TLInstallSharePanelHooks();
  TLInstallCommentPanelHooks();
  TLInstallPlusMenuHooks();
  TLInstallChatMenuHooks();
}
