// The host's share-and-forward classes and the one-to-one conversation ids the share path asks for:
//
//   IESIMConversationUtility  +conversationIDFor1to1ChatWithPeerID:inInbox: (the id of a known chat with the
//                             peer, inbox 0 only)
//   TIMXOConversationManager  -conversationIdentifierWithOwnerID:spUid:,
//                             -conversationIDFor1to1ChatWithOtherUserID:inbox: (inbox 0 only): the same
//   AWEIMShareModel           one share target: toSessionID, toUserID, name, avatarURL, type, isFriend,
//                             conversation, isCurrentUserAParticipant, the group flags isNormalGroup,
//                             isPublicGroup, isFansGroup; -initWithIMConversation: (sets the conversation and
//                             its id)
#pragma once

#include <memory>

#include "simhost/host_classes.h"
#include "simhost/world.h"

namespace simhost {

class ShareClasses {
 public:
  ShareClasses(std::shared_ptr<World> world, HostClasses& classes);

  // Extends the conversation classes (installed before) and registers the share classes.
  bool install();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace simhost
