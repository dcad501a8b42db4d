// The capture of the host's live bridge context: the replacement of BDXBridgeRequestMethod
// callWithParamModel:completionHandler:. A host request (or the plugin's own) that is an https call to one of
// the configured game hosts on a game path hands its request object's context and the request object itself
// to the service; every request then goes on to the host's own implementation unchanged.
#pragma once

#include "host/hook_registry.h"
#include "platform/objc/value.h"

objc::Value TLHookedBridgeCallWithParamModel(const tl::host::HookSlot& previous, const objc::Value& self,
                                             objc::Sel cmd, objc::Args& args);
