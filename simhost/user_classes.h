// The host's user classes, registered in the current runtime under the host's names and backed by the
// World's friends and users:
//   AWEIMUser           uid (text), nickname, customID, shortID (text), alias, contactName, secUid,
//                       followStatus and followerStatus ("q"), avatarSmallStrUrl (the avatar URL),
//                       avatarStrUrls, avatarURL (unset by the world)
//   AWEIMUserDBManager  +sharedInstance; -fetchUserWithSecUid:completion: (by customID or secUid; the
//                       completion (user or nil, error or nil) on the global queue, or as
//                       World::userFetchCallback says), -userWithId: (its contact list reads:
//                       contact_list_classes.h)
//   TIMXUserManager     +fetchUserInfoInInbox:userID:complete: ("v@:qq@?"; the completion as
//                       World::inboxFetchCallback says)
//   HTSServiceCenter    +defaultCenter, -getService: (a protocol name or a class of that name: the services
//                       registered with registerService)
// Faults come from objc::faults (SimHost's helpers).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/objc/value.h"
#include "simhost/world.h"

namespace simhost {

// A new AWEIMUser for `user` (uid, nickname, alias from the remark, customID, shortID, contactName,
// secUid, follow statuses, avatar). Nil when the class is gone.
objc::Value makeUserObject(const Friend& user);

class UserClasses {
 public:
  explicit UserClasses(std::shared_ptr<World> world);

  bool install();

  // What HTSServiceCenter's getService: answers for `protocolName`.
  void registerService(std::string_view protocolName, objc::Value service);
  // How many handle and inbox fetches the host received.
  int userFetchCount() const;
  int inboxFetchCount() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace simhost
