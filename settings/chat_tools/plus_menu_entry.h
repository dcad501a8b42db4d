// The plugin's entry "塔沃" in the popover list that the message tab's "+" button opens: tapping it closes
// the popover and, on the next turn of the main queue, opens the plugin's settings page (after the user
// agreement, when it has not been accepted). The entry is added to each popover the host builds, once:
// while the host shows it from inside its plus-list method, or else right after that method, through the
// component's "plusListPopView". Its button carries the tag kTLPlusMenuEntryTag. Main queue only, checked
// (dispatch/queue_checker.h).
#pragma once

#include <array>
#include <string_view>

#include "host/hook_registry.h"
#include "platform/objc/value.h"

inline constexpr long kTLPlusMenuEntryTag = 778901;
inline constexpr std::string_view kTLPlusMenuEntryTitle = "塔沃";

// Adds the entry to `popover` unless it holds it already (a button tagged kTLPlusMenuEntryTag or titled
// "塔沃"); the title colour is the plus component's when it gives one. Nothing without a popover, or when
// the popover has neither of the host's add operations.
void TLInjectPlusMenuEntry(const objc::Value& popover, const objc::Value& plusComponent);

// Sends `selector` to `target` through an invocation made from the target's method signature, with the
// objects given as its arguments in order (nil ones left unset). An object is set only where the signature
// takes an object or a block. Nothing when the target does not respond.
void TLInvokeWithObjects(const objc::Value& target, std::string_view selector,
                         const std::array<objc::Value, 4>& objects);

// AFDLeftExtensionPopoverSheetView showForView:sourceRect:direction: (the entry added while the plus list is
// being built, then the host's own) and clickAction: (the entry's tap handled in the host's place; any other
// sender goes to the host's own).
objc::Value TLHookedPopoverShowForView(const tl::host::HookSlot& previous, const objc::Value& self,
                                       objc::Sel cmd, objc::Args& args);
objc::Value TLHookedPopoverClickAction(const tl::host::HookSlot& previous, const objc::Value& self,
                                       objc::Sel cmd, objc::Args& args);
// AWEIMMessageTabPlusButtonComponent p_showBarPlusList: the host's own while the component is remembered as
// the one building, then the entry added to its "plusListPopView".
objc::Value TLHookedShowBarPlusList(const tl::host::HookSlot& previous, const objc::Value& self,
                                    objc::Sel cmd, objc::Args& args);
