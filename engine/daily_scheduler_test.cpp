/*
 * Drives the daily scheduler through a simulated engine, whose clock, chats, toasts and settings
 * file the tests set up and read back. Typically a test adds configurations, enables the feature,
 * starts a ladder, batch or decision, advances the clock, and compares arrival times, message
 * counts, marks and toasts. The order of set-up matters: a configuration added before the feature
 * is enabled is not offered for sending by itself, so batch times stay exact, while one added
 * afterwards is decided 1.5 s later. Image sends can be held open to keep a mark or the batch lock
 * in place. The last test uses real threads, because it needs destruction and a count to overlap.
 */
#include "engine/daily_scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/config_images.h"
#include "engine/engine_testing.h"
#include "engine/send_state.h"
#include "engine/sent_marks.h"
#include "engine/talvo_manager.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/dispatch/threaded_executor.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/plist.h"
#include "platform/process.h"
#include "platform/uikit/application.h"
#include "platform/uikit/color.h"
#include "platform/uikit/image.h"
#include "simhost/sim_host.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace {

// The signed-in user's id: the sender of the messages that tests put into a chat, and the first
// half of configuration ids such as 1001:2001.
constexpr int64_t kMe = 1001;

using engine_testing::shanghaiAt;

using Engine = engine_testing::SimulatedEngine;

// An image send that answers only when the test says so.
struct HeldImageSends {
  // The unanswered completions in the order their sends began. The installed hook holds a plain
  // pointer to this object, so no image send may start once it is gone.
  std::vector<std::function<void(bool)>> pending;
  void install(TalvoManager& m) {
    // The scheduler and the text sender each take an image hook of their own, so both get this
    // one; with only one replaced, images sent through the other would not be held.
    auto hold = [this](const TalvoConfigRef&, std::function<void(bool)> done) { pending.push_back(done); };
    m.scheduler().setImageSend(hold);
    m.textSender().setImageSend(hold);
  }
};

// The period ends 600 s after the start at 00:05:00, which puts the deferral at 601 s, its attempt
// at 602 s and the single send at 602.5 s. The exact one-element list also shows that the second
// request at 00:10:00 did not add a second deferred send.
TEST(DailyLadder, RequestInSettlePeriodWaitsForItsEnd) {
  Engine e(shanghaiAt(2027, 3, 10, 0, 5, 0));
  e.add(2001);
  e.enable();
  double start = e.now();
  e.manager.tl_scheduleAutoSendCheckWithRetry();
  e.sim().advanceBy(300);
  e.manager.tl_scheduleAutoSendCheckWithRetry();  // only moves the deferral
  // Reaches 602.4 s, 0.1 s before the expected arrival; the 0.2 s step further down ends 0.1 s
  // after it, so the two checks bracket the moment.
  e.sim().advanceBy(300 + 1 + 1 + 0.4);           // 00:15:02.4
  EXPECT_TRUE(e.messagesWith(2001).empty());
  e.sim().advanceBy(0.2);
  ASSERT_EQ(e.arrivals(2001, start), std::vector<double>{602.5})
      << "deferral 00:15:01, attempt +1, batch +0.5";
}

// The day-changed notification a little before midnight finds no settle period to wait for; a little after
// it, the deferred check at 00:15:01 sends the new day's messages.
TEST(DailyLadder, DayChangedShortlyBeforeAndAfterMidnight) {
  struct Case {
    const char* name;
    int hour, minute, second;
    // No value means that no message may arrive at all. For 00:00:05 the sum is 895 s to the end
    // of the period, then 1 + 1 + 0.5 s, which gives 897.5 s.
    std::optional<double> firstArrival;  // seconds after the notification
  };
  for (const Case& c :
       {Case{"23:59:50", 23, 59, 50, std::nullopt}, Case{"00:00:05", 0, 0, 5, 900 - 5 + 1 + 1 + 0.5}}) {
    SCOPED_TRACE(c.name);
    Engine e(shanghaiAt(2027, 3, 10, c.hour, c.minute, c.second));
    e.add(2001);
    e.enable();
    double start = e.now();
    foundation::NotificationCenter::defaultCenter().post(std::string(TLCalendarDayChangedNotification));
    // Half an hour takes the first case to 00:29:50, well past 00:15:01, so its empty list means
    // that no deferral was set, not that one is still waiting.
    e.sim().advanceBy(30 * 60);
    std::vector<double> arrivals = e.arrivals(2001, start);
    if (!c.firstArrival) {
      EXPECT_TRUE(arrivals.empty());
    } else {
      ASSERT_EQ(arrivals.size(), 1u);
      EXPECT_DOUBLE_EQ(arrivals[0], *c.firstArrival) << "deferral at 00:15:01, attempt +1 s, batch +0.5 s";
    }
  }
}

// Delays run on while the wall clock is changed, so a deferral can fire with the settle period
// still in force. It then has to be scheduled again, or the day's message would be lost.
TEST(DailyLadder, DeferralSurvivesAClockSetBack) {
  Engine e(shanghaiAt(2027, 3, 10, 0, 14, 0));
  e.add(2001);
  e.enable();
  e.manager.tl_scheduleAutoSendCheckWithRetry();  // the deferral is due at 00:15:01
  e.sim().advanceBy(30);
  e.sim().setWallClock(e.now() - 120);  // 00:12:30: the period still holds when the deferral fires
  // The deferral had 31 s left, so it fires at 00:13:01 by the new clock and has to wait another
  // 120 s, until 00:15:01. These 100 s end at 00:14:10, still too early; the 300 s after them end
  // at 00:19:10, past the send.
  e.sim().advanceBy(100);
  EXPECT_TRUE(e.messagesWith(2001).empty());
  e.sim().advanceBy(300);
  EXPECT_EQ(e.count(2001, simhost::MessageType::Text), 1u) << "the deferral was scheduled again";
}

