/*
 * Runs the send path against a simulated host on simulated time, then checks what reached the
 * chat, which fallback ran, which toasts appeared and what was recorded for the day. Most tests
 * build a Sender, shape or break its host, start a delivery and then run the simulated executor,
 * because the later steps wait there. The fixture's image send is answered by hand; tests that
 * need an image to reach the chat use engine_testing::SimulatedEngine instead. Table-driven tests
 * build a fresh fixture or engine where a case sends, so marks and counters do not carry over. The
 * last test checks only the hour arithmetic of the no-send windows and needs no host.
 */
#include "engine/text_sender.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_testing.h"
#include "engine/message_templates.h"
#include "engine/no_send_windows.h"
#include "engine/sent_marks.h"
#include "engine/talvo_manager.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/date_time.h"
#include "platform/process.h"
#include "platform/uikit/application.h"
#include "simhost/sim_host.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace {

using objc::Value;

// The literals "1001:2001" and "0:1:1001:2001" in the tests spell these two ids out, so a change
// here has to be made there too.
constexpr int64_t kMe = 1001;
constexpr int64_t kFriend = 2001;

// A fixed clock and seed make each run repeatable. At noon the few seconds a test advances cannot
// cross midnight, so the day's marks and getTodayDateString() keep naming the same day.
platform::ProcessOptions shanghaiAtNoon() {
  platform::ProcessOptions options = engine_testing::shanghaiAt(2027, 3, 10, 12, 0, 0);
  options.randomSeed = 7;
  return options;
}

// The send path over the simulated host: the account 1001 and its conversation with 2001. The image send is
// a stand-in the test answers.
struct Sender {
  // The initializers can use the host because process and host are declared first and are
  // therefore built first. Both callbacks capture this, so a Sender has to stay where it was
  // built.
  Sender() : manager(start(host)), sender(manager.textSender()) {
    sender.setImageSend([this](const TalvoConfigRef&, std::function<void(bool)> done) {
      // Keeps the callback instead of answering, so that a test decides when the image ends and
      // whether it succeeded. A later image send replaces the callback kept before.
      ++imageSends;
      imageDone = done;
    });
    manager.setToastSink([this](TalvoToastKind, const std::string& text) { toasts.push_back(text); });
    process.simulated().runDueTasks();
  }
  // Sets the account and the conversation before asking for the manager, so both exist when the
  // manager starts. It is static because it runs while the fixture's members are still being
  // initialized.
  static TalvoManager& start(simhost::SimHost& host) {
    host.world().account().userId = kMe;
    host.world().conversationWith(kFriend);
    return TalvoManager::shared();
  }

  // The default is a text-only configuration for the chat between the two ids. Any other mode also
  // gets a stored image; the name it is saved under, "u", has to match the path "u.jpg".
  TalvoConfigRef config(const char* message = "早安", int64_t mode = TalvoPayloadModeText,
                        const char* userId = "1001:2001") {
    TalvoConfigRef c = TalvoConfig::configWithUserId(userId, "小明", message, true);
    c->setPayloadMode(mode);
    if (mode != TalvoPayloadModeText) {
      c->setImageRelativePath("u.jpg");
      manager.images().saveImageData(objc::Data{'j', 'p', 'g'}, "u", nullptr);
    }
    return c;
  }
  // Selects by sender and not by message type, which works because the fixture's image send adds
  // nothing to the chat. It finds nothing once a test changes the account from kMe.
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const simhost::Message& m : host.world().conversationWith(kFriend).messages) {
      if (m.sender == kMe) out.push_back(m.content.at("text").stringOr());
    }
    return out;
  }
  uikit::UIApplication& app() { return *uikit::UIApplication::sharedApplication(); }
  // The key is computed from the configuration passed in, as it is now. To look for the mark of a
  // delivery that began before an edit, pass a configuration holding the earlier fields.
  bool processingMark(const TalvoConfig& c) {
    return TalvoSettingsStore::sharedStore().boolForBucket(TalvoSettingsBucketTemplateProcessing,
                                                           SentMarks::tl_processingKeyForConfig(c));
  }

  // The declaration order matters: the process comes first, then the host, then the references
  // obtained through them. Destruction runs in reverse, so the host goes before the process.
  platform::Process process{shanghaiAtNoon()};
  simhost::SimHost host;
  TalvoManager& manager;
  TextSender& sender;
  int imageSends = 0;
  // Empty until the first image send, and calling it then would throw, so tests assert imageSends
  // before they answer.
  std::function<void(bool)> imageDone;
  std::vector<std::string> toasts;
};

