/*
 * Runs the launch task on a simulated phone and checks it by what it leaves behind: its log lines,
 * the stored day of the last automatic feed and the feed records. The first two tests go through a
 * whole host launch, which covers the delay and the once-only scheduling; later rounds are put
 * straight on the global queue at a chosen local time, standing for later launches. The last test
 * uses real threads instead of the simulated executor, so the state it shares with its callbacks
 * is locked or atomic.
 */
#include "plugin/pet_feed_launch_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "engine/engine_testing.h"
#include "petfeed/pet_feed_service.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/dispatch/threaded_executor.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/json.h"
#include "platform/foundation/system_log.h"
#include "platform/process.h"
#include "platform/uikit/application.h"
#include "plugin/plugin_load.h"
#include "settings/page/pet_feed_section.h"
#include "simhost/sim_host.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace {

objc::Value json(const char* text) {
  return foundation::parseJson(text).value();
}

// A phone in Shanghai at 08:00 with two friends whose pets can be fed (2001 daily, 2002 fed on every
// launch); the pet feed's launch lines are noted with the queue they were written on.
struct LaunchTaskPhone {
  LaunchTaskPhone() : process(engine_testing::shanghaiAt(2027, 3, 10, 8, 0, 0)) {
    host.world().account().userId = 1001;
    for (int64_t uid : {2001, 2002}) {
      simhost::Friend f;
      f.userId = uid;
      host.world().addFriend(f);
      int64_t shortId = host.world().conversationWith(uid).shortId;
      host.bridge().server().updatePet(shortId, [uid](simhost::PetState& pet) {
        pet.peerUid = uid;
        pet.foods = {{1, "苹果", 0, 5, 600}};
      });
    }
    // Log lines without this prefix are dropped, so that the tests can compare the whole list
    // exactly.
    process.systemLog().setLineObserver([this](std::string_view line) {
      if (line.find("[PetFeed] 启动") == std::string_view::npos) return;
      lines.emplace_back(line);
      // Read inside the observer, while the line is being reported, to learn which queue the
      // writer was on; having no current queue counts as false.
      dispatch::QueueRef queue = dispatch::currentQueue();
      onGlobalQueue.push_back(queue && queue->type() == dispatch::Queue::Type::Global);
    });
  }
  // By default 2001 has no record of its own, which counts as enabled, and 2002 has one without
  // "enabled", which counts the same: two targets.
  void feedOn(const char* targets = R"([{"uid": "2001"}, {"uid": "2002"}])",
              const char* configs = R"({"2002": {"frequency_mode": "per_launch"}})") {
    store.setBool(true, TalvoSettingsKeyPetFeedEnabled);
    store.setArray(json(targets), TalvoSettingsKeyPetFeedPreferredFriends);
    store.setDictionary(json(configs), TalvoSettingsKeyPetFeedFriendConfigs);
  }
  // The task as a later launch runs it, at the local time given.
  void runTaskAt(int day, int hour, int minute = 0, int second = 0) {
    // Goes round both the 12 s delay and the once token, so one process can run the task several
    // times, on different days.
    process.simulated().setWallClock(
        foundation::dateFromComponents(2027, 3, day, hour, minute, second, engine_testing::kZone)
            .secondsSince1970);
    dispatch::async(dispatch::globalQueue(), [] { TLRunPetFeedLaunchTask(); });
    // Lets the round finish, so its completion line and the day's mark are in place when the
    // caller looks.
    process.simulated().runUntilIdle();
  }
  // Empties the list as it returns it, so the next call gives only the lines written since.
  std::vector<std::string> takeLines() { return std::exchange(lines, {}); }

  // Members are built in this order, so the process exists before the host and before the store
  // reference is taken.
  platform::Process process;
  simhost::SimHost host;
  TalvoSettingsStore& store = TalvoSettingsStore::sharedStore();
  std::vector<std::string> lines;
  std::vector<bool> onGlobalQueue;
};