// Requests come at 0, 10 and 20 s. The last is accepted because the 15 s count from the accepted
// request at 0 s; counted from the ignored one at 10 s, it would be refused as well.
TEST(DailyLadder, DebounceAndSupersession) {
  Engine e;
  DailyScheduler& s = e.manager.scheduler();
  e.enable();
  s.tl_scheduleAutoSendCheckWithRetry();
  e.sim().advanceBy(10);
  s.tl_scheduleAutoSendCheckWithRetry();
  EXPECT_EQ(s.retryGeneration(), 1u) << "10 s later: ignored";
  e.sim().advanceBy(10);
  s.tl_scheduleAutoSendCheckWithRetry();
  EXPECT_EQ(s.retryGeneration(), 2u) << "20 s after the first: a new ladder";
  // The time since the last accepted request becomes about -86400 s, which is also less than 15. A
  // bare comparison would ignore requests for a whole day, so a negative difference has to count
  // as expired.
  e.sim().setWallClock(e.now() - 86400);
  s.tl_scheduleAutoSendCheckWithRetry();
  EXPECT_EQ(s.retryGeneration(), 3u) << "a clock set back a day still accepts a request";
}

// The first ladder sends at 1.5 s, and its attempts at 3, 8 and 15 s find nothing pending. The
// request at 20 s replaces the old attempts due at 30 and 45 s with its own at 21 to 65 s, all
// inside the 140 s covered here.
TEST(DailyLadder, OneLadderSendsOnceAndOlderAttemptsDoNothing) {
  Engine e;
  e.add(2001);
  e.enable();
  e.manager.tl_scheduleAutoSendCheckWithRetry();
  e.sim().advanceBy(20);
  e.manager.tl_scheduleAutoSendCheckWithRetry();
  e.sim().advanceBy(120);
  EXPECT_EQ(e.count(2001, simhost::MessageType::Text), 1u);
}

TEST(DailyBatch, StaggerOfOneAndOfThree) {
  struct Case {
    std::vector<int64_t> peers;
    std::vector<double> starts;
  };
  for (const Case& c : {Case{{2001}, {0.5}}, Case{{2001, 2002, 2003}, {1, 4, 7}}}) {
    Engine e;
    for (int64_t peer : c.peers) e.add(peer);
    e.enable();
    double start = e.now();
    e.manager.scheduler().checkAndSendTodayMessages();
    // Long enough for the last send at 7 s, but far short of the watchdog (120 s for one, 165 s
    // for three), so a free lock afterwards can only come from the completions.
    e.sim().advanceBy(30);
    for (size_t i = 0; i < c.peers.size(); ++i)
      EXPECT_EQ(e.arrivals(c.peers[i], start), std::vector<double>{c.starts[i]}) << "peer " << c.peers[i];
    EXPECT_FALSE(e.manager.scheduler().isManagerProcessingInFlight()) << "all completions freed the lock";
  }
}

// The switch is read again when each send's turn comes, not only when the batch starts. The sends
// due at 4 and 7 s are skipped but still report completion; otherwise the lock would stay taken
// until the watchdog at 165 s.
TEST(DailyBatch, SwitchingTheFeatureOffStopsTheBatchsLaterSends) {
  Engine e;
  for (int64_t peer : {2001, 2002, 2003}) e.add(peer);
  e.enable();
  double start = e.now();
  e.manager.scheduler().checkAndSendTodayMessages();
  e.sim().advanceBy(2);  // the first send (at 1 s) went out
  TalvoSettingsStore::sharedStore().setBool(false, TalvoSettingsKeyEnableTalvo);
  e.sim().advanceBy(30);
  EXPECT_EQ(e.arrivals(2001, start), std::vector<double>{1});
  EXPECT_TRUE(e.arrivals(2002, start).empty());
  EXPECT_TRUE(e.arrivals(2003, start).empty());
  EXPECT_FALSE(e.manager.scheduler().isManagerProcessingInFlight()) << "the skipped sends still complete";
}

// Ownership of the lock goes by token. The watchdog takes it from a batch whose sends do not
// answer, and from then on that batch's token must no longer free anything.
TEST(DailyBatch, WatchdogFreesALostBatchAndOnlyItsOwnLock) {
  Engine e;
  HeldImageSends held;
  held.install(e.manager);
  for (int64_t peer : {2001, 2002, 2003}) e.add(peer, TalvoPayloadModeImage);
  e.enable();
  DailyScheduler& s = e.manager.scheduler();
  s.checkAndSendTodayMessages();
  e.sim().advanceBy(164.9);
  EXPECT_TRUE(s.isManagerProcessingInFlight());
  // The sends began at 1, 4 and 7 s and none has answered, so the lock is held by unfinished work
  // and not by sends still to start.
  ASSERT_EQ(held.pending.size(), 3u);
  e.sim().advanceBy(0.2);
  EXPECT_FALSE(s.isManagerProcessingInFlight()) << "max(120, 30 + 45·3) = 165 s";

  // Stands for the next batch: it takes the freed lock under a new token before the old
  // completions arrive.
  std::optional<uint64_t> newer = s.tl_tryBeginManagerProcessing();
  ASSERT_TRUE(newer);
  // Without the token check, the last of these answers would free the lock under the newer batch,
  // and a third batch could run beside it.
  for (auto& done : held.pending) done(false);  // the old batch's late completions
  e.sim().runUntilIdle();
  EXPECT_TRUE(s.isManagerProcessingInFlight()) << "a late completion of the old batch keeps the new lock";
  s.tl_clearManagerProcessingFlag(*newer);
  EXPECT_FALSE(s.isManagerProcessingInFlight());
}