// Calls the host send directly, without a delivery around it. The send finishes on the calling
// thread, so the results are read without running the executor.
TEST(TextSend, FillsTheHostModelInOrder) {
  Sender s;
  ASSERT_TRUE(s.sender.tl_sendTextForConfig(*s.config(), "早安"));
  std::vector<simhost::TextSend> sends = s.host.senders().sends();
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].conversationId, "0:1:1001:2001");
  std::vector<std::string> keys;
  for (const auto& [key, value] : sends[0].keys) keys.push_back(key);
  // Comparing vectors makes the order count: a key that is added, missing or moved fails the test.
  EXPECT_EQ(keys, (std::vector<std::string>{"messageType", "messageContentDict", "syncedExt", "localExt",
                                            "mentionUsers", "userDefinedPropertyMap", "isForward",
                                            "skipRealSend", "notSaveToDB", "writeDBSync", "preferMessageId",
                                            "preferCreateTime", "sendContext"}));
  // Simulated time stands still between the send and this read, so values derived from the clock
  // can be compared exactly.
  double t = foundation::now().secondsSince1970;
  // A missing key gives a nil Value.
  auto value = [&](std::string_view key) {
    for (const auto& [k, v] : sends[0].keys)
      if (k == key) return v;
    return Value();
  };
  EXPECT_EQ(value("messageType").asInt(), 7);
  // The id is the send time in whole milliseconds, as a decimal string: 1804651200 s gives
  // "1804651200000".
  EXPECT_EQ(value("preferMessageId").stringOr(), std::to_string(static_cast<int64_t>(t * 1000)));
  const objc::Dictionary& synced = *value("syncedExt").asDictionary();
  EXPECT_EQ(synced.at("a:chat_bubble").stringOr(), R"({"bubble_source":"0","bubble_id":"-1"})");
  int64_t lastId = *synced.at("a:last_msg_id").asInt();
  // At 1804651200 s the base is 7604651200 * 10^9, about 7.6 * 10^18, which still fits a signed
  // 64-bit integer. The id may lie anywhere in the 10^9 values from the base upwards, so the test
  // does not pin its low part.
  int64_t base = static_cast<int64_t>((t + 5800000000.0) * 1000000000.0);
  EXPECT_GE(lastId, base);
  EXPECT_LT(lastId, base + 1000000000);
  EXPECT_EQ(value("sendContext").asDictionary()->at("source").stringOr(), "talvo");
  EXPECT_EQ(s.texts(), std::vector<std::string>{"早安"}) << "the text arrived as the account's own";
}

