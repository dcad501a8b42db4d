// The host's contact list reads and its chat-streak days, registered in the current runtime under the host's
// names and backed by the World's friends:
//   AWEIMUserDBManager (extended)  -localContactList, -localContactListWithReadScene: ("@@:q"),
//                       -localContactListWithReadScene:completion: ("v@:q@?"; the completion (list) as
//                       World::contactListCallback says), -fetchFriendAndFollowedUsersWithLimits:readScene:
//                       ("@@:qq"). Each answers every friend (an AWEIMUser, in user id order), or an empty
//                       list where World::contactListAnswers says no.
//   AWEIMChatListConsecutiveChatDaysHintProvider  +sharedInstance,
//                       -chatDaysOnConversation:peerUser:ignoreDisplaySwitch: ("q@:@@B"),
//                       -chatDaysOnConversation:peerUser: ("q@:@@"): the peer friend's chat days (0 for a
//                       user who is not a friend), whatever the conversation.
// Faults come from objc::faults (SimHost's helpers).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "simhost/world.h"

namespace simhost {

class ContactListClasses {
 public:
  explicit ContactListClasses(std::shared_ptr<World> world);

  // Extends AWEIMUserDBManager (which must exist) and registers the provider; false when that fails.
  bool install();

  // Every contact list read, in order: "localContactList", "localContactListWithReadScene:<scene>",
  // "localContactListWithReadScene:completion:<scene>",
  // "fetchFriendAndFollowedUsersWithLimits:readScene:<limit>:<scene>".
  std::vector<std::string> reads() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace simhost