// For one configuration 30 + 45 = 75 s is raised to the minimum of 120 s; for two, 30 + 90 is
// exactly 120 s. Three is the first count where the formula exceeds the minimum.
TEST(DailyBatch, WatchdogOfOneAndOfTwoIsTwoMinutes) {
  for (size_t n : {1u, 2u}) {
    SCOPED_TRACE(n);
    Engine e;
    HeldImageSends held;
    held.install(e.manager);
    for (size_t i = 0; i < n; ++i) e.add(2001 + static_cast<int64_t>(i), TalvoPayloadModeImage);
    e.enable();
    DailyScheduler& s = e.manager.scheduler();
    s.checkAndSendTodayMessages();
    e.sim().advanceBy(119.9);
    EXPECT_TRUE(s.isManagerProcessingInFlight());
    EXPECT_EQ(held.pending.size(), n);
    e.sim().advanceBy(0.2);
    EXPECT_FALSE(s.isManagerProcessingInFlight()) << "max(120, 30 + 45·n) = 120 s";
  }
}

// The stagger follows the position in the batch, so the empty text uses up the place at 4 s and
// the third configuration stays at 1 + 3·2 = 7 s. The empty one must still complete, or the lock
// would not be free after 30 s.
TEST(DailyBatch, AConfigurationWithAnInvalidPayloadTakesItsPlace) {
  Engine e;
  e.add(2001);
  e.add(2002, TalvoPayloadModeText, "");  // nothing to send
  e.add(2003);
  e.enable(true);
  double start = e.now();
  e.manager.scheduler().checkAndSendTodayMessages();
  e.sim().advanceBy(30);
  EXPECT_EQ(e.arrivals(2001, start), std::vector<double>{1});
  EXPECT_TRUE(e.arrivals(2002, start).empty());
  EXPECT_EQ(e.arrivals(2003, start), std::vector<double>{7}) << "the third place of the stagger";
  EXPECT_FALSE(e.manager.scheduler().isManagerProcessingInFlight());
  EXPECT_EQ(e.toasts, (std::vector<std::string>{"正在向 f2001 发送消息", "正在向 f2003 发送消息",
                                                "今日所有用户已全部发送消息"}))
      << "the summary counts the configurations that have something to send";
}

// A configuration without a name is named by its user id, as its rows and its text's {name} name it.
TEST(DailyBatch, TheProgressToastOfANamelessConfigurationNamesItsUserId) {
  for (const std::optional<std::string>& name :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    SCOPED_TRACE(name ? "empty name" : "no name");
    Engine e;
    // Built directly, because the configurations made by e.add carry a name such as f2001.
    e.manager.configs().addTalvoConfig(TalvoConfig::configWithUserId(e.userIdFor(2001), name, "早安", true));
    e.enable(true);
    e.manager.scheduler().checkAndSendTodayMessages();
    e.sim().advanceBy(30);
    ASSERT_FALSE(e.toasts.empty());
    // The progress toast comes before any summary, so only the first toast is compared.
    EXPECT_EQ(e.toasts.front(), "正在向 1001:2001 发送消息");
  }
}

// The batch summary shows nothing when every configuration went out but the all-sent toast is switched
// off, and nothing when none went out.
TEST(DailyBatch, SummaryToastsThatStayQuiet) {
  struct Case {
    const char* name;
    std::vector<int64_t> peers;  // 3001 and 3002 have no conversation: their sends fail
    bool allSentToast;
  };
  for (const Case& c :
       {Case{"all sent, all-sent toast off", {2001, 2002}, false}, Case{"none sent", {3001, 3002}, true}}) {
    SCOPED_TRACE(c.name);
    Engine e;
    // With the chat link closed to the app, a failed text ends in the notification, as in the
    // end-to-end test below.
    uikit::UIApplication::sharedApplication()->setCanOpenScheme("snssdk1128", false);
    for (int64_t peer : c.peers) e.add(peer);
    e.enable(true);
    // Set after enable, so that the case's value is the last one written and holds whatever enable
    // stored for this key.
    TalvoSettingsStore::sharedStore().setBool(c.allSentToast, TalvoSettingsKeyAllSentToastEnabled);
    e.manager.scheduler().checkAndSendTodayMessages();
    e.sim().advanceBy(30);
    std::vector<std::string> progress;
    for (int64_t peer : c.peers) progress.push_back("正在向 f" + std::to_string(peer) + " 发送消息");
    // An exact comparison: one progress toast for each peer, in batch order, and no summary after
    // them.
    EXPECT_EQ(e.toasts, progress);
  }
}