// Every way the host send fails leads to the deep link, then (when it cannot be opened) the notification.
TEST(TextSend, FallbacksWhenTheHostSendFails) {
  struct Case {
    const char* name;
    std::function<void(Sender&)> breakHost;
    bool canOpenLink;
  };
  // canOpenLink is varied across the failures to show that the choice of fallback depends on the
  // app and not on how the host send failed.
  const std::vector<Case> cases{
      {"sender class absent", [](Sender& s) { s.host.removeClass("IESIMMessageSender"); }, false},
      {"model class absent", [](Sender& s) { s.host.removeClass("IESIMSendMessageModel"); }, true},
      {"send raising", [](Sender& s) { s.host.makeMethodRaise("IESIMMessageSender", "sendMessage:"); },
       false},
      {"send answering nil", [](Sender& s) { s.host.senders().setSendAnswersNil(true); }, true},
      {"model rejecting a key", [](Sender& s) { s.host.senders().rejectModelKey("syncedExt"); }, false},
  };
  for (const Case& c : cases) {
    Sender s;
    c.breakHost(s);
    s.app().setCanOpenScheme("snssdk1128", c.canOpenLink);
    // The app accepts the link but opening it fails. That outcome ends in an error toast and does
    // not go on to the notification, as the checks below show.
    s.app().setOpenURLResult(false);
    TalvoConfigRef config = s.config();
    int completions = 0;
    s.sender.tl_deliverConfiguredPayload(config, true, [&] { ++completions; });
    s.process.simulated().runUntilIdle();
    EXPECT_EQ(completions, 1) << c.name;
    EXPECT_TRUE(s.texts().empty()) << c.name;
    EXPECT_FALSE(s.processingMark(*config)) << c.name;
    if (c.canOpenLink) {
      ASSERT_EQ(s.app().openedURLs().size(), 1u) << c.name;
      // The peer is the half of "1001:2001" that is not the account. Each character of the text
      // becomes three UTF-8 bytes: 早 is E6 97 A9 and 安 is E5 AE 89.
      EXPECT_EQ(s.app().openedURLs()[0].url, "snssdk1128://chat/user/2001?message=%E6%97%A9%E5%AE%89")
          << c.name;
      EXPECT_EQ(s.toasts, std::vector<std::string>{"❌ 无法打开与 小明 的聊天界面"}) << c.name;
      EXPECT_TRUE(s.host.senders().notificationPosts().empty()) << c.name;
    } else {
      ASSERT_EQ(s.host.senders().notificationPosts().size(), 1u) << c.name;
      // The conversation is named by its full id, while userId stays in the form the configuration
      // keeps.
      objc::Dictionary expected{{"conversationId", Value("0:1:1001:2001")},
                                {"message", Value("早安")},
                                {"userId", Value("1001:2001")},
                                {"username", Value("小明")}};
      EXPECT_EQ(s.host.senders().notificationPosts()[0], expected) << c.name;
    }
    // The engine does not run a fallback twice a day on its own; the user can.
    s.sender.tl_deliverConfiguredPayload(config, true, {}, TextSender::Origin::Automatic);
    s.process.simulated().runUntilIdle();
    // Each case uses one of the two ways, so their sum counts the fallbacks. It stays at 1
    // although the first delivery was Manual by default: a fallback the user asked for also uses
    // up the engine's one for the day.
    EXPECT_EQ(s.app().openedURLs().size() + s.host.senders().notificationPosts().size(), 1u) << c.name;
    s.sender.tl_deliverConfiguredPayload(config, true, {}, TextSender::Origin::Manual);
    s.process.simulated().runUntilIdle();
    EXPECT_EQ(s.app().openedURLs().size() + s.host.senders().notificationPosts().size(), 2u) << c.name;
  }
}

TEST(TextSend, AFailingCompletionTakesNoFallback) {
  // The completion is the caller's: its failure is not the delivery's, so no fallback runs for it, and the
  // delivery still ends once.
  struct Case {
    const char* name;
    const char* message;
    bool breakSender;
    size_t fallbacks;
  };
  // The one fallback in the last case belongs to the missing sender class. If the exception from
  // the completion were taken for a failed delivery, the first two cases would show a fallback as
  // well.
  for (const Case& c : {Case{"nothing to send", "", false, 0}, Case{"text sent", "早安", false, 0},
                        Case{"text failed", "早安", true, 1}}) {
    Sender s;
    if (c.breakSender) s.host.removeClass("IESIMMessageSender");
    s.app().setCanOpenScheme("snssdk1128", true);
    TalvoConfigRef config = s.config(c.message);
    int completions = 0;
    s.sender.tl_deliverConfiguredPayload(
        config, true,
        [&] {
          // Counted before the throw, so that a second call made in answer to the exception would
          // show up as 2.
          ++completions;
          throw std::runtime_error("caller failed");
        },
        TextSender::Origin::Manual);
    s.process.simulated().runUntilIdle();
    EXPECT_EQ(completions, 1) << c.name;
    EXPECT_EQ(s.app().openedURLs().size() + s.host.senders().notificationPosts().size(), c.fallbacks)
        << c.name;
    EXPECT_FALSE(s.processingMark(*config)) << c.name;
  }
}

