/*
 * Builds the menu for a long-pressed bubble from a copy of the host's item list plus the kItems
 * entries it lacks. The hook finds the list and the cell among the call's arguments,
 * TLAugmentChatMenuItems reads the chat from the cell once, and every added item carries its own
 * copy of that ChatContext. Configurations are looked up only when an item is tapped, so they
 * reflect the moment of the tap. A failure while reading the chat leaves the host's list as it
 * was, and a failure while making one item drops that item; the previous implementation is called
 * on either path.
 */
#include "settings/chat_tools/chat_menu_items.h"

#include <vector>

#include "engine/conversation_ids.h"
#include "engine/talvo_manager.h"
#include "friends/mutual_friends_selection_view.h"
#include "host/host_access.h"
#include "host/id_text.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/queue_checker.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/string_format.h"
#include "platform/objc/guarded.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"
#include "platform/uikit/pasteboard.h"
#include "settings/configs/test_send_config.h"
#include "ui/toast.h"

namespace {

using objc::Value;

constexpr std::string_view kMenuModelClass = "AWEIMCustomMenuModel";

// The pressed bubble's chat, read when the menu is built.
struct ChatContext {
  // Keeps the "0:1:" prefix, as in "0:1:1001:2001"; copyableId is the same chat as "1001:2001".
  std::string rawConversationId;
  std::string peerUserId;
  std::string displayName;
  // Not set by chatContext: TLAugmentChatMenuItems fills it before an item captures the struct.
  std::string copyableId;
};

// What `selector` answers when the object responds, else its `key` by key-value coding; nil when neither.
Value answerOrKey(const Value& object, std::string_view selector) {
  if (objc::respondsTo(object, selector)) return objc::send(object, selector);
  return tl::host::valueForKeyOrNil(object, selector);
}

std::optional<std::string> nonEmptyText(const Value& value) {
  // A value that is not a string and an empty string both give nullopt, which lets callers chain
  // fallbacks with value_or.
  const std::string* text = value.asString();
  if (!text || text->empty()) return std::nullopt;
  return *text;
}

std::optional<ChatContext> chatContext(const Value& items, const Value& cell) {
  if (items.isNil() || cell.isNil()) return std::nullopt;
  // An exception raised by the host while its objects are read ends as "no context", so the long
  // press still opens the host's menu.
  return objc::guarded([&]() -> std::optional<ChatContext> {
    Value context = objc::respondsTo(cell, "currentContext") ? objc::send(cell, "currentContext") : Value();
    Value conversation = objc::valueForKey(context, "conversation");
    ChatContext chat;
    chat.rawConversationId = nonEmptyText(answerOrKey(conversation, "conversationID")).value_or("");
    // A group id such as "7100000000000000042" stops here, and so does the empty string that
    // stands for an unreadable id.
    if (!chat.rawConversationId.starts_with("0:1:")) return std::nullopt;
    std::optional<std::string> peer = tl::host::textOf(answerOrKey(conversation, "peerUserID"));
    // The conversation itself is asked first; the host's class method, which needs just the
    // conversation id, is the second source. Without a peer from either, no items are added.
    if (!peer) {
      Value fromHost = objc::sendIfResponds(tl::host::hostClass("AWEIMMessageConversation"),
                                            "peerUidOfSingleChatConversationId:", chat.rawConversationId);
      peer = tl::host::textOf(fromHost);
    }
    if (!peer) return std::nullopt;
    chat.peerUserId = *peer;
    Value peerUser = tl::host::valueForKeyOrNil(conversation, "peerUser");
    // Alias, then nickname, then id: "明哥" wins over "小明", and a peer with neither is shown as
    // "2001". The nickname is read even when there is an alias, because value_or evaluates its
    // argument first.
    chat.displayName =
        nonEmptyText(tl::host::answerOrNil(peerUser, "alias"))
            .value_or(nonEmptyText(tl::host::answerOrNil(peerUser, "nickname")).value_or(*peer));
    return chat;
  });
}

void copyId(const ChatContext& chat) {
  uikit::UIPasteboard::generalPasteboard()->setString(chat.copyableId);
  TalvoToast::showSuccessToastWithMessage("会话ID已复制");
}

// The signed-in account's configuration for the chat's peer: the first in the list, or none. Another
// account's configurations on the device are not this chat's.
TalvoConfigRef peersConfig(TalvoManager& manager, const ChatContext& chat) {
  // A peer can have several configurations, for instance under "2001" and "1001:2001". The first
  // is enough for adding and testing, while markSent must go through the whole list.
  std::vector<TalvoConfigRef> configs = manager.users().tl_configsForPeerOfCurrentUser(chat.peerUserId);
  return configs.empty() ? nullptr : configs.front();
}

void addConfig(const ChatContext& chat) {
  TalvoManager& manager = TalvoManager::shared();
  // Checked at the tap, so an item in a menu built before the peer was added still cannot add a
  // second configuration.
  if (peersConfig(manager, chat)) {
    TalvoToast::showInfoToastWithMessage("该好友已在塔沃列表中");
    return;
  }
  std::string name = chat.displayName;
  // The result may arrive after this function has returned, so the callback holds its own copy of
  // the name and not the reference to the chat.
  manager.users().smartAddConfigWithUserInput(
      chat.copyableId, name, MutualFriendsSelectionView::getDefaultAddMessage(),
      [name](bool added, std::optional<std::string> error) {
        // Toasts are UI work, so the outcome moves to the main queue whichever queue reports it.
        dispatch::async(dispatch::mainQueue(), [name, added, error] {
          if (added) {
            TalvoToast::showSuccessToastWithMessage(foundation::formatv("已添加 %@ 到塔沃", name));
          } else {
            TalvoToast::showErrorToastWithMessage(error && !error->empty() ? *error : "添加失败");
          }
        });
      });
}

// Today's message to the peer counts as sent: each of the account's configurations for the peer gets the
// marks a delivery sets, so no check of the day sends it; the next day sends as usual. Without one, the
// chat itself is marked in today's cache.
void markSent(const ChatContext& chat) {
  TalvoManager& manager = TalvoManager::shared();
  std::vector<TalvoConfigRef> configs = manager.users().tl_configsForPeerOfCurrentUser(chat.peerUserId);
  // The key is the raw id with its prefix, not copyableId. The loop below has nothing to do in
  // this case.
  if (configs.empty()) manager.sentMarks().markMessageSentForUserId(chat.rawConversationId);
  for (const TalvoConfigRef& config : configs) manager.sentMarks().tl_markConfigSentTodayForConfig(*config);
  TalvoToast::showSuccessToastWithMessage("已标记为今日已发");
}

// The peer's configuration, or an unstored one with the default add message, sent as a test: the day's
// text marked, so the engine neither records it as the day's message nor guards it.
void testSend(const ChatContext& chat) {
  TalvoManager& manager = TalvoManager::shared();
  TalvoConfigRef config = peersConfig(manager, chat);
  if (!config) {
    // Used for this one send and never handed to the store, so testing a chat without a
    // configuration leaves none behind.
    config = TalvoConfig::configWithUserId(chat.rawConversationId, chat.displayName,
                                           MutualFriendsSelectionView::getDefaultAddMessage(), true);
  }
  manager.sendMessageToUser(TLMakeTestSendConfig(*config, manager.templates()));
  // Shown as soon as the send is requested: it announces an attempt, not a delivery.
  TalvoToast::showInfoToastWithMessage(foundation::formatv("正在向 %@ 测试发送", chat.displayName));
}

struct MenuItemEntry {
  const char* title;
  const char* imageName;
  // A host item with one of these titles counts as this item. The item's own title is among them,
  // so a list that already has it gets no duplicate.
  std::initializer_list<std::string_view> skipTitles;
  void (*action)(const ChatContext&);
};

// Items are appended in this order, after the host's own.
const MenuItemEntry kItems[] = {
    {"复制ID", "icon_im_menu_copy", {"复制ID", "复制会话ID"}, &copyId},
    {"添加配置", "icon_im_menu_add", {"添加配置", "加配置", "加入塔沃"}, &addConfig},
    {"标记已发", "icon_im_menu_edit", {"标记已发", "标已发", "标记今日已发"}, &markSent},
    {"测试发送", "icon_im_menu_forward_new", {"测试发送", "试发送"}, &testSend},
};

// The argument position of the selector's keyword; none when it has no such keyword.
std::optional<size_t> keywordIndex(const std::string& selector, std::string_view keyword) {
  // Splitting at the colons puts each keyword at the index of its argument:
  // "show:menuItemList:onCell:" gives 1 for menuItemList and 2 for onCell. The match is exact, so
  // a keyword joined to the method's base name is not found.
  std::vector<std::string> parts = foundation::split(selector, ":");
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] == keyword) return i;
  }
  return std::nullopt;
}

}  // namespace