// A batch refused by the lock looks again once, 3 s later. Freed at 1 s, the lock is available at
// the recheck and the message goes out. Held until 10 s, it is still taken at 3 s, and no further
// recheck follows in the 20 s after its release. The recheck also reads the feature switch again.
TEST(DailyBatch, AttemptDuringABatchRechecksThreeSecondsLater) {
  struct Case {
    const char* name;
    double freeAfter;  // when the holder gives the lock back
    bool enabledAtRecheck;
    size_t sent;
  };
  for (const Case& c : {Case{"freed before the recheck", 1, true, 1}, Case{"still held", 10, true, 0},
                        Case{"feature turned off meanwhile", 1, false, 0}}) {
    Engine e;
    e.add(2001);
    e.enable();
    DailyScheduler& s = e.manager.scheduler();
    uint64_t holder = *s.tl_tryBeginManagerProcessing();
    s.checkAndSendTodayMessages();
    e.sim().advanceBy(c.freeAfter);
    s.tl_clearManagerProcessingFlag(holder);
    if (!c.enabledAtRecheck) TalvoSettingsStore::sharedStore().setBool(false, TalvoSettingsKeyEnableTalvo);
    e.sim().advanceBy(20);
    EXPECT_EQ(e.count(2001, simhost::MessageType::Text), c.sent) << c.name;
  }
}

// The first attempt, 1 s in, starts a batch of four with sends 1, 4, 7 and 10 s later. Three
// succeed, so the summary says 3/4, and the later attempts of the same ladder take up only the one
// that failed.
TEST(DailyModes, EachModeEndToEndWithToastsAndASecondDay) {
  Engine e;
  e.host.setOpenableSchemes({});  // the app cannot open the chat link: a failed text ends in the notification
  e.add(2001, TalvoPayloadModeText);
  e.add(2002, TalvoPayloadModeTextThenImage);
  e.add(2003, TalvoPayloadModeImage);
  TalvoConfigRef missing = TalvoConfig::configWithUserId("1001:3001", "nobody", "早安", true);
  e.manager.configs().addTalvoConfig(missing);  // no conversation: its text send fails
  e.enable(true);
  e.manager.tl_scheduleAutoSendCheckWithRetry();
  e.sim().advanceBy(60);

  EXPECT_EQ(e.count(2001, simhost::MessageType::Text), 1u);
  EXPECT_EQ(e.count(2002, simhost::MessageType::Text), 1u);
  EXPECT_EQ(e.count(2002, simhost::MessageType::Image), 1u);
  EXPECT_EQ(e.count(2003, simhost::MessageType::Image), 1u);
  EXPECT_EQ(e.count(2003, simhost::MessageType::Text), 0u);
  std::vector<std::string> expected{"正在向 f2001 发送消息", "正在向 f2002 发送消息", "正在向 f2003 发送消息",
                                    "正在向 nobody 发送消息", "今日发送状态：3/4 用户已发送"};
  ASSERT_GE(e.toasts.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(e.toasts.begin(), e.toasts.begin() + 5), expected);
  // How many retries fit into the minute is left open. A retry batch holds only the failed
  // configuration, and a batch that sent nothing shows no summary, so nothing but its progress
  // toast may follow.
  for (size_t i = expected.size(); i < e.toasts.size(); ++i)
    EXPECT_EQ(e.toasts[i], "正在向 nobody 发送消息") << "later attempts retry only the failed one";
  EXPECT_EQ(e.host.senders().notificationPosts().size(), 1u) << "the failed text fell back once that day";
  EXPECT_TRUE(e.manager.sentMarks().isMessageSentTodayForUserId("1001:2001"));

  // The next day the friends get the day's message again; the failed one falls back again, once.
  e.toasts.clear();
  e.sim().setWallClock(e.now() + 86400);
  // Outside the settle period a day change alone sends nothing, as the 23:59:50 case above shows,
  // so the activation posted after it is what starts the new day's check.
  foundation::NotificationCenter::defaultCenter().post(std::string(TLCalendarDayChangedNotification));
  foundation::NotificationCenter::defaultCenter().post(std::string(TLApplicationDidBecomeActiveNotification));
  e.sim().advanceBy(60);
  EXPECT_EQ(e.count(2001, simhost::MessageType::Text), 2u);
  EXPECT_EQ(e.count(2002, simhost::MessageType::Image), 2u);
  EXPECT_EQ(e.count(2003, simhost::MessageType::Image), 2u);
  EXPECT_EQ(e.host.senders().notificationPosts().size(), 2u);
}

// Configurations a person marked as sent today, one of each payload mode, with nothing of theirs in the
// chat: no check of the day sends them anything, and the next day each gets its message as usual.
TEST(DailyModes, MarkedSentHoldsForTheDayInEveryMode) {
  Engine e;
  const int64_t modes[] = {TalvoPayloadModeText, TalvoPayloadModeTextThenImage, TalvoPayloadModeImage};
  // The peer id is derived from the mode. The expectations at the end want a text for 2001, text
  // and image for 2002 and an image for 2003, so the test relies on the modes having the values 0,
  // 1 and 2.
  for (int64_t mode : modes) e.manager.sentMarks().tl_markConfigSentTodayForConfig(*e.add(2001 + mode, mode));
  e.enable();
  e.manager.tl_scheduleAutoSendCheckWithRetry();
  e.sim().advanceBy(60);
  // An hour puts the activation below far beyond the 15 s debounce, so it is a real second check
  // and not an ignored request.
  e.sim().advanceBy(3600);
  foundation::NotificationCenter::defaultCenter().post(std::string(TLApplicationDidBecomeActiveNotification));
  e.sim().advanceBy(60);
  for (int64_t mode : modes) EXPECT_TRUE(e.messagesWith(2001 + mode).empty()) << "mode " << mode;

  e.sim().setWallClock(e.now() + 86400);
  foundation::NotificationCenter::defaultCenter().post(std::string(TLCalendarDayChangedNotification));
  foundation::NotificationCenter::defaultCenter().post(std::string(TLApplicationDidBecomeActiveNotification));
  e.sim().advanceBy(60);
  EXPECT_EQ(e.count(2001, simhost::MessageType::Text), 1u);
  EXPECT_EQ(e.count(2002, simhost::MessageType::Text), 1u);
  EXPECT_EQ(e.count(2002, simhost::MessageType::Image), 1u);
  EXPECT_EQ(e.count(2003, simhost::MessageType::Image), 1u);
}