// The chat opened by deep link: its success toast only with "toastEnabled" on, its failure toast always;
// a configuration without a name is named by its user id.
TEST(TextSend, DeepLinkToastsFollowTheToastSwitchAndNameTheChat) {
  struct Case {
    bool toastsOn, opened;
    const char* username;
    std::vector<std::string> toasts;
  };
  const Case cases[] = {
      {true, true, "小明", {"已打开与 小明 的聊天界面，请确认是否发送成功"}},
      {false, true, "小明", {}},
      {true, true, "", {"已打开与 1001:2001 的聊天界面，请确认是否发送成功"}},
      {false, false, "", {"❌ 无法打开与 1001:2001 的聊天界面"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.username) + (c.toastsOn ? " on" : " off") + (c.opened ? " opened" : ""));
    Sender s;
    // Without the sender class the host send fails, which is what brings the delivery to the deep
    // link.
    s.host.removeClass("IESIMMessageSender");
    s.app().setCanOpenScheme("snssdk1128", true);
    s.app().setOpenURLResult(c.opened);
    TalvoSettingsStore::sharedStore().setBool(c.toastsOn, TalvoSettingsKeyToastEnabled);
    TalvoConfigRef config = s.config();
    // Set afterwards because config() always fills in a name; the empty name has to replace it.
    config->setUsername(c.username);
    s.sender.tl_deliverConfiguredPayload(config, true, {});
    s.process.simulated().runUntilIdle();
    ASSERT_EQ(s.app().openedURLs().size(), 1u);
    // The whole list is compared, so the failed host send must not add a toast of its own.
    EXPECT_EQ(s.toasts, c.toasts);
    EXPECT_TRUE(s.host.senders().notificationPosts().empty());
  }
}

TEST(TextSend, NotificationWaitsForTheHistoryCheck) {
  for (bool found : {false, true}) {
    Sender s;
    s.host.removeClass("IESIMMessageSender");
    s.host.setOpenableSchemes({});  // nor can the app open the chat link
    std::vector<std::string> asked;
    // Answers at once and records what it was asked. The check receives the configuration's user
    // id as stored, "1001:2001", and not the bare peer id that the link uses.
    s.sender.setHistoryCheck(
        [&](const std::string& uid, const std::string& text, std::function<void(bool)> answer) {
          asked.push_back(uid + "|" + text);
          answer(found);
        });
    s.sender.tl_deliverConfiguredPayload(s.config(), true, {});
    s.process.simulated().runUntilIdle();
    EXPECT_EQ(asked, std::vector<std::string>{"1001:2001|早安"});
    // An answer of true means the text is already in today's chat, so posting would repeat it.
    EXPECT_EQ(s.host.senders().notificationPosts().size(), found ? 0u : 1u) << "found " << found;
  }
}

TEST(TextSend, DeepLinkUsesThePeersDigitsAndEncodesTheTextAsOneValue) {
  Sender s;
  TalvoConfigRef nickname = s.config("晚安 {name}");
  // The name fills {name} and brings & and = into the text. Left unencoded they would cut the
  // message short and start a second query parameter; encoded they become %26 and %3D, and the
  // space becomes %20.
  nickname->setUsername("a&x=y");
  struct Case {
    std::string userId;
    std::optional<std::string> link;
  };
  // The peer is found in a pair, in a full conversation id with the ids in either order, and in a
  // bare id. There is no link when the peer part is not all digits ("../x?y") or when neither id
  // is the account's ("5:6").
  for (const Case& c :
       {Case{"1001:2001", "snssdk1128://chat/user/2001?message=%E6%99%9A%E5%AE%89%20a%26x%3Dy"},
        Case{"0:1:2001:1001", "snssdk1128://chat/user/2001?message=%E6%99%9A%E5%AE%89%20a%26x%3Dy"},
        Case{"2001", "snssdk1128://chat/user/2001?message=%E6%99%9A%E5%AE%89%20a%26x%3Dy"},
        Case{"1001:../x?y", std::nullopt}, Case{"5:6", std::nullopt}}) {
    nickname->setUserId(c.userId);
    // The link takes finished text, so the template is filled first, as a delivery does before its
    // fallbacks.
    std::string text = s.manager.templates().tl_outgoingTextForConfig(*nickname);
    EXPECT_EQ(s.sender.tl_chatDeepLinkForConfig(*nickname, text), c.link) << c.userId;
  }
}

