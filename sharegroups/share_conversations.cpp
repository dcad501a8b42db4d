/*
 * Turns a member's user id into the conversation the host keeps for the two users. Candidate ids
 * are gathered as text in order of preference, then tried against one batch fetch, and after that
 * one by one against two single-id lookups. Share models remembered from the host feed their
 * session id back into the candidate step once it has been checked against the peer. Enrichment
 * runs the whole resolution for each member record that has a uid and writes the id found into a
 * copy of the record. The model cache has no lock, so the methods that reach it must run on the
 * main queue.
 */
#include "sharegroups/share_conversations.h"

#include <algorithm>

#include "engine/talvo_manager.h"
#include "host/host_access.h"
#include "host/id_text.h"
#include "platform/dispatch/queue_checker.h"
#include "platform/foundation/ns_string.h"
#include "platform/objc/guarded.h"
#include "platform/objc/kvc.h"
#include "platform/process.h"
#include "sharegroups/share_group.h"
#include "sharegroups/share_values.h"

using sharegroups::nonEmptyString;
using tl::host::idTextAsGiven;

namespace {

// The two user ids of a one-to-one id "0:1:a:b".
std::optional<std::pair<std::string, std::string>> oneToOneParticipants(const std::string& conversationId) {
  // "0:1:1001:2001" splits into four parts and gives 1001 and 2001. "0:2:1001:2001" fails on its
  // second part and "0:1:2001" on the count. Empty user ids are refused too, so a match is never
  // made against a blank.
  std::vector<std::string> parts = foundation::split(conversationId, ":");
  if (parts.size() != 4 || parts[0] != "0" || parts[1] != "1" || parts[2].empty() || parts[3].empty()) {
    return std::nullopt;
  }
  return std::make_pair(parts[2], parts[3]);
}

// Insertion order is the order in which ids are tried later, so a repeat is dropped and the first
// position stays. One peer yields at most nine ids, which keeps the linear search cheap.
void addCandidate(std::vector<std::string>& candidates, const std::optional<std::string>& id) {
  if (!id || id->empty()) return;
  if (std::find(candidates.begin(), candidates.end(), *id) == candidates.end()) candidates.push_back(*id);
}

std::map<std::string, objc::Value> conversationMapForIDs(const std::vector<std::string>& ids) {
  return tl::host::fetchConversations(ids);
}

objc::Value conversationFromUtilityForID(const std::string& conversationId) {
  if (conversationId.empty()) return {};
  return objc::guarded([&]() -> objc::Value {
    return objc::sendIfResponds(tl::host::hostClass("IESIMConversationUtility"),
                                "conversationForIdentifier:", conversationId);
  });
}

objc::Value conversationFromORMCacheForID(const std::string& conversationId) {
  if (conversationId.empty()) return {};
  // Both sends share one guard: a raise from fetching the service or from the query ends as nil,
  // and the caller moves on.
  return objc::guarded([&]() -> objc::Value {
    objc::Value service =
        objc::sendIfResponds(tl::host::hostClass("TIMXConversationORMCacheServiceIMPL"), "sharedInstance");
    return objc::sendIfResponds(service, "conversationWithIdentifier_QueryFromCache:", conversationId);
  });
}

}  // namespace

ShareConversations& ShareConversations::shared() {
  return platform::Process::current().singleton<ShareConversations>([] {
    // The uid is read through a function and not stored as a value, so this one long-lived
    // instance follows a change of the signed-in user.
    return std::make_unique<ShareConversations>([] { return TalvoManager::shared().users().getMyUserId(); });
  });
}

ShareConversations::ShareConversations(MyUid myUid) : myUid_(std::move(myUid)) {}

std::optional<std::string> ShareConversations::myUid() const {
  // Calling an empty std::function throws, so an instance built without a reader answers as if no
  // uid were known.
  return myUid_ ? myUid_() : std::nullopt;
}

std::string ShareConversations::conversationIDFromConversation(const objc::Value& conversation,
                                                               const std::string& fallback) {
  if (conversation.isNil()) return fallback;
  std::optional<std::string> id = objc::guarded([&]() -> std::optional<std::string> {
    // A key that is defined but gives no text does not end the search; the next key is tried. A
    // raise abandons the remaining keys and the fallback is returned.
    for (std::string_view key : {"conversationID", "conversationId", "identifier"}) {
      std::optional<objc::Value> value = objc::valueForKeyIfDefined(conversation, key);
      if (!value) continue;
      if (std::optional<std::string> text = tl::host::textOf(*value)) return text;
    }
    return std::nullopt;
  });
  return id ? *id : fallback;
}

