// ShareGroupSender: sends the video or comment being shared to every member of a share group through the
// host's own share-and-forward machinery, each member at their one-to-one conversation as ShareConversations
// finds it. It has no instances: every operation is a class operation over process-wide state, run on the
// main thread. A cached host model is sent for a member only while it still addresses that member's chat.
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

  static void sendCurrentVideoToGroup(const std::shared_ptr<ShareGroup>& group,
                                      const std::optional<std::string>& text,
                                      ShareGroupSendCompletion completion);
  static void sendCurrentCommentToGroup(const std::shared_ptr<ShareGroup>& group,
                                        const std::optional<std::string>& text,
                                        ShareGroupSendCompletion completion);

  static void ensureConversationOnModel(const objc::Value& model);
  static void applyConversationFieldsToModel(const objc::Value& model, const objc::Value& conversation);
  static objc::Value buildShareModelForMember(const objc::Value& member,
                                              const std::optional<std::string>& myUid,
                                              const objc::Value& conversation);
  static void _sendWithShareImpl(const objc::Value& impl, const std::shared_ptr<ShareGroup>& group,
                                 const std::optional<std::string>& text, ShareGroupSendCompletion completion);

  // The cached model of this peer when it still addresses this peer's chat with me: its "toUserID" is the
  // peer, its "toSessionID" their one-to-one id, and the conversation it carries (if any) that chat. The host
  // reuses its models, so one remembered for a peer may since have been turned to another chat; nil then.
  static objc::Value cachedShareModelForMember(const std::string& peerUid,
                                               const std::optional<std::string>& myUid);
};