// A configuration keeping a bare user id ("2001", as quick add and old backups store it) is read through its
// one-to-one conversation; its text and its notification fallback name that conversation too, whichever
// order the host keeps the two ids in.
TEST(TextSend, ABareUserIdSendsToItsOneToOneConversation) {
  struct Case {
    int64_t me;
    const char* conversation;
  };
  // In both ids the smaller number stands first: the friend 2001 comes second beside 1001 and
  // first beside 3001.
  for (const Case& c : {Case{1001, "0:1:1001:2001"}, Case{3001, "0:1:2001:3001"}}) {
    SCOPED_TRACE(c.me);
    Sender s;
    // The fixture was built for kMe, so the account is switched here and its conversation with the
    // friend is set up again.
    s.host.world().account().userId = c.me;
    s.host.world().conversationWith(kFriend);
    TalvoConfigRef config = s.config("早安", TalvoPayloadModeText, "2001");
    s.sender.tl_deliverConfiguredPayload(config, true, {});
    s.process.simulated().runUntilIdle();
    std::vector<simhost::TextSend> sends = s.host.senders().sends();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].conversationId, c.conversation);
    // Read straight from the conversation, since texts() counts only messages sent by kMe and
    // would miss those of 3001.
    const simhost::Conversation* chat = s.host.world().findConversation(c.conversation);
    ASSERT_EQ(chat->messages.size(), 1u);
    EXPECT_EQ(chat->messages[0].sender, c.me);
    EXPECT_TRUE(s.app().openedURLs().empty()) << "no fallback";
    EXPECT_TRUE(s.manager.evaluation().tl_evaluateTodayTextSentForConfig(config.get()));

    // Enters after the history check and posts before returning, so the count is read without
    // running the executor.
    s.sender.continueSendMessageViaNotification(*config, "晚安");
    ASSERT_EQ(s.host.senders().notificationPosts().size(), 1u);
    EXPECT_EQ(s.host.senders().notificationPosts()[0].at("conversationId").stringOr(), c.conversation);
    EXPECT_EQ(s.host.senders().notificationPosts()[0].at("userId").stringOr(), "2001");
  }
}

TEST(TextSend, TestSendKeepsTheMarkerAndTheSequence) {
  Sender s;
  TalvoConfigRef test = s.config("[测试消息] 第{n}天");
  // Both calls come before the executor runs, and both texts go out: a test send is not held back
  // by the processing mark.
  for (int i = 0; i < 2; ++i) s.sender.sendMessageToUser(test);
  s.process.simulated().runUntilIdle();
  // {n} gives 1 both times because a test send does not raise the completed count.
  EXPECT_EQ(s.texts(), (std::vector<std::string>{"[测试消息] 第1天", "[测试消息] 第1天"}));
  EXPECT_EQ(s.manager.templates().tl_completedSendCountForConfig(*test), 0);
  // The test configuration itself does get its payload mark; only the count and the stored text
  // are left alone.
  EXPECT_TRUE(s.manager.sentMarks().tl_isPayloadSentTodayForConfig(*test));
  EXPECT_FALSE(
      s.manager.templates().tl_storedResolvedMessageForConfig(*test, SentMarks::getTodayDateString()));
}

