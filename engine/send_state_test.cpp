/*
 * Drives SendState over a simulated chat, a simulated clock and the real settings store, and
 * checks its answers, resends, toasts and stored marks. Each test writes messages and
 * configurations first, then calls state(), which builds the object on first use, and runs the
 * clock so that queued chat reads and delayed work finish. The scheduler and the delivery are
 * replaced by recorders that report success but put nothing in the chat, so the chat still shows
 * the unsent state after a resend. Table tests share one SendState across their cases, so the
 * loops reset the state that the next case depends on.
 */
#include "engine/send_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/chat_history.h"
#include "engine/config_images.h"
#include "engine/config_list.h"
#include "engine/message_templates.h"
#include "engine/sent_evaluation.h"
#include "engine/sent_marks.h"
#include "engine/user_directory.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/file_system.h"
#include "platform/process.h"
#include "platform/uikit/image.h"
#include "simhost/sim_host.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace {

using objc::Value;
using simhost::MessageType;

// Also the "1001:" prefix of the user ids that addConfig builds, so the two must change together.
constexpr int64_t kMe = 1001;

// The zone is fixed because "today" depends on it: with the machine's own zone, the day boundary
// would move with the place the tests run.
platform::ProcessOptions options() {
  platform::ProcessOptions o;
  o.timeZone = "Asia/Shanghai";
  o.randomSeed = 3;
  return o;
}

// Account 1001 with friends 2001 (小明), 2002 (小红) and 2003 (小刚); the engine components the send state
// reads; the scheduler's and the delivery's seams record what they were asked.
class SendStateTest : public ::testing::Test {
 public:
  // Members are built in the order of their declaration, so each component here gets references to
  // ones that already exist.
  SendStateTest()
      : store_(TalvoSettingsStore::sharedStore()),
        templates_(store_),
        configs_(store_),
        marks_(store_, templates_, configs_),
        history_(templates_),
        users_(store_, history_, configs_),
        evaluation_(marks_, history_, users_) {
    host_.world().account().userId = kMe;
    // Only the first element spells out std::pair. It settles the list's element type, and the
    // bare braces after it convert to that type.
    for (auto [id, name] : {std::pair{2001, "小明"}, {2002, "小红"}, {2003, "小刚"}}) {
      simhost::Friend f;
      f.userId = id;
      f.nickname = name;
      host_.world().addFriend(f);
    }
    // The history asks the marks for the stored cover MD5 through this callback, which captures
    // the fixture, so the fixture must outlive any call made by history_.
    history_.setStoredCoverMD5Provider(
        [this](const TalvoConfig& c) { return marks_.tl_storedImageCoverMD5ForConfig(c); });
    marks_.loadTodayCache();
  }

  // The state under test, made after the test prepared the store (it clears stale checks when made).
  SendState& state() {
    // Later calls return the same object. After state_.reset(), another call would build a new
    // one, and its constructor would again clear pending checks.
    if (!state_) {
      state_.emplace(configs_, marks_, evaluation_, history_, users_, store_);
      // Records the recipient and the timer time, then reports success at once.
      // setIsConfigBeingDecided is not called in this fixture, so no scheduled decision ever holds
      // a configuration here.
      state_->setCheckUserStatusAndSend([this](const TalvoConfigRef& c, std::function<void(bool)> done) {
        scheduled_.push_back({*c->username(), clock().timerNow()});
        // The completion may be empty, as it is for a diagnosis resend, and calling an empty
        // std::function throws.
        if (done) done(true);
      });
      state_->setContinueSendMessageViaTemplate(
          [this](const TalvoConfigRef& c, bool userStarted, std::function<void(bool)> done) {
            // Pushed together with deliveredByUser_, so entry i of both vectors describes the same
            // delivery.
            delivered_.push_back({*c->username(), clock().timerNow()});
            deliveredByUser_.push_back(userStarted);
            if (done) done(true);
          });
      // The flag is read at each call, not copied, so a test can change noSendWindow_ after the
      // state was built.
      state_->setIsInNoSendTimePeriod([this] { return noSendWindow_; });
      state_->setShowInfoToast([this](const std::string& text) { toasts_.push_back(text); });
    }
    return *state_;
  }

