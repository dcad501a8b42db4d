// The host's chat screen as a person uses it: one chat open at a time (one-to-one or a group), the text the
// user types and sends, and the long-press menu of a message bubble.
//
//   TIMXSenderMessageTemplate  conversation, content, messageType ("q"): the outgoing message the host sets
//                              up on its sending thread (setConversation:, setContent: {"text": ...},
//                              setMessageType: 7, in that order)
//   TIMXOSendMessage           messageTemplate, messageType ("q") set after the template's;
//   -topViewController
//                              (the key window's root and what it presents)
//   AWEIMCustomMenuModel       title, imageName, trackerName, willPerformMenuActionSelectorBlock ("@?", run
//                              with no arguments when the item is tapped)
//   AWEIMCustomMenuComponent   the three msg_showMenuForBubble... variants: each shows its menuItemList: as
//                              buttons over the key window and keeps the list on the cell it was given (the
//                              cell's next menu starts from it)
//   AWEIMMessageCell           message, menuItemList, -currentContext (an AWEIMMessageCellContext whose
//                              conversation is the host's AWEIMMessageConversation of the chat)
//   AWEIMMessageConversation   gains peerUserID (text) and peerUser (an AWEIMUser) for a one-to-one chat, and
//                              +peerUidOfSingleChatConversationId:
//
// The host's own menu items are "复制" (the bubble's text to the general pasteboard) and "回复" (closes the
// menu). A send needs an open chat; the message arrives in it as the account's own.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/objc/method.h"
#include "platform/objc/value.h"
#include "simhost/fault_settings.h"
#include "simhost/host_classes.h"
#include "simhost/world.h"

namespace simhost {

// Which of the two outgoing objects the host gives the message type: both (the template first), or only one.
enum class MessageTypeRoad { Both, TemplateOnly, SendMessageOnly };

struct ChatFaults {
  MessageTypeRoad road = MessageTypeRoad::Both;
  // The menu method a long press calls: 1, 2 or 3, in the order the host declares them.
  int menuVariant = 1;
};

// One menu the component showed: the selector it came through and its arguments.
struct ShownMenu {
  std::string selector;
  objc::Args arguments;
};

class ChatClasses {
 public:
  // The three menu methods of AWEIMCustomMenuComponent, in the host's order.
  static const std::vector<std::string>& menuSelectors();

  ChatClasses(std::shared_ptr<World> world, const HostClasses& classes);

  // Registers the classes; false when a name was taken.
  bool install();

  // Opens the chat with that conversation id (closing the one open before); false for an unknown one.
  bool openChat(const std::string& conversationId);
  void closeChat();
  std::optional<std::string> openConversation() const;

  // Types and sends `text` in the open chat: set up on the host's sending thread through the two outgoing
  // message classes (the message type given as `road` says, else as the faults say), then delivered on the
  // main queue. False when no chat is open.
  bool sendText(const std::string& text, std::optional<MessageTypeRoad> road = std::nullopt);

  // A long press on the newest bubble of the open chat that shows `text`: the host's menu for it, through
  // the menu variant of the faults. False when the open chat has no such bubble (or none is open).
  bool longPressMessage(const std::string& text);
  // The cell of the newest bubble showing `text` in the open chat (made once per bubble); nil when none.
  objc::Value cellForMessage(const std::string& text);
  // The titles of the menu on screen, in order; empty when none shows.
  std::vector<std::string> shownMenuTitles() const;
  // Every menu the component showed, in order.
  std::vector<ShownMenu> shownMenus() const;

  FaultSettings<ChatFaults>& faults();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace simhost
