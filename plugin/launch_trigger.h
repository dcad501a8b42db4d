// The replacement of the app delegate's launch method: where the daily check starts.
#pragma once

#include "host/hook_registry.h"

// application:didFinishLaunchingWithOptions: — the host's own first; then, when "enableTalvo" is on, the
// engine's daily check with its retry ladder (which also creates the engine). Answers the host's result.
objc::Value TLHookedDidFinishLaunching(const tl::host::HookSlot& previous, const objc::Value& self,
                                       objc::Sel cmd, objc::Args& args);
