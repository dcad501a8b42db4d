// MutualFriendsDirectory: the signed-in user's mutual follows, read from the host's local contact list
// through whichever read path answers (the plain read, the read by scene 0 to 6, the asynchronous read, the
// limited fetch), kept when the follow status is 2 and the follower status 1, turned into friend records
// (mutual_friend_record.h) with their chat-streak days, and sorted for display. Nothing is cached: every
// request reads the host again.
//
// The directory is built on the global queue and answers exactly once on the main queue: the sorted records
// (possibly none), or a TalvoError (-1 no user database class, -2 no instance, -3 no contact list, -4 the
// host raised). An asynchronous host read that never calls back is given up after
// kContactListCallbackTimeoutSeconds, as an empty answer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/talvo_error.h"
#include "engine/user_directory.h"
#include "friends/mutual_friend_record.h"
#include "platform/objc/runtime.h"
#include "platform/objc/value.h"

class MutualFriendsDirectory {
 public:
  using Completion = std::function<void(std::optional<objc::Array>, std::optional<TalvoError>)>;

  static constexpr double kContactListCallbackTimeoutSeconds = 20;

  MutualFriendsDirectory(UserDirectory& users, ConfigList& configs);

  void getAllMutualFriendsWithCompletion(Completion completion);
  // Filter, records, sort, answer on the main queue; on the calling thread until the answer. Contacts that
  // are nil, raise while read or have no uid are skipped.
  void tl_finalizeMutualFriendsFromContactList(const objc::Array& contacts, Completion completion);
  // Consecutive chat days with `uid`: the user object's own streak info, else the host's chat-days hint
  // provider over the conversation with the user; 0 when none answers above 0.
  int64_t tl_chatDaysForPeerUser(const objc::Value& user, const std::string& uid,
                                 const std::optional<std::string>& myUserId);
  // Whether a configuration of the signed-in account is for the friend `uid` (its userId's peer component,
  // compared exactly); never for "" nor without an own user id.
  bool isUserAlreadyConfigured(const std::optional<std::string>& uid);

  // A contact's fields as the record reads them (texts, avatar, follow statuses). Throws what the host
  // raises.
  static MutualFriendContact readContact(const objc::Value& user);

 private:
  // The plain read, else scenes 0 to 6, else scene 0 once more (taken even when empty).
  objc::Value synchronousRead(const objc::Value& manager);
  // The limited fetch: limits 10000, 5000, 2000, each with scene 0 then 1; the first non-empty list.
  objc::Value limitedFetch(const objc::Value& manager);
  // The list, or the limited fetch for anything that is not a non-empty list; then the records or -3.
  void handleContactList(const objc::Value& list, const objc::Value& manager, Completion completion);

  UserDirectory& users_;
  ConfigList& configs_;
};

// A host service's instance: the first of sharedInstance, defaultManager, manager that answers an object;
// else the service centre's getService: for the class; else a new plain instance. Throws what the host
// raises.
objc::Value TLResolveServiceInstance(objc::Class* cls);
