/*
 * Follows the id query from a sent message to the dialog, the pasteboard, the toasts and the
 * stored configurations. Most tests build an IdQueryWorld, which installs the hooks on a simulated
 * host, and send text as a user would; others call the setters or functions directly to reach
 * orders and values that a normal send does not give. Tests that loop over whole sends build a new
 * world for each case, so remembered text, open dialogs and settings do not carry over. One test
 * runs on real threads and sets up its own engine.
 */
#include "settings/chat_tools/id_query.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/threaded_executor.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"
#include "settings/chat_tools/chat_tools_testing.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace {

using objc::Value;
using simhost::MessageTypeRoad;
using tl::host::hook;

// Both message-type setters are hooked, as in the cases below a message may pass through the
// template, the send message or both.
const std::vector<tl::host::HookEntry> kIdQueryHooks = {
    hook("TIMXOSendMessage", "setMessageType:", &TLHookedSendMessageSetMessageType),
    hook("TIMXOSendMessage", "topViewController", &TLHookedSendMessageTopViewController),
    hook("TIMXSenderMessageTemplate", "setContent:", &TLHookedTemplateSetContent),
    hook("TIMXSenderMessageTemplate", "setConversation:", &TLHookedTemplateSetConversation),
    hook("TIMXSenderMessageTemplate", "setMessageType:", &TLHookedTemplateSetMessageType),
};

struct IdQueryWorld : chat_tools_testing::ChatToolsWorld {
  IdQueryWorld() : ChatToolsWorld(kIdQueryHooks) {}

  // Opens the chat and sends `text` in it as the user does.
  void send(const std::string& conversationId, const std::string& text) {
    // sendText takes no conversation, so the chat has to be opened first. A failed ASSERT here
    // leaves only this helper; the calling test goes on and fails at its own checks.
    ASSERT_TRUE(host().chats().openChat(conversationId));
    ASSERT_TRUE(host().chats().sendText(text));
    // The hooks only post to the main queue, so the keyword test and the dialog need this time
    // before a caller looks for them.
    settle();
  }
  // One line for each stored configuration, in the form id|name|message|on or off, such as
  // "2001|2001|晚安|on". An unset field reads as empty, so it looks the same as a stored empty
  // string.
  std::vector<std::string> configSummaries() {
    std::vector<std::string> out;
    for (const TalvoConfigRef& c : engine.manager.configs().getAllConfigs())
      out.push_back(c->userId().value_or("") + "|" + c->username().value_or("") + "|" +
                    c->message().value_or("") + "|" + (c->enabled() ? "on" : "off"));
    return out;
  }
};

// A one-to-one chat between the account 1001 and the friend 2001, which the dialog shows as
// "1001:2001".
const std::string kChat = "0:1:1001:2001";

TEST(IdQuery, TheKeywordSentInAChatShowsItsIdsWithCopyRowsOnEitherRoad) {
  struct Case {
    MessageTypeRoad road;
    bool quickAdd;
  };
  // With both roads taken, the quick-add row must still be there: the template's test has to reach
  // the main queue first and use up the memory, so that the other one opens nothing.
  const Case cases[] = {
      {MessageTypeRoad::Both, true},
      {MessageTypeRoad::TemplateOnly, true},
      {MessageTypeRoad::SendMessageOnly, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.road));
    IdQueryWorld w;
    // The road has to be chosen before the send, since it decides which message-type setters the
    // host calls.
    w.host().chats().faults().set(&simhost::ChatFaults::road, c.road);
    w.send(kChat, "查询id");

    std::vector<uikit::DialogAnnouncement> dialogs = w.dialogs();
    // An ASSERT, because the lines below index the first dialog.
    ASSERT_EQ(dialogs.size(), 1u) << "one sent keyword, one dialog";
    EXPECT_EQ(dialogs[0].title, "用户ID信息");
    EXPECT_EQ(dialogs[0].message, "触发关键词：查询id\n\n完整ID：\n1001:2001\n\n格式：UID:会话ID");
    std::vector<std::string> buttons = {"复制完整ID", "复制UID", "复制会话ID"};
    if (c.quickAdd) buttons.push_back("快速添加配置");
    buttons.push_back("关闭");
    EXPECT_EQ(dialogs[0].buttons, buttons);
    // The keyword goes out to the friend like any message.
    ASSERT_FALSE(w.engine.messagesWith(2001).empty());
    EXPECT_EQ(w.engine.messagesWith(2001).back().content.at("text"), Value("查询id"));

    struct Copy {
      const char* row;
      const char* copied;
      const char* toast;
    };
    const Copy copies[] = {{"复制完整ID", "1001:2001", "ID已复制到剪贴板"},
                           {"复制UID", "1001", "UID已复制到剪贴板"},
                           {"复制会话ID", "2001", "会话ID已复制到剪贴板"}};
    for (const Copy& copy : copies) {
      w.tap(copy.row);
      EXPECT_EQ(w.pasteboard(), copy.copied) << copy.row;
      EXPECT_NE(w.labels().find(copy.toast), std::string::npos) << copy.row;
      w.settle(3);  // the toast goes
    }
    EXPECT_EQ(w.dialogs().size(), 1u) << "the rows leave the dialog open";
    // The host set its message up on its own thread; what was remembered was touched on the main queue only.
    EXPECT_EQ(w.engine.offQueueCount(), 0u);
  }
}

