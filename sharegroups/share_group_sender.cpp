/*
 * Sends a captured video or comment to the members of a group as one host request and turns
 * whatever happens into one completion call. The two public sends get the share implementation
 * from the capture and pass it to sendWithShareImpl, which looks up conversations, has
 * buildShareModelForMember make a model per member, fills the request and hands it to the host's
 * sender. Host classes, methods and fields are reached by name at run time, so a missing one has
 * to be met with a fallback or a failure text. Faults found before the request is built go through
 * reportAsync; after that the host's answer, the timeout and a caught exception compete for one
 * shared OnceReport.
 */
#include "sharegroups/share_group_sender.h"

#include <atomic>

#include "host/host_access.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/queue_checker.h"
#include "platform/foundation/string_format.h"
#include "platform/objc/exception.h"
#include "platform/objc/guarded.h"
#include "platform/objc/kvc.h"
#include "platform/process.h"
#include "sharegroups/share_capture.h"
#include "sharegroups/share_conversations.h"
#include "sharegroups/share_group.h"
#include "sharegroups/share_values.h"

namespace {

using objc::Value;
using sharegroups::nonEmptyString;
using sharegroups::setGuarded;
using tl::host::valueForKeyOrNil;

// Many of these texts are written out again in the tests, which compare them whole, so a new
// wording has to be made in both places.
constexpr const char* kEmptyGroup = "分组为空";
constexpr const char* kNoImpl = "分享实现不可用";
constexpr const char* kNoSenderClasses = "分享发送组件不可用（抖音版本不匹配）";
constexpr const char* kNoValidMember = "没有可发送的有效成员";
// The %ld takes the number of models built, passed as a long; the %@ in the texts further down
// takes a string.
constexpr const char* kNoConversation =
    "未能解析到任何会话（%ld 个成员均无法匹配私信会话，请确认已和好友互发过消息）";
constexpr const char* kNoSenderInstance = "分享发送单例不可用";
constexpr const char* kSendException = "发送异常: %@";
constexpr const char* kHostRefused = "发送失败";
// The host answers one failure for the whole request, also when it delivered to some chats before it refused
// another: a request of several members may have reached some of them.
constexpr const char* kHostRefusedPart = "%@，部分成员可能已收到，请先在私信里确认再重发";
constexpr const char* kHostTimedOut = "发送超时：抖音未回应，请稍后在私信里确认";
constexpr const char* kNoVideo = "未捕获到当前视频的分享上下文，请先在该视频上唤起一次分享面板";
constexpr const char* kNoComment = "未获取到当前评论，请重新长按评论打开面板";

// The answer of one send, given once; later calls do nothing.
struct OnceReport {
  explicit OnceReport(ShareGroupSendCompletion c) : completion(std::move(c)) {}
  void report(bool success, long count, std::optional<std::string> error) {
    // exchange returns the previous value, so the first caller reads false and goes on while a
    // later one reads true and leaves. Being atomic, this also holds when the answers come from
    // different threads.
    if (done.exchange(true)) return;
    // The task gets its own copy of the completion, so it does not need this object to live on. It
    // is queued even when already on the main queue, so a caller is not called back from inside
    // its own send.
    dispatch::async(dispatch::mainQueue(), [c = completion, success, count, error = std::move(error)] {
      if (c) c(success, count, error);
    });
  }
  ShareGroupSendCompletion completion;
  std::atomic<bool> done{false};
};

// Makes a fresh OnceReport per call, so it gives the delivery on the main queue but no protection
// between two calls. Callers therefore return straight after it.
void reportAsync(const ShareGroupSendCompletion& completion, bool success, long count,
                 std::optional<std::string> error) {
  std::make_shared<OnceReport>(completion)->report(success, count, std::move(error));
}

// The host's failure text: a string, or an error object's description.
std::optional<std::string> hostErrorText(const Value& error) {
  if (std::optional<std::string> text = nonEmptyString(error)) return text;
  return nonEmptyString(tl::host::answerOrNil(error, "localizedDescription"));
}

// Makes a model agree with a conversation. The fields are written into the object passed in, which
// may be the host's own cached model.
void applyConversationFieldsToModel(const Value& model, const Value& conversation) {
  setGuarded(model, "conversation", conversation);
  for (std::string_view key : {"type", "isCurrentUserAParticipant"}) {
    Value field = valueForKeyOrNil(conversation, key);
    // A field that is neither a number nor a boolean is skipped, so a conversation lacking it
    // leaves the model's value as it was.
    if (field.isNumber() || field.kind() == Value::Kind::Bool) setGuarded(model, key, field);
  }
  setGuarded(model, "isFriend", Value(true));
}

}  // namespace

