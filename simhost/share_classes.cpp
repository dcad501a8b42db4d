/*
 * Registers the classes the host shares videos and comments with, and carries out the shares. A
 * test creates items with addVideo and addComment; a request handed to the sender goes to
 * State::deliver, which reads the item and the chats by key-value coding, writes messages into the
 * World and records them, after which the completion is answered as the faults say. Lookups of
 * known chats are added to two conversation classes, but only if those are registered before
 * install runs. The method blocks share the State, whose mutex is held just for short accesses to
 * the records.
 */
#include "simhost/share_classes.h"

#include <map>
#include <mutex>

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/ns_string.h"
#include "platform/objc/class_builder.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"

namespace simhost {

using objc::Args;
using objc::Sel;
using objc::Value;

struct ShareClasses::State {
  std::shared_ptr<World> world;
  HostClasses* classes = nullptr;
  FaultSettings<ShareFaults> faults;
  mutable std::mutex mutex;  // guards what follows
  std::map<std::string, Value> videos;
  std::map<std::string, Value> comments;
  std::vector<Share> shares;
  int requests = 0;
  // Comment id to the id of the video it was added under.
  std::map<std::string, std::string> commentVideo;
  // The shared sender, nil until sharedInstance is first asked for it.
  Value sender;

  // Delivers one request's items; answers whether every addressed conversation took it.
  bool deliver(const Value& request) {
    // A copy, so the whole request is handled under the same faults even if a test changes them
    // meanwhile.
    ShareFaults f = faults.get();
    {
      std::lock_guard lock(mutex);
      // Counted before any refusal, so sendRequests also includes requests that delivered nothing.
      // The lock ends with this block because the loop below takes it again for each share.
      ++requests;
    }
    if (f.refuseAll) return false;
    Value impl = objc::valueForKey(request, "shareImpl");
    std::string kind;
    std::string itemId;
    // Whatever is not the video class is read as a comment, which covers the plain comment class
    // and its two subclasses alike: all of them have commentShareModel.
    if (objc::isKindOf(impl, "AWEIMShareAndForwardAwemeImpl")) {
      Value context = objc::valueForKey(impl, "shareContext");
      Value aweme = objc::valueForKey(context, "aweme");
      // The context may carry the video under either key; aweme wins when both are set.
      if (aweme.isNil()) aweme = objc::valueForKey(context, "target");
      kind = "video";
      itemId = objc::valueForKey(aweme, "awemeId").stringOr();
    } else {
      Value model = objc::valueForKey(impl, "commentShareModel");
      kind = "comment";
      itemId = objc::valueForKey(objc::valueForKey(model, "commentModel"), "commentId").stringOr();
    }
    // Without an id there is nothing to share, so the request fails before any chat is looked at.
    if (itemId.empty()) return false;
    std::string text = objc::valueForKey(request, "text").stringOr();
    // Only a refused conversation clears this. With three chats of which one is refused, the other
    // two still get the item and the answer is false; an unknown chat is skipped without changing
    // the answer, and an empty list answers true.
    bool all = true;
    const objc::Array* list = objc::valueForKey(request, "shareList").asArray();
    for (const Value& model : list ? *list : objc::Array{}) {
      Value conversation = objc::valueForKey(model, "conversation");
      // The conversation object decides when there is one; toSessionID is used only for a model
      // without it.
      std::string id = conversation.isNil() ? objc::valueForKey(model, "toSessionID").stringOr()
                                            : objc::valueForKey(conversation, "conversationID").stringOr();
      if (f.refusedConversations.count(id)) {
        all = false;
        continue;
      }
      if (!world->findConversation(id)) continue;  // no such chat: nothing arrives
      objc::Dictionary content{{kind == "video" ? "aweme_id" : "comment_id", Value(itemId)}};
      // The accompanying text travels inside the share's own content and does not become a second
      // message.
      if (!text.empty()) content["text"] = Value(text);
      world->addMessage(
          id, world->account().userId,
          static_cast<MessageType>(kind == "video" ? kVideoShareMessageType : kCommentShareMessageType),
          std::move(content), foundation::now().secondsSince1970);
      // Taken after the World has the message, so the World is never called with this lock held.
      // It is released at the end of each round.
      std::lock_guard lock(mutex);
      shares.push_back(Share{id, kind, itemId, text});
    }
    return all;
  }

