// ShareGroupSender: sends the video or comment being shared to every member of a share group through the
// host's own share-and-forward machinery: one host share model per member, all in one host share request with
// the share implementation the capture makes, handed to the host's share sender. It is built over a capture
// and the members' conversations, both passed in and both outliving it and its sends' answers.
//
// Each member is sent at their one-to-one conversation as the conversations find it; a member without one
// still gets a target (the host's cached model of them, else a built "0:1:me:them"), and the request goes out
// when at least one member's conversation is found. A cached host model is sent for a member only while it
// still addresses that member's chat: its "toUserID" is the member, its "toSessionID" their one-to-one chat
// with me, and the conversation it carries (if any) that chat. The host reuses its models, so one cached for
// a member may since have been turned to someone else's chat; such a model is neither sent nor changed.
//
// The answer, given exactly once and always later on the main queue, whatever the host does (answer late,
// twice, or never): success only when the host's sender says so, with the count of members whose conversation
// was found; else count 0 and a failure text: a fault found before the host is asked, the host's refusal
// (for a request of several members saying that part of the group may already have it, since the host
// answers one failure for the whole request), an exception, or no answer within kHostAnswerTimeoutSeconds.
// A comment send clears both captures when its answer arrives, before passing it on; a video send keeps the
// video capture.
//
// Main queue only, checked (dispatch/queue_checker.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/objc/value.h"

class ShareCapture;
class ShareConversations;
class ShareGroup;

// A send's one answer, on the main queue: the success flag, the number of members reached, and the failure
// text (none on success).
using ShareGroupSendCompletion =
    std::function<void(bool success, long count, const std::optional<std::string>& error)>;

class ShareGroupSender {
 public:
  // How long a send waits for the host's share sender to answer before it reports a failure.
  static constexpr double kHostAnswerTimeoutSeconds = 15;

  // The process's, over the process's capture and conversations.
  static ShareGroupSender& shared();

  ShareGroupSender(ShareCapture& capture, ShareConversations& conversations);
  ShareGroupSender(const ShareGroupSender&) = delete;
  ShareGroupSender& operator=(const ShareGroupSender&) = delete;

  void sendCurrentVideoToGroup(const std::shared_ptr<ShareGroup>& group,
                               const std::optional<std::string>& text, ShareGroupSendCompletion completion);
  void sendCurrentCommentToGroup(const std::shared_ptr<ShareGroup>& group,
                                 const std::optional<std::string>& text, ShareGroupSendCompletion completion);

  // The host share model of one member record, given the conversation found for it (nil to look it up): one
  // made from the conversation, else the member's cached model, else a plain one addressed to the member.
  // Nil for a record without a uid.
  objc::Value buildShareModelForMember(const objc::Value& member, const std::optional<std::string>& myUid,
                                       const objc::Value& conversation);

 private:
  void sendWithShareImpl(const objc::Value& impl, const std::shared_ptr<ShareGroup>& group,
                         const std::optional<std::string>& text, ShareGroupSendCompletion completion);
  // The member's cached model while it still addresses the member's chat with me; nil otherwise.
  objc::Value cachedShareModelForMember(const std::string& peerUid, const std::optional<std::string>& myUid);
  void ensureConversationOnModel(const objc::Value& model);

  ShareCapture& capture_;
  ShareConversations& conversations_;
};
