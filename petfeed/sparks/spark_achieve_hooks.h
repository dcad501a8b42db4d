// The two replacements that file the host's achievement answers into the spark achieve cache: the fetcher's
// fetch (its post-completion wrapped) and the prefetch component's answer handler. Both always run the host's
// own implementation with the host's arguments (the wrapped completion in place of the fetcher's).
#pragma once

#include "host/hook_registry.h"
#include "platform/objc/value.h"

objc::Value TLHookedFetchAchieveServerData(const tl::host::HookSlot& previous, const objc::Value& self,
                                           objc::Sel cmd, objc::Args& args);
objc::Value TLHookedHandleAchieveServerDataResponse(const tl::host::HookSlot& previous,
                                                    const objc::Value& self, objc::Sel cmd, objc::Args& args);