bool TLMenuContainsAnyTitle(const Value& items, std::initializer_list<std::string_view> titles) {
  const objc::Array* list = items.asArray();
  if (!list) return false;
  for (const Value& item : *list) {
    // Objects of other classes are passed over, so a plain string "复制ID" in the list does not hold
    // back the item.
    if (!objc::isKindOf(item, kMenuModelClass)) continue;
    std::optional<std::string> title = nonEmptyText(tl::host::answerOrNil(item, "title"));
    if (!title) continue;
    for (std::string_view wanted : titles) {
      if (!wanted.empty() && *title == wanted) return true;
    }
  }
  return false;
}

Value TLMakeChatMenuItem(const std::string& title, const std::optional<std::string>& imageName,
                         std::function<void()> action) {
  return objc::guarded([&]() -> Value {
    Value item = objc::send(objc::send(tl::host::hostClass(kMenuModelClass), "alloc"), "init");
    if (item.isNil()) return {};
    objc::send(item, "setTitle:", title);
    objc::send(item, "setImageName:", imageName.value_or("icon_im_menu_copy"));
    objc::send(item, "setTrackerName:", title);
    objc::send(item,
               "setWillPerformMenuActionSelectorBlock:", Value(objc::Block([action](const objc::Array&) {
                 // The tap comes long after the outer guard has ended, so the action needs a guard
                 // of its own to keep an exception out of the host's menu code.
                 if (action) objc::guarded([&] { action(); });
                 return Value();
               })));
    return item;
  });
}