  // The id of the known one-to-one chat of the signed-in user with `peer`; nil when there is none.
  Value knownChatWith(int64_t peer) const {
    // Zero is what userIdArgument gives for an argument that is missing or not a number, so such
    // ids end here.
    if (peer < 1) return {};
    std::string id = World::conversationId(world->account().userId, peer);
    return world->findConversation(id) ? Value(id) : Value();
  }
};

namespace {

// Callers pass user ids as strings or as numbers. The string "42" and the integer 42 both give 42;
// nil and text that does not start with a number give 0, which knownChatWith turns into nil.
int64_t userIdArgument(const Args& args, size_t i) {
  Value v = argument(args, i);
  if (const std::string* s = v.asString()) return foundation::longLongValue(*s);
  return v.asInt().value_or(0);
}

}  // namespace

ShareClasses::ShareClasses(std::shared_ptr<World> world, HostClasses& classes)
    : state_(std::make_shared<State>()) {
  state_->world = std::move(world);
  state_->classes = &classes;
}

bool ShareClasses::install() {
  std::shared_ptr<State> s = state_;
  bool ok = true;
  // Extends a class that already exists. If it is not registered, the step is skipped and install
  // can still answer true; the manager class below is treated the same way.
  if (objc::Class* utility = objc::getClass("IESIMConversationUtility")) {
    ok &= objc::ClassBuilder::extend(utility)
              .classMethod("conversationIDFor1to1ChatWithPeerID:inInbox:", "@@:@q",
                           [s](const Value&, Sel, Args& args) {
                             // Only inbox 0 has chats. A missing inbox argument counts as 0.
                             if (argument(args, 1).asInt().value_or(0) != 0) return Value();
                             return s->knownChatWith(userIdArgument(args, 0));
                           })
              .build() != nullptr;
  }
  if (objc::Class* manager = objc::getClass("TIMXOConversationManager")) {
    ok &= objc::ClassBuilder::extend(manager)
              .method("conversationIdentifierWithOwnerID:spUid:", "@@:@@",
                      [s](const Value&, Sel, Args& args) {
                        // Chats are known from the signed-in user's side only, so any other owner
                        // gets nil before the peer is looked at.
                        if (userIdArgument(args, 0) != s->world->account().userId) return Value();
                        return s->knownChatWith(userIdArgument(args, 1));
                      })
              .method("conversationIDFor1to1ChatWithOtherUserID:inbox:", "@@:qq",
                      [s](const Value&, Sel, Args& args) {
                        if (argument(args, 1).asInt().value_or(0) != 0) return Value();
                        return s->knownChatWith(userIdArgument(args, 0));
                      })
              .build() != nullptr;
  }
  ok &= objc::ClassBuilder("AWEIMShareModel", "NSObject")
            .property("toSessionID", "@")
            .property("toUserID", "@")
            .property("name", "@")
            .property("avatarURL", "@")
            .property("type", "q")
            .property("isFriend", "B")
            .property("conversation", "@")
            .property("isCurrentUserAParticipant", "B")
            .property("isNormalGroup", "B")
            .property("isPublicGroup", "B")
            .property("isFansGroup", "B")
            .method("initWithIMConversation:", "@@:@",
                    [](const Value& self, Sel, Args& args) {
                      Value conversation = argument(args, 0);
                      // Answers nil instead of a half-filled model, as a failing initialiser does.
                      if (conversation.isNil()) return Value();
                      objc::send(self, "setConversation:", conversation);
                      // The id is kept next to the conversation, so a reader of toSessionID sees
                      // the same chat that deliver takes from the conversation.
                      objc::send(self, "setToSessionID:", objc::valueForKey(conversation, "conversationID"));
                      return self;
                    })
            .build() != nullptr;
  ok &= installShareClasses(s);
  return ok;
}

// Answers false if one of the classes could not be built, but still tries the rest. The order
// matters for the comment classes, since a superclass has to exist before its subclasses are
// built.
bool ShareClasses::installShareClasses(const std::shared_ptr<State>& s) {
  bool ok = true;
  ok &= objc::ClassBuilder("AWEAwemeModel", "NSObject")
            .property("awemeId", "@")
            .property("desc", "@")
            .property("shareUrl", "@")
            .property("author", "@")
            .build() != nullptr;
  ok &= objc::ClassBuilder("AWECommentModel", "NSObject")
            .property("commentId", "@")
            .property("text", "@")
            .build() != nullptr;
  ok &= objc::ClassBuilder("AWEShareContext", "NSObject")
            .property("aweme", "@")
            .property("target", "@")
            .property("awemeInfo", "@")
            .property("model", "@")
            .build() != nullptr;
  // Used for shareMessage: the share object serves as its own message.
  auto answerSelf = [](const Value& self, Sel, Args&) { return self; };
  auto nothing = [](const Value&, Sel, Args&) { return Value(); };
  ok &= objc::ClassBuilder("AWESharePanelViewModel", "NSObject")
            .property("aweme", "@")
            .property("context", "@")
            .build() != nullptr;
  ok &= objc::ClassBuilder("AWESharePanelViewController", "UIViewController")
            .property("viewModel", "@")
            .build() != nullptr;
  ok &= objc::ClassBuilder("AWEIMShareAndForwardAwemeImpl", "NSObject")
            .property("shareContext", "@")
            .method("willTransferToShareListVC:", "v@:@", nothing)
            .method("shareMessage", "@@:", answerSelf)
            .method("aweModel", "@@:",
                    [](const Value& self, Sel, Args&) {
                      // Reads aweme alone; the fallback to target is made only in deliver.
                      return objc::valueForKey(objc::valueForKey(self, "shareContext"), "aweme");
                    })
            .build() != nullptr;
  ok &= objc::ClassBuilder("AWEIMCommentShareModel", "NSObject")
            .property("aweModel", "@")
            .property("commentModel", "@")
            .property("awemeTitle", "@")
            .property("awemeUnavailable", "B")
            .property("commentUnavailable", "B")
            .method("initWithAweModel:commentModel:", "@@:@@",
                    [](const Value& self, Sel, Args& args) {
                      objc::setValueForKey(self, "aweModel", argument(args, 0));
                      objc::setValueForKey(self, "commentModel", argument(args, 1));
                      return self;
                    })
            .build() != nullptr;
  ok &= objc::ClassBuilder("AWEIMShareAndForwardCommentShareImpl", "NSObject")
            .property("commentShareModel", "@")
            .method("shareMessage", "@@:", answerSelf)
            .build() != nullptr;
  // Adds nothing of its own: commentShareModel and shareMessage are inherited, which is all
  // deliver needs to handle it as a comment.
  ok &= objc::ClassBuilder("AWEIMShareAndForwardEntertainmentCommentShareImpl",
                           "AWEIMShareAndForwardCommentShareImpl")
            .build() != nullptr;
  ok &= objc::ClassBuilder("AWEIMShareAndForwardHotSpotCommentShareImpl",
                           "AWEIMShareAndForwardCommentShareImpl")
            .build() != nullptr;
  ok &= objc::ClassBuilder("IESIMShareSenderRequest", "NSObject")
            .property("shareList", "@")
            .property("shareImpl", "@")
            .property("text", "@")
            .property("createGroup", "B")
            .build() != nullptr;
  ok &= objc::ClassBuilder("IESIMShareAndForwardMessageSender", "NSObject")
            .classMethod("sharedInstance", "@@:",
                         [s](const Value&, Sel, Args&) {
                           // Creates the sender on the first call and hands out the same object
                           // from then on. The lock keeps two threads from each making one.
                           std::lock_guard lock(s->mutex);
                           if (s->sender.isNil())
                             s->sender =
                                 objc::createInstance(objc::getClass("IESIMShareAndForwardMessageSender"));
                           return s->sender;
                         })
            .method(
                "sendMessageWithRequest:completion:", "v@:@@?",
                [s](const Value&, Sel, Args& args) {
                  // The messages are in the World before the completion is answered, so the Late
                  // mode delays only the answer and not the delivery.
                  bool delivered = s->deliver(argument(args, 0));
                  Value completion = argument(args, 1);
                  // Holds copies of the completion and the result, because in the Late mode it
                  // runs after this method has returned.
                  auto answer = [completion, delivered] {
                    completion.call({Value(delivered), delivered ? Value() : Value("对方暂时无法接收分享")});
                  };
                  // Read after the delivery, separately from the copy deliver used. In a mode that
                  // is neither Immediate nor Late the completion is not called at all.
                  ShareFaults f = s->faults.get();
                  if (f.answerMode == ShareAnswerMode::Immediate) {
                    answer();
                  } else if (f.answerMode == ShareAnswerMode::Late) {
                    dispatch::after(f.lateSeconds, dispatch::mainQueue(), answer);
                  }
                  return Value();
                })
            .build() != nullptr;
  return ok;
}

// Adding an id again replaces the stored video, while objects handed out earlier stay with their
// holders. The model is filled before the lock is taken, so no Objective-C setter runs with the
// mutex held.
Value ShareClasses::addVideo(const std::string& id, const std::string& author, const std::string& desc) {
  Value video = objc::createInstance(objc::getClass("AWEAwemeModel"));
  objc::setValueForKey(video, "awemeId", Value(id));
  objc::setValueForKey(video, "author", Value(author));
  objc::setValueForKey(video, "desc", Value(desc));
  objc::setValueForKey(video, "shareUrl", Value("https://www.douyin.com/video/" + id));
  std::lock_guard lock(state_->mutex);
  state_->videos[id] = video;
  return video;
}

// The video id is only noted and not checked, so a comment can be added before its video or
// without one.
Value ShareClasses::addComment(const std::string& videoId, const std::string& commentId,
                               const std::string& text) {
  Value comment = objc::createInstance(objc::getClass("AWECommentModel"));
  objc::setValueForKey(comment, "commentId", Value(commentId));
  objc::setValueForKey(comment, "text", Value(text));
  // One lock covers both maps, so a reader on another thread cannot find the comment without also
  // finding its video id.
  std::lock_guard lock(state_->mutex);
  state_->comments[commentId] = comment;
  state_->commentVideo[commentId] = videoId;
  return comment;
}

Value ShareClasses::video(const std::string& id) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->videos.find(id);
  return it == state_->videos.end() ? Value() : it->second;
}

Value ShareClasses::comment(const std::string& commentId) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->comments.find(commentId);
  return it == state_->comments.end() ? Value() : it->second;
}

// Answers an empty string for a comment that was never added.
std::string ShareClasses::videoOfComment(const std::string& commentId) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->commentVideo.find(commentId);
  return it == state_->commentVideo.end() ? std::string() : it->second;
}

FaultSettings<ShareFaults>& ShareClasses::faults() {
  return state_->faults;
}

// A copy made under the lock, so a test can walk it while further shares arrive.
std::vector<Share> ShareClasses::shares() const {
  std::lock_guard lock(state_->mutex);
  return state_->shares;
}

// Counts requests, not deliveries: one request that reaches three chats adds 1 here and three
// entries to shares().
int ShareClasses::sendRequests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

}  // namespace simhost