// The summary reports the state of the whole day: two of three after the batch, and all sent once
// the failing configuration is removed, although that removal sends nothing.
TEST(DailyModes, TwoOfThreeAndAllSentSummaries) {
  Engine e;
  e.add(2001);
  e.add(2002);
  e.manager.configs().addTalvoConfig(TalvoConfig::configWithUserId("1001:3001", "nobody", "早安", true));
  e.enable(true);
  e.manager.scheduler().checkAndSendTodayMessages();
  e.sim().advanceBy(30);
  ASSERT_FALSE(e.toasts.empty());
  EXPECT_EQ(e.toasts.back(), "今日发送状态：2/3 用户已发送");

  // Once all are sent, activation shows the all-sent toast once per process and day.
  e.manager.configs().removeTalvoConfigForUserId(std::string("1001:3001"));
  e.toasts.clear();
  // The second activation, 5 s after the first, must add no toast: the first one set the flag that
  // the toast was shown, and only a day change clears it.
  for (int i = 0; i < 2; ++i) {
    foundation::NotificationCenter::defaultCenter().post(
        std::string(TLApplicationDidBecomeActiveNotification));
    e.sim().advanceBy(5);
  }
  EXPECT_EQ(e.toasts, std::vector<std::string>{"今日所有用户已全部发送消息"});

  // A day change (handed to the main queue) lets it show again on the next activation.
  foundation::NotificationCenter::defaultCenter().post(std::string(TLCalendarDayChangedNotification));
  EXPECT_TRUE(e.manager.scheduler().didShowAllSentSummaryToastThisSession()) << "not on the posting thread";
  // The handler only queues its work, so the flag changes when the main queue runs. Code that
  // posts a day change must not expect the reset before that.
  e.sim().runDueTasks();
  EXPECT_FALSE(e.manager.scheduler().didShowAllSentSummaryToastThisSession());
}

TEST(DailyDecision, TextThenImageSendsOnlyWhatIsMissing) {
  struct Case {
    const char* name;
    bool textInChat;
    bool imageSentToday;
    size_t texts;
    size_t images;
    const char* toast;
  };
  for (const Case& c : {Case{"text there, image missing", true, false, 1, 1, "正在向 f2002 补发图片"},
                        Case{"image there, text missing", false, true, 1, 1, "正在向 f2002 发送消息"},
                        Case{"both missing", false, false, 1, 1, "正在向 f2002 发送消息"}}) {
    Engine e;
    TalvoConfigRef config = e.add(2002, TalvoPayloadModeTextThenImage);
    e.enable(true);
    std::string cid = e.host.world().conversationWith(2002).id;
    if (c.textInChat) {
      e.host.world().addMessage(cid, kMe, simhost::MessageType::Text, {{"text", objc::Value("早安")}},
                                e.now() - 60);
    }
    // Sets only the marks; no image is put into the chat.
    if (c.imageSentToday) e.manager.sentMarks().tl_markAllImageSentTodayFlagsForConfig(*config);
    std::optional<bool> answer;
    e.manager.checkUserStatusAndSend(config, [&](bool complete) { answer = complete; });
    e.sim().advanceBy(30);
    // False is expected in all three cases, although the evaluation below finds the day complete
    // once the sends are through. A caller therefore cannot read false as a failed send.
    EXPECT_EQ(answer, std::optional<bool>(false)) << c.name;
    EXPECT_EQ(e.count(2002, simhost::MessageType::Text), c.texts) << c.name;
    // In the marked case the chat must hold no image at all, since the mark alone stops the send;
    // c.images applies to the other two cases. A text found in the chat counts towards c.texts, so
    // 1 there means that no second one was sent.
    EXPECT_EQ(e.count(2002, simhost::MessageType::Image), c.imageSentToday ? 0u : c.images) << c.name;
    EXPECT_EQ(e.toasts, std::vector<std::string>{c.toast}) << c.name;
    EXPECT_TRUE(e.manager.evaluation().tl_evaluateConfigFullySentTodayForConfig(config.get())) << c.name;
  }
}

