// ShareGroupSender: sends the video or comment being shared to every member of a share group through the
// host's own share-and-forward machinery, and finds each member's one-to-one conversation for it. It has no
// instances: every operation is a class operation over process-wide state, run on the main thread.
//
// Resolution looks a member's conversation up in the host's stores: candidate ids first (the stored id, the
// host's own share model of that peer, the host's conversation utility, the conversation manager, then the
// two one-to-one forms), all at once through the manager, then one by one through the utility and the cache
// service. A stored or cached id counts only when it is the one-to-one chat of this member and me, and a
// cached model is sent for a member only while it still addresses that chat.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/objc/value.h"

class ShareGroup;

// A send's one answer, on the main queue: the success flag, the number of members reached, and the failure
// text (none on success).
using ShareGroupSendCompletion =
    std::function<void(bool success, long count, const std::optional<std::string>& error)>;

class ShareGroupSender {
 public:
  // How long a send waits for the host's share sender to answer before it reports a failure.
  static constexpr double kHostAnswerTimeoutSeconds = 15;

  // --- Capture: the host objects that describe the share being made; the latest usable ones are kept.
  static void captureCurrentShareImpl(const objc::Value& impl);
  static void captureCurrentShareContext(const objc::Value& context);
  // Drops a pending comment capture, then keeps the panel's share context when it has a video.
  static void captureShareContextFromPanel(const objc::Value& panel);
  static void captureCommentPanelParam(const objc::Value& param);
  static void captureCurrentCommentShareImpl(const objc::Value& impl);
  static void captureCommentShareModel(const objc::Value& model);
  static void clearCommentShareCapture();
  static void clearVideoShareCapture();

  static bool canSendCurrentVideo();
  static bool canSendCurrentComment();
  static void sendCurrentVideoToGroup(const std::shared_ptr<ShareGroup>& group,
                                      const std::optional<std::string>& text,
                                      ShareGroupSendCompletion completion);
  static void sendCurrentCommentToGroup(const std::shared_ptr<ShareGroup>& group,
                                        const std::optional<std::string>& text,
                                        ShareGroupSendCompletion completion);

  // --- The host objects of a share.
  static objc::Value awemeFromContext(const objc::Value& context);
  static bool contextHasAweme(const objc::Value& context);
  static std::optional<std::string> awemeIDFromAweme(const objc::Value& aweme);
  static std::optional<std::string> awemeIDFromContext(const objc::Value& context);
  static std::optional<std::string> stringFromAwemeField(const objc::Value& aweme, std::string_view key);
  static objc::Value shareContextFromPanel(const objc::Value& panel);
  static objc::Value buildCommentShareModelFromPanelParam(const objc::Value& param);
  static objc::Value resolveSendableImpl();
  static objc::Value resolveCommentSendableImpl();
  static void ensureConversationOnModel(const objc::Value& model);
  static void applyConversationFieldsToModel(const objc::Value& model, const objc::Value& conversation);
  static objc::Value buildShareModelForMember(const objc::Value& member,
                                              const std::optional<std::string>& myUid,
                                              const objc::Value& conversation);
  static void _sendWithShareImpl(const objc::Value& impl, const std::shared_ptr<ShareGroup>& group,
                                 const std::optional<std::string>& text, ShareGroupSendCompletion completion);

  // --- Peer model cache: the host's one-to-one share models, by peer user id, held weakly.
  // Remembers a one-to-one share model under its peer; group chats, and models whose group flags cannot be
  // read, are not remembered.
  static void cacheShareModel(const objc::Value& model);
  // The model's "toUserID", else the component of its one-to-one "toSessionID" that is not my uid.
  static std::optional<std::string> peerUidFromModel(const objc::Value& model);
  // The cached model of this peer, nil when none is alive.
  static objc::Value cachedShareModelForPeer(const std::string& peerUid);
  // The cached model of this peer when it still addresses this peer's chat with me: its "toUserID" is the
  // peer, its "toSessionID" their one-to-one id, and the conversation it carries (if any) that chat. The host
  // reuses its models, so one remembered for a peer may since have been turned to another chat; nil then.
  static objc::Value cachedShareModelForMember(const std::string& peerUid,
                                               const std::optional<std::string>& myUid);

  // --- Resolution
  // The signed-in user's id, nothing when it cannot be told.
  static std::optional<std::string> myUid();
  // A string as it is, a number as its decimal text, nothing otherwise.
  static std::optional<std::string> sg_stringFromObject(const objc::Value& value);
  // The conversation's own id ("conversationID", "conversationId", "identifier"), else the fallback.
  static std::string sg_conversationIDFromConversation(const objc::Value& conversation,
                                                       const std::string& fallback);
  // Whether `conversationId` is the one-to-one chat of `peerUid` and me: "0:1:a:b" with {a, b} my uid and the
  // peer's (without my uid, one of them the peer's).
  static bool isOneToOneIdOf(const std::string& conversationId, const std::string& peerUid,
                             const std::optional<std::string>& myUid);
  static std::vector<std::string> candidateConversationIDsForPeerUid(
      const std::string& peerUid, const std::optional<std::string>& myUid,
      const std::optional<std::string>& storedSessionID);
  static std::map<std::string, objc::Value> conversationMapForIDs(const std::vector<std::string>& ids);
  static objc::Value conversationFromUtilityForID(const std::string& conversationId);
  static objc::Value conversationFromORMCacheForID(const std::string& conversationId);
  // The peer's conversation, nil when none is found; `resolvedSessionID` (when given) receives its id.
  static objc::Value resolveConversationForPeerUid(const std::string& peerUid,
                                                   const std::optional<std::string>& myUid,
                                                   const std::optional<std::string>& storedSessionID,
                                                   std::string* resolvedSessionID);
  static objc::Value conversationForConversationID(const std::string& conversationId);
  // The member records with each "toSessionID" filled in or replaced where a one-to-one conversation id is
  // found.
  static objc::Array enrichMembersWithResolvedSessionIDs(const objc::Array& members);
};