TEST(IdQuery, OnlyTheExactKeywordOpensTheDialog) {
  struct Case {
    std::optional<std::string> setting;
    std::string sent;
    bool opens;
  };
  // An unset and an empty setting both mean the default keyword, while "abc" replaces it, so the
  // default then opens nothing. The comparison is exact: a leading space or another letter case is
  // enough to miss.
  const Case cases[] = {
      {std::nullopt, "查询id", true},
      {std::nullopt, "查询ID", false},
      {std::nullopt, " 查询id", false},
      {std::nullopt, "你好", false},
      {"", "查询id", true},
      {"abc", "查询id", false},
      {"abc", "abc", true},
      {"abc", "ABC", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting.value_or("(unset)") + " / " + c.sent);
    IdQueryWorld w;
    // For the unset cases the key is not written at all, which keeps them apart from the case that
    // stores an empty string.
    if (c.setting) TalvoSettingsStore::sharedStore().setString(*c.setting, TalvoSettingsKeyIDQueryKeyword);
    w.send(kChat, c.sent);
    EXPECT_EQ(w.dialogs().size(), c.opens ? 1u : 0u);
  }
}

TEST(IdQuery, AGroupChatShowsItsWholeIdAndHasNoPartsToCopy) {
  IdQueryWorld w;
  // The id has no ":", so it is shown whole instead of being cut into parts.
  w.host().world().addGroupChat("7100000000000000042", "周末爬山", {2001, 2002});
  w.send("7100000000000000042", "查询id");
  std::vector<uikit::DialogAnnouncement> dialogs = w.dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].message, "触发关键词：查询id\n\n完整ID：\n7100000000000000042\n\n格式：UID:会话ID");

  // These two rows are tapped before the full copy, while the pasteboard is still empty;
  // afterwards an unwanted copy would be harder to tell from the wanted one.
  w.tap("复制UID");
  w.tap("复制会话ID");
  EXPECT_EQ(w.pasteboard(), "") << "an id without \":\" has no UID or 会话ID part";
  w.tap("复制完整ID");
  EXPECT_EQ(w.pasteboard(), "7100000000000000042");
}

// On real threads: the host sets its message up on a worker; what the replacements saw reaches the main
// queue, where the keyword test and the dialog run (the thread sanitizer's build checks nothing races).
TEST(IdQuery, TheHostsSendingThreadOnlyHandsWhatItSawToTheMainQueue) {
  constexpr double kPatience = 10;  // only reached when something is broken
  platform::ProcessOptions options = engine_testing::shanghai();
  // Real worker threads in place of the simulated ones. ChatToolsWorld builds its engine without
  // options, so this test puts the window, the root and the hooks in place itself.
  options.executor = platform::ProcessOptions::ExecutorKind::Threaded;
  engine_testing::SimulatedEngine engine(options);
  // This thread runs the main queue's loop.
  uikit::installMainWindow()->setRootViewController(uikit::make<uikit::UIViewController>());
  tl::host::installHookTable(kIdQueryHooks, tl::host::HookSlots::current());
  // Atomic because the observer may set it on another thread than the one that polls it below.
  std::atomic<bool> delivered{false};
  engine.host.world().messageObserver = [&](const simhost::Conversation&, const simhost::Message&) {
    delivered = true;
  };
  ASSERT_TRUE(engine.host.chats().openChat(kChat));
  ASSERT_TRUE(engine.host.chats().sendText("查询id"));
  // The main queue's blocks run inside this call, on this thread, so the keyword test and its
  // dialog get their turn during the wait. False means the time ran out before the message was
  // delivered.
  ASSERT_TRUE(engine.process.threaded().runMainLoopUntil([&] { return delivered.load(); }, kPatience));
  std::vector<uikit::DialogAnnouncement> dialogs = uikit::openDialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, "用户ID信息");
  EXPECT_EQ(engine.offQueueCount(), 0u);
}

