/*
 * Tests sending the captured video or comment to a share group, from the capture to the one answer
 * the caller gets. SendWorld supplies a simulated host and clock, captures the item and records
 * the answer. What arrived is read back from the shares the host recorded, so a reported success
 * is checked against actual deliveries. Answers come through tasks on the simulated executor, so a
 * test has to run or advance it before reading a result. The table tests build a new world for
 * each case to keep captures and faults from leaking between them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"
#include "sharegroups/share_capture.h"
#include "sharegroups/share_conversations.h"
#include "sharegroups/share_group.h"
#include "sharegroups/share_group_sender.h"
#include "sharegroups/sharegroups_testing.h"

namespace {

using objc::Value;
using sharegroups_testing::chatId;
using sharegroups_testing::member;

// The fields are written by key after init, in the order the dictionary yields them.
Value make(const char* cls, const objc::Dictionary& fields = {}) {
  Value object = objc::send(objc::send(objc::getClass(cls), "alloc"), "init");
  for (const auto& [key, value] : fields) objc::setValueForKey(object, key, value);
  return object;
}

// The count starts at -1 so that a reported 0 can be told from no report, and calls shows whether
// the completion ran twice.
struct Result {
  int calls = 0;
  bool success = false;
  long count = -1;
  std::optional<std::string> error;
};

// Serves both as a base of the fixture and as a local object inside the table loops. The world is
// declared first because the video and comment are added to its host.
struct SendWorld {
  sharegroups_testing::ShareWorld w;
  Value video = w.host.shares().addVideo("v1", "作者", "今天的视频");
  Value comment = w.host.shares().addComment("v1", "c1", "说得好");

  void captureVideo() {
    ShareCapture::shared().captureCurrentShareContext(make("AWEShareContext", {{"aweme", video}}));
  }
  void captureComment() {
    // The capture has to find the comment under exactly this key, selectdComment;
    // canSendCurrentComment is checked on the result further down.
    ShareCapture::shared().captureCommentPanelParam(
        Value(objc::Dictionary{{"selectdComment", comment}, {"awemeModel", video}}));
  }
  static std::shared_ptr<ShareGroup> group(objc::Array members) {
    return std::make_shared<ShareGroup>("g", "家人", std::move(members), 0);
  }
  // Sends and runs what is due now (the host answering at once), without moving the clock.
  Result send(bool comment, const std::shared_ptr<ShareGroup>& g, std::optional<std::string> text = {}) {
    // Starts the call count again, so that a second send in the same world is judged alone.
    result = Result{};
    // Writes into the member through this, not into a local, so an answer that arrives after send
    // has returned is still counted.
    auto completion = [this](bool success, long count, const std::optional<std::string>& error) {
      ++result.calls;
      result.success = success;
      result.count = count;
      result.error = error;
    };
    if (comment) {
      ShareGroupSender::sendCurrentCommentToGroup(g, text, completion);
    } else {
      ShareGroupSender::sendCurrentVideoToGroup(g, text, completion);
    }
    EXPECT_EQ(result.calls, 0) << "the answer comes on the main queue, later";
    w.process.simulated().runDueTasks();
    // A copy of the state so far. A test looking for a later second answer must read the member
    // result instead.
    return result;
  }
  // Gives each recorded share of one kind as "chat=item", for example the chat id of 2001 followed
  // by "=v1", in the order the host recorded them.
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
  // 2001 and 2002 have chats and 2009 has none. The unreachable member lowers the count to 2 but
  // does not turn the send into a failure.
  Result r = send(false, group({member("2001", "小明"), member("2002"), member("2009", "没有私信")}));
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(sharedTo("video"), (std::vector<std::string>{chatId(2001) + "=v1", chatId(2002) + "=v1"}));
  // No text was given, and the host sees an empty string.
  EXPECT_EQ(w.host.shares().shares()[0].text, "");
  EXPECT_EQ(w.host.world().findConversation(chatId(2001))->messages.back().sender, sharegroups_testing::kMe);
  EXPECT_TRUE(ShareCapture::shared().canSendCurrentVideo()) << "a video send keeps the capture";

  w.process.simulated().runUntilIdle();  // the bounded wait ends without a second answer
  // Reads the member, not r, because r was copied before the remaining tasks ran.
  EXPECT_EQ(result.calls, 1);
}

TEST(ShareSender, TheHostsAnswerIsTheResult) {
  struct Case {
    const char* name;
    std::function<void(simhost::ShareFaults&)> fault;
    // Zero means the answer is already due, so the due tasks are run without moving the clock.
    double advance;  // seconds after the send
    bool success;
    long count;
    std::optional<std::string> error;
    objc::Array members = {member("2001"), member("2002")};
  };
  const std::string timedOut = "发送超时：抖音未回应，请稍后在私信里确认";
  // Expected for a refusal when the group has two members, whether both chats or just one refused.
  // A group of one gets the shorter text without the warning about part delivery.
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
    // Set before the send, so that the fault is already in force when the host receives the
    // request.
    t.w.host.shares().faults().change(c.fault);
    t.captureVideo();
    Result r;
    // Called directly, not through SendWorld::send, which would run the due tasks at once; this
    // test moves the clock itself.
    ShareGroupSender::sendCurrentVideoToGroup(
        SendWorld::group(c.members), "看看",
        [&](bool success, long count, const std::optional<std::string>& error) {
          r = Result{r.calls + 1, success, count, error};
        });
    dispatch::SimulatedExecutor& sim = t.w.process.simulated();
    EXPECT_EQ(r.calls, 0) << c.name;
    if (c.advance > 0) {
      // Stops half a second short to pin down the moment of the answer. With 15, nothing has come
      // at 14.5 seconds and the timeout arrives at 15; with 3, the host's late answer comes
      // between 2.5 and 3.
      sim.advanceBy(c.advance - 0.5);
      EXPECT_EQ(r.calls, 0) << c.name;
      sim.advanceBy(0.5);
    } else {
      sim.runDueTasks();
    }
    EXPECT_EQ(r.calls, 1) << c.name;
    // Runs what is left, including the host's answer set for 20 seconds, five after the timeout
    // was reported. It must not reach the completion as a second answer.
    sim.runUntilIdle();
    EXPECT_EQ(r.calls, 1) << c.name << ": one answer only";
    EXPECT_EQ(r.success, c.success) << c.name;
    EXPECT_EQ(r.count, c.count) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
  }
}

TEST_F(SenderTest, ACommentGoesToEveryMemberAndBothCapturesAreDropped) {
  // Both are captured so that the end of the test can show a comment send dropping the video as
  // well; a video send leaves its capture in place.
  captureVideo();
  captureComment();
  ASSERT_TRUE(ShareCapture::shared().canSendCurrentComment());
  Result r = send(true, group({member("2001"), member("2003")}), "");
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(sharedTo("comment"), (std::vector<std::string>{chatId(2001) + "=c1", chatId(2003) + "=c1"}));
  EXPECT_FALSE(ShareCapture::shared().canSendCurrentComment());
  EXPECT_FALSE(ShareCapture::shared().canSendCurrentVideo());
}

// Each row makes one thing wrong and expects its own message, a count of 0 and no recorded share.
// Where the video is not the subject it is captured first, so that its absence cannot be the error
// reported.
TEST(ShareSender, FailuresBeforeTheHostIsAsked) {
  struct Case {
    const char* name;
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
         // The capture is already made, so the missing class is the only obstacle.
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
         // This row gets as far as the send call itself. The raise does not escape to the caller
         // but comes back as an error with the raised text after the prefix.
         t.w.host.makeMethodRaise("IESIMShareAndForwardMessageSender", "sendMessageWithRequest:completion:");
       },
       false,
       {member("2001")},
       "发送异常: simulated host fault"},
  };
  for (const Case& c : cases) {
    SendWorld t;
    c.setUp(t);
    // The helper also checks that nothing was answered during the call, so these early failures
    // have to arrive later on the queue like any other answer.
    Result r = t.send(c.comment, SendWorld::group(c.members));
    EXPECT_EQ(r.calls, 1) << c.name;
    EXPECT_FALSE(r.success) << c.name;
    EXPECT_EQ(r.count, 0) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_TRUE(t.w.host.shares().shares().empty()) << c.name;
  }
}

TEST_F(SenderTest, AMemberWithoutAConversationGetsABuiltTarget) {
  Value model =
      ShareGroupSender::buildShareModelForMember(member("2009", "远方"), std::string("1001"), Value());
  // There is no chat with 2009, so the id is built from the account 1001 and the peer 2009, and
  // the model carries no conversation.
  EXPECT_EQ(objc::valueForKey(model, "toSessionID"), Value("0:1:1001:2009"));
  EXPECT_EQ(objc::valueForKey(model, "type"), Value(1));
  EXPECT_EQ(objc::valueForKey(model, "isFriend"), Value(true));
  EXPECT_EQ(objc::valueForKey(model, "name"), Value("远方"));
  EXPECT_TRUE(objc::valueForKey(model, "conversation").isNil());

  // A remembered id of someone else's chat is not used for the target.
  model = ShareGroupSender::buildShareModelForMember(member("2009", "", chatId(2002)), std::string("1001"),
                                                     Value());
  EXPECT_EQ(objc::valueForKey(model, "toSessionID"), Value("0:1:1001:2009"));
  // With a chat, the host's own model for it.
  model = ShareGroupSender::buildShareModelForMember(member("2001"), std::string("1001"), Value());
  // 2001 has a chat, so its id is used and the conversation comes along in the model.
  EXPECT_EQ(objc::valueForKey(model, "toSessionID"), Value(chatId(2001)));
  EXPECT_FALSE(objc::valueForKey(model, "conversation").isNil());
}

TEST(ShareSender, ARememberedHostModelGoesOnlyToItsOwnMembersChat) {
  // The host remembered a model for the member, then may have turned it to another chat. The member is sent
  // with 2003, who always has a chat.
  struct Case {
    const char* name;
    const char* member;
    objc::Dictionary turnedTo;  // what the host wrote into the model after it was remembered
    int64_t conversationOf;     // the peer whose conversation the model carries; 0 for none
    // Takes away the host's initialiser that makes a model from a conversation, so the sender
    // cannot get a fresh one that way.
    bool noModelFromAConversation;
    std::vector<int64_t> reached;
    // True when the remembered model must still carry the conversation it had before the send.
    bool modelLeftAlone;
  };
  // The first three rows use 2004, who has no chat, with a model carrying 2002's conversation. The
  // first also rewrites both ids, the second only the session id, the third neither; in each case
  // only 2003 may be reached. The last two use 2001, who has a chat and is reached either way, but
  // only a model still pointing at 2001 may be changed for it.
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
    Value model =
        make("AWEIMShareModel", {{"toUserID", Value(uid)}, {"toSessionID", Value("0:1:1001:" + uid)}});
    // Remembered while it still names the member; the changes below come afterwards and act on the
    // same object, as when the host reuses a model.
    ShareConversations::shared().cacheShareModel(model);
    for (const auto& [key, value] : c.turnedTo) objc::setValueForKey(model, key, value);
    Value carried = c.conversationOf
                        ? ShareConversations::shared().conversationForConversationID(chatId(c.conversationOf))
                        : Value();
    // With no conversation to carry, the key stays unset and the model starts with nil there.
    if (!carried.isNil()) objc::setValueForKey(model, "conversation", carried);

    t.captureVideo();
    Result r = t.send(false, SendWorld::group({member(uid), member("2003")}));
    std::vector<std::string> expected;
    for (int64_t peer : c.reached) expected.push_back(chatId(peer) + "=v1");
    // Both sides are sorted because the order of delivery is not part of this test.
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> reached = t.sharedTo("video");
    std::sort(reached.begin(), reached.end());
    EXPECT_EQ(reached, expected);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.count, static_cast<long>(c.reached.size()));
    // In the last row carried is nil, so the expected false means the send put a conversation into
    // the model. In the other rows the model must still hold 2002's conversation, even where the
    // member was reached.
    EXPECT_EQ(objc::valueForKey(model, "conversation") == carried, c.modelLeftAlone)
        << "the host's model is changed only when it is sent";
  }
}

}  // namespace