  dispatch::SimulatedExecutor& clock() { return process_.simulated(); }

  // Modes other than text need an image file: a 4 by 4 JPEG is written under a name made from the
  // peer, such as u2001.jpg, so adding the same peer again overwrites it. The configuration is
  // filled in before it joins the list.
  TalvoConfigRef addConfig(int64_t peer, const char* name, int64_t mode = TalvoPayloadModeText) {
    TalvoConfigRef c = TalvoConfig::configWithUserId("1001:" + std::to_string(peer), name, "早安", true);
    c->setPayloadMode(mode);
    if (mode != TalvoPayloadModeText) {
      std::optional<objc::Data> jpeg = uikit::UIImageJPEGRepresentation(
          *uikit::UIImage::filled(4, 4, *uikit::UIColor::rgb255(5, 5, 5)), 0.9);
      std::string file = "u" + std::to_string(peer) + ".jpg";
      EXPECT_TRUE(foundation::writeFile(ConfigImages::tl_imagesDirectory() / file, *jpeg).ok());
      c->setImageRelativePath(file);
    }
    configs_.addTalvoConfig(c);
    return c;
  }

  // The chat and the sender are separate arguments, so a test can place a message from a stranger
  // (10010) or from no known sender (0) in a friend's chat. daysAgo of 1 moves the time back 86400
  // s, to the same hour yesterday.
  void say(int64_t peer, int64_t sender, const char* text, double daysAgo = 0) {
    std::string id = host_.world().conversationWith(peer).id;
    host_.world().addMessage(id, sender, MessageType::Text, {{"text", Value(text)}},
                             foundation::now().secondsSince1970 - daysAgo * 86400);
  }

  // The answer comes through the queues, so the clock must run before it is read. The fallback
  // value is CannotVerify, an expected result in some cases, so the check before it is what
  // catches an answer that never came.
  SendStateValue stateOf(const TalvoConfigRef& config) {
    std::optional<SendStateValue> answer;
    state().checkTodaySendStateForConfig(config, [&](SendStateValue s) { answer = s; });
    clock().runUntilIdle();
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(SendStateValue::CannotVerify);
  }

  // The time is absolute timer time; a test that runs several cases on one clock subtracts its
  // start. The defaulted comparison lets whole vectors of calls be compared.
  struct Call {
    std::string name;
    double at;
    bool operator==(const Call&) const = default;
  };

  platform::Process process_{options()};
  simhost::SimHost host_;
  TalvoSettingsStore& store_;
  MessageTemplates templates_;
  ConfigList configs_;
  SentMarks marks_;
  ChatHistory history_;
  UserDirectory users_;
  SentEvaluation evaluation_;
  // Optional so that it can be built late and destroyed early. Declared after the components it
  // refers to, it is destroyed before them.
  std::optional<SendState> state_;
  std::vector<Call> scheduled_;
  std::vector<Call> delivered_;
  std::vector<bool> deliveredByUser_;  // beside delivered_: whether the user asked for each
  bool noSendWindow_ = false;
  std::vector<std::string> toasts_;
};