// Each step of a decision that changes the settings rewrites the file once, with all of its values: a text
// send (its mark, what it records, the mark cleared), the end of the check after it, an image send's start
// (its mark) and its answer.
TEST(DailyDecision, EachStepIsOneWriteOfTheFileWithAllItsValues) {
  Engine e;
  HeldImageSends images;
  images.install(e.manager);
  TalvoSettingsStore& store = e.manager.store();
  const std::filesystem::path file = store.fileURL();
  // Counts rewrites of the settings file; the checks compare differences, so writes made during
  // set-up do not matter.
  auto writes = [&] { return e.process.fileFaults().writeCount(file); };
  // Reads the file itself and not the store's memory, so the checks see what would survive a
  // restart.
  auto stored = [&] {
    foundation::Result<objc::Value> root = foundation::readPlistFile(file);
    return root.ok() ? *root : objc::Value();
  };
  auto flag = [&](std::string_view bucket, const std::string& key) { return stored()[bucket][key]; };
  TalvoConfigRef text = e.add(2001);
  TalvoConfigRef image = e.add(2003, TalvoPayloadModeImage);
  e.enable();
  // Reading the own user id leads to a write of its own. It is let through first, or it could fall
  // into the first counted step.
  e.sim().advanceBy(TalvoManager::kUserIdReadDelaySeconds);  // the own user id is stored
  const std::string processing(TalvoSettingsBucketTemplateProcessing);
  const std::string verification(TalvoSettingsBucketVerification);
  const std::string sentToday(TalvoSettingsBucketSentToday);
  // Returns the number of writes caused by one decision. The 1 s is enough for the send, but ends
  // before the check that follows a text send, which is counted separately.
  auto decide = [&](const TalvoConfigRef& c) {
    uint64_t before = writes();
    e.manager.checkUserStatusAndSend(c, [](bool) {});
    e.sim().advanceBy(1);
    return writes() - before;
  };

  EXPECT_EQ(decide(text), 1u) << "the text send";
  objc::Value root = stored();
  EXPECT_EQ(root[TalvoSettingsKeySentUserIds], objc::Value::array({e.userIdFor(2001)}));
  EXPECT_EQ(root[sentToday][SentMarks::tl_payloadSentTodayStoreKeyForConfig(*text)], objc::Value(true));
  EXPECT_EQ(e.manager.templates().tl_storedResolvedMessageForConfig(*text, "2027-03-10"), "早安");
  // The mark is set and cleared inside the same write, so the file goes straight to false. The
  // image send below leaves true in the file, because its answer comes later.
  EXPECT_EQ(root[processing][SentMarks::tl_processingKeyForConfig(*text)], objc::Value(false));
  EXPECT_EQ(root[verification][SendState::tl_verificationKeyForConfig(*text)], objc::Value(true));
  uint64_t before = writes();
  e.sim().advanceBy(SendState::kVerificationDelaySeconds);
  EXPECT_EQ(writes(), before + 1) << "the check after the send";
  EXPECT_EQ(flag(verification, SendState::tl_verificationKeyForConfig(*text)), objc::Value(false));

  EXPECT_EQ(decide(image), 1u) << "the image send begun: its mark";
  ASSERT_EQ(images.pending.size(), 1u);
  EXPECT_EQ(flag(processing, SentMarks::tl_processingKeyForConfig(*image)), objc::Value(true));
  before = writes();
  // Answered without advancing the clock, so the marks and the sent list must be written before
  // the callback returns.
  images.pending[0](true);
  EXPECT_EQ(writes(), before + 1) << "the image's answer";
  root = stored();
  EXPECT_EQ(root[processing][SentMarks::tl_processingKeyForConfig(*image)], objc::Value(false));
  EXPECT_EQ(root[sentToday][SentMarks::tl_imageSentTodayStoreKeyForConfig(*image)], objc::Value(true));
  EXPECT_EQ(root[sentToday][SentMarks::tl_imagePayloadSentTodayStoreKeyForConfig(*image)], objc::Value(true));
  EXPECT_EQ(root[sentToday][SentMarks::tl_payloadSentTodayStoreKeyForConfig(*image)], objc::Value(true));
  EXPECT_EQ(root[TalvoSettingsKeySentUserIds], objc::Value::array({e.userIdFor(2001), e.userIdFor(2003)}));
}

TEST(DailyDecision, ProcessingMarkStopsTheSendWithoutAToast) {
  Engine e;
  TalvoConfigRef config = e.add(2001);
  e.enable(true);
  // Sets the mark by hand, as if another send of this configuration were under way. The feature is
  // enabled as in the tests that do see toasts, so an empty toast list means this path is silent.
  TalvoSettingsStore::sharedStore().setBoolForBucket(true, TalvoSettingsBucketTemplateProcessing,
                                                     SentMarks::tl_processingKeyForConfig(*config));
  std::optional<bool> answer;
  e.manager.checkUserStatusAndSend(config, [&](bool complete) { answer = complete; });
  e.sim().advanceBy(10);
  EXPECT_EQ(answer, std::optional<bool>(false));
  EXPECT_TRUE(e.messagesWith(2001).empty());
  EXPECT_TRUE(e.toasts.empty());
}

TEST(DailyDecision, PayloadMarkAnswersCompleteWithoutReadingTheChat) {
  Engine e;
  TalvoConfigRef config = e.add(2001);
  e.enable();
  e.manager.sentMarks().tl_markPayloadSentTodayForConfig(*config);
  std::optional<bool> answer;
  e.manager.checkUserStatusAndSend(config, [&](bool complete) { answer = complete; });
  // The clock has not been advanced, so no queued chat read can have run; the answer must be there
  // when the call returns.
  EXPECT_EQ(answer, std::optional<bool>(true)) << "at once, on the caller's thread";
}

