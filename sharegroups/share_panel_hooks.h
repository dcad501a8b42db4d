// The replacements on the host's video share objects and share panel: each runs the host's own method first,
// then reports the share object to the share sender (guarded, so nothing raises into the host), and the
// view-appearance replacements of UIViewController remember a recognised share panel and capture its context.
#pragma once

#include <string_view>

#include "host/hook_registry.h"
#include "platform/objc/value.h"

// Whether a view controller class name is the host's video share panel.
bool TLIsSharePanelClassName(std::string_view className);
// The last share panel that appeared, nil once the host released it.
objc::Value TLCurrentSharePanel();

objc::Value TLHookedAwemeImplSetShareContext(const tl::host::HookSlot& previous, const objc::Value& self,
                                             objc::Sel cmd, objc::Args& args);
objc::Value TLHookedAwemeImplWillTransferToShareListVC(const tl::host::HookSlot& previous,
                                                       const objc::Value& self, objc::Sel cmd,
                                                       objc::Args& args);
objc::Value TLHookedAwemeImplShareMessage(const tl::host::HookSlot& previous, const objc::Value& self,
                                          objc::Sel cmd, objc::Args& args);
objc::Value TLHookedAwemeImplAweModel(const tl::host::HookSlot& previous, const objc::Value& self,
                                      objc::Sel cmd, objc::Args& args);
objc::Value TLHookedShareContextSetTarget(const tl::host::HookSlot& previous, const objc::Value& self,
                                          objc::Sel cmd, objc::Args& args);
objc::Value TLHookedShareModelSetToSessionID(const tl::host::HookSlot& previous, const objc::Value& self,
                                             objc::Sel cmd, objc::Args& args);
objc::Value TLHookedSharePanelViewModelSetAweme(const tl::host::HookSlot& previous, const objc::Value& self,
                                                objc::Sel cmd, objc::Args& args);
objc::Value TLHookedSharePanelViewModelSetContext(const tl::host::HookSlot& previous, const objc::Value& self,
                                                  objc::Sel cmd, objc::Args& args);
objc::Value TLHookedViewControllerViewWillAppear(const tl::host::HookSlot& previous, const objc::Value& self,
                                                 objc::Sel cmd, objc::Args& args);
objc::Value TLHookedViewControllerViewDidAppear(const tl::host::HookSlot& previous, const objc::Value& self,
                                                objc::Sel cmd, objc::Args& args);
