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
//   AWEAwemeModel             a video of the feed: awemeId, desc, shareUrl, author
//   AWECommentModel           a comment on a video: commentId, text
//   AWEShareContext           aweme, target, awemeInfo, model
//   AWESharePanelViewModel    aweme, context
//   AWESharePanelViewController  the video share panel (a UIViewController): viewModel
//   AWEIMShareAndForwardAwemeImpl  shareContext; -willTransferToShareListVC:, -shareMessage, -aweModel
//   AWEIMCommentShareModel    -initWithAweModel:commentModel:; aweModel, commentModel, awemeTitle,
//                             awemeUnavailable, commentUnavailable
//   AWEIMShareAndForwardCommentShareImpl (and its Entertainment and HotSpot kinds)  commentShareModel;
//                             -shareMessage
//   IESIMShareSenderRequest   shareList, shareImpl, text, createGroup
//   IESIMShareAndForwardMessageSender  +sharedInstance, -sendMessageWithRequest:completion: (delivers the
//                             video or comment into each addressed conversation the world knows, as the
//                             account's message, then calls completion(success, error) as the faults say)
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/objc/value.h"
#include "simhost/fault_settings.h"
#include "simhost/host_classes.h"
#include "simhost/world.h"

namespace simhost {

// The message types of shared items in a conversation.
inline constexpr int kVideoShareMessageType = 8;
inline constexpr int kCommentShareMessageType = 25;

// When the share sender answers: at once, `lateSeconds` later on the main queue, or never.
enum class ShareAnswerMode { Immediate, Late, Never };

struct ShareFaults {
  ShareAnswerMode answerMode = ShareAnswerMode::Immediate;
  double lateSeconds = 0;
  bool refuseAll = false;                                   // delivers nothing and answers NO with an error
  std::set<std::string, std::less<>> refusedConversations;  // skipped; the answer is then NO
};

// One item the host's share sender delivered.
struct Share {
  std::string conversationId;
  std::string kind;  // "video" or "comment"
  std::string itemId;
  std::string text;
};

class ShareClasses {
 public:
  ShareClasses(std::shared_ptr<World> world, HostClasses& classes);

  // Extends the conversation classes (installed before) and registers the share classes.
  bool install();

  // The feed's videos and their comments, as host objects (the same object for an id every time).
  objc::Value addVideo(const std::string& id, const std::string& author, const std::string& desc);
  objc::Value addComment(const std::string& videoId, const std::string& commentId, const std::string& text);
  objc::Value video(const std::string& id) const;
  objc::Value comment(const std::string& commentId) const;
  // The id of the video the comment was made on; "" for an unknown comment.
  std::string videoOfComment(const std::string& commentId) const;

  FaultSettings<ShareFaults>& faults();
  // What the share sender delivered, in order.
  std::vector<Share> shares() const;
  int sendRequests() const;

 private:
  struct State;
  static bool installShareClasses(const std::shared_ptr<State>& s);
  std::shared_ptr<State> state_;
};

}  // namespace simhost
