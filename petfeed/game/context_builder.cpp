/*
 * Builds a friend's context in steps: the own user id, the caller's preferred ids, the stored
 * device id, the tracker's identity and last the host's conversation. The conversation is looked
 * up under up to three ids until the host knows one, and its own ids then replace those set
 * before. The order matters, because some steps overwrite earlier values while others only fill
 * gaps. The build gives nullopt when the own id is missing or no short id was found by the end.
 */
#include "petfeed/game/context_builder.h"

#include <vector>

#include "host/host_access.h"
#include "host/id_text.h"
#include "petfeed/loose_values.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/user_defaults.h"
#include "platform/objc/guarded.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"

namespace tl::petfeed {

namespace {

bool isNonEmptyText(const objc::Value& value) {
  const std::string* text = value.asString();
  return text && !text->empty();
}

// A host object's own conversation id, for answers that do not key it by id.
bool namesConversation(const objc::Value& conversation, const std::string& id) {
  std::optional<std::string> own = host::conversationIdOf(conversation);
  return own && *own == id;
}

// Takes only usable values: a user id below 1 leaves the own id in place, the device id is read
// only if none was stored, and an empty appId leaves `aid` empty. All reads share one guard, so a
// failure skips the remaining ones but keeps what was already set.
void readTracker(PetFeedContext& context) {
  objc::Value tracker = trackerProxy();
  if (tracker.isNil()) return;
  objc::guarded([&] {
    objc::Value userId = objc::valueForKey(tracker, "userID");
    if (foundation::longLongValue(userId) >= 1)
      context.userId = std::to_string(foundation::longLongValue(userId));
    if ((!context.deviceId || context.deviceId->empty()) && objc::respondsTo(tracker, "deviceID")) {
      objc::Value device = objc::send(tracker, "deviceID");
      if (isNonEmptyText(device)) context.deviceId = *device.asString();
    }
    objc::Value appId = objc::valueForKey(tracker, "appId");
    if (isNonEmptyText(appId)) context.aid = *appId.asString();
  });
}

}  // namespace

objc::Value trackerProxy() {
  return objc::guarded([] { return objc::sendIfResponds(host::hostClass("TTTrackerProxy"), "sharedProxy"); });
}

// The host may answer with a dictionary, a list or a single object. A dictionary is searched by
// the id as its key, so the entry found is not asked for its own id; a list element or a lone
// object must name the id itself.
objc::Value conversationForConversationID(const std::string& conversationId) {
  if (conversationId.empty() || !host::hostClass("TIMXOConversationManager")) return {};
  objc::Value manager = host::conversationManager();
  if (manager.isNil()) return {};
  objc::Value answer = objc::guarded([&] {
    return objc::sendIfResponds(
        manager, "fetchConversationsWithIdentifiers:", objc::Value(objc::Array{objc::Value(conversationId)}));
  });
  if (answer.asDictionary()) {
    objc::Value found = answer[conversationId];
    // An entry that counts as absent is turned into nil, so callers need to test only for nil.
    return isAbsent(found) ? objc::Value() : found;
  }
  if (const objc::Array* list = answer.asArray()) {
    for (const objc::Value& element : *list) {
      if (namesConversation(element, conversationId)) return element;
    }
    return {};
  }
  if (answer.asObject() && namesConversation(answer, conversationId)) return answer;
  return {};
}

std::optional<PetFeedContext> ContextBuilder::buildContextForPeerUid(
    const std::string& peerUid, const std::string& displayName,
    const std::optional<std::string>& preferredShortId,
    const std::optional<std::string>& preferredConversationId) {
  std::optional<std::string> own = ownUserId_ ? ownUserId_() : std::nullopt;
  // Both the default conversation id and the candidates below contain the own id, so there is
  // nothing to look up without it.
  if (!own || own->empty()) return std::nullopt;
  PetFeedContext context;
  context.peerUid = peerUid;
  context.displayName = displayName;
  context.userId = *own;
  // With own id 1001 and peer 2001 the default is "0:1:1001:2001".
  context.conversationId = preferredConversationId && !preferredConversationId->empty()
                               ? *preferredConversationId
                               : "0:1:" + *own + ":" + peerUid;
  if (preferredShortId && !preferredShortId->empty()) context.conversationShortId = *preferredShortId;
  // Emptied so that the check after readTracker can tell whether the tracker gave an appId;
  // kDefaultAid is used only if it did not.
  context.aid.clear();
  objc::guarded([&] {
    objc::Value stored = foundation::UserDefaults::standard().objectForKey("awe_deviceID");
    if (isNonEmptyText(stored)) context.deviceId = *stored.asString();
  });
  readTracker(context);
  if (context.aid.empty()) context.aid = kDefaultAid;

  // The last candidate covers a conversation stored with the peer's id first, such as
  // "0:1:42:1001" for own id 1001 and peer 42. Without a preferred id the first two are the same
  // text.
  std::vector<std::string> candidates = {context.conversationId, "0:1:" + *own + ":" + peerUid,
                                         "0:1:" + peerUid + ":" + *own};
  objc::Value conversation;
  for (const std::string& candidate : candidates) {
    if (candidate.empty()) continue;
    conversation = conversationForConversationID(candidate);
    if (!conversation.isNil()) {
      context.conversationId = candidate;
      break;
    }
  }
  // With no conversation in the host, a preferred short id is enough, and the conversation id
  // stays the preferred or default one. Without a short id there is no context.
  if (conversation.isNil()) {
    if (context.conversationShortId.empty()) return std::nullopt;
    return context;
  }
  // The loop does not stop at the first hit, so a later key wins: a non-empty "identifier"
  // replaces what "conversationID" gave.
  for (const char* key : {"conversationID", "conversationId", "identifier"}) {
    objc::Value id = host::valueForKeyOrNil(conversation, key);
    if (isNonEmptyText(id)) context.conversationId = *id.asString();
  }
  // The host's short id replaces the preferred one; if the conversation gives none, the preferred
  // one stays.
  if (std::optional<std::string> shortId =
          host::shortIdText(host::valueForKeyOrNil(conversation, "shortID"))) {
    context.conversationShortId = *shortId;
  }
  if (context.conversationShortId.empty()) return std::nullopt;
  return context;
}

}  // namespace tl::petfeed