ShareGroupSender& ShareGroupSender::shared() {
  return platform::Process::current().singleton<ShareGroupSender>([] {
    return std::make_unique<ShareGroupSender>(ShareCapture::shared(), ShareConversations::shared());
  });
}

ShareGroupSender::ShareGroupSender(ShareCapture& capture, ShareConversations& conversations)
    : capture_(capture), conversations_(conversations) {}

Value ShareGroupSender::cachedShareModelForMember(const std::string& peerUid,
                                                  const std::optional<std::string>& myUid) {
  Value model = conversations_.cachedShareModelForPeer(peerUid);
  if (model.isNil()) return {};
  // A missing toUserID compares unequal to the uid, so such a model is turned down as well.
  if (nonEmptyString(valueForKeyOrNil(model, "toUserID")) != peerUid) return {};
  std::optional<std::string> session = nonEmptyString(valueForKeyOrNil(model, "toSessionID"));
  // The two uids may stand in either order: with me as 1001, "0:1:2004:1001" passes for member
  // 2004, while "0:2:1001:2004" does not.
  if (!session || !ShareConversations::isOneToOneIdOf(*session, peerUid, myUid)) return {};
  Value conversation = valueForKeyOrNil(model, "conversation");
  if (!conversation.isNil()) {
    std::string carried = ShareConversations::conversationIDFromConversation(conversation, "");
    // A conversation whose id cannot be read does not rule the model out, since its toSessionID
    // has already been matched to the member.
    if (!carried.empty() && !ShareConversations::isOneToOneIdOf(carried, peerUid, myUid)) return {};
  }
  return model;
}

// Fills in a conversation by the model's own toSessionID, for a cached model whose member gave
// none when looked up by uid. It trusts that id, so the model must have passed
// cachedShareModelForMember first.
void ShareGroupSender::ensureConversationOnModel(const Value& model) {
  if (model.isNil() || !valueForKeyOrNil(model, "conversation").isNil()) return;
  std::optional<std::string> session = nonEmptyString(valueForKeyOrNil(model, "toSessionID"));
  if (!session) return;
  Value conversation = conversations_.conversationForConversationID(*session);
  if (!conversation.isNil()) setGuarded(model, "conversation", conversation);
}

