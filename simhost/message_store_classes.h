// The host's message stores, registered in the current runtime under the host's names and backed by the
// World's conversations:
//   TIMXOMessage, TIMXOImageMessage  one per world message (the same object every time): conversationID,
//                      serverMessageID, sender ("q"), messageType, content, localExt, serverCreatedAt
//                      (milliseconds since 1970), senderProfile (the sender's AWEIMUser, when the host knows
//                      the sender)
//   TIMXOMessageManager  -initWithRootObject:, -messagesInConversation:excludeMessageTypes:limit: (newest
//                      first), -hasSendMessagesInConversation:excludeMessageTypes:,
//                      -earliestMessagesInConversationWithIdentifier:limit:
//   ECOMTIMOMessagesInConversationDataSource -initWithInitialLocationLatestMessageForConversationID:options:,
//                      -initWithInitialLocationLatestMessageForConversationID:, -currentMessagesAll,
//                      -currentMessagesFiltered (oldest first)
//   IESIMConversationDataManager  +sharedInstance, -getMessagesInConversation:limit: (newest first),
//                      -messagesForConversation: (all, oldest first)
//   TIMXOConversationManager (extended)  -getMessagesForConversation:limit: (oldest first),
//                      -conversationExitsInDB:
//   IESIMConversationUtility  +conversationForIdentifier:
//   TIMXConversationORMCacheServiceIMPL  +sharedInstance, -conversationWithIdentifier_QueryFromCache:
// Every limit counts the newest messages. Faults come from objc::faults (SimHost's helpers).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/objc/value.h"
#include "simhost/host_classes.h"
#include "simhost/world.h"

namespace simhost {

class MessageStoreClasses {
 public:
  // `conversations` hands out the conversation objects (the ones the conversation manager answers).
  MessageStoreClasses(std::shared_ptr<World> world, const HostClasses& conversations);

  // Registers the classes and extends TIMXOConversationManager (which must exist); false when a name was
  // taken or the manager is missing.
  bool install();

  // The message object the host hands out for a world message; nil for an unknown one.
  objc::Value messageObject(const std::string& conversationId, const std::string& messageId) const;
  // Every limit a message store was asked for, in order, with the selector that asked.
  std::vector<std::pair<std::string, int64_t>> limitsAsked() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace simhost