TEST(IdQuery, TheIdShownForEachFormOfConversationId) {
  // The refused forms each break one condition: "0:1:111" has only three parts, "111:222" only
  // two, and "1:1:111:222" has enough parts but not the prefix "0:1:".
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"0:1:111:222", "111:222"},   {"0:1:111:222:333", "111:222"}, {"12345", "12345"},
      {"0:1:111", "未获取到ID"},    {"111:222", "未获取到ID"},      {"1:1:111:222", "未获取到ID"},
      {std::nullopt, "未获取到ID"},
  };
  for (const auto& [id, shown] : cases) EXPECT_EQ(TLIdTextForConversationId(id), shown) << id.value_or("nil");
}

TEST(IdQuery, WhatTheTemplateRemembersUntilTheKeywordMatches) {
  IdQueryWorld w;
  // Working on a bare template object lets the test call each setter alone and in an order of its
  // choosing.
  Value message = objc::createInstance(objc::getClass("TIMXSenderMessageTemplate"));
  // The hook does not read the type, so 7 is as good as another number; the call itself is what
  // posts the keyword test, and settling lets it run.
  auto typeSet = [&] {
    objc::send(message, "setMessageType:", int64_t{7});
    w.settle();
  };
  // The keyword is remembered here and survives the failed test that follows. The dialog further
  // down depends on it, as no later step before that dialog sets the text again.
  objc::send(message, "setContent:", Value(objc::Dictionary{{"text", Value("查询id")}}));
  typeSet();
  EXPECT_TRUE(w.dialogs().empty()) << "no conversation seen yet";

  // An empty text in a content dictionary, or a content of another kind, leaves the text seen before.
  objc::send(message, "setContent:", Value(objc::Dictionary{{"text", Value("")}}));
  objc::send(message, "setContent:", Value(int64_t{3}));
  // The number is not remembered as an id, so the string set next is the first conversation the
  // memory gets.
  objc::send(message, "setConversation:", Value(int64_t{12}));
  objc::send(message, "setConversation:", "0:1:1001:2003");
  typeSet();
  ASSERT_EQ(w.dialogs().size(), 1u);
  EXPECT_NE(w.dialogs()[0].message.find("1001:2003"), std::string::npos);
  EXPECT_EQ(objc::valueForKey(message, "conversation"), Value("0:1:1001:2003")) << "the host's setter ran";

  // The match used both up: the next message must give them again.
  w.tap("关闭");
  w.settle();
  // The host's message object still has its conversation, but the hooks go by their own memory,
  // which is empty now, so setting the type again opens nothing.
  typeSet();
  EXPECT_TRUE(w.dialogs().empty());
  // A string content counts as it is.
  objc::send(message, "setContent:", "查询id");
  objc::send(message, "setConversation:", "0:1:1001:2002");
  typeSet();
  EXPECT_EQ(w.dialogs().size(), 1u);
}

