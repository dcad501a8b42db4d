// The replacements on the host's comment long-press panel and its comment share objects: the pressed
// comment and the host's comment share objects are reported to the share sender (guarded, before the host's
// own method), and the panel controller gets a "发给分组" button (tag 778902) while it shows, whose tap sends
// the comment to a picked group. The panel stays open after a send.
#pragma once

#include "host/hook_registry.h"
#include "platform/objc/value.h"

// The runtime name of the host's comment long-press panel controller.
inline constexpr const char* kTLCommentPanelControllerClassName =
    "_TtC33AWECommentLongPressPanelSwiftImpl35CommentLongPressPanelViewController";

// The parameter the host last opened the panel with; nil once dismissed or released.
objc::Value TLCurrentCommentPanelParam();

objc::Value TLHookedCommentPanelShow(const tl::host::HookSlot& previous, const objc::Value& self,
                                     objc::Sel cmd, objc::Args& args);
objc::Value TLHookedCommentPanelDismiss(const tl::host::HookSlot& previous, const objc::Value& self,
                                        objc::Sel cmd, objc::Args& args);
objc::Value TLHookedCommentPanelViewDidAppear(const tl::host::HookSlot& previous, const objc::Value& self,
                                              objc::Sel cmd, objc::Args& args);
objc::Value TLHookedCommentPanelViewWillDisappear(const tl::host::HookSlot& previous, const objc::Value& self,
                                                  objc::Sel cmd, objc::Args& args);
// The button's action, added to the panel controller as sg_commentShareGroupTapped.
objc::Value TLCommentPanelShareGroupTapped(const objc::Value& self, objc::Sel cmd, objc::Args& args);
objc::Value TLHookedCommentImplSetCommentShareModel(const tl::host::HookSlot& previous,
                                                    const objc::Value& self, objc::Sel cmd, objc::Args& args);
objc::Value TLHookedCommentImplShareMessage(const tl::host::HookSlot& previous, const objc::Value& self,
                                            objc::Sel cmd, objc::Args& args);