bool ShareConversations::isOneToOneIdOf(const std::string& conversationId, const std::string& peerUid,
                                        const std::optional<std::string>& myUid) {
  auto participants = oneToOneParticipants(conversationId);
  if (!participants || peerUid.empty()) return false;
  const auto& [a, b] = *participants;
  // With my uid 1001 and peer 2001, "0:1:2001:1001" matches through the second half, while
  // "0:1:1001:1001" matches neither, because the other side has to be the peer.
  if (myUid && !myUid->empty()) return (a == *myUid && b == peerUid) || (a == peerUid && b == *myUid);
  return a == peerUid || b == peerUid;
}

std::optional<std::string> ShareConversations::peerUidFromModel(const objc::Value& model) const {
  if (model.isNil()) return std::nullopt;
  // An empty "toUserID" counts as missing, so the session id is still consulted.
  if (std::optional<std::string> toUser = nonEmptyString(tl::host::valueForKeyOrNil(model, "toUserID"))) {
    return toUser;
  }
  std::optional<std::string> session = nonEmptyString(tl::host::valueForKeyOrNil(model, "toSessionID"));
  if (!session) return std::nullopt;
  std::vector<std::string> parts = foundation::split(*session, ":");
  // Index 3 is read below, so fewer than four parts must stop here.
  if (parts.size() <= 3) return std::nullopt;
  // The chat's two users may stand in either order: the peer is the one that is not me.
  std::optional<std::string> me = myUid();
  // With my uid 1001, "0:1:2003:1001" ends in me and gives 2003 here, while "0:1:1001:2002" falls
  // through and gives its last part, 2002.
  if (me && parts[3] == *me && parts.size() == 4 && !parts[2].empty()) return parts[2];
  if (parts[3].empty()) return std::nullopt;
  return parts[3];
}

void ShareConversations::cacheShareModel(const objc::Value& model) {
  dispatch::checkMainQueue("ShareConversations::cacheShareModel");
  if (model.isNil()) return;
  // A flag that cannot be read leaves it unknown whether this is a group chat: such a model is not used.
  std::optional<bool> groupChat = objc::guarded([&]() -> std::optional<bool> {
    for (std::string_view key : {"isNormalGroup", "isPublicGroup", "isFansGroup"}) {
      // A raise has to reach the guard, where it comes out as nothing rather than false. A flag
      // that reads as no boolean merely counts as not set.
      if (objc::valueForKey(model, key).asBool().value_or(false)) return true;
    }
    return false;
  });
  if (!groupChat || *groupChat) return;
  std::optional<std::string> peer = peerUidFromModel(model);
  if (!peer) return;
  // The key is the peer at the time of caching and does not follow a model the host later reuses.
  // That is why the candidate step checks the model's session id again before using it.
  models_[*peer] = objc::WeakRef(model);
}

objc::Value ShareConversations::cachedShareModelForPeer(const std::string& peerUid) const {
  dispatch::checkMainQueue("ShareConversations::cachedShareModelForPeer");
  auto it = models_.find(peerUid);
  // A released model and a peer never cached look the same to callers: both give nil.
  return it == models_.end() ? objc::Value() : it->second.lock();
}

std::vector<std::string> ShareConversations::candidateConversationIDsForPeerUid(
    const std::string& peerUid, const std::optional<std::string>& myUid,
    const std::optional<std::string>& storedSessionID) {
  std::vector<std::string> candidates;
  // A remembered id is someone's chat: it counts only when it is this member's with me.
  auto addChecked = [&](const std::optional<std::string>& id) {
    if (id && isOneToOneIdOf(*id, peerUid, myUid)) addCandidate(candidates, id);
  };
  // Remembered ids go first, so a chat already known to fit this peer is preferred over those the
  // host derives.
  addChecked(storedSessionID);
  objc::Value cached = cachedShareModelForPeer(peerUid);
  if (!cached.isNil()) addChecked(nonEmptyString(tl::host::valueForKeyOrNil(cached, "toSessionID")));

  objc::Class* utility = tl::host::hostClass("IESIMConversationUtility");
  for (int inbox : {0, 1}) {
    // Each question has its own guard, so a raise for one inbox value does not lose the answer for
    // the other. Equal answers collapse into one candidate.
    addCandidate(candidates, objc::guarded([&]() -> std::optional<std::string> {
                   return idTextAsGiven(objc::sendIfResponds(
                       utility, "conversationIDFor1to1ChatWithPeerID:inInbox:", peerUid, inbox));
                 }));
  }
  bool haveMe = myUid && !myUid->empty();
  // The owner lookup and the built ids need my uid. Without it the whole block is skipped, leaving
  // the checked ids and the utility's answers.
  if (haveMe) {
    objc::Value manager = tl::host::conversationManager();
    if (!manager.isNil()) {
      addCandidate(candidates, objc::guarded([&]() -> std::optional<std::string> {
                     return idTextAsGiven(objc::sendIfResponds(
                         manager, "conversationIdentifierWithOwnerID:spUid:", *myUid, peerUid));
                   }));
      int64_t peerNumber = foundation::longLongValue(peerUid);
      // This lookup takes the peer as a number, so an id that does not parse to at least 1 skips
      // it; the text forms are still added.
      if (peerNumber >= 1) {
        for (int inbox : {0, 1}) {
          addCandidate(candidates, objc::guarded([&]() -> std::optional<std::string> {
                         return idTextAsGiven(objc::sendIfResponds(
                             manager, "conversationIDFor1to1ChatWithOtherUserID:inbox:", peerNumber, inbox));
                       }));
        }
      }
    }
    // Both user orders are built because the stored order is not known here. For 1001 and 2001
    // they are "0:1:1001:2001" and "0:1:2001:1001"; one already offered by an earlier source keeps
    // its earlier place.
    addCandidate(candidates, "0:1:" + *myUid + ":" + peerUid);
    addCandidate(candidates, "0:1:" + peerUid + ":" + *myUid);
  }
  return candidates;
}