Value ShareGroupSender::buildShareModelForMember(const Value& member, const std::optional<std::string>& myUid,
                                                 const Value& givenConversation) {
  std::optional<std::string> uid = nonEmptyString(member[ShareGroupMemberKeyUid]);
  objc::Class* modelClass = tl::host::hostClass("AWEIMShareModel");
  if (!uid || !modelClass) return {};
  // A stored id is used only when it is this member's chat with me.
  std::optional<std::string> stored = nonEmptyString(member[ShareGroupMemberKeyToSessionID]);
  // Dropped here, a foreign id can neither steer the lookup below nor become the target: member
  // 2009 stored with the chat of 2002 ends up with "0:1:1001:2009".
  if (stored && !ShareConversations::isOneToOneIdOf(*stored, *uid, myUid)) stored.reset();
  Value conversation = givenConversation;
  std::string conversationId;
  if (!conversation.isNil()) {
    conversationId = ShareConversations::conversationIDFromConversation(conversation, stored.value_or(""));
  } else {
    std::string resolved;
    // The id reported by the lookup wins over the stored one, which is kept for when the lookup
    // reports none.
    conversation = conversations_.resolveConversationForPeerUid(*uid, myUid, stored, &resolved);
    conversationId = !resolved.empty() ? resolved : stored.value_or("");
  }
  // The host's own model of this member, only while it still addresses this member's chat.
  Value cached = cachedShareModelForMember(*uid, myUid);
  if (conversationId.empty() && !cached.isNil()) {
    conversationId = nonEmptyString(valueForKeyOrNil(cached, "toSessionID")).value_or("");
  }
  // With my uid 1001 and member 2009 this gives "0:1:1001:2009". Without my own uid the id stays
  // empty and no toSessionID is written below.
  if (conversationId.empty() && myUid && !myUid->empty()) conversationId = "0:1:" + *myUid + ":" + *uid;
  std::optional<std::string> name = nonEmptyString(member[ShareGroupMemberKeyDisplayName]);

  if (!conversation.isNil()) {
    if (objc::instancesRespondTo(modelClass, objc::sel("initWithIMConversation:"))) {
      Value model = objc::guarded([&]() -> Value {
        return objc::send(objc::send(modelClass, "alloc"), "initWithIMConversation:", conversation);
      });
      // A model that came out without its conversation is not used; control falls through to the
      // cached model, then to the plain one.
      if (!model.isNil() && !valueForKeyOrNil(model, "conversation").isNil()) {
        applyConversationFieldsToModel(model, conversation);
        if (name) setGuarded(model, "name", Value(*name));
        return model;
      }
    }
    if (!cached.isNil()) {
      // This writes into the host's own object, which is why the cached model had to be matched to
      // the member beforehand.
      applyConversationFieldsToModel(cached, conversation);
      return cached;
    }
  } else if (!cached.isNil()) {
    ensureConversationOnModel(cached);
    return cached;
  }
  Value model = objc::guarded([&]() -> Value { return objc::send(objc::send(modelClass, "alloc"), "init"); });
  if (model.isNil()) return {};
  if (!conversationId.empty()) setGuarded(model, "toSessionID", Value(conversationId));
  setGuarded(model, "toUserID", Value(*uid));
  if (name) setGuarded(model, "name", Value(*name));
  if (std::optional<std::string> avatar = nonEmptyString(member[ShareGroupMemberKeyAvatarURL])) {
    // The runtime has no URL object: the URL travels as its text.
    setGuarded(model, "avatarURL", Value(*avatar));
  }
  if (!conversation.isNil()) {
    applyConversationFieldsToModel(model, conversation);
  } else {
    // With no conversation to copy from, the type is set to a fixed 1.
    setGuarded(model, "type", Value(1));
    setGuarded(model, "isFriend", Value(true));
  }
  return model;
}

