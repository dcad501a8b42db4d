// The host settings screen's replacements that make the settings page work and put the plugin's entry
// into the host's own settings list.
//
// TLHookedUseCardUIStyle answers YES for every settings controller (the host's own is not called).
// TLHookedSettingViewModel answers the host's view model, else the one attached under kViewModelKey.
// TLHookedSectionDataArray answers the host's sections, with an entry section "塔沃" in front when the list
// has a section headed "账号" and none headed "塔沃"; its row opens the page from the view model's
// controllerDelegate. A new entry is made on every read. None of them raises into the host.
#pragma once

#include "host/hook_registry.h"

objc::Value TLHookedUseCardUIStyle(const tl::host::HookSlot& previous, const objc::Value& self, objc::Sel cmd,
                                   objc::Args& args);
objc::Value TLHookedSettingViewModel(const tl::host::HookSlot& previous, const objc::Value& self,
                                     objc::Sel cmd, objc::Args& args);
objc::Value TLHookedSectionDataArray(const tl::host::HookSlot& previous, const objc::Value& self,
                                     objc::Sel cmd, objc::Args& args);

namespace tl {

// The host's sections with the entry section in front, or `sections` itself when it gets none.
objc::Value withSettingsEntry(const objc::Value& sections, const objc::Value& viewModel);

}  // namespace tl