TEST(PetFeedLaunchTask, RunsOnce12SecondsAfterTheLaunchOnTheGlobalQueue) {
  LaunchTaskPhone phone;
  ASSERT_TRUE(phone.host.launch(TLPluginLoad));
  phone.process.simulated().advanceBy(11.9);
  EXPECT_TRUE(phone.lines.empty());
  // 11.9 s and then 0.1 s make exactly 12 s: silence before this step shows the task is not early,
  // a line after it that it is not late.
  phone.process.simulated().advanceBy(0.1);
  // The feature is off unless set, so this skip line is the sign that the task ran.
  EXPECT_EQ(phone.lines, std::vector<std::string>{"[PetFeed] 启动自动喂食跳过：总开关关闭"});
  EXPECT_EQ(phone.onGlobalQueue, std::vector<bool>{true});
  // Asked again in the same process: nothing more.
  TLSchedulePetFeedLaunchTask();
  // 60 s is well beyond another 12 s delay, so a second scheduling would have shown as a second
  // line.
  phone.process.simulated().advanceBy(60);
  EXPECT_EQ(phone.lines.size(), 1u);
}

TEST(PetFeedLaunchTask, FeedsOnTheDaysFirstLaunchAndRunsTheMixedRoundOnLaterOnes) {
  LaunchTaskPhone phone;
  phone.feedOn();
  phone.store.setBool(true, TalvoSettingsKeyPetFeedToastEnabled);
  ASSERT_TRUE(phone.host.launch(TLPluginLoad));
  phone.process.simulated().runUntilIdle();
  EXPECT_EQ(phone.takeLines(), (std::vector<std::string>{
                                   "[PetFeed] 启动自动喂食触发 mode=daily targets=2",
                                   "[PetFeed] 启动自动喂食完成 success=YES msg=0人进食中，2人成功喂食",
                               }));
  EXPECT_EQ(phone.store.stringForKey(TalvoSettingsKeyPetFeedLastAutoRunDay), "20270310");

  // A later launch that day: the per-launch friend is fed again, the daily one only claims.
  phone.runTaskAt(10, 10);
  std::vector<std::string> later = phone.takeLines();
  ASSERT_EQ(later.size(), 2u);
  // The count is of enabled targets, not of friends this round feeds, so it stays 2 although only
  // one of them is fed.
  EXPECT_EQ(later[0], "[PetFeed] 启动混合任务 claim=YES perLaunch=YES targets=2");
  EXPECT_TRUE(later[1].starts_with("[PetFeed] 启动混合任务完成 success=YES msg=")) << later[1];
  EXPECT_NE(later[1].find(" · 已为 1 位好友领取奖励"), std::string::npos) << later[1];
  // The mixed round writes no mark of its own; the day is still the one set by the morning's feed.
  EXPECT_EQ(phone.store.stringForKey(TalvoSettingsKeyPetFeedLastAutoRunDay), "20270310");

  // The next day's first launch feeds everyone again.
  phone.runTaskAt(11, 8);
  std::vector<std::string> next = phone.takeLines();
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(next[0], "[PetFeed] 启动自动喂食触发 mode=daily targets=2");
  EXPECT_EQ(phone.store.stringForKey(TalvoSettingsKeyPetFeedLastAutoRunDay), "20270311");

  // Each record says which launch round made it.
  std::vector<std::string> actions;
  for (const objc::Value& r : tl::petfeed::PetFeedService::shared().records().todayFeedDisplayRecordItems()) {
    actions.push_back(r["friend_uid"].stringOr("") + " " + r["trigger"].stringOr(""));
  }
  // With the clock on 11 March the list holds one entry per friend, although both were fed on 10
  // March as well.
  EXPECT_EQ(actions, (std::vector<std::string>{"2001 【自动喂食 第1次】", "2002 【自动喂食 第1次】"}));
}