void ShareGroupSender::sendWithShareImpl(const Value& impl, const std::shared_ptr<ShareGroup>& group,
                                         const std::optional<std::string>& text,
                                         ShareGroupSendCompletion completion) {
  objc::Array members = group ? group->members() : objc::Array{};
  if (members.empty()) return reportAsync(completion, false, 0, kEmptyGroup);
  if (impl.isNil()) return reportAsync(completion, false, 0, kNoImpl);
  objc::Class* senderClass = tl::host::hostClass("IESIMShareAndForwardMessageSender");
  objc::Class* requestClass = tl::host::hostClass("IESIMShareSenderRequest");
  if (!senderClass || !requestClass || !objc::respondsTo(senderClass, "sharedInstance")) {
    return reportAsync(completion, false, 0, kNoSenderClasses);
  }
  std::optional<std::string> me = conversations_.myUid();
  // The first pass collects conversations by uid, so records with the same uid share the last one
  // found. A member absent from the map is passed on with a nil conversation, which makes
  // buildShareModelForMember look again.
  std::map<std::string, Value> byUid;
  for (const Value& member : members) {
    std::optional<std::string> uid = nonEmptyString(member[ShareGroupMemberKeyUid]);
    if (!uid) continue;
    std::optional<std::string> stored = nonEmptyString(member[ShareGroupMemberKeyToSessionID]);
    Value conversation = conversations_.resolveConversationForPeerUid(*uid, me, stored, nullptr);
    if (!conversation.isNil()) byUid[*uid] = conversation;
  }
  objc::Array models;
  long resolved = 0;
  for (const Value& member : members) {
    std::optional<std::string> uid = nonEmptyString(member[ShareGroupMemberKeyUid]);
    auto found = uid ? byUid.find(*uid) : byUid.end();
    Value model = buildShareModelForMember(member, me, found != byUid.end() ? found->second : Value());
    if (model.isNil()) continue;
    models.push_back(model);
    // Counted on the finished model, not on byUid, because ensureConversationOnModel may have
    // added a conversation in the meantime.
    if (!valueForKeyOrNil(model, "conversation").isNil()) ++resolved;
  }
  if (models.empty()) return reportAsync(completion, false, 0, kNoValidMember);
  // One conversation is enough to go on, and then the models without one are sent too: three
  // members with one unmatched give three models and a count of 2.
  if (resolved == 0) {
    return reportAsync(completion, false, 0,
                       foundation::formatv(kNoConversation, static_cast<long>(models.size())));
  }

  // Shared by the timer and the answer block, either of which may run long after this function has
  // returned.
  auto once = std::make_shared<OnceReport>(completion);
  try {
    Value request = objc::send(objc::send(requestClass, "alloc"), "init");
    setGuarded(request, "shareList", Value(models));
    setGuarded(request, "shareImpl", impl);
    setGuarded(request, "text", Value(text.value_or("")));
    setGuarded(request, "createGroup", Value(false));
    Value sender = objc::send(senderClass, "sharedInstance");
    if (sender.isNil() || !objc::respondsTo(sender, "sendMessageWithRequest:completion:")) {
      return once->report(false, 0, kNoSenderInstance);
    }
    // The host may never answer: the wait is bounded, and whichever comes first is the one answer.
    dispatch::after(kHostAnswerTimeoutSeconds, dispatch::mainQueue(),
                    [once] { once->report(false, 0, kHostTimedOut); });
    // Taken from the models sent, not from resolved, so a member with only a built target also
    // makes it a request of several.
    bool several = models.size() > 1;
    objc::Block answer = [once, resolved, several](const objc::Array& args) -> Value {
      // The flag may arrive as a boolean or as an integer, where nonzero means yes. An answer
      // without arguments counts as a refusal.
      bool success = !args.empty() && args[0].asBool().value_or(args[0].asInt().value_or(0) != 0);
      if (success) {
        once->report(true, resolved, std::nullopt);
      } else {
        std::string refused = hostErrorText(args.size() > 1 ? args[1] : Value()).value_or(kHostRefused);
        once->report(false, 0, several ? foundation::formatv(kHostRefusedPart, refused) : refused);
      }
      return {};
    };
    objc::send(sender, "sendMessageWithRequest:completion:", request, Value(std::move(answer)));
  } catch (const objc::Exception& e) {
    // If the host had already answered before raising, this report is dropped. The timer is not
    // cancelled; it later finds the answer given and does nothing.
    once->report(false, 0, foundation::formatv(kSendException, e.reason()));
  } catch (const std::exception& e) {
    once->report(false, 0, foundation::formatv(kSendException, std::string(e.what())));
  }
}

void ShareGroupSender::sendCurrentVideoToGroup(const std::shared_ptr<ShareGroup>& group,
                                               const std::optional<std::string>& text,
                                               ShareGroupSendCompletion completion) {
  dispatch::checkMainQueue("ShareGroupSender::sendCurrentVideoToGroup");
  Value impl = capture_.makeVideoShareImpl();
  // Checked before the group, so with no capture and an empty group the caller hears about the
  // missing video.
  if (impl.isNil()) return reportAsync(completion, false, 0, kNoVideo);
  sendWithShareImpl(impl, group, text, std::move(completion));
}

void ShareGroupSender::sendCurrentCommentToGroup(const std::shared_ptr<ShareGroup>& group,
                                                 const std::optional<std::string>& text,
                                                 ShareGroupSendCompletion completion) {
  dispatch::checkMainQueue("ShareGroupSender::sendCurrentCommentToGroup");
  Value impl = capture_.makeCommentShareImpl();
  // This answer bypasses the wrapper below, so a send that finds no comment clears neither
  // capture.
  if (impl.isNil()) return reportAsync(completion, false, 0, kNoComment);
  sendWithShareImpl(
      impl, group, text,
      [&capture = capture_, completion](bool success, long count, const std::optional<std::string>& error) {
        // Runs for failures too, including an empty group or a timeout. The capture is held by
        // reference, so it must still exist when the answer comes.
        capture.clearCommentShareCapture();
        capture.clearVideoShareCapture();
        if (completion) completion(success, count, error);
      });
}