TEST_F(SendStateTest, StateComesFromTodaysChat) {
  struct Case {
    const char* name;
    std::function<TalvoConfigRef(SendStateTest&)> setup;
    SendStateValue expected;
  };
  const Case cases[] = {
      {"my message today",
       [](SendStateTest& t) {
         t.say(2001, kMe, "早安");
         return t.addConfig(2001, "小明");
       },
       SendStateValue::Sent},
      {"only the friend wrote today",
       [](SendStateTest& t) {
         t.say(2001, 2001, "早安");
         return t.addConfig(2001, "小明");
       },
       SendStateValue::NotSent},
      {"a friend whose id holds mine is not me",
       [](SendStateTest& t) {
         // 10010 begins with the digits 1001, so a prefix or substring comparison would count this
         // text as mine and answer Sent.
         t.say(2001, 10010, "早安");
         t.say(2001, 2001, "在吗");
         return t.addConfig(2001, "小明");
       },
       SendStateValue::NotSent},
      {"no messages", [](SendStateTest& t) { return t.addConfig(2001, "小明"); },
       SendStateValue::CannotVerify},
      {"no messages but today's payload mark",
       [](SendStateTest& t) {
         // With no message to read, the payload mark decides: the same empty chat without it gives
         // CannotVerify.
         TalvoConfigRef c = t.addConfig(2001, "小明");
         t.marks_.tl_markPayloadSentTodayForConfig(*c);
         return c;
       },
       SendStateValue::Sent},
      {"only yesterday's message",
       [](SendStateTest& t) {
         // An older message counts for nothing, so the result is the same as for an empty chat.
         t.say(2001, kMe, "早安", 1);
         return t.addConfig(2001, "小明");
       },
       SendStateValue::CannotVerify},
      {"today's messages without a sender that can be told",
       [](SendStateTest& t) {
         // The text matches, but without a sender it can be credited neither to me nor to the
         // friend, so the answer is CannotVerify, not NotSent.
         t.say(2001, 0, "早安");
         return t.addConfig(2001, "小明");
       },
       SendStateValue::CannotVerify},
      {"an invalid payload",
       [](SendStateTest& t) {
         TalvoConfigRef c = t.addConfig(2001, "小明");
         c->setMessage("  ");
         return c;
       },
       SendStateValue::CannotVerify},
      {"image only, not sent",
       [](SendStateTest& t) { return t.addConfig(2001, "小明", TalvoPayloadModeImage); },
       SendStateValue::NotSent},
      {"image only, marked sent",
       [](SendStateTest& t) {
         // Image mode is answered from the stored flags: the chat is empty in both image cases,
         // yet the result is Sent with flags and NotSent without, never CannotVerify.
         TalvoConfigRef c = t.addConfig(2001, "小明", TalvoPayloadModeImage);
         t.marks_.tl_markAllImageSentTodayFlagsForConfig(*c);
         return c;
       },
       SendStateValue::Sent},
      {"text then image: the text found, the image not",
       [](SendStateTest& t) {
         // Both halves must have gone out, so a text found in the chat does not make the whole
         // configuration Sent.
         t.say(2001, kMe, "早安");
         return t.addConfig(2001, "小明", TalvoPayloadModeTextThenImage);
       },
       SendStateValue::NotSent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh chat and fresh marks for each case.
    host_.world().conversationWith(2001).messages.clear();
    store_.clearBucket(TalvoSettingsBucketSentToday);
    configs_.clearAllConfigs();
    EXPECT_EQ(stateOf(c.setup(*this)), c.expected);
  }
}

TEST_F(SendStateTest, CheckAfterTextSendResendsOnceADayUnderTheGuard) {
  TalvoConfigRef config = addConfig(2001, "小明");
  // A message from the friend alone makes the chat readable without one of mine, so the check
  // answers NotSent; an empty chat would give CannotVerify.
  say(2001, 2001, "早安");
  store_.setBool(true, TalvoSettingsKeyToastEnabled);

  state().verifyMessageSent(config);
  state().verifyMessageSent(config);  // pending: ignored
  EXPECT_TRUE(
      store_.boolForBucket(TalvoSettingsBucketVerification, SendState::tl_verificationKeyForConfig(*config)));
  // 3.9 s and then 0.2 s more bracket the 4 s delay: nothing at 3.9, one delivery stamped 4. The
  // second verifyMessageSent adds no second entry.
  clock().advanceBy(3.9);
  EXPECT_TRUE(delivered_.empty());
  clock().advanceBy(0.2);
  clock().runUntilIdle();
  EXPECT_EQ(delivered_, (std::vector<Call>{{"小明", 4}}));
  EXPECT_EQ(deliveredByUser_, std::vector<bool>{false}) << "the engine's own correction";
  EXPECT_EQ(toasts_, std::vector<std::string>{"检测到「小明」今日未真正送达，正在补发"});
  // Both marks must be gone once the resend has finished: a pending mark left behind would make
  // the next verifyMessageSent do nothing, and a processing mark would hold back later deliveries.
  EXPECT_FALSE(
      store_.boolForBucket(TalvoSettingsBucketVerification, SendState::tl_verificationKeyForConfig(*config)));
  EXPECT_FALSE(store_.boolForBucket(TalvoSettingsBucketTemplateProcessing,
                                    SentMarks::tl_processingKeyForConfig(*config)));

  // The day's automatic resend is used.
  state().verifyMessageSent(config);
  // The recorder added no message, so the chat still says NotSent; the autocorrect key stored for
  // this day is what keeps the count at 1.
  clock().runUntilIdle();
  EXPECT_EQ(delivered_.size(), 1u);
}

// A correction that is held back must leave no trace: no delivery, no toast and no autocorrect
// key, so the day's single resend is not used up by an attempt that sent nothing.
TEST_F(SendStateTest, CorrectionHoldsBack) {
  struct Case {
    const char* name;
    std::function<void(SendStateTest&, const TalvoConfig&)> setup;
  };
  const Case cases[] = {
      {"the payload mark still holds",
       [](SendStateTest& t, const TalvoConfig& c) { t.marks_.tl_markPayloadSentTodayForConfig(c); }},
      {"another send holds the processing mark",
       [](SendStateTest& t, const TalvoConfig& c) {
         t.store_.setBoolForBucket(true, TalvoSettingsBucketTemplateProcessing,
                                   SentMarks::tl_processingKeyForConfig(c));
       }},
      {"a no-send window", [](SendStateTest& t, const TalvoConfig&) { t.noSendWindow_ = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    configs_.clearAllConfigs();
    // This bucket also holds the autocorrect key, so each pass starts with the day's correction
    // unused.
    store_.clearBucket(TalvoSettingsBucketVerification);
    store_.clearBucket(TalvoSettingsBucketTemplateProcessing);
    noSendWindow_ = false;
    TalvoConfigRef config = addConfig(2001, "小明");
    say(2001, 2001, "早安");
    c.setup(*this, *config);
    // With toasts switched off, an empty toasts_ would prove nothing.
    store_.setBool(true, TalvoSettingsKeyToastEnabled);
    toasts_.clear();
    // Called directly, which skips the 4 s wait and the pending mark that verifyMessageSent sets.
    state().verifyAndCorrectTodaySendForConfig(config, true);
    clock().runUntilIdle();
    EXPECT_TRUE(delivered_.empty());
    EXPECT_TRUE(toasts_.empty()) << "no resend is announced";
    EXPECT_FALSE(
        store_.boolForBucket(TalvoSettingsBucketVerification, SendState::tl_autocorrectKeyForConfig(*config)))
        << "the day's correction is still there to use";
  }
}

TEST_F(SendStateTest, PendingCheckOfAnEndedProcessIsClearedAtStart) {
  TalvoConfigRef config = addConfig(2001, "小明");
  say(2001, 2001, "早安");
  std::string key = SendState::tl_verificationKeyForConfig(*config);
  // Stored before the first state() call, so the constructor finds it. If it stayed,
  // verifyMessageSent would take the check as already pending and ignore the call, and no delivery
  // would follow.
  store_.setBoolForBucket(true, TalvoSettingsBucketVerification, key);
  state().verifyMessageSent(config);
  clock().runUntilIdle();
  EXPECT_EQ(delivered_.size(), 1u);
}

// A state destroyed while its chat reads wait on the global queue and its checks and resends wait on the
// main queue: none of them runs into it later, and nothing answers.
TEST_F(SendStateTest, AStateGoneBeforeItsQueuedWorkDoesNothingLater) {
  TalvoConfigRef text = addConfig(2001, "小明");
  TalvoConfigRef image = addConfig(2002, "小红", TalvoPayloadModeImage);
  say(2001, 2001, "早安");
  int answers = 0;
  state().checkTodaySendStateForConfig(text, [&](SendStateValue) { ++answers; });
  state().checkTodaySendStateForConfig(image, [&](SendStateValue) { ++answers; });
  state().checkTodayMessageHistoryForUserId(
      text->userId(), "早安",
      [&](bool, std::optional<objc::Dictionary>, std::optional<TalvoError>) { ++answers; });
  state().verifyMessageSent(text);
  // The forced resend leads to the delivery and the unforced one to the scheduler, so both
  // recorders have to stay empty.
  state().tl_resendConfigsFromDiagnose({text, image}, true);
  state().tl_resendConfigsFromDiagnose({text}, false);
  // Destroyed before the clock has run at all, so every read, check and resend queued above is
  // still waiting.
  state_.reset();
  clock().runUntilIdle();
  EXPECT_EQ(answers, 0);
  EXPECT_TRUE(delivered_.empty());
  EXPECT_TRUE(scheduled_.empty());
  EXPECT_EQ(clock().offQueueCount(), 0u);
}

// 小明 sent today, 小红 not (only the friend wrote; the cache wrongly says sent), 小刚 cannot be verified.
class DiagnosisTest : public SendStateTest {
 protected:
  DiagnosisTest() {
    say(2001, kMe, "早安");
    say(2002, 2002, "早安");
    // The order of adding is the order of the report lines and of the resends: 2001, 2002, 2003.
    addConfig(2001, "小明");
    hong_ = addConfig(2002, "小红");
    addConfig(2003, "小刚");
    marks_.markMessageSentForUserId(hong_->userId());
  }
  // Kept because the table test sets this configuration's sent mark again before each case and
  // reads it afterwards.
  TalvoConfigRef hong_;
};

TEST_F(DiagnosisTest, ReportAndResendsForEachOption) {
  const std::string sent = "• 小明：✅ 今日已发送（仅文字）";
  const std::string notSent = "• 小红：❌ 今日未发送（仅文字）";
  const std::string notSentCleared = "• 小红：❌ 今日未发送（仅文字，已清除错误的「已发」标记）";
  const std::string unverifiable =
      "• 小刚：⚠️ 无法核对聊天记录（仅文字，可能 IM "
      "未同步或无法判断发送者）";
  struct Case {
    const char* name;
    unsigned options;
    bool noSendWindow;
    std::string report;
    // Options 1 and 2 go through the scheduler's decision, while option 4 goes straight to the
    // delivery, so at most one of these two lists is filled in a case. Times follow 1 + 3·i
    // seconds from the start: three configurations give 1, 4 and 7.
    std::vector<Call> scheduled;
    std::vector<Call> delivered;
    // True only for the plain check. The other cases drop the wrong mark, including option 2,
    // which resends only 小刚, and option 4 in a no-send window, which sends nothing.
    bool hongStillCached;
  };
  const Case cases[] = {
      {"check only", 0, false, sent + "\n" + notSent + "\n" + unverifiable, {}, {}, true},
      {"resend what is not sent",
       1,
       false,
       sent + "\n" + notSentCleared + "\n" + unverifiable + "\n\n📤 正在补发 1 项未发送配置…",
       {{"小红", 1}},
       {},
       false},
      {"resend what cannot be verified",
       2,
       false,
       sent + "\n" + notSentCleared +
           "\n• 小刚：⚠️ 无法核对聊天记录（仅文字，将强制补发）" +
           "\n\n📤 正在强制补发 1 项无法核对配置…",
       {{"小刚", 1}},
       {},
       false},
      {"resend everything, forced",
       4,
       false,
       sent + " → 将手动补发\n" + notSentCleared + " → 将手动补发\n" + unverifiable + " → 将手动补发" +
           "\n\n📤 正在手动补发全部 3 项配置…",
       {},
       {{"小明", 1}, {"小红", 4}, {"小刚", 7}},
       false},
      {"resend everything in a no-send window",
       4,
       true,
       sent + " → 将手动补发\n" + notSentCleared + " → 将手动补发\n" + unverifiable + " → 将手动补发" +
           "\n\n⚠️ 当前处于不发送时间段，未执行补发（3 项待补发）。",
       {},
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier case may have cleared the mark, and the report text about clearing it depends on
    // its being there.
    marks_.markMessageSentForUserId(hong_->userId());
    scheduled_.clear();
    delivered_.clear();
    deliveredByUser_.clear();
    noSendWindow_ = c.noSendWindow;
    // The clock keeps running from case to case, 30 s each, so a resend due 1 s into the second
    // case is recorded 31 s after the first began; subtracting the start gives 1 again.
    double start = clock().timerNow();
    std::optional<std::string> report;
    state().diagnoseTodaySendStatusWithResendOptions(c.options, [&](std::string r) { report = r; });
    // Well past the last resend at 7 s, so nothing from this case is left to fall into the next
    // one.
    clock().advanceBy(30);
    EXPECT_EQ(report, c.report);
    for (Call& call : scheduled_) call.at -= start;
    for (Call& call : delivered_) call.at -= start;
    EXPECT_EQ(scheduled_, c.scheduled);
    EXPECT_EQ(delivered_, c.delivered);
    // Parentheses, not braces: this makes as many true values as there are expected deliveries,
    // and an empty vector when there are none.
    EXPECT_EQ(deliveredByUser_, std::vector<bool>(c.delivered.size(), true)) << "the user asked for these";
    EXPECT_EQ(marks_.isMessageSentTodayForUserId(hong_->userId()), c.hongStillCached);
  }
}

TEST_F(SendStateTest, DiagnosisWithoutEnabledConfigurations) {
  // Disabled through the returned reference after it joined the list. The completion must still be
  // called, with a text that says nothing is enabled.
  addConfig(2001, "小明")->setEnabled(false);
  std::optional<std::string> report;
  state().diagnoseTodaySendStatusWithResendOptions(1, [&](std::string r) { report = r; });
  clock().runUntilIdle();
  EXPECT_EQ(report, "当前账号没有已启用的塔沃配置");
}

TEST_F(SendStateTest, TextSearchFindsOnlyMyMessageOfToday) {
  // 晚安 exists twice, mine from yesterday and the friend's from today, so a search that ignored
  // either the sender or the day would find it.
  say(2001, kMe, "晚安", 1);
  say(2001, 2001, "晚安");
  say(2001, kMe, "早安");
  struct Case {
    std::optional<std::string> userId;
    std::optional<std::string> text;
    bool found;
    // Text that is not found is a normal result without an error; only a missing user id or text
    // gives code -1.
    std::optional<int> errorCode;
  };
  const Case cases[] = {
      {"1001:2001", "早安", true, std::nullopt},
      {"1001:2001", "晚安", false, std::nullopt},  // the friend's today, mine only yesterday
      {std::nullopt, "早安", false, -1},
      {"1001:2001", std::nullopt, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("(nil)"));
    // Starts empty, so a completion that never ran fails the comparison instead of passing as "not
    // found".
    std::optional<bool> found;
    std::optional<objc::Dictionary> info;
    std::optional<TalvoError> error;
    state().checkTodayMessageHistoryForUserId(
        c.userId, c.text, [&](bool f, std::optional<objc::Dictionary> i, std::optional<TalvoError> e) {
          found = f;
          info = i;
          error = e;
        });
    clock().runUntilIdle();
    EXPECT_EQ(found, c.found);
    // Reduced to an optional code, so "no error" can be compared with std::nullopt in the table.
    EXPECT_EQ(error ? std::optional<int>(error->code()) : std::nullopt, c.errorCode);
    // info is dereferenced only for a hit, since reading an empty optional is undefined.
    if (c.found) {
      EXPECT_EQ((*info)["text"], Value(*c.text));
    }
  }
}

}  // namespace