TEST(PetFeedLaunchTask, AFailedFeedRoundStillMarksTheDay) {
  LaunchTaskPhone phone;
  // With no record the target counts as enabled, so the task gets past its target check and the
  // failure comes from the round itself.
  phone.feedOn(R"([{"uid": "3003"}])", "{}");  // no chat with this friend: the run fails
  phone.runTaskAt(10, 8);
  EXPECT_EQ(phone.takeLines(),
            (std::vector<std::string>{
                "[PetFeed] 启动自动喂食触发 mode=daily targets=1",
                "[PetFeed] 启动自动喂食完成 success=NO msg=0人进食中，0人成功喂食，1人失败"}));
  // The mark depends on the day alone and not on success, so a failed round uses up the day's
  // automatic feed.
  EXPECT_EQ(phone.store.stringForKey(TalvoSettingsKeyPetFeedLastAutoRunDay), "20270310");
}

TEST(PetFeedLaunchTask, AFeedRoundThatEndsAfterMidnightLeavesTheNewDaysFeedDue) {
  LaunchTaskPhone phone;
  phone.feedOn();
  // Two seconds before midnight: the due day is read on the 10th, and the completion reads the
  // 11th.
  phone.runTaskAt(10, 23, 59, 58);  // the round's two runs and their pause end after midnight
  std::vector<std::string> first = phone.takeLines();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0], "[PetFeed] 启动自动喂食触发 mode=daily targets=2");
  // Compared with the new day only, because a mark for the 11th is what would keep that day's feed
  // from being due.
  EXPECT_NE(phone.store.stringForKey(TalvoSettingsKeyPetFeedLastAutoRunDay), "20270311");

  // The new day's first launch feeds everyone again (the friend already fed after midnight only claims).
  phone.runTaskAt(11, 8);
  // The message's counts add up to the targets: one friend not fed again because of the feed after
  // midnight, and one fed now.
  EXPECT_EQ(phone.takeLines(), (std::vector<std::string>{
                                   "[PetFeed] 启动自动喂食触发 mode=daily targets=2",
                                   "[PetFeed] 启动自动喂食完成 success=YES msg=1人进食中，1人成功喂食",
                               }));
  EXPECT_EQ(phone.store.stringForKey(TalvoSettingsKeyPetFeedLastAutoRunDay), "20270311");
}