objc::Value ShareConversations::resolveConversationForPeerUid(
    const std::string& peerUid, const std::optional<std::string>& myUid,
    const std::optional<std::string>& storedSessionID, std::string* resolvedSessionID) {
  dispatch::checkMainQueue("ShareConversations::resolveConversationForPeerUid");
  std::vector<std::string> candidates = candidateConversationIDsForPeerUid(peerUid, myUid, storedSessionID);
  if (candidates.empty()) return {};
  objc::Value winner;
  std::string winningId;
  std::map<std::string, objc::Value> found = conversationMapForIDs(candidates);
  // The map is sorted by id text, not by preference, so the candidates are walked instead. If the
  // entry found holds nil, the single lookups below still run.
  for (const std::string& id : candidates) {
    auto it = found.find(id);
    if (it != found.end()) {
      winner = it->second;
      winningId = id;
      break;
    }
  }
  // A batch hit leaves the loop unentered. Otherwise each id is tried in both stores before the
  // next one, so the order of the ids outweighs the order of the stores.
  for (size_t i = 0; winner.isNil() && i < candidates.size(); ++i) {
    winner = conversationFromUtilityForID(candidates[i]);
    if (winner.isNil()) winner = conversationFromORMCacheForID(candidates[i]);
    if (!winner.isNil()) winningId = candidates[i];
  }
  if (winner.isNil()) return {};
  // The id the conversation itself carries is reported; the id it was found under is used only
  // when none can be read.
  if (resolvedSessionID) *resolvedSessionID = conversationIDFromConversation(winner, winningId);
  return winner;
}

objc::Value ShareConversations::conversationForConversationID(const std::string& conversationId) {
  dispatch::checkMainQueue("ShareConversations::conversationForConversationID");
  if (conversationId.empty()) return {};
  std::map<std::string, objc::Value> found = conversationMapForIDs({conversationId});
  auto it = found.find(conversationId);
  if (it != found.end()) return it->second;
  // Only one id was asked for, so an entry filed under a different key is still taken as its
  // answer.
  if (!found.empty()) return found.begin()->second;
  objc::Value conversation = conversationFromUtilityForID(conversationId);
  if (conversation.isNil()) conversation = conversationFromORMCacheForID(conversationId);
  return conversation;
}

objc::Array ShareConversations::enrichMembersWithResolvedSessionIDs(const objc::Array& members) {
  dispatch::checkMainQueue("ShareConversations::enrichMembersWithResolvedSessionIDs");
  if (members.empty()) return members;
  // Read once, so that the whole list is resolved against the same user.
  std::optional<std::string> me = myUid();
  objc::Array enriched;
  enriched.reserve(members.size());
  for (const objc::Value& element : members) {
    const objc::Dictionary* record = element.asDictionary();
    if (!record) continue;
    std::optional<std::string> uid = nonEmptyString(element[ShareGroupMemberKeyUid]);
    if (!uid) {
      enriched.push_back(element);
      continue;
    }
    std::optional<std::string> stored = nonEmptyString(element[ShareGroupMemberKeyToSessionID]);
    std::string resolved;
    // Only the id is wanted here. It stays empty when no conversation is found, which leads to the
    // fallback below.
    resolveConversationForPeerUid(*uid, me, stored, &resolved);
    if (resolved.empty()) {
      std::vector<std::string> candidates = candidateConversationIDsForPeerUid(*uid, me, stored);
      if (!candidates.empty()) resolved = candidates.front();
    }
    // Records are copied only when their id changes, and the input list is not modified. With
    // nothing stored the comparison is against an empty string, so any resolved id is written.
    if (!resolved.empty() && resolved != stored.value_or("")) {
      objc::Dictionary copy = *record;
      copy[std::string(ShareGroupMemberKeyToSessionID)] = objc::Value(resolved);
      enriched.push_back(objc::Value(std::move(copy)));
    } else {
      enriched.push_back(element);
    }
  }
  return enriched;
}
