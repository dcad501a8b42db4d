// The id query: when the user sends the id-query keyword (the setting "idQueryKeyword", "查询id" when unset
// or empty) in any chat, a dialog shows the chat's ids with rows that copy them and, when the keyword was
// seen on the outgoing message template, a row that adds a daily-message configuration for them at once.
//
// The replacements on the host's outgoing message classes run on whatever thread the host sets its message
// up on. Each runs the host's own setter first, then hands what it saw to the main queue, in the order the
// host set it; the last text and conversation id seen live on the main queue only. A keyword match there
// consumes both, so one sent keyword opens one dialog even when both message-type setters see it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/hook_registry.h"
#include "platform/objc/value.h"

// The id text when a conversation id gives none.
inline constexpr std::string_view kTLNoIdText = "未获取到ID";

// The ids a conversation id shows: "UID:会话ID" (its third and fourth parts) for a one-to-one id
// "0:1:<a>:<b>...", the whole id for one without ":" (a group chat), else kTLNoIdText.
std::string TLIdTextForConversationId(const std::optional<std::string>& conversationId);

// The dialog "用户ID信息" for the keyword and the id text, with the copy rows and, with `quickAdd`, the row
// that opens showQuickAddConfigDialogWithUserId. Main queue.
void TLShowUserIdInfoDialog(const std::string& keyword, const std::string& idText, bool quickAdd);

// The form that adds an enabled daily-message configuration, its id field filled with `userId`. An empty id
// or message, or the id kTLNoIdText, is refused with an error toast and adds nothing. Main queue.
void showQuickAddConfigDialogWithUserId(const std::optional<std::string>& userId);

// TIMXSenderMessageTemplate setContent: / setConversation: remember the text and the conversation id;
// setMessageType: tests for the keyword, with quick add.
objc::Value TLHookedTemplateSetContent(const tl::host::HookSlot& previous, const objc::Value& self,
                                       objc::Sel cmd, objc::Args& args);
objc::Value TLHookedTemplateSetConversation(const tl::host::HookSlot& previous, const objc::Value& self,
                                            objc::Sel cmd, objc::Args& args);
objc::Value TLHookedTemplateSetMessageType(const tl::host::HookSlot& previous, const objc::Value& self,
                                           objc::Sel cmd, objc::Args& args);
// TIMXOSendMessage setMessageType: tests for the keyword, without quick add.
objc::Value TLHookedSendMessageSetMessageType(const tl::host::HookSlot& previous, const objc::Value& self,
                                              objc::Sel cmd, objc::Args& args);
// TIMXOSendMessage topViewController, answered in the host's place: the root view controller of the first
// key window of the connected scenes, then what it presents, to the end (nil without a key window).
objc::Value TLHookedSendMessageTopViewController(const tl::host::HookSlot& previous, const objc::Value& self,
                                                 objc::Sel cmd, objc::Args& args);
