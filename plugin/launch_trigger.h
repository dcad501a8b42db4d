// The replacement of the app delegate's launch method: where the daily check and the pet feed start.
#pragma once

#include "host/hook_registry.h"

// application:didFinishLaunchingWithOptions: — the host's own first; then, when "enableTalvo" is on, the
// engine's daily check with its retry ladder (which also creates the engine); then, once per process, the
// pet-feed launch task 12 s later. Answers the host's result.
objc::Value TLHookedDidFinishLaunching(const tl::host::HookSlot& previous, const objc::Value& self,
                                       objc::Sel cmd, objc::Args& args);