// A test send (the marker in its template) of any payload, even one that carries no text: the real
// configuration's day stays unsent (no user mark, no image mark, no cover of the image, no text, no
// sequence), so the daily check still sends it.
TEST(TextSend, TestSendOfAnyPayloadLeavesTheRealConfigurationsDayUnsent) {
  for (int64_t mode : {TalvoPayloadModeText, TalvoPayloadModeTextThenImage, TalvoPayloadModeImage}) {
    SCOPED_TRACE("payload mode " + std::to_string(mode));
    engine_testing::SimulatedEngine e;
    TalvoConfigRef real = e.add(2001, mode, "早安");
    // The copy differs from the real configuration only in its message, so any mark that leaked to
    // the shared user would be seen below.
    TalvoConfigRef test = real->copy();
    test->setMessage("[测试消息] 早安");
    e.manager.sendMessageToUser(test);
    // Thirty seconds leave room for the image that follows the text after 1.5 s.
    e.sim().advanceBy(30);
    EXPECT_EQ(e.count(2001, simhost::MessageType::Text), mode == TalvoPayloadModeImage ? 0u : 1u);
    EXPECT_EQ(e.count(2001, simhost::MessageType::Image), mode == TalvoPayloadModeText ? 0u : 1u);

    SentMarks& marks = e.manager.sentMarks();
    EXPECT_FALSE(marks.isMessageSentTodayForUserId(real->userId()));
    EXPECT_FALSE(marks.tl_configHasLocalSentMarkToday(real.get()));
    EXPECT_FALSE(marks.tl_storedImageCoverMD5ForConfig(*real));
    EXPECT_FALSE(e.manager.evaluation().tl_evaluateConfigFullySentTodayForConfig(real.get()));
    EXPECT_EQ(e.manager.templates().tl_completedSendCountForConfig(*real), 0);

    // Enabled only after the marks were checked, so that nothing the daily check records can mix
    // with them.
    e.enable();
    e.manager.tl_scheduleAutoSendCheckWithRetry();
    e.sim().advanceBy(120);
    // Two means the test send plus the day's own send; a count still at 1 would mean that the test
    // had used up the day.
    EXPECT_EQ(e.count(2001, simhost::MessageType::Text), mode == TalvoPayloadModeImage ? 0u : 2u);
    EXPECT_EQ(e.count(2001, simhost::MessageType::Image), mode == TalvoPayloadModeText ? 0u : 2u);
  }
}

TEST(TextSend, RecordsTheVeryTextThatWentOut) {
  Sender s;
  // {ss} makes the text depend on the second it is worked out in, so filling the template again
  // after the three-second advance would give a different text from the one in the chat.
  TalvoConfigRef c = s.config("早安 {ss}");
  s.sender.sendMessageToUser(c);
  s.process.simulated().advanceBy(3);  // the seconds have moved on since the send
  ASSERT_EQ(s.texts().size(), 1u);
  EXPECT_EQ(s.manager.templates().tl_storedResolvedMessageForConfig(*c, SentMarks::getTodayDateString()),
            s.texts()[0]);
  EXPECT_EQ(s.manager.templates().tl_completedSendCountForConfig(*c), 1);
}

TEST(TextSend, TextThenImageWithAFailingImage) {
  Sender s;
  TalvoConfigRef c = s.config("早安", TalvoPayloadModeTextThenImage);
  int completions = 0;
  s.sender.tl_deliverConfiguredPayload(c, true, [&] { ++completions; });
  // 1.4 s stops just short of the 1.5 s delay, and the further 0.2 s reaches 1.6 s, just past it.
  s.process.simulated().advanceBy(1.4);
  EXPECT_EQ(s.imageSends, 0) << "the image follows 1.5 s after the text";
  s.process.simulated().advanceBy(0.2);
  ASSERT_EQ(s.imageSends, 1);
  // The answer ends the delivery on the spot, so the completion and the marks are checked without
  // running the executor.
  s.imageDone(false);
  EXPECT_EQ(completions, 1);
  // The user's mark records that a message went out, while the payload mark needs both parts. The
  // difference lets the day be seen as begun but not complete.
  EXPECT_TRUE(s.manager.sentMarks().isMessageSentTodayForUserId("1001:2001"));
  EXPECT_FALSE(s.manager.sentMarks().tl_isPayloadSentTodayForConfig(*c));
  EXPECT_FALSE(s.manager.sentMarks().tl_hasImageSentTodayBoolMarkForConfig(*c));
  EXPECT_EQ(s.manager.templates().tl_storedResolvedMessageForConfig(*c, SentMarks::getTodayDateString()),
            std::optional<std::string>("早安"))
      << "the text went out, so it is recorded";
  EXPECT_EQ(s.manager.templates().tl_completedSendCountForConfig(*c), 1);
}