TEST(DailyDecision, ASecondDecisionBesideARunningOneSendsNothingMore) {
  // Each case starts two things for one configuration at about the same time; the friend gets one of each
  // part of the payload.
  struct Case {
    const char* name;
    int64_t mode;
    std::function<void(Engine&, const TalvoConfigRef&)> start;
  } cases[] = {
      {"image only, two decisions at once", TalvoPayloadModeImage,
       [](Engine& e, const TalvoConfigRef& c) {
         // Both calls are made before the clock moves, so the second meets the first still
         // unfinished. The null completion also shows that a caller may leave it out.
         e.manager.checkUserStatusAndSend(c, nullptr);
         e.manager.checkUserStatusAndSend(c, nullptr);
       }},
      {"text then image, a decision while a manual send waits to send the image",
       TalvoPayloadModeTextThenImage,
       [](Engine& e, const TalvoConfigRef& c) {
         e.manager.textSender().sendMessageToUser(c);
         // At 0.2 s the text is out and the image still to come; the midnight test below places it
         // 1.5 s after the text. The decision thus meets a half-sent payload and must repeat
         // neither part.
         e.sim().advanceBy(0.2);
         e.manager.checkUserStatusAndSend(c, nullptr);
       }},
  };
  for (const Case& c : cases) {
    Engine e;
    TalvoConfigRef config = e.add(2001, c.mode);
    e.enable();
    c.start(e, config);
    e.sim().advanceBy(30);
    EXPECT_EQ(e.count(2001, simhost::MessageType::Image), 1u) << c.name;
    EXPECT_EQ(e.count(2001, simhost::MessageType::Text), c.mode == TalvoPayloadModeImage ? 0u : 1u) << c.name;
  }
}

TEST(DailyDecision, ATextSentBeforeMidnightDoesNotCountForTheNextDay) {
  // The text goes out at 23:59:59 and its image half a second after midnight.
  Engine e(shanghaiAt(2027, 3, 10, 23, 59, 59));
  TalvoConfigRef config = e.add(2001, TalvoPayloadModeTextThenImage);
  e.enable();
  e.manager.checkUserStatusAndSend(config, nullptr);
  e.sim().advanceBy(30);
  ASSERT_EQ(e.count(2001, simhost::MessageType::Text), 1u);
  ASSERT_EQ(e.count(2001, simhost::MessageType::Image), 1u);
  // By now it is 00:00:29. The image arrived at 00:00:00.5 and belongs to the new day, but the
  // text belongs to the day before, so the pair is not complete for either date.
  EXPECT_FALSE(e.manager.evaluation().tl_evaluateConfigFullySentTodayForConfig(config.get()));
  // The next day's decision sends the text; the image already arrived that day.
  e.sim().advanceBy(8 * 3600);
  e.manager.checkUserStatusAndSend(config, nullptr);
  e.sim().advanceBy(30);
  EXPECT_EQ(e.count(2001, simhost::MessageType::Text), 2u);
  EXPECT_EQ(e.count(2001, simhost::MessageType::Image), 1u);
}

// The third send falls into the settle period and is skipped. The test posts no day change and
// makes no further request, so the deferred check has to follow from the engine's own steps.
TEST(DailyBatch, ABatchReachingMidnightLeavesTheRestToTheDeferredCheck) {
  Engine e(shanghaiAt(2027, 3, 10, 23, 59, 55));
  for (int64_t peer : {2001, 2002, 2003}) e.add(peer);
  e.enable();
  double start = e.now();
  e.manager.scheduler().checkAndSendTodayMessages();  // sends due at 23:59:56, 23:59:59 and 00:00:02
  e.sim().advanceBy(10 * 60);
  EXPECT_EQ(e.arrivals(2001, start), std::vector<double>{1});
  EXPECT_EQ(e.arrivals(2002, start), std::vector<double>{4});
  EXPECT_TRUE(e.arrivals(2003, start).empty()) << "not inside the settle period";
  EXPECT_FALSE(e.manager.scheduler().isManagerProcessingInFlight());
  e.sim().advanceBy(20 * 60);  // past 00:15: the deferred check sends the new day's messages
  for (int64_t peer : {2001, 2002, 2003}) {
    std::vector<double> times = e.arrivals(peer, start);
    ASSERT_FALSE(times.empty()) << peer;
    // The start was 23:59:55, so the deferral at 00:15:01 is 906 s in and the sends follow from
    // 908 s. A last arrival after 900 s is therefore the new day's message, also for the two peers
    // already served before midnight.
    EXPECT_GT(times.back(), 15 * 60) << peer;
  }
}

// Each withdrawal happens 1 s after the configuration was added, half a second before its decision
// is due. The decision must look at the current list and switch, not at what held when it was
// scheduled.
TEST(DailyNewConfig, AConfigurationWithdrawnWithinTheDelayIsNotSent) {
  struct Case {
    const char* name;
    std::function<void(Engine&, const TalvoConfigRef&)> withdraw;
  } cases[] = {
      {"removed",
       [](Engine& e, const TalvoConfigRef& c) {
         e.manager.configs().removeTalvoConfigForUserId(c->userId());
       }},
      {"disabled",
       [](Engine& e, const TalvoConfigRef& c) {
         // A copy is disabled and put into the list, so the object that was offered still says
         // enabled. Checking only that object would send the message.
         TalvoConfigRef off = c->copy();
         off->setEnabled(false);
         e.manager.configs().addTalvoConfig(off);
       }},
      {"feature switched off",
       [](Engine&, const TalvoConfigRef&) {
         TalvoSettingsStore::sharedStore().setBool(false, TalvoSettingsKeyEnableTalvo);
       }},
  };
  for (const Case& c : cases) {
    Engine e;
    e.enable();
    TalvoConfigRef config = e.add(2001);
    e.sim().advanceBy(1);
    c.withdraw(e, config);
    e.sim().advanceBy(10);
    EXPECT_TRUE(e.messagesWith(2001).empty()) << c.name;
  }
}