Value TLAugmentChatMenuItems(const Value& items, const Value& cell) {
  dispatch::checkMainQueue("TLAugmentChatMenuItems");
  std::optional<ChatContext> chat = chatContext(items, cell);
  if (!chat || !tl::host::hostClass(kMenuModelClass)) return items;
  // Must come before the loop, because each item copies the context as it stands when the item is
  // made.
  chat->copyableId = tl::tl_copyableConversationIdFromRawId(chat->rawConversationId);
  objc::Array augmented = items.asArray() ? *items.asArray() : objc::Array{};
  for (const MenuItemEntry& entry : kItems) {
    // Tested against the host's list and not the growing copy, so the added items cannot suppress
    // one another.
    if (TLMenuContainsAnyTitle(items, entry.skipTitles)) continue;
    Value item =
        TLMakeChatMenuItem(entry.title, entry.imageName, [action = entry.action, c = *chat] { action(c); });
    if (!item.isNil()) augmented.push_back(item);
  }
  return Value(std::move(augmented));
}

Value TLHookedShowMenuForBubble(const tl::host::HookSlot& previous, const Value& self, objc::Sel cmd,
                                objc::Args& args) {
  // The positions are looked up by keyword because they differ between the hooked methods: the
  // list is argument 4 in one of them and argument 2 in the others.
  std::optional<size_t> listAt = keywordIndex(cmd.name(), "menuItemList");
  std::optional<size_t> cellAt = keywordIndex(cmd.name(), "onCell");
  if (!listAt || !cellAt || *listAt >= args.size() || *cellAt >= args.size())
    return previous.callPrevious(self, cmd, args);
  objc::Args changed = args;
  // The guard covers the augmentation alone; the call to the host's method below stays outside it.
  // An exception here leaves nil, which the next line replaces with the host's own list.
  changed[*listAt] = objc::guarded([&] { return TLAugmentChatMenuItems(args[*listAt], args[*cellAt]); });
  if (changed[*listAt].isNil()) changed[*listAt] = args[*listAt];
  return previous.callPrevious(self, cmd, changed);
}