TEST(PetFeedLaunchTask, WhyNoRoundStarts) {
  struct Case {
    const char* label;
    std::function<void(LaunchTaskPhone&)> setUp;
    std::vector<std::string> lines;
  } cases[] = {
      {"in the background: silent",
       [](LaunchTaskPhone& p) {
         // Everything else is set so that a round would start, which leaves the app's state as the
         // only thing that stops it.
         p.feedOn();
         uikit::UIApplication::sharedApplication()->applicationState =
             uikit::UIApplication::State::Background;
       },
       {}},
      {"feature off", [](LaunchTaskPhone&) {}, {"[PetFeed] 启动自动喂食跳过：总开关关闭"}},
      {"the only target switched off, found by its numeric uid",
       [](LaunchTaskPhone& p) { p.feedOn(R"([{"uid": 2001}])", R"({"2001": {"enabled": false}})"); },
       {"[PetFeed] 启动自动喂食跳过：未选择喂食好友"}},
      {"no targets",
       [](LaunchTaskPhone& p) { p.feedOn("[]", "{}"); },
       {"[PetFeed] 启动自动喂食跳过：未选择喂食好友"}},
      {"done today and nothing else due",
       [](LaunchTaskPhone& p) {
         p.feedOn();
         // 2002 keeps its per_launch record here, yet the case expects no per-launch round while
         // the general mode is weekly.
         p.store.setString("weekly", TalvoSettingsKeyPetFeedFrequencyMode);
         // Stands for a feed done earlier in the day. No round has really run, so the record list
         // must still be empty at the end.
         p.store.setString("20270310", TalvoSettingsKeyPetFeedLastAutoRunDay);
       },
       {"[PetFeed] 启动自动喂食跳过：今日已执行且无重启领奖/单独频率任务"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new phone for each case brings a new process and store, so a setting made by one case does
    // not reach the next.
    LaunchTaskPhone phone;
    c.setUp(phone);
    phone.runTaskAt(10, 8);
    EXPECT_EQ(phone.lines, c.lines);
    // A round that started without a log line of its own would still show here as a record.
    EXPECT_TRUE(tl::petfeed::PetFeedService::shared().records().todayFeedDisplayRecordItems().empty());
  }
}

// On real threads: the launch round and a run by hand started at the same moment each keep their own label
// on every record, and every record names the friend its own run was for.
TEST(PetFeedLaunchTaskThreaded, TheLaunchRoundAndARunByHandKeepTheirOwnLabels) {
  constexpr double kPatience = 60;  // only reached when something is broken
  // Filled by callbacks on whichever thread runs them and read by the main loop's condition: the
  // lines under the mutex, the flag as an atomic. Declared before the process, so it is destroyed
  // after it and a late callback still finds it.
  struct Seen {
    std::mutex mutex;
    std::vector<std::string> launchLines;
    std::atomic<bool> byHandDone{false};
  } seen;
  platform::ProcessOptions options = engine_testing::shanghaiAt(2027, 3, 10, 8, 0, 0);
  options.executor = platform::ProcessOptions::ExecutorKind::Threaded;
  platform::Process process(options);
  simhost::SimHost host;
  host.world().account().userId = 1001;
  simhost::Friend f;
  f.userId = 2001;
  host.world().addFriend(f);
  int64_t shortId = host.world().conversationWith(2001).shortId;
  host.bridge().server().updatePet(shortId, [](simhost::PetState& pet) {
    pet.peerUid = 2001;
    pet.foods = {{1, "苹果", 0, 5, 600}};
  });
  TalvoSettingsStore& store = TalvoSettingsStore::sharedStore();
  store.setBool(true, TalvoSettingsKeyPetFeedEnabled);
  store.setArray(json(R"([{"uid": "2001", "displayName": "小明"}])"),
                 TalvoSettingsKeyPetFeedPreferredFriends);
  process.systemLog().setLineObserver([&seen](std::string_view line) {
    // Only the completion line counts; the trigger line is written before the round has ended.
    if (line.find("[PetFeed] 启动自动喂食完成") == std::string_view::npos) return;
    std::lock_guard<std::mutex> lock(seen.mutex);
    seen.launchLines.emplace_back(line);
  });

  // Neither block waits for the other, so the two rounds may overlap and either may finish first.
  dispatch::async(dispatch::globalQueue(), [] { TLRunPetFeedLaunchTask(); });
  dispatch::async(dispatch::globalQueue(),
                  [&seen] { tl::startPetFeedRunByHand([&seen] { seen.byHandDone = true; }); });
  // The main loop has to keep running while the test waits: the task reads the app's state with a
  // synchronous call to the main queue, and a main thread blocked here would hold it up.
  bool bothEnded = process.threaded().runMainLoopUntil(
      [&seen] {
        std::lock_guard<std::mutex> lock(seen.mutex);
        return seen.byHandDone && !seen.launchLines.empty();
      },
      kPatience);
  // Detached before the assertion, which returns from the test at once when it fails.
  process.systemLog().setLineObserver(nullptr);
  ASSERT_TRUE(bothEnded);

  std::vector<std::string> triggers;
  for (const objc::Value& r : tl::petfeed::PetFeedService::shared().records().todayFeedDisplayRecordItems()) {
    EXPECT_EQ(r["friend_uid"], objc::Value("2001"));
    EXPECT_EQ(r["friend"], objc::Value("小明"));
    // Cuts each label to its first three characters. They take 3 bytes each in UTF-8, so the
    // length is 9, and it fits 【手动 as well as 【自动.
    triggers.push_back(r["trigger"].stringOr("").substr(0, std::string_view("【自动").size()));
  }
  // The order of the records depends on which round wrote first. Sorting by bytes puts 手 (E6...)
  // before 自 (E8...), as the expected list has it.
  std::sort(triggers.begin(), triggers.end());
  EXPECT_EQ(triggers, (std::vector<std::string>{"【手动", "【自动"})) << "one record of each round";
}

}  // namespace