// Here the feature is enabled before the configuration is added, which is what makes it count as
// new. In the second case the decision falls due at 00:00:00.5, inside the settle period, and
// nothing may go out in the 6.4 s covered.
TEST(DailyNewConfig, SendsAfterOneAndAHalfSecondsUnlessTheSettlePeriodBegan) {
  struct Case {
    const char* name;
    int hour, minute, second;
    size_t sent;
  };
  for (const Case& c : {Case{"midday", 12, 0, 0, 1}, Case{"settle period begins meanwhile", 23, 59, 59, 0}}) {
    Engine e(shanghaiAt(2027, 3, 10, c.hour, c.minute, c.second));
    e.enable();
    double start = e.now();
    e.add(2001);
    e.sim().advanceBy(1.4);
    EXPECT_TRUE(e.messagesWith(2001).empty()) << c.name;
    e.sim().advanceBy(5);
    EXPECT_EQ(e.count(2001, simhost::MessageType::Text), c.sent) << c.name;
    if (c.sent) {
      EXPECT_EQ(e.arrivals(2001, start), std::vector<double>{1.5}) << c.name;
    }
  }
}

// A scheduler of its own over the engine's parts, which a test can destroy while its work is under way.
std::unique_ptr<DailyScheduler> ownScheduler(TalvoManager& m) {
  // The scheduler only borrows these parts, so the engine has to outlive it. It starts without a
  // toast sink or an image hook; a test sets what it needs.
  return std::make_unique<DailyScheduler>(m.store(), m.configs(), m.sentMarks(), m.evaluation(), m.users(),
                                          m.textSender());
}

// Delayed steps reach the scheduler through a weak pointer, so once it is destroyed they must fall
// away. The 300 s go past the last attempt at 45 s, the stagger and the 120 s watchdog.
TEST(DailyLifetime, ADestroyedSchedulersLaterStepsDoNothing) {
  Engine e;
  e.add(2001);
  e.add(2002);
  e.enable(true);
  struct Case {
    const char* name;
    std::function<void(DailyScheduler&)> start;
  };
  for (const Case& c :
       {Case{"retry ladder", [](DailyScheduler& s) { s.tl_scheduleAutoSendCheckWithRetry(); }},
        Case{"batch with its stagger and watchdog", [](DailyScheduler& s) { s.checkAndSendTodayMessages(); }},
        Case{"all-sent count", [](DailyScheduler& s) { s.tl_maybeShowAllSentToastIfFullyComplete(); }}}) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<DailyScheduler> s = ownScheduler(e.manager);
    std::vector<std::string> toasts;
    s->setToastSink([&](TalvoToastKind, const std::string& text) { toasts.push_back(text); });
    c.start(*s);
    s.reset();
    e.sim().advanceBy(300);
    EXPECT_TRUE(e.messagesWith(2001).empty());
    EXPECT_TRUE(toasts.empty());
  }
  EXPECT_EQ(e.sim().offQueueCount(), 0u);
}

// The count of sent configurations reads the chats on a worker thread; the scheduler's destruction on the
// main thread waits for it rather than pull the scheduler from under it.
TEST(DailyLifetime, DestructionWaitsForTheCountOnAWorkerThread) {
  constexpr double kPatience = 10;  // only reached when something is broken
  platform::ProcessOptions options = engine_testing::shanghai();
  // Destruction can overlap with a count only when the global queue has a thread of its own, so
  // this test runs in real time.
  options.executor = platform::ProcessOptions::ExecutorKind::Threaded;
  Engine e(options);
  TalvoManager& m = e.manager;
  for (int64_t peer : {2001, 2002}) {
    e.add(peer);
    e.host.world().addMessage(e.host.world().conversationWith(peer).id, kMe, simhost::MessageType::Text,
                              {{"text", objc::Value("早安")}}, e.now() - 60);
  }
  TalvoSettingsStore& store = m.store();
  for (std::string_view key :
       {TalvoSettingsKeyEnableTalvo, TalvoSettingsKeyToastEnabled, TalvoSettingsKeyAllSentToastEnabled})
    store.setBool(true, key);

  // The first message read on the worker waits until the scheduler's destruction has begun.
  dispatch::Semaphore reading, destroying;
  std::atomic<int> reads{0};
  m.evaluation().setSecureUserIdProvider([&]() -> std::optional<std::string> {
    // Only the first read stops here, until destruction has begun or the patience runs out; the
    // second passes straight through, so the count can finish.
    if (reads.fetch_add(1) == 0) {
      reading.signal();
      destroying.wait(kPatience);
    }
    return std::nullopt;
  });
  struct Signalling : DailyScheduler {
    using DailyScheduler::DailyScheduler;
    // A derived destructor body runs before the base destructor, so the worker is released before
    // DailyScheduler starts to wait for it. Signalled any later, the two would wait for each other
    // until the patience ran out.
    ~Signalling() { destroying->signal(); }
    dispatch::Semaphore* destroying = nullptr;
  };
  auto s = std::make_unique<Signalling>(m.store(), m.configs(), m.sentMarks(), m.evaluation(), m.users(),
                                        m.textSender());
  // Must be set before the object can be destroyed, because the destructor follows the pointer
  // unchecked; the inherited constructors have no parameter for it.
  s->destroying = &destroying;
  s->tl_maybeShowAllSentToastIfFullyComplete();
  // Confirms that the count is inside its first chat read before destruction starts; without it
  // the scheduler might be gone before the worker began, and the test would prove nothing.
  ASSERT_TRUE(reading.wait(kPatience));
  s.reset();
  EXPECT_EQ(reads.load(), 2) << "both chats were read before the scheduler went";
  EXPECT_EQ(e.offQueueCount(), 0u);
}

}  // namespace
