/*
 * Drives the message stores and the user database through runtime selectors, against a world that
 * the fixture fills with one conversation of three messages. The first test compares order, limits
 * and object identity across two stores. The second switches the world's callback mode and drains
 * the simulated executor to count how often a completion runs. Queued work waits for that drain,
 * so a check before it and one after it see different states.
 */
#include "simhost/message_store_classes.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dispatch/simulated_executor.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"
#include "platform/process.h"
#include "simhost/sim_host.h"

namespace simhost {
namespace {

using objc::Value;

class MessageStoresTest : public ::testing::Test {
 protected:
  // Messages 1 and 3 come from user 2001 and message 2 from 1001; message 3 is the image. The
  // times are 100, 200 and 300 seconds, so the texts "1" to "3" also give the age order.
  MessageStoresTest() {
    const Conversation& c = host_.world().conversationWith(2001);
    id_ = c.id;
    for (int i = 1; i <= 3; ++i) {
      host_.world().addMessage(id_, i == 2 ? 1001 : 2001, i == 3 ? MessageType::Image : MessageType::Text,
                               {{"text", Value(std::to_string(i))}}, 100.0 * i);
    }
  }
  std::string textOf(const Value& message) {
    return objc::valueForKey(message, "content")["text"].stringOr();
  }

  // Declared before host_, so the process exists before the host is built and until after it is
  // destroyed.
  platform::Process process_;
  SimHost host_;
  std::string id_;
};

TEST_F(MessageStoresTest, SourcesServeTheNewestMessagesInTheirOwnOrder) {
  Value instance = objc::send(objc::getClass("TIMXSDKInstancesManager"), "iesim_TIMXSDKInstance");
  Value manager =
      objc::send(objc::send(objc::getClass("TIMXOMessageManager"), "alloc"), "initWithRootObject:", instance);
  Value newest =
      objc::send(manager, "messagesInConversation:excludeMessageTypes:limit:", id_, objc::Array{}, 2);
  ASSERT_EQ(newest.count(), 2u);
  EXPECT_EQ(textOf(newest.at(0)), "3");
  EXPECT_EQ(textOf(newest.at(1)), "2");
  EXPECT_EQ(objc::classOf(newest.at(0))->name(), "TIMXOImageMessage");
  EXPECT_EQ(objc::valueForKey(newest.at(1), "sender"), Value(1001));
  // The world's 300.0 seconds come out as 300 * 1000 milliseconds.
  EXPECT_EQ(objc::valueForKey(newest.at(0), "serverCreatedAt"), Value(300000));

  // A limit of 500 is more than the three stored messages, so all of them come back.
  Value oldestFirst = objc::send(objc::send(objc::getClass("TIMXOConversationManager"), "sharedInstance"),
                                 "getMessagesForConversation:limit:", id_, 500);
  ASSERT_EQ(oldestFirst.count(), 3u);
  EXPECT_EQ(textOf(oldestFirst.at(0)), "1");
  EXPECT_EQ(oldestFirst.at(2), newest.at(0));  // one object per message

  EXPECT_EQ(objc::send(manager, "hasSendMessagesInConversation:excludeMessageTypes:", id_, objc::Array{}),
            Value(true));
  EXPECT_EQ(objc::send(objc::send(objc::getClass("TIMXOConversationManager"), "sharedInstance"),
                       "conversationExitsInDB:", "0:1:5:6"),
            Value(false));
  // The selectors sent after this one take no limit, so it is still the last entry.
  EXPECT_EQ(host_.messageStores().limitsAsked().back(),
            (std::pair<std::string, int64_t>{"getMessagesForConversation:limit:", 500}));
}

TEST_F(MessageStoresTest, UserFetchCallsBackOnAHostQueueAsTheWorldSays) {
  Friend f;
  f.userId = 2001;
  f.nickname = "小明";
  f.customId = "xm";
  host_.world().addFriend(f);
  Value database = objc::send(objc::getClass("AWEIMUserDBManager"), "sharedInstance");
  struct Case {
    CallbackMode mode;
    int calls;
  } cases[] = {{CallbackMode::OnHostQueue, 1}, {CallbackMode::Twice, 2}, {CallbackMode::Never, 0}};
  // The block writes to this iteration's locals by reference, so the executor has to be drained
  // before the iteration ends.
  for (const Case& c : cases) {
    host_.world().userFetchCallback = c.mode;
    int calls = 0;
    Value found;
    objc::send(database, "fetchUserWithSecUid:completion:", "xm",
               Value(objc::Block([&](const objc::Array& args) {
                 ++calls;
                 found = args.at(0);
                 return Value();
               })));
    EXPECT_EQ(calls, 0);  // never inline
    process_.simulated().runUntilIdle();
    EXPECT_EQ(calls, c.calls);
    if (c.calls > 0) {
      EXPECT_EQ(objc::valueForKey(found, "uid"), Value("2001"));
    }
  }
  EXPECT_EQ(objc::send(database, "localContactList").count(), 1u);
  EXPECT_EQ(objc::valueForKey(objc::send(database, "userWithId:", "2001"), "nickname"), Value("小明"));
}

}  // namespace
}  // namespace simhost