TEST(IdQuery, QuickAddStoresAnEnabledConfigurationAsTyped) {
  struct Case {
    const char* name;
    std::optional<std::string> typedId;  // replaces the filled-in id
    std::string typedName;
    std::string typedMessage;
    std::string toast;
    std::vector<std::string> stored;
  };
  // An unset `typedId` keeps the id the form was filled with. The last three cases each spoil one
  // required field and leave the others valid, so the refusal can be put down to that field.
  const Case cases[] = {
      {"name left empty", std::nullopt, "", "晚安", "配置添加成功", {"1001:2001|1001:2001|晚安|on"}},
      {"named", std::nullopt, "小明", "晚安", "配置添加成功", {"1001:2001|小明|晚安|on"}},
      {"id as typed", "2001", "", "晚安", "配置添加成功", {"2001|2001|晚安|on"}},
      {"no message", std::nullopt, "小明", "", "请填写用户ID和消息内容", {}},
      {"no id", "", "小明", "晚安", "请填写用户ID和消息内容", {}},
      {"the no-id text", "未获取到ID", "小明", "晚安", "请填写用户ID和消息内容", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IdQueryWorld w;
    w.send(kChat, "查询id");
    w.tap("快速添加配置");
    std::vector<uikit::DialogAnnouncement> dialogs = w.dialogs();
    // The form opens on top of the id dialog, which stays open, so the form is the second entry.
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[1].title, "快速添加塔沃配置");
    EXPECT_EQ(dialogs[1].message, "✅ 已自动填充用户ID\n\n1001:2001");
    ASSERT_TRUE(uikit::findTextInput(w.window, "1001:2001")) << "the id is filled in";
    // The id field is addressed by the text it shows, the filled-in id. Typing replaces that text:
    // "2001" must be stored as "2001", with nothing left of the old id.
    if (c.typedId) w.type("1001:2001", *c.typedId);
    w.type("用户名（显示用）", c.typedName);
    w.type("消息内容", c.typedMessage);
    w.tap("添加配置");
    EXPECT_NE(w.labels().find(c.toast), std::string::npos) << w.labels();
    // In the refused cases the expected list is empty, so this also proves that nothing was stored
    // besides the error toast.
    EXPECT_EQ(w.configSummaries(), c.stored);
  }
}

TEST(IdQuery, QuickAddForAChatWithoutIdsAddsNothing) {
  IdQueryWorld w;
  showQuickAddConfigDialogWithUserId(std::string(kTLNoIdText));
  w.settle();
  // With a message typed and the name optional, only the id can be the reason for the refusal.
  w.type("消息内容", "晚安");
  w.tap("添加配置");
  EXPECT_NE(w.labels().find("请填写用户ID和消息内容"), std::string::npos);
  EXPECT_TRUE(w.configSummaries().empty());
}

TEST(IdQuery, TheSentMessagesTopViewControllerIsTheKeyWindowsPresentedChain) {
  IdQueryWorld w;
  Value sent = objc::createInstance(objc::getClass("TIMXOSendMessage"));
  // Nothing is presented yet, so the chain ends at the root itself.
  EXPECT_EQ(objc::send(sent, "topViewController"), uikit::toValue(w.root));
  auto presented = uikit::make<uikit::UIViewController>();
  w.root->presentViewController(presented, false, {});
  w.settle();
  EXPECT_EQ(objc::send(sent, "topViewController"), uikit::toValue(presented));
}

// The host asks from its sending thread, possibly while the main thread waits for that thread: the answer
// must not need the main queue, which that wait holds.
TEST(IdQuery, TheSendingThreadGetsTheTopViewControllerWhileTheMainThreadWaitsForIt) {
  IdQueryWorld w;
  auto presented = uikit::make<uikit::UIViewController>();
  w.root->presentViewController(presented, false, {});
  w.settle();
  // A serial queue plays the host's sending thread: it runs one block at a time, in the order they
  // were queued.
  dispatch::QueueRef sending = dispatch::createSerialQueue("host.sending");
  Value answer;
  // Starts as true so that the check below also fails if the sending block never runs.
  bool onMain = true;
  // The empty block waits behind whatever is already on the serial queue. With the lookup queued
  // there before the main queue runs this, the main thread stays blocked until the lookup has
  // finished.
  dispatch::async(dispatch::mainQueue(), [&] {
    dispatch::sync(sending, [&] {});  // holds the main thread until the sending thread is done
  });
  dispatch::async(sending, [&] {
    onMain = dispatch::isMainThread();
    answer = objc::send(objc::createInstance(objc::getClass("TIMXOSendMessage")), "topViewController");
  });
  // Both blocks capture local variables by reference, so they must have finished before the test
  // returns.
  ASSERT_TRUE(w.engine.sim().runUntilIdle());
  EXPECT_FALSE(onMain);
  EXPECT_EQ(answer, uikit::toValue(presented));
  // A lookup that waited for the main queue would leave the two threads waiting for each other,
  // which would be listed here.
  EXPECT_TRUE(w.engine.sim().deadlocks().empty());
}

}  // namespace
