// The plugin's items in the long-press menu of a message bubble in a one-to-one chat: "复制ID" copies the
// peer's id, "添加配置" adds the peer to the daily messages, "标记已发" marks today's message to the peer as
// sent, "测试发送" sends the peer's message now as a test. The replacement of the host's menu methods hands
// the host a copy of its own item list with those of the four it lacks appended; a group chat, or a chat
// whose context cannot be read, gets the host's list unchanged. Each item's action uses the chat as it was
// when the menu was built; the peer's configurations are the signed-in account's for that peer (another
// account's on the same device do not count). Main queue only, checked.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "host/hook_registry.h"
#include "platform/objc/value.h"

// The host's list with the items it lacks appended (a new array); the list itself without a one-to-one chat
// context for the cell, or when the host has no AWEIMCustomMenuModel.
objc::Value TLAugmentChatMenuItems(const objc::Value& items, const objc::Value& cell);

// Whether an AWEIMCustomMenuModel of the list has one of the titles (empty titles never match).
bool TLMenuContainsAnyTitle(const objc::Value& items, std::initializer_list<std::string_view> titles);

// A new AWEIMCustomMenuModel with the title (also its tracker name), the image name ("icon_im_menu_copy"
// when none) and a will-perform callback that runs `action`. Nil when the host lacks the class.
objc::Value TLMakeChatMenuItem(const std::string& title, const std::optional<std::string>& imageName,
                               std::function<void()> action);

// The three AWEIMCustomMenuComponent msg_showMenuForBubble... methods: the host's own, with the menuItemList:
// argument augmented and every other argument as it came.
objc::Value TLHookedShowMenuForBubble(const tl::host::HookSlot& previous, const objc::Value& self,
                                      objc::Sel cmd, objc::Args& args);
