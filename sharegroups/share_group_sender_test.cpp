/*
 * Checks which members a group send reaches and what it answers, in two setups. SendWorld drives
 * the shared sender against the simulated host, whose recorded shares show which chats got the
 * item. FakedSender builds a sender over a fake capture and fake conversations and scripts the
 * host's send method, which exposes the models placed in the request. Completions arrive as queued
 * tasks, so a test must run the simulated executor before it reads a result: runDueTasks leaves
 * the clock alone, while runUntilIdle also runs out the bounded wait. The table tests build a new
 * world for each case, so faults, captures and cached models do not carry over.
 */
#include "sharegroups/share_group_sender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"
#include "sharegroups/share_capture.h"
#include "sharegroups/share_conversations.h"
#include "sharegroups/share_group.h"
#include "sharegroups/sharegroups_testing.h"

namespace {

using objc::Value;
using sharegroups_testing::chatId;
using sharegroups_testing::member;

// Creates a host object by class name and writes its fields by key, so the simulated host with its
// classes must exist before this is called.
Value make(const char* cls, const objc::Dictionary& fields = {}) {
  Value object = objc::send(objc::send(objc::getClass(cls), "alloc"), "init");
  for (const auto& [key, value] : fields) objc::setValueForKey(object, key, value);
  return object;
}

struct Result {
  int calls = 0;
  bool success = false;
  // Starts at -1 so that an untouched result cannot pass for the count of 0 that a failure gives.
  long count = -1;
  std::optional<std::string> error;
};

// Member order matters: the video and the comment are added through w, so w has to be declared
// before them.
struct SendWorld {
  sharegroups_testing::ShareWorld w;
  Value video = w.host.shares().addVideo("v1", "作者", "今天的视频");
  Value comment = w.host.shares().addComment("v1", "c1", "说得好");