TEST(TextSend, SecondSendDuringADeliveryDoesNothingAndAnEditLeavesNoMark) {
  Sender s;
  TalvoConfigRef c = s.config("早安", TalvoPayloadModeTextThenImage);
  // Taken before the edit, so that the key used at the start can be rebuilt for the check on the
  // processing mark.
  TalvoConfigFields before = c->fields();
  s.sender.sendMessageToUser(c);
  s.sender.sendMessageToUser(c);
  c->setMessage("edited while sending");
  s.process.simulated().advanceBy(2);
  ASSERT_EQ(s.imageSends, 1);
  // One text shows that the second call did nothing; its wording shows that the delivery used its
  // own copy and not the edited configuration.
  EXPECT_EQ(s.texts(), std::vector<std::string>{"早安"});
  s.imageDone(true);
  // Checking with the edited configuration could look up another key and pass even if the first
  // mark had been left behind.
  EXPECT_FALSE(s.processingMark(TalvoConfig(before))) << "the key taken at the start was cleared";
  s.sender.sendMessageToUser(c);
  s.process.simulated().advanceBy(2);
  EXPECT_EQ(s.texts().size(), 2u) << "once the delivery ended, a new call sends again";
}

// A test send of an image goes out like any send, but the image it put in the chat is a test: the day's own
// image of the configuration still counts as not sent (no image marks, no cover remembered), so the
// day's send still delivers it. A send that is no test counts.
TEST(TextSend, ATestSendsImageDoesNotCountAsTheDaysImage) {
  struct Case {
    int64_t mode;
    bool test;
  } cases[] = {{TalvoPayloadModeImage, true},
               {TalvoPayloadModeTextThenImage, true},
               {TalvoPayloadModeImage, false},
               {TalvoPayloadModeTextThenImage, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + (c.test ? " test" : " real"));
    engine_testing::SimulatedEngine e;
    TalvoConfigRef daily = e.add(2001, c.mode);
    // Without the marker the copy stays equal to the daily configuration, so its send has to count
    // for the day.
    TalvoConfigRef oneOff = daily->copy();
    // In the image-only mode this text is not sent, yet the marker in it still makes the send a
    // test.
    if (c.test) oneOff->setMessage("[测试消息] 早安");
    e.manager.sendMessageToUser(oneOff);
    e.sim().advanceBy(10);
    ASSERT_EQ(e.count(2001, simhost::MessageType::Image), 1u);
    SentMarks& marks = e.manager.sentMarks();
    // Read through the daily configuration although the copy was sent: a real send has to show
    // here and a test send must not.
    EXPECT_EQ(marks.tl_hasImageSentTodayBoolMarkForConfig(*daily), !c.test);
    EXPECT_EQ(marks.tl_storedImageCoverMD5ForConfig(*daily).has_value(), !c.test);
    if (c.mode == TalvoPayloadModeImage) {
      EXPECT_EQ(e.manager.evaluation().tl_evaluateConfigFullySentTodayForConfig(daily.get()), !c.test);
    }
  }
}

