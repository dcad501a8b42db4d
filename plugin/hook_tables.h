// The plugin's five hook tables and the load-time initialisers that install them, in this order:
// TLInstallHooks, TLInstallSharePanelHooks, TLInstallCommentPanelHooks, TLInstallPlusMenuHooks,
// TLInstallChatMenuHooks. Each installs its table into the current process's hook slots.
#pragma once

#include <span>

#include "host/hook_registry.h"

namespace tl::host {

// Settings, bridge, streak, message sending and launch hooks.
std::span<const HookEntry> mainHookTable();
// Share panel hooks (and UIViewController's appearance).
std::span<const HookEntry> sharePanelHookTable();
// Comment long-press panel and comment share hooks.
std::span<const HookEntry> commentPanelHookTable();
// Message tab "+" menu hooks.
std::span<const HookEntry> plusMenuHookTable();
// Chat custom menu hooks.
std::span<const HookEntry> chatMenuHookTable();

}  // namespace tl::host

void TLInstallHooks();
void TLInstallSharePanelHooks();
void TLInstallCommentPanelHooks();
void TLInstallPlusMenuHooks();
void TLInstallChatMenuHooks();
