// ShareConversations: finds a share-group member's one-to-one conversation in the host's stores, and keeps
// the peer model cache: the one-to-one share models the host builds while the user shares, by peer user id.
//
// Resolution asks the host afresh at every call. It collects candidate ids first (the stored id, the cached
// model's id, the host's conversation utility, the conversation manager, then the two built one-to-one forms;
// each id once, at its first source), looks them all up at once through the manager, then one by one through
// the utility and the cache service. A stored or cached id counts only when it is the one-to-one chat of this
// member and me. A host class, method or key that is missing, or a lookup that raises, yields nothing and the
// next source is tried; nothing here reports an error.
//
// The cache holds the host's models weakly: an entry is gone once the host releases its model. Entries are
// only added or replaced. Main queue only, checked (dispatch/queue_checker.h); nothing is locked.
//
// The operations the share sender uses are virtual, so that a test can build a sender over a fake.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/objc/value.h"

class ShareConversations {
 public:
  // The signed-in user's id, nothing when it cannot be told; asked at each use.
  using MyUid = std::function<std::optional<std::string>()>;

  // The process's, over the engine's signed-in user.
  static ShareConversations& shared();

  explicit ShareConversations(MyUid myUid);
  virtual ~ShareConversations() = default;
  ShareConversations(const ShareConversations&) = delete;
  ShareConversations& operator=(const ShareConversations&) = delete;

  // --- What the share sender uses.
  virtual std::optional<std::string> myUid() const;
  // The peer's conversation, nil when none is found; `resolvedSessionID` (when given) receives its id and is
  // left as it was when nothing is found.
  virtual objc::Value resolveConversationForPeerUid(const std::string& peerUid,
                                                    const std::optional<std::string>& myUid,
                                                    const std::optional<std::string>& storedSessionID,
                                                    std::string* resolvedSessionID);
  // The conversation of one id: its entry in the batch answer, else any entry of it, else the utility's, else
  // the cache service's; nil for an empty id.
  virtual objc::Value conversationForConversationID(const std::string& conversationId);
  // The cached model of this peer, nil when none is alive. The host reuses its models: whether it still
  // addresses this peer's chat is for the caller to check.
  virtual objc::Value cachedShareModelForPeer(const std::string& peerUid) const;

  // --- The peer model cache.
  // Remembers a one-to-one share model under its peer; group chats, and models whose group flags cannot be
  // read, are not remembered.
  void cacheShareModel(const objc::Value& model);
  // The model's "toUserID", else the component of its one-to-one "toSessionID" that is not my uid.
  std::optional<std::string> peerUidFromModel(const objc::Value& model) const;

  // --- Resolution.
  std::vector<std::string> candidateConversationIDsForPeerUid(
      const std::string& peerUid, const std::optional<std::string>& myUid,
      const std::optional<std::string>& storedSessionID);
  // The member records with each "toSessionID" filled in or replaced where a one-to-one conversation id is
  // found (the resolved id, else the first candidate); elements that are no record are dropped.
  objc::Array enrichMembersWithResolvedSessionIDs(const objc::Array& members);

  // The conversation's own id ("conversationID", "conversationId", "identifier"), else the fallback.
  static std::string conversationIDFromConversation(const objc::Value& conversation,
                                                    const std::string& fallback);
  // Whether `conversationId` is the one-to-one chat of `peerUid` and me: "0:1:a:b" with {a, b} my uid and the
  // peer's (without my uid, one of them the peer's).
  static bool isOneToOneIdOf(const std::string& conversationId, const std::string& peerUid,
                             const std::optional<std::string>& myUid);

 private:
  MyUid myUid_;
  std::map<std::string, objc::WeakRef> models_;
};