// A sender destroyed while a step of its delivery is still to come: the step does nothing.
TEST(TextSendLifetime, ASenderDestroyedMidDeliveryDoesNothingLater) {
  struct Case {
    const char* name;
    int64_t mode;
    bool hostSenderMissing;
    bool historyHeld;
  };
  for (const Case& c : {Case{"image due 1.5 s after the text", TalvoPayloadModeTextThenImage, false, false},
                        Case{"deep link answer on its way", TalvoPayloadModeText, true, false},
                        Case{"history check answer held", TalvoPayloadModeText, true, true}}) {
    SCOPED_TRACE(c.name);
    Sender s;
    if (c.hostSenderMissing) s.host.removeClass("IESIMMessageSender");
    // With the link refused, the held-history case goes to the notification, whose history check
    // comes first; the other fallback case stays with the link.
    s.app().setCanOpenScheme("snssdk1128", !c.historyHeld);
    // A failed opening shows its toast whatever the toast switch says, so an empty toast list
    // proves that the late answer was dropped.
    s.app().setOpenURLResult(false);
    // A separate sender over the manager's parts, so that it can be destroyed while the manager
    // and everything it refers to live on.
    auto own = std::make_unique<TextSender>(TalvoSettingsStore::sharedStore(), s.manager.templates(),
                                            s.manager.sentMarks(), s.manager.users());
    int imageSends = 0;
    std::vector<std::string> toasts;
    std::function<void(bool)> heldAnswer;
    own->setImageSend([&](const TalvoConfigRef&, std::function<void(bool)>) { ++imageSends; });
    own->setToastSink([&](TalvoToastKind, const std::string& text) { toasts.push_back(text); });
    own->setHistoryCheck([&](const std::string&, const std::string&, std::function<void(bool)> answer) {
      heldAnswer = answer;
    });
    int completions = 0;
    own->tl_deliverConfiguredPayload(s.config("早安", c.mode), true, [&] { ++completions; });
    // Destroyed before the executor runs, so the delayed image or the answer about the link
    // arrives with no sender left.
    own.reset();
    // With a live sender, false would lead to the notification, so an empty post list shows that
    // the answer had no effect.
    if (heldAnswer) heldAnswer(false);
    s.process.simulated().runUntilIdle();
    EXPECT_EQ(imageSends, 0);
    EXPECT_TRUE(toasts.empty());
    EXPECT_TRUE(s.host.senders().notificationPosts().empty());
    // A text delivery calls its completion before the call returns, even when a fallback is still
    // waiting for an answer. The delivery waiting for its image had not ended, so its completion
    // is not called.
    EXPECT_EQ(completions, c.mode == TalvoPayloadModeText ? 1 : 0) << "a text delivery ended before";
    EXPECT_EQ(s.process.simulated().offQueueCount(), 0u);
  }
}

TEST(NoSendWindows, HoursThatApply) {
  // A nil argument leaves its key out, which is how the cases build a window without an end hour.
  auto window = [](Value start, Value end, Value enabled = Value(true)) {
    objc::Dictionary w;
    if (!start.isNil()) w["startHour"] = start;
    if (!end.isNil()) w["endHour"] = end;
    if (!enabled.isNil()) w["enabled"] = enabled;
    return Value(w);
  };
  struct Case {
    Value windows;
    std::vector<int> applies;
    // The underscore is needed because not is an operator keyword in C++.
    std::vector<int> not_;
  };
  // The start hour belongs to the window and the end hour does not: 9 to 17 covers 16 but not 17.
  // A start after the end runs over midnight, so 22 to 6 covers 23, 0 and 5. Equal hours cover
  // nothing, not the whole day. A window that is switched off or has no end hour is passed over,
  // and with several windows one match is enough.
  const std::vector<Case> cases{
      {Value::array({window(22, 6)}), {22, 23, 0, 5}, {6, 21}},
      {Value::array({window(9, 17)}), {9, 16}, {17, 8}},
      {Value::array({window(8, 8)}), {}, {8, 0}},
      {Value::array({window(0, 24, false), window(0, Value())}), {}, {0, 12}},
      {Value::array({window(1, 2), window(10, 12)}), {1, 11}, {2, 12}},
      {Value(objc::Array{}), {}, {0}},
  };
  // The index goes into the failure message with the hour, so "0 @6" points to hour 6 of the first
  // case.
  for (size_t i = 0; i < cases.size(); ++i) {
    for (int h : cases[i].applies)
      EXPECT_TRUE(tl::noSendWindowApplies(cases[i].windows, h)) << i << " @" << h;
    for (int h : cases[i].not_) EXPECT_FALSE(tl::noSendWindowApplies(cases[i].windows, h)) << i << " @" << h;
  }
}

}  // namespace