  void captureVideo() {
    ShareCapture::shared().captureCurrentShareContext(make("AWEShareContext", {{"aweme", video}}));
  }
  void captureComment() {
    ShareCapture::shared().captureCommentPanelParam(
        Value(objc::Dictionary{{"selectdComment", comment}, {"awemeModel", video}}));
  }
  static std::shared_ptr<ShareGroup> group(objc::Array members) {
    return std::make_shared<ShareGroup>("g", "家人", std::move(members), 0);
  }
  // Sends and runs what is due now (the host answering at once), without moving the clock.
  Result send(bool comment, const std::shared_ptr<ShareGroup>& g, std::optional<std::string> text = {}) {
    // The result is a member, not a local, because the completion holds this and may still be
    // called after send has returned. Resetting it here lets one world send more than once.
    result = Result{};
    auto completion = [this](bool success, long count, const std::optional<std::string>& error) {
      ++result.calls;
      result.success = success;
      result.count = count;
      result.error = error;
    };
    if (comment) {
      ShareGroupSender::shared().sendCurrentCommentToGroup(g, text, completion);
    } else {
      ShareGroupSender::shared().sendCurrentVideoToGroup(g, text, completion);
    }
    // Read before any queued task runs, so a completion called directly from inside the send would
    // show up here.
    EXPECT_EQ(result.calls, 0) << "the answer comes on the main queue, later";
    w.process.simulated().runDueTasks();
    return result;
  }
  // Lists the recorded shares of one kind as "conversation id=item id", in the host's order, so
  // one comparison covers who was reached, with what, and that nobody else was.
  std::vector<std::string> sharedTo(const std::string& kind) {
    std::vector<std::string> ids;
    for (const simhost::Share& s : w.host.shares().shares()) {
      if (s.kind == kind) ids.push_back(s.conversationId + "=" + s.itemId);
    }
    return ids;
  }
  Result result;
};

struct SenderTest : ::testing::Test, SendWorld {};

TEST_F(SenderTest, AGroupOfThreeWithOneUnresolvableMemberCountsTheTwoReached) {
  captureVideo();
  // Member 2009 has no chat, so its model is a built target. The request carries three models, two
  // with a conversation, and the count is 2.
  Result r = send(false, group({member("2001", "小明"), member("2002"), member("2009", "没有私信")}));
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(sharedTo("video"), (std::vector<std::string>{chatId(2001) + "=v1", chatId(2002) + "=v1"}));
  // The send was given no text, and the request carries that as an empty string.
  EXPECT_EQ(w.host.shares().shares()[0].text, "");
  EXPECT_EQ(w.host.world().findConversation(chatId(2001))->messages.back().sender, sharegroups_testing::kMe);
  EXPECT_TRUE(ShareCapture::shared().canSendCurrentVideo()) << "a video send keeps the capture";

  // Moves past the fifteen seconds, so the timer fires on an answer already given and the number
  // of calls must stay at 1.
  w.process.simulated().runUntilIdle();  // the bounded wait ends without a second answer
  EXPECT_EQ(result.calls, 1);
}

TEST(ShareSender, TheHostsAnswerIsTheResult) {
  struct Case {
    const char* name;
    std::function<void(simhost::ShareFaults&)> fault;
    double advance;  // seconds after the send
    bool success;
    long count;
    std::optional<std::string> error;
    // Two members by default, which is what adds the warning that some may already have the item.
    // The row with a single member overrides this and expects the host's text alone.
    objc::Array members = {member("2001"), member("2002")};
  };
  const std::string timedOut = "发送超时：抖音未回应，请稍后在私信里确认";
  // The simulated host's own refusal text followed by the suffix the sender adds for several
  // members.
  const std::string partly = "对方暂时无法接收分享，部分成员可能已收到，请先在私信里确认再重发";
  const Case cases[] = {
      {"refuses", [](simhost::ShareFaults& f) { f.refuseAll = true; }, 0, false, 0, partly},
      {"refuses one chat", [](simhost::ShareFaults& f) { f.refusedConversations.insert(chatId(2002)); }, 0,
       false, 0, partly},
      {"refuses the one member",
       [](simhost::ShareFaults& f) { f.refuseAll = true; },
       0,
       false,
       0,
       "对方暂时无法接收分享",
       {member("2001")}},
      {"answers late",
       [](simhost::ShareFaults& f) { f.answerMode = simhost::ShareAnswerMode::Late, f.lateSeconds = 3; }, 3,
       true, 2, std::nullopt},
      {"never answers", [](simhost::ShareFaults& f) { f.answerMode = simhost::ShareAnswerMode::Never; }, 15,
       false, 0, timedOut},
      {"answers after the wait",
       [](simhost::ShareFaults& f) { f.answerMode = simhost::ShareAnswerMode::Late, f.lateSeconds = 20; }, 15,
       false, 0, timedOut},
  };
  for (const Case& c : cases) {
    SendWorld t;
    // The fault is in place before the send, since the host may answer while the send call is
    // still running.
    t.w.host.shares().faults().change(c.fault);
    t.captureVideo();
    Result r;
    // Calls the sender directly because SendWorld::send would run the due tasks itself, and the
    // timing is checked step by step below.
    ShareGroupSender::shared().sendCurrentVideoToGroup(
        SendWorld::group(c.members), "看看",
        [&](bool success, long count, const std::optional<std::string>& error) {
          r = Result{r.calls + 1, success, count, error};
        });
    dispatch::SimulatedExecutor& sim = t.w.process.simulated();
    EXPECT_EQ(r.calls, 0) << c.name;
    if (c.advance > 0) {
      // Stops half a second short, then goes the rest of the way, which pins the moment from both
      // sides: an answer due at 3 is absent at 2.5, and the timeout is absent at 14.5 and there at
      // 15.
      sim.advanceBy(c.advance - 0.5);
      EXPECT_EQ(r.calls, 0) << c.name;
      sim.advanceBy(0.5);
    } else {
      sim.runDueTasks();
    }
    EXPECT_EQ(r.calls, 1) << c.name;
    // Runs whatever is left. In the row that answers after 20 seconds, the timeout has reported at
    // 15 and the host's late yes must change nothing.
    sim.runUntilIdle();
    EXPECT_EQ(r.calls, 1) << c.name << ": one answer only";
    EXPECT_EQ(r.success, c.success) << c.name;
    EXPECT_EQ(r.count, c.count) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
  }
}

TEST_F(SenderTest, ACommentGoesToEveryMemberAndBothCapturesAreDropped) {
  captureVideo();
  captureComment();
  ASSERT_TRUE(ShareCapture::shared().canSendCurrentComment());
  // Both captures are filled beforehand, so finding both empty afterwards shows that the comment
  // send dropped the video capture as well.
  Result r = send(true, group({member("2001"), member("2003")}), "");
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(sharedTo("comment"), (std::vector<std::string>{chatId(2001) + "=c1", chatId(2003) + "=c1"}));
  EXPECT_FALSE(ShareCapture::shared().canSendCurrentComment());
  EXPECT_FALSE(ShareCapture::shared().canSendCurrentVideo());
}

// Each row breaks one step of the send and expects that step's text. The rows follow the order of
// the checks only loosely; the last one gets as far as calling the host, which raises.
TEST(ShareSender, FailuresBeforeTheHostIsAsked) {
  struct Case {
    const char* name;
    // Runs on the new world before the send. It captures a video where the row must get past the
    // capture check, so that the later fault is the one reported.
    std::function<void(SendWorld&)> setUp;
    bool comment;
    objc::Array members;
    std::string error;
  };
  const Case cases[] = {
      {"empty group", [](SendWorld& t) { t.captureVideo(); }, false, {}, "分组为空"},
      {"no video captured",
       [](SendWorld&) {},
       false,
       {member("2001")},
       "未捕获到当前视频的分享上下文，请先在该视频上唤起一次分享面板"},
      {"no comment captured",
       [](SendWorld& t) { t.captureVideo(); },
       true,
       {member("2001")},
       "未获取到当前评论，请重新长按评论打开面板"},
      {"no share sender class",
       [](SendWorld& t) {
         t.captureVideo();
         // Without the class the lookup by name finds nothing, and the send stops before any
         // conversation is looked up.
         t.w.host.removeClass("IESIMShareAndForwardMessageSender");
       },
       false,
       {member("2001")},
       "分享发送组件不可用（抖音版本不匹配）"},
      {"no member with a uid",
       [](SendWorld& t) { t.captureVideo(); },
       false,
       {Value(objc::Dictionary{{"displayName", Value("无 uid")}})},
       "没有可发送的有效成员"},
      {"no conversation for anyone",
       [](SendWorld& t) { t.captureVideo(); },
       false,
       {member("2008"), member("2009")},
       "未能解析到任何会话（2 个成员均无法匹配私信会话，请确认已和好友互发过消息）"},
      {"the send raising",
       [](SendWorld& t) {
         t.captureVideo();
         // The raised exception leaves the host call and is caught in sendWithShareImpl, whose
         // text carries the exception's reason after the prefix.
         t.w.host.makeMethodRaise("IESIMShareAndForwardMessageSender", "sendMessageWithRequest:completion:");
       },
       false,
       {member("2001")},
       "发送异常: simulated host fault"},
  };
  for (const Case& c : cases) {
    SendWorld t;
    c.setUp(t);
    Result r = t.send(c.comment, SendWorld::group(c.members));
    // send ran only the tasks due now, so one call here also shows that these failures do not wait
    // for the timeout.
    EXPECT_EQ(r.calls, 1) << c.name;
    EXPECT_FALSE(r.success) << c.name;
    EXPECT_EQ(r.count, 0) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
    // The host must have recorded nothing, also in the row where its send method was reached and
    // raised.
    EXPECT_TRUE(t.w.host.shares().shares().empty()) << c.name;
  }
}

TEST_F(SenderTest, AMemberWithoutAConversationGetsABuiltTarget) {
  // The nil conversation makes the builder look one up for 2009. It finds none and no cached
  // model, so the plain model is made from the uid and my id 1001.
  Value model = ShareGroupSender::shared().buildShareModelForMember(member("2009", "远方"),
                                                                    std::string("1001"), Value());
  EXPECT_EQ(objc::valueForKey(model, "toSessionID"), Value("0:1:1001:2009"));
  EXPECT_EQ(objc::valueForKey(model, "type"), Value(1));
  EXPECT_EQ(objc::valueForKey(model, "isFriend"), Value(true));
  EXPECT_EQ(objc::valueForKey(model, "name"), Value("远方"));
  // A built target carries an id but no conversation, which is why sendWithShareImpl leaves such a
  // member out of its count.
  EXPECT_TRUE(objc::valueForKey(model, "conversation").isNil());

  // A remembered id of someone else's chat is not used for the target.
  model = ShareGroupSender::shared().buildShareModelForMember(member("2009", "", chatId(2002)),
                                                              std::string("1001"), Value());
  EXPECT_EQ(objc::valueForKey(model, "toSessionID"), Value("0:1:1001:2009"));
  // With a chat, the host's own model for it.
  model = ShareGroupSender::shared().buildShareModelForMember(member("2001"), std::string("1001"), Value());
  EXPECT_EQ(objc::valueForKey(model, "toSessionID"), Value(chatId(2001)));
  EXPECT_FALSE(objc::valueForKey(model, "conversation").isNil());
}

// The rows differ in how the remembered model was changed, and in whether the member has a chat:
// 2001 has one, 2004 has none.
TEST(ShareSender, ARememberedHostModelGoesOnlyToItsOwnMembersChat) {
  // The host remembered a model for the member, then may have turned it to another chat. The member is sent
  // with 2003, who always has a chat.
  struct Case {
    const char* name;
    const char* member;
    objc::Dictionary turnedTo;  // what the host wrote into the model after it was remembered
    int64_t conversationOf;     // the peer whose conversation the model carries; 0 for none
    // Takes away the initializer that makes a model from a conversation, which forces the choice
    // between the cached model and a plain one.
    bool noModelFromAConversation;
    std::vector<int64_t> reached;
    // True when the model must still carry what it carried before the send, which tells a model
    // that was passed over from one that was sent and filled in.
    bool modelLeftAlone;
  };
  const Case cases[] = {
      {"reused for another friend, no chat for the member",
       "2004",
       {{"toUserID", Value("2002")}, {"toSessionID", Value(chatId(2002))}},
       2002,
       false,
       {2003},
       true},
      {"its chat turned to another friend's",
       "2004",
       {{"toSessionID", Value(chatId(2002))}},
       2002,
       false,
       {2003},
       true},
      {"carrying another friend's conversation", "2004", {}, 2002, false, {2003}, true},
      {"reused, the member's chat found but no model made from it",
       "2001",
       {{"toUserID", Value("2002")}, {"toSessionID", Value(chatId(2002))}},
       2002,
       true,
       {2001, 2003},
       true},
      {"still the member's, the member's chat found but no model made from it",
       "2001",
       {},
       0,
       true,
       {2001, 2003},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendWorld t;
    if (c.noModelFromAConversation) t.w.host.removeMethod("AWEIMShareModel", "initWithIMConversation:");
    std::string uid = c.member;
    // Starts out as the member's own model, with the matching uid and one-to-one id, so it is a
    // proper entry at the time it is cached.
    Value model =
        make("AWEIMShareModel", {{"toUserID", Value(uid)}, {"toSessionID", Value("0:1:1001:" + uid)}});
    ShareConversations::shared().cacheShareModel(model);
    // Changed after caching on purpose: the cache holds this same object, so the sender meets the
    // new fields under the old member's uid.
    for (const auto& [key, value] : c.turnedTo) objc::setValueForKey(model, key, value);
    Value carried = c.conversationOf
                        ? ShareConversations::shared().conversationForConversationID(chatId(c.conversationOf))
                        : Value();
    if (!carried.isNil()) objc::setValueForKey(model, "conversation", carried);

    t.captureVideo();
    // 2003 keeps the request alive. With 2004 alone no conversation would be found, and the send
    // would fail before the host saw any model.
    Result r = t.send(false, SendWorld::group({member(uid), member("2003")}));
    std::vector<std::string> expected;
    for (int64_t peer : c.reached) expected.push_back(chatId(peer) + "=v1");
    // Both lists are sorted because this test asks who was reached, not in which order.
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> reached = t.sharedTo("video");
    std::sort(reached.begin(), reached.end());
    EXPECT_EQ(reached, expected);
    EXPECT_TRUE(r.success);
    // 2004 gets a built target that is not counted, so its rows expect 1; the rows with 2001
    // expect 2.
    EXPECT_EQ(r.count, static_cast<long>(c.reached.size()));
    // In the last row carried is nil and the model is sent, so it gains the member's conversation
    // and no longer equals what it carried.
    EXPECT_EQ(objc::valueForKey(model, "conversation") == carried, c.modelLeftAlone)
        << "the host's model is changed only when it is sent";
  }
}

// --- The sender over a fake capture and fake conversations, and the host's share sender scripted.

// A capture that always has the same share implementation, and counts what is cleared.
struct FakeCapture : ShareCapture {
  Value makeVideoShareImpl() override { return impl; }
  Value makeCommentShareImpl() override { return impl; }
  // Both clears raise the same counter, so a comment send should end at 2 and a video send at 0.
  void clearCommentShareCapture() override { ++cleared; }
  void clearVideoShareCapture() override { ++cleared; }
  Value impl = make("AWEIMShareAndForwardAwemeImpl");
  int cleared = 0;
};

// Conversations as a test states them: the conversation of each peer and the host model cached for each.
struct FakeConversations : ShareConversations {
  // My own uid is fixed at 1001 here, which the one-to-one ids in the cases below are written for.
  FakeConversations() : ShareConversations([] { return std::optional<std::string>("1001"); }) {}
  // Only the map decides: my uid and the stored id are ignored, so a test controls exactly which
  // peers have a conversation.
  Value resolveConversationForPeerUid(const std::string& peerUid, const std::optional<std::string>&,
                                      const std::optional<std::string>&, std::string* resolved) override {
    auto it = conversations.find(peerUid);
    if (it == conversations.end()) return {};
    // The out pointer may be null, as it is in the sender's first pass over the members.
    if (resolved) *resolved = conversationIDFromConversation(it->second, "");
    return it->second;
  }
  // Searches by id, which the sender needs when a cached model names a chat but carries no
  // conversation.
  Value conversationForConversationID(const std::string& id) override {
    for (const auto& [peer, conversation] : conversations) {
      if (conversationIDFromConversation(conversation, "") == id) return conversation;
    }
    return {};
  }
  // Hands back the cached model unchecked, so whether it still fits the member is left to the
  // sender under test.
  Value cachedShareModelForPeer(const std::string& peerUid) const override {
    auto it = cached.find(peerUid);
    return it == cached.end() ? Value() : it->second;
  }
  std::map<std::string, Value> conversations;
  std::map<std::string, Value> cached;
};

// The host's share sender replaced by one that keeps each request's share list and calls its completion
// with each of the answers in turn, at once.
struct ScriptedHostSender {
  using Answer = std::pair<bool, Value>;  // (success, error)
  explicit ScriptedHostSender(std::vector<Answer> answers) {
    // The replacement holds this, so the object must outlive the sends made through it. The type
    // encoding describes a void method taking an object and a block after self and the selector.
    objc::replaceMethod(
        objc::getClass("IESIMShareAndForwardMessageSender"), objc::sel("sendMessageWithRequest:completion:"),
        [this, answers](const Value&, objc::Sel, objc::Args& args) {
          const objc::Array* list = objc::valueForKey(args[0], "shareList").asArray();
          shareLists.push_back(list ? *list : objc::Array{});
          // The answers are given inside the host call, before it returns, so a second one meets a
          // OnceReport whose first answer is still waiting in the main queue.
          for (const auto& [success, error] : answers) args[1].call({Value(success), error});
          return Value();
        },
        "v@:@@?");
  }
  std::vector<objc::Array> shareLists;
};

struct FakedSender {
  // By default the host says yes once, with no error.
  explicit FakedSender(std::vector<ScriptedHostSender::Answer> answers = {{true, Value()}})
      : host(std::move(answers)) {
    // These three peers have a conversation, taken from the simulated world. 2004 is left out, and
    // the cached model tests rely on that.
    for (int64_t peer : {2001, 2002, 2003}) {
      conversations.conversations[std::to_string(peer)] =
          ShareConversations::shared().conversationForConversationID(chatId(peer));
    }
  }
  Result send(bool comment, objc::Array members) {
    Result r;
    auto completion = [&](bool success, long count, const std::optional<std::string>& error) {
      r = Result{r.calls + 1, success, count, error};
      // Noted at the moment the completion runs, which shows whether the captures were cleared
      // before or after the answer was passed on.
      clearedWhenAnswered = capture.cleared;
    };
    auto group = std::make_shared<ShareGroup>("g", "家人", std::move(members), 0);
    if (comment) {
      sender.sendCurrentCommentToGroup(group, std::nullopt, completion);
    } else {
      sender.sendCurrentVideoToGroup(group, std::nullopt, completion);
    }
    // Everything queued runs before this returns, so the completion may safely hold the local
    // result by reference.
    w.process.simulated().runUntilIdle();  // the host's answers, then the bounded wait's end
    return r;
  }

  // The order of these members is needed: the world comes first because the others create or look
  // up host objects, and the sender follows the capture and conversations it is built over.
  sharegroups_testing::ShareWorld w;
  FakeCapture capture;
  FakeConversations conversations;
  ShareGroupSender sender{capture, conversations};
  ScriptedHostSender host;
  // Stays at -1 if no answer comes, which differs from an answer that found nothing cleared.
  int clearedWhenAnswered = -1;
};

TEST(ShareSenderOverFakes, ACachedModelIsSentOnlyWhileItAddressesItsOwnMembersChat) {
  // The cached model of member 2004, who has no conversation, as the host has since left it.
  struct Case {
    const char* name;
    objc::Dictionary fields;
    int64_t carries;  // the peer whose conversation it carries; 0 for none
    // Whether the cached object itself must be in the request; otherwise a newly built model takes
    // its place.
    bool sent;
  };
  const Case cases[] = {
      {"its member's, their chat in the other order",
       {{"toUserID", Value("2004")}, {"toSessionID", Value("0:1:2004:1001")}},
       0,
       true},
      {"reused for another friend",
       {{"toUserID", Value("2002")}, {"toSessionID", Value(chatId(2002))}},
       0,
       false},
      {"its chat turned to another friend's",
       {{"toUserID", Value("2004")}, {"toSessionID", Value(chatId(2002))}},
       0,
       false},
      {"its chat a group's",
       {{"toUserID", Value("2004")}, {"toSessionID", Value("0:2:1001:2004")}},
       0,
       false},
      {"without a toUserID", {{"toSessionID", Value(chatId(2004))}}, 0, false},
      {"carrying another friend's conversation",
       {{"toUserID", Value("2004")}, {"toSessionID", Value(chatId(2004))}},
       2002,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakedSender t;
    Value model = make("AWEIMShareModel", c.fields);
    Value carried = c.carries ? t.conversations.conversations[std::to_string(c.carries)] : Value();
    if (!carried.isNil()) objc::setValueForKey(model, "conversation", carried);
    // Placed straight into the fake's map under 2004, whatever its fields say, so a model turned
    // to somebody else is still offered for this member.
    t.conversations.cached["2004"] = model;

    // 2004 goes first so that its model is at index 0 of the request, and 2003 supplies the one
    // conversation without which nothing would be sent.
    Result r = t.send(false, {member("2004"), member("2003")});
    ASSERT_EQ(t.host.shareLists.size(), 1u);
    const objc::Array& list = t.host.shareLists[0];
    ASSERT_EQ(list.size(), 2u);
    // Compares with the cached object, so a plain model built for the same member does not count
    // as the cached one.
    EXPECT_EQ(list[0] == model, c.sent);
    // Holds for both outcomes: whichever model was chosen, it is addressed to 2004.
    EXPECT_EQ(objc::valueForKey(list[0], "toUserID"), Value("2004"));
    if (!c.sent) {
      EXPECT_EQ(objc::valueForKey(list[0], "toSessionID"), Value(chatId(2004))) << "a target built for 2004";
    }
    EXPECT_EQ(objc::valueForKey(model, "conversation"), carried) << "the cached model keeps what it carried";
    EXPECT_EQ(r.calls, 1);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.count, 1) << "only 2003's conversation was found";
  }
}

// The scripted host gives its answers in a row, and the first must win: "yes, then no" stays a
// success without an error, and "no, then yes" stays a failure.
TEST(ShareSenderOverFakes, OneAnswerWhateverTheHostAnswers) {
  const Value refused("对方暂时无法接收分享");
  const std::string partly = "对方暂时无法接收分享，部分成员可能已收到，请先在私信里确认再重发";
  struct Case {
    const char* name;
    std::vector<ScriptedHostSender::Answer> answers;
    bool success;
    // The rows that fail expect the warning for several members, because each send goes to 2001
    // and 2003. When the host gives no error text, the default refusal stands in front of it.
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"yes", {{true, Value()}}, true, std::nullopt},
      {"yes, then no", {{true, Value()}, {false, refused}}, true, std::nullopt},
      {"no, then yes", {{false, refused}, {true, Value()}}, false, partly},
      {"yes twice", {{true, Value()}, {true, Value()}}, true, std::nullopt},
      {"no without a text",
       {{false, Value()}},
       false,
       "发送失败，部分成员可能已收到，请先在私信里确认再重发"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakedSender t(c.answers);
    Result r = t.send(false, {member("2001"), member("2003")});
    EXPECT_EQ(r.calls, 1) << "one answer, and the bounded wait's end adds none";
    EXPECT_EQ(r.success, c.success);
    // Both members have a conversation, so a yes counts 2. A refusal reports 0, although its text
    // allows that some were reached.
    EXPECT_EQ(r.count, c.success ? 2 : 0);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(t.capture.cleared, 0) << "a video send keeps the capture";
  }
}

TEST(ShareSenderOverFakes, ACommentsAnswerClearsBothCapturesBeforeItIsPassedOn) {
  // Both outcomes are tried because the clearing must not depend on success.
  for (bool success : {true, false}) {
    FakedSender t({{success, Value()}});
    Result r = t.send(true, {member("2001")});
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.success, success);
    // Already 2 when the completion ran, so both clears came before the caller's completion, not
    // after it.
    EXPECT_EQ(t.clearedWhenAnswered, 2);
  }
}

}  // namespace
