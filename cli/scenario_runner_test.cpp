/*
 * Runs whole scenarios through ScenarioRunner, from test-data files or inline JSON, and checks the
 * transcript it reports. A test makes a temporary sandbox, has the runner play the scenario in it,
 * and then compares the events gathered from the runner's sink, in the order they arrived, with
 * what it expects. Where the process must do something particular, the test queues it from the
 * launch callback with a delay in virtual time, so the moments in the transcript are exact. The
 * last event, "settings", shows what was stored; files left in the sandbox must be checked before
 * the sandbox object goes and removes them.
 */
#include "cli/scenario_runner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli/scenario_testing.h"
#include "engine/talvo_log.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/json.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/system_log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/objc/code_owner.h"
#include "platform/process.h"
#include "platform/uikit/application.h"
#include "ui/toast.h"

namespace cli {
namespace {

// A sandbox folder removed after the test.
struct SandboxDir {
  SandboxDir() : root(*foundation::Sandbox::makeTemporaryRoot()) {}
  ~SandboxDir() { std::filesystem::remove_all(root); }
  std::filesystem::path root;
};

// Runs a scenario; at each launch event `onLaunch` runs inside the new process, once the plugin is loaded
// and before the app delegate hears of the launch, so a test can make the process do what the plugin would.
struct ScenarioRun {
  // named() hands out pointers into this vector, so look events up once the run is over; a later
  // push_back could move them.
  std::vector<Event> events;
  // The JSON line of the event at the same index. As a run ends with "settings", lines.back() is
  // the stored settings as text, which several tests search.
  std::vector<std::string> lines;
  bool completed = false;
  int status = 0;
  // Set these before go() or goText(). The sandboxRoot in here is overwritten with the root passed
  // to the call.
  RunOptions options;

  void go(const std::string& file, const std::filesystem::path& root,
          const std::function<void(int launchIndex)>& onLaunch = {}) {
    goText(readTestData(file), root, onLaunch);
  }

  void goText(const std::string& json, const std::filesystem::path& root,
              const std::function<void(int launchIndex)>& onLaunch = {}) {
    foundation::Result<Scenario> scenario = parseScenario(json);
    // ASSERT_TRUE returns from this helper alone. After a scenario that does not parse, the
    // calling test goes on with no events, and `completed` is still false.
    ASSERT_TRUE(scenario) << scenario.error().message;
    int launches = 0;
    options.sandboxRoot = root;
    ScenarioRunner runner(*scenario, options, [&](const Event& e) {
      // The event is stored before onLaunch runs, so whatever the callback causes at once is
      // listed after its launch. The callback gets 0 for the first launch, 1 for the second, and
      // so on.
      events.push_back(e);
      lines.push_back(eventJsonLine(e));
      if (e.event == "launch" && onLaunch) onLaunch(launches++);
    });
    completed = runner.run();
    status = runner.failureStatus();
  }

  std::vector<const Event*> named(std::string_view name) const {
    std::vector<const Event*> out;
    for (const Event& e : events) {
      if (e.event == name) out.push_back(&e);
    }
    return out;
  }

  // "at event text" of the events named, in order.
  std::vector<std::string> summary(std::initializer_list<std::string_view> names) const {
    std::vector<std::string> out;
    for (const Event& e : events) {
      bool wanted = false;
      // An event is kept if its name equals one of those given. The result stays in transcript
      // order, whatever the order of `names`.
      for (std::string_view n : names) wanted = wanted || n == e.event;
      if (!wanted) continue;
      std::string detail;
      // The details follow this key order, not the event's own. A toast of kind "success" with the
      // text "已发送 1 条" ends as "toast success 已发送 1 条"; a key that is absent or holds no string
      // adds nothing, so a launch is just its time and name.
      for (const char* key : {"kind", "text", "name", "url"}) {
        if (const std::string* s = e.get(key).asString()) detail += " " + *s;
      }
      out.push_back(e.at + " " + e.event + detail);
    }
    return out;
  }
};

TEST(ScenarioRunner, ReportsWhatTheProcessShowsInClockOrder) {
  SandboxDir dir;
  ScenarioRun run;
  std::vector<std::string> systemNotifications;
  run.go("observed_day.json", dir.root, [&](int launch) {
    // The scenario launches twice. Observing and queuing work in the first process alone keeps the
    // second launch from adding entries to either list.
    if (launch != 0) return;
    foundation::NotificationCenter& center = foundation::NotificationCenter::defaultCenter();
    for (const char* name :
         {"NSCalendarDayChangedNotification", "UIApplicationSignificantTimeChangeNotification",
          "UIApplicationDidBecomeActiveNotification"}) {
      center.addObserver(name, nullptr, [&, name = std::string(name)](const foundation::Notification&) {
        // The state is read while the notification is being delivered, so the expected list also
        // fixes that the application already counts as active when it hears
        // UIApplicationDidBecomeActiveNotification.
        std::string state =
            uikit::UIApplication::sharedApplication()->applicationState == uikit::UIApplication::State::Active
                ? "active"
                : "background";
        foundation::DateFormatter f("HH:mm:ss.SSS", "en_US_POSIX", "Asia/Shanghai");
        // The zone is given explicitly so that the times do not depend on the machine that runs
        // the test.
        systemNotifications.push_back(f.format(foundation::now()) + " " + name + " " + state);
      });
    }
    // The launch is at 23:59:00, so this block runs at 23:59:10, and the one queued with 70
    // seconds runs at 00:00:10 on the next day, past a midnight that the runner has to stop at.
    dispatch::after(10, dispatch::mainQueue(), [] {
      static TalvoLog log;
      // Setting up the log writes a line of its own with the file's path, which is why this block
      // accounts for two "log" events.
      log.setupLoggingSystem();
      log.writeLog("[Talvo] 检查完成");
      TalvoToast::showSuccessToastWithMessage("已发送 1 条");
      foundation::NotificationCenter::defaultCenter().post("TalvoDidSend", {}, {{"count", objc::Value(1)}});
      // The expected list has no entry for this name: a notification that is neither the plugin's
      // nor otherwise of interest must stay out of the transcript.
      foundation::NotificationCenter::defaultCenter().post("SomeoneElsesNotification");
    });
    dispatch::after(70, dispatch::mainQueue(), [] {
      TalvoToast::showErrorToastWithMessage("发送失败");
      uikit::UIApplication::sharedApplication()->openURL("https://example.com/x", {}, nullptr);
    });
  });

  // The name carries the day on which the log was set up, 28 December, as both set-ups happen
  // before midnight.
  std::string logFile = (dir.root / "Documents" / "Talvo_2026-12-28.log").string();
  // Order within one moment matters here. The block shows its toast before it posts TalvoDidSend,
  // yet the toast is listed after it: log lines and notifications are reported as they land, while
  // the screen is looked at once the task is over.
  EXPECT_EQ(run.summary({"launch", "quit", "toast", "log", "notification", "openURL"}),
            (std::vector<std::string>{
                "2026-12-28 23:59:00.000 launch",
                "2026-12-28 23:59:10.000 log [Talvo] 日志文件: " + logFile,
                "2026-12-28 23:59:10.000 log [Talvo] 检查完成",
                "2026-12-28 23:59:10.000 notification TalvoDidSend",
                "2026-12-28 23:59:10.000 toast success 已发送 1 条",
                // The pet feed's launch task, with the feature off (and the engine's log it writes through).
                "2026-12-28 23:59:12.000 log [Talvo] 日志文件: " + logFile,
                "2026-12-28 23:59:12.000 log [PetFeed] 启动自动喂食跳过：总开关关闭",
                "2026-12-29 00:00:10.000 openURL https://example.com/x",
                "2026-12-29 00:00:10.000 toast error 发送失败",
                "2026-12-30 09:00:00.000 quit",
                "2026-12-30 10:00:00.000 launch",
            }));
  // The day change comes at midnight for the first night but at 09:00 for the second, there
  // preceded by the significant time change. Both lists must match in full, so an additional
  // system notification fails the test too.
  EXPECT_EQ(systemNotifications, (std::vector<std::string>{
                                     "00:00:00.000 NSCalendarDayChangedNotification active",
                                     "00:01:00.000 UIApplicationDidBecomeActiveNotification active",
                                     "09:00:00.000 UIApplicationSignificantTimeChangeNotification active",
                                     "09:00:00.000 NSCalendarDayChangedNotification active",
                                 }));
  ASSERT_FALSE(run.events.empty());
  const Event& last = run.events.back();
  EXPECT_EQ(last.event, "settings");
  // The second launch has this same time: ending the run and reporting the settings takes no
  // virtual time.
  EXPECT_EQ(last.at, "2026-12-30 10:00:00.000");
  const objc::Array* configs = last.get("configs").asArray();
  ASSERT_TRUE(configs && configs->size() == 1u);
  const objc::Dictionary& config = *(*configs)[0].asDictionary();
  EXPECT_EQ(config.at("userId").stringOr(""), "1001:2001");
  EXPECT_EQ(config.at("imageRelativePath").stringOr(""), "1001_2001.jpg");
  const objc::Dictionary* settings = last.get("settings").asDictionary();
  ASSERT_TRUE(settings);
  EXPECT_TRUE(settings->at("configsArchivedData").asString());  // data as base64
  // The configuration holds just the file name, 1001_2001.jpg; the image itself has to lie in the
  // plugin's images folder inside the sandbox.
  EXPECT_TRUE(
      foundation::fileExists(dir.root / "Library/Application Support/TalvoPlugin/images/1001_2001.jpg"));
  // A transcript is read line by line, so each event must be one line that starts with its time,
  // even when a text in it contains a line break.
  for (const std::string& line : run.lines) {
    EXPECT_EQ(line.rfind("{\"at\":\"", 0), 0u) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
  }
}

TEST(ScenarioRunner, SeedsOnlyWhatTheSandboxDoesNotHold) {
  SandboxDir dir;
  ScenarioRun first;
  // The callback writes as the app would, through the user defaults of the running process, so the
  // second run can tell whether a value that came from a process survives as well as one edited in
  // the file.
  first.go("keeps_sandbox.json", dir.root,
           [](int) { foundation::UserDefaults::standard().setObject("HostTheme", objc::Value("light")); });
  // What the device holds changes between the two runs.
  std::filesystem::path file = ScenarioRunner::settingsFilePath(dir.root);
  foundation::Result<objc::Value> stored = foundation::readPlistFile(file);
  ASSERT_TRUE(stored && stored->asDictionary());
  // The edit is made on a copy and written back whole, so the other keys stay as the first run
  // left them. The first runner is gone by now, hence no process holds these settings while the
  // file changes.
  objc::Dictionary changed = *stored->asDictionary();
  changed["idQueryKeyword"] = objc::Value("改过");
  ASSERT_TRUE(foundation::writePlistFileAtomically(file, objc::Value(changed)));

  ScenarioRun second;
  // This check runs inside the second process, after seeding. Had seeding replaced the stored
  // settings with the scenario's, "light" would be gone here and "改过" would be gone from the final
  // settings below.
  second.go("keeps_sandbox.json", dir.root,
            [](int) { EXPECT_EQ(foundation::UserDefaults::standard().stringForKey("HostTheme"), "light"); });
  const objc::Dictionary* settings = second.events.back().get("settings").asDictionary();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->at("idQueryKeyword").stringOr(""), "改过");
  // Comparing with an optional tells a stored false from a value that is no boolean, which would
  // come back empty.
  EXPECT_EQ(settings->at("enableTalvo").asBool(), std::optional<bool>(false));
}

TEST(ScenarioRunner, ThePluginSendsEachDayOnceAndNotWhatTheChatAlreadyHolds) {
  // 小明 gets today's text at launch and again after the night's settle period; 小红's text is already in
  // today's chat at launch, so she gets it only on the new day.
  SandboxDir dir;
  ScenarioRun run;
  run.go("daily_text.json", dir.root);
  std::vector<std::string> messages;
  for (const Event& e : run.events) {
    // Thirteen characters are the date and the hour, "2026-12-28 08". The minutes are left to the
    // loop below, which checks ranges rather than exact times.
    if (e.event == "message") messages.push_back(e.at.substr(0, 13) + " " + e.get("text").stringOr(""));
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"2026-12-28 08 早安 2026-12-28",
                                                "2026-12-29 00 早安 2026-12-29", "2026-12-29 00 晚安 小红"}));
  for (const Event& e : run.events) {
    if (e.event != "message") continue;
    // Times have a fixed width with the largest unit first, so comparing them as strings orders
    // them in time: "2026-12-28 08:00:30.000" sorts before "2026-12-29", and "2026-12-29
    // 00:15:00.000" does not sort before "2026-12-29 00:15:00".
    if (e.at < "2026-12-29") {
      EXPECT_LT(e.at, "2026-12-28 08:01:00") << "the launch's check";
    } else {
      EXPECT_GE(e.at, "2026-12-29 00:15:00") << "nothing goes out in the settle period";
    }
  }
}

TEST(ScenarioRunner, AMissingHostSenderOpensTheChatLinkUnlessTheAppCannotOpenIt) {
  // The message travels percent-encoded in the query, with its space as %20; the comparison below
  // is exact, so another valid encoding of the same text would fail.
  const std::string link = "snssdk1128://chat/user/2001?message=%E6%97%A9%E5%AE%89%20%E5%B0%8F%E6%98%8E";
  struct Case {
    const char* file;
    std::vector<std::string> fallback;  // "openURL <url>" or "notification <name> <userInfo>"
    bool openedToast;
  } cases[] = {
      {"deep_link_fallback.json", {"openURL " + link}, true},
      {"notification_fallback.json",
       {R"(notification QIXXSendMessage {"conversationId":"0:1:1001:2001","message":"早安 小明",)"
        R"("userId":"1001:2001","username":"小明"})"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    SandboxDir dir;
    ScenarioRun run;
    run.go(c.file, dir.root);
    EXPECT_TRUE(run.completed);
    // Both kinds of fallback go into one list, so the test also fails when the plugin uses both
    // ways or uses one of them twice.
    std::vector<std::string> fallback;
    for (const Event& e : run.events) {
      if (e.event == "openURL") fallback.push_back("openURL " + e.get("url").stringOr(""));
      if (e.event == "notification") {
        foundation::Result<std::string> info =
            foundation::writeJson(e.get("userInfo"), {.prettyPrinted = false, .sortedKeys = true});
        fallback.push_back("notification " + e.get("name").stringOr("") + " " +
                           (info ? *info : std::string()));
      }
    }
    EXPECT_EQ(fallback, c.fallback);
    bool openedToast = false;
    for (const Event* toast : run.named("toast"))
      openedToast =
          openedToast || toast->get("text").stringOr("") == "已打开与 小明 的聊天界面，请确认是否发送成功";
    EXPECT_EQ(openedToast, c.openedToast);
    // Neither way puts a message into a conversation. The link and the notification merely ask for
    // one, so a "message" event here would mean that a sender was found after all.
    EXPECT_TRUE(run.named("message").empty());
  }
}

TEST(ScenarioRunner, EveryMethodOfTheHostSenderRaisingLeavesTheConfigurationsIntact) {
  SandboxDir dir;
  ScenarioRun run;
  run.go("raising_sender.json", dir.root);
  EXPECT_TRUE(run.completed);
  EXPECT_TRUE(run.named("message").empty());
  EXPECT_TRUE(run.named("error").empty());
  std::vector<std::string> days;
  // Ten characters are the date. Two configurations over two days make four links, two under each
  // date; a retry on the same day would show up as a fifth.
  for (const Event* opened : run.named("openURL")) days.push_back(opened->at.substr(0, 10));
  EXPECT_EQ(days, (std::vector<std::string>{"2026-12-28", "2026-12-28", "2026-12-29", "2026-12-29"}))
      << "each text falls back to the chat link once a day";
  const Event& last = run.events.back();
  ASSERT_EQ(last.event, "settings");
  const objc::Array* configs = last.get("configs").asArray();
  ASSERT_TRUE(configs && configs->size() == 2u);
  struct Expected {
    const char* userId;
    const char* username;
    const char* message;
    int64_t payloadMode;
    const char* image;
  } expected[] = {{"1001:2001", "小明", "早安 {date}", 0, nullptr},
                  {"1001:2002", "小红", "晚安", 1, "1001_2002.jpg"}};
  // Configurations are compared by position, so their order has to survive the failed sends as
  // well as their contents.
  for (size_t i = 0; i < 2; ++i) {
    const objc::Dictionary& config = *(*configs)[i].asDictionary();
    EXPECT_EQ(config.at("userId").stringOr(""), expected[i].userId);
    EXPECT_EQ(config.at("username").stringOr(""), expected[i].username);
    EXPECT_EQ(config.at("message").stringOr(""), expected[i].message);
    EXPECT_EQ(config.at("enabled").asBool(), std::optional<bool>(true));
    EXPECT_EQ(config.at("payloadMode").asInt(), std::optional<int64_t>(expected[i].payloadMode));
    // The image key may be missing, and at() would throw then. A missing key and an empty string
    // both count as no image, which is what a null `image` in the table stands for.
    auto image = config.find("imageRelativePath");
    EXPECT_EQ(image == config.end() ? std::string() : image->second.stringOr(""),
              expected[i].image ? expected[i].image : "");
  }
}

TEST(ScenarioRunner, TheLaunchEventListsWhatThePluginInstalled) {
  const objc::Value launchEntry("AppDelegate application:didFinishLaunchingWithOptions:");
  // An opened JSON object that every case continues and closes, so the cases differ only in the
  // host they describe.
  const std::string start = R"({"start": "2026-12-28 08:00:00", )";
  struct Case {
    std::string scenario;
    bool launchEntryInstalled;
  } cases[] = {
      {start + R"("steps": [{"launch": {}}]})", true},
      {start + R"("host": {"missing": ["AppDelegate application:didFinishLaunchingWithOptions:"]},)"
               R"( "steps": [{"launch": {}}]})",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    SandboxDir dir;
    ScenarioRun run;
    run.goText(c.scenario, dir.root);
    std::vector<const Event*> launches = run.named("launch");
    ASSERT_EQ(launches.size(), 1u);
    const objc::Array* installed = launches[0]->get("installed").asArray();
    ASSERT_TRUE(installed);
    // The count must be exactly 1, so a method listed twice fails as well. In the second case the
    // host lacks the method, and there is nothing for the plugin to install on.
    EXPECT_EQ(std::count(installed->begin(), installed->end(), launchEntry), c.launchEntryInstalled ? 1 : 0);
    EXPECT_EQ(eventReadableLine(*launches[0]),
              "2026-12-28 08:00:00.000  ── launch ── " + std::to_string(installed->size()) + " installed");
  }
}

TEST(ScenarioRunner, EachEventCarriesItsOwnMomentAcrossDaysOfVirtualTime) {
  SandboxDir dir;
  ScenarioRun run;
  // 259200 seconds are three days, so the quit falls on 31 December at 08:00:00. The link opened
  // after two days and 0.01 seconds must read 08:00:00.010 on the 30th, which shows that
  // milliseconds are still exact after a long advance.
  run.goText(R"({"start": "2026-12-28 08:00:00", "timeZone": "UTC",
                 "steps": [{"launch": {}}, {"advance": 259200}, {"quit": {}}]})",
             dir.root, [](int) {
               dispatch::after(0.3, dispatch::mainQueue(), [] {
                 static TalvoLog log;
                 log.setupLoggingSystem();
                 log.writeLog("[Talvo] 第一行");
               });
               dispatch::after(10.7, dispatch::mainQueue(),
                               [] { TalvoToast::showInfoToastWithMessage("早"); });
               dispatch::after(2 * 86400 + 0.01, dispatch::mainQueue(), [] {
                 uikit::UIApplication::sharedApplication()->openURL("https://example.com/y", {}, nullptr);
               });
             });
  EXPECT_TRUE(run.completed);
  EXPECT_EQ(run.summary({"log", "toast", "openURL", "quit"}),
            (std::vector<std::string>{
                "2026-12-28 08:00:00.300 log [Talvo] 日志文件: " +
                    (dir.root / "Documents" / "Talvo_2026-12-28.log").string(),
                "2026-12-28 08:00:00.300 log [Talvo] 第一行",
                "2026-12-28 08:00:10.700 toast info 早",
                "2026-12-28 08:00:12.000 log [Talvo] 日志文件: " +
                    (dir.root / "Documents" / "Talvo_2026-12-28.log").string(),
                "2026-12-28 08:00:12.000 log [PetFeed] 启动自动喂食跳过：总开关关闭",
                "2026-12-30 08:00:00.010 openURL https://example.com/y",
                "2026-12-31 08:00:00.000 quit",
            }));
}

// Work that never lets the clock move on.
void postsItselfAgain() {
  // Each run leaves another task due at the same moment, so the queue never empties and virtual
  // time stands still. What ends it is the runner's taskLimit.
  dispatch::async(dispatch::mainQueue(), &postsItselfAgain);
}

// Appends a line to the day's log file as its process ends.
struct LogsAtTheEnd {
  // Runs when the process that owns this object is torn down. It appends to the very file whose
  // lines the runner reports, so a runner still listening at that point would add a "log" event.
  ~LogsAtTheEnd() {
    auto file = foundation::FileHandle::openForAppending(foundation::Sandbox::current().documentsDirectory() /
                                                         "Talvo_2026-12-28.log");
    if (file.ok()) (void)file->write("[2026-12-28 08:00:10] 再见\n");
  }
};

TEST(ScenarioRunner, WorkThatNeverSettlesStopsTheRunAtItsStep) {
  // keepGoing changes nothing here: it carries on past a step that cannot be done, but not past
  // work that does not settle, so both rounds expect the same transcript.
  for (bool keepGoing : {false, true}) {
    SCOPED_TRACE(keepGoing ? "keeping going past failed steps" : "stopping at a failed step");
    SandboxDir dir;
    ScenarioRun run;
    // A small limit trips quickly; the default would run a million tasks first.
    run.options.taskLimit = 1000;
    run.options.keepGoing = keepGoing;
    run.goText(
        R"({"start": "2026-12-28 08:00:00",
                 "steps": [{"launch": {}}, {"advance": 60}, {"quit": {}}]})",
        dir.root, [](int) {
          // The endless work begins ten seconds into the 60-second advance. The error therefore
          // names steps[1] and the time 08:00:10, where the clock got stuck, not 08:01:00.
          dispatch::after(10, dispatch::mainQueue(), &postsItselfAgain);
          // Making the object a singleton of the process ties its life to that process, so its
          // destructor runs during the teardown after the failed step.
          platform::Process::current().singleton<LogsAtTheEnd>(
              [] { return std::make_unique<LogsAtTheEnd>(); });
        });
    EXPECT_FALSE(run.completed);
    std::vector<const Event*> errors = run.named("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]->at, "2026-12-28 08:00:10.000");
    EXPECT_EQ(errors[0]->get("step"), objc::Value("steps[1]"));
    EXPECT_NE(errors[0]->get("message").stringOr("").find("does not settle"), std::string::npos);
    EXPECT_EQ(
        eventReadableLine(*errors[0]).rfind("2026-12-28 08:00:10.000  error    steps[1]: the app's work", 0),
        0u);
    EXPECT_TRUE(run.named("quit").empty()) << "the steps after it do not run";
    EXPECT_EQ(run.events.back().event, "settings") << "nothing is reported of the process's end";
  }
}

// Keeping going, each step that cannot be done is reported and the next one runs; the run answers that it did
// not complete, with the first failed step's exit status.
TEST(ScenarioRunner, KeepingGoingReportsEachFailedStepAndRunsTheRest) {
  SandboxDir dir;
  ScenarioRun run;
  run.options.keepGoing = true;
  foundation::Result<Scenario> scenario = parseScenario(
      R"({"start": "2026-12-28 08:00:00", "host": {"friends": [{"uid": 2001}]},
          "steps": [{"launch": {}}, {"tap": {"text": "没有"}}, {"openChat": {"with": 9}},
                    {"openChat": {"with": 2001}}, {"send": {"text": "在吗"}}, {"quit": {}}]})");
  ASSERT_TRUE(scenario) << scenario.error().message;
  run.options.sandboxRoot = dir.root;
  // This test uses the runner directly to read failureStatus() from it, and collects events alone;
  // run.lines, run.completed and run.status stay unset.
  ScenarioRunner runner(*scenario, run.options, [&](const Event& e) { run.events.push_back(e); });
  EXPECT_FALSE(runner.run());
  // The tap asked for status 2, and the later failure of openChat must not replace it.
  EXPECT_EQ(runner.failureStatus(), 2) << "the tap's, the first to fail";
  std::vector<std::string> seen;
  for (const Event& e : run.events) {
    if (e.event == "error") seen.push_back(e.get("step").stringOr("") + " " + e.get("message").stringOr(""));
    if (e.event == "message" || e.event == "quit") seen.push_back(e.event);
  }
  // Steps count from 0, so the tap is steps[1] and the unknown friend steps[2]. Opening the chat
  // with 2001 then works, which is why the send after it yields a message although two steps
  // failed.
  EXPECT_EQ(seen, (std::vector<std::string>{R"(steps[1] tap: nothing that can be touched shows "没有")",
                                            "steps[2] 9 is not a friend", "message", "quit"}));
  EXPECT_EQ(run.events.back().event, "settings");
}

// An exception that nobody catches ends the app as on the phone: a crash event naming it, the step and whose
// code raised it; no quit, no later step; the settings file as the crash left it, last; exit status 4.
TEST(ScenarioRunner, AnUncaughtExceptionCrashesTheAppAndEndsTheRun) {
  // The text stops inside the "raising" list. Each case adds the methods that should raise, or
  // none, closes the list and the host, and goes on to the steps.
  const std::string world = R"("start": "2027-03-10 20:00:00", "settings": {"enableTalvo": true},
      "host": {"account": {"uid": 1001}, "friends": [{"uid": 2001, "nickname": "小明", "mutual": true}],
               "raising": [)";
  // Steps that follow the crash in most cases. The last case needs the advance, since its block
  // falls due two seconds into it; the quit and second launch must leave no event in any case.
  const std::string after = R"(, {"advance": 5}, {"quit": {}}, {"launch": {}}]})";
  auto crashing = [](int) {
    // The owner is set just while the block is queued, yet the crash two seconds later is expected
    // to count as plugin code: a queued block carries the owner it was queued under.
    objc::runAs(objc::CodeOwner::Library, [] {
      dispatch::after(2, dispatch::mainQueue(), [] { throw std::out_of_range("vector::at"); });
    });
  };
  struct Case {
    const char* name;
    std::string scenario;
    std::function<void(int)> onLaunch;
    const char* at;
    const char* step;
    const char* exception;
    const char* reason;
    bool plugin;
    // Null where the exception did not come from a block on a queue; the event then has no queue,
    // and the readable line leaves out its ", on ..." part.
    const char* queue;
  };
  const Case cases[] = {
      {"the host's launch method, passed on by the plugin's replacement",
       "{" + world +
           R"("AppDelegate application:didFinishLaunchingWithOptions:"]}, "steps": [{"launch": {}})" + after,
       {},
       "2027-03-10 20:00:00.000",
       "steps[0]",
       "NSInternalInconsistencyException",
       "simulated host fault",
       false,
       nullptr},
      {"the host's web bridge as a chat opens",
       "{" + world +
           R"("BDXBridgeRequestMethod *"]}, "petGame": {"pets": [{"friend": 2001}]},)"
           R"( "steps": [{"launch": {}}, {"openChat": {"with": 2001}})" +
           after,
       {},
       "2027-03-10 20:00:00.000",
       "steps[1]",
       "NSInternalInconsistencyException",
       "simulated host fault",
       false,
       nullptr},
      {"the host's video model as its share panel opens",
       "{" + world +
           R"("AWEAwemeModel *"]}, "videos": [{"id": "7301"}],)"
           R"( "steps": [{"launch": {}}, {"shareVideo": {"id": "7301"}})" +
           after,
       {},
       "2027-03-10 20:00:00.000",
       "steps[1]",
       "NSInternalInconsistencyException",
       "simulated host fault",
       false,
       nullptr},
      {"a block the plugin queued", "{" + world + R"(]}, "steps": [{"launch": {}})" + after, crashing,
       "2027-03-10 20:00:02.000", "steps[1]", "std::out_of_range", "vector::at", true,
       "com.apple.main-thread"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SandboxDir dir;
    ScenarioRun run;
    run.goText(c.scenario, dir.root, c.onLaunch);
    EXPECT_FALSE(run.completed);
    EXPECT_EQ(run.status, 4);
    std::vector<const Event*> crashes = run.named("crash");
    ASSERT_EQ(crashes.size(), 1u);
    const Event& crash = *crashes[0];
    EXPECT_EQ(crash.at, c.at);
    EXPECT_EQ(crash.get("step"), objc::Value(c.step));
    EXPECT_EQ(crash.get("name"), objc::Value(c.exception));
    EXPECT_EQ(crash.get("reason"), objc::Value(c.reason));
    EXPECT_EQ(crash.get("plugin"), objc::Value(c.plugin));
    EXPECT_EQ(crash.get("queue"), c.queue ? objc::Value(c.queue) : objc::Value());
    EXPECT_EQ(eventReadableLine(crash), std::string(c.at) + "  crash    " + c.step + ": " + c.exception +
                                            ": " + c.reason + " (" +
                                            (c.plugin ? "plugin code" : "host code") +
                                            (c.queue ? std::string(", on ") + c.queue : "") + ")");
    EXPECT_EQ(run.named("launch").size(), 1u) << "the steps after it do not run";
    EXPECT_TRUE(run.named("quit").empty());
    // `crash` refers into run.events, so the pointer difference is its index. It must be the last
    // but one, with nothing reported between the crash and the final settings.
    ASSERT_EQ(run.events.size() - 2, size_t(&crash - run.events.data()));
    EXPECT_EQ(run.events.back().event, "settings");
    EXPECT_EQ(run.events.back().get("settings")["enableTalvo"], objc::Value(true));
  }
}

// A wait on the main thread for work of the main queue can never end, as on the phone; the step that ran
// into it fails naming the deadlock.
TEST(ScenarioRunner, ADeadlockFailsItsStep) {
  // The main thread waits for a block it queued itself.
  auto waitForOwnBlock = [] {
    // Shared with the queued block, which may outlive this call when the wait is given up.
    auto signalled = std::make_shared<dispatch::Semaphore>();
    // The block could run only after the current main-thread code returns, and that code is about
    // to wait for it. Nothing else signals the semaphore, so no later task can end the wait.
    dispatch::async(dispatch::mainQueue(), [signalled] { signalled->signal(); });
    signalled->wait();
  };
  struct Case {
    const char* name;
    std::function<void(int)> onLaunch;
    const char* step;
  };
  // The delayed block runs two seconds into the advance, so steps[1] fails. Called straight from
  // the callback, the same wait happens during the launch and must be blamed on steps[0], though
  // no queue is running a task.
  const Case cases[] = {
      {"in a main-queue block", [&](int) { dispatch::after(2, dispatch::mainQueue(), waitForOwnBlock); },
       "steps[1]"},
      {"in the launch's own code, outside any block", [&](int) { waitForOwnBlock(); }, "steps[0]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SandboxDir dir;
    ScenarioRun run;
    run.goText(R"({"start": "2026-12-28 08:00:00", "steps": [{"launch": {}}, {"advance": 5}]})", dir.root,
               c.onLaunch);
    EXPECT_FALSE(run.completed);
    // A deadlock is a failed step with the ordinary status 3, not a crash with status 4.
    EXPECT_EQ(run.status, 3);
    std::vector<const Event*> errors = run.named("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]->get("step"), objc::Value(c.step));
    EXPECT_EQ(
        errors[0]->get("message"),
        objc::Value("deadlock: semaphore wait on 'com.apple.main-thread' that nothing left to run can end"));
  }
}

TEST(ScenarioRunner, PickedMutualFriendsGetConfigurationsAndTheirFirstMessages) {
  SandboxDir dir;
  ScenarioRun run;
  run.go("mutual_friends_picker.json", dir.root);
  ASSERT_TRUE(run.completed);
  ASSERT_EQ(run.named("dialog").size(), 1u);
  EXPECT_EQ(run.named("dialog")[0]->get("title").stringOr(""), "选择互关好友 (3 · 🔥1)");
  EXPECT_EQ(run.named("dismiss").size(), 1u);
  EXPECT_EQ(run.named("screen").size(), 2u);
  std::vector<std::string> shown;
  for (const Event* e : run.named("toast")) shown.push_back(e->get("text").stringOr(""));
  EXPECT_EQ(shown, std::vector<std::string>{"成功添加 2 个好友配置"});
  std::vector<std::string> messages;
  for (const Event* e : run.named("message"))
    messages.push_back(e->at.substr(11, 8) + " " + e->get("to").description() + " " +
                       e->get("text").stringOr(""));
  EXPECT_EQ(messages, (std::vector<std::string>{"09:01:03 2001 早上好", "09:01:06 2002 早上好"}));
  const std::string& settings = run.lines.back();
  EXPECT_NE(settings.find(R"("username":"明哥")"), std::string::npos) << settings;
  EXPECT_NE(settings.find(R"("userId":"1001:2002")"), std::string::npos);
  EXPECT_EQ(settings.find("1001:2003"), std::string::npos) << "not a mutual follow";
}

TEST(ScenarioRunner, ThePetFeedScreensPickSetAndDeleteFeedTargets) {
  SandboxDir dir;
  ScenarioRun run;
  run.go("pet_feed_screens.json", dir.root);
  ASSERT_TRUE(run.completed);
  std::vector<std::string> shown;
  for (const Event* e : run.named("toast")) shown.push_back(e->get("text").stringOr(""));
  EXPECT_EQ(shown,
            (std::vector<std::string>{"正在获取互关好友...", "已保存 2 个喂食对象", "正在刷新食物列表..."}));
  std::vector<const Event*> screens = run.named("screen");
  // Fixed first because the checks below index the screens by position, up to 6.
  ASSERT_EQ(screens.size(), 7u);
  // A screen's lines, one per line.
  auto screenAt = [&](size_t i) {
    std::string text;
    if (const objc::Array* lines = screens[i]->get("lines").asArray()) {
      for (const objc::Value& line : *lines) text += line.stringOr("") + "\n";
    }
    return text;
  };
  EXPECT_NE(screenAt(1).find("2. 小红"), std::string::npos);
  EXPECT_NE(screenAt(2).find("[每次重启 (selected)]"), std::string::npos);
  // The friend's own reply switched on and written: the card marks that friend only.
  EXPECT_NE(screenAt(3).find("\"开启单独回复\"\nswitch (on)\n\"回复内容\"\n\"{name}，喂好啦\"\n"),
            std::string::npos)
      << screenAt(3);
  // The match covers the card's title and the line right under it, indentation included, so the
  // reply mark is tied to 小红's card; the next check shows that 小明's line ends without it.
  EXPECT_NE(screenAt(4).find("  \"2. 小红\"\n  \"优先:苹果  备选:未设  ✉回复\"\n"), std::string::npos)
      << screenAt(4);
  EXPECT_NE(screenAt(4).find("  \"1. 小明\"\n  \"优先:自动  备选:未设\"\n"), std::string::npos)
      << screenAt(4);
  EXPECT_EQ(screenAt(5).find("小明"), std::string::npos) << "deleted";
  EXPECT_NE(screenAt(5).find("✉回复"), std::string::npos);
  EXPECT_NE(screenAt(6).find("今天还没有任务记录"), std::string::npos);
  const std::string& settings = run.lines.back();
  for (const char* expected : {R"("frequency_mode":"per_launch")", R"("food_name":"苹果")", R"("uid":"2002")",
                               R"("after_feed_msg":"{name}，喂好啦")", R"("after_feed_msg_enabled":true)"})
    EXPECT_NE(settings.find(expected), std::string::npos) << expected << " in " << settings;
  EXPECT_EQ(settings.find(R"("uid":"2001")"), std::string::npos);
}

// The message editor opened on a configuration: the edit previewed, test-sent (marked as a test, the image
// after its text), saved; a second edit closed with "✕" leaves the saved one and its image.
TEST(ScenarioRunner, TheMessageEditorPreviewsTestSendsAndSavesAnEdit) {
  SandboxDir dir;
  ScenarioRun run;
  run.go("message_editor.json", dir.root);
  ASSERT_TRUE(run.completed);
  EXPECT_EQ(run.named("dialog").size(), 2u);
  EXPECT_EQ(run.named("dismiss").size(), 2u);
  ASSERT_EQ(run.named("screen").size(), 3u);
  const std::string shownAfterPick = run.named("screen")[1]->get("lines").description();
  for (const char* line : {"今日预览：早安，第1天 2026-12-28", "120 × 80 px · 0.8 KB",
                           "segments [仅文字] [文字+图 (selected)] [仅图片]"})
    EXPECT_NE(shownAfterPick.find(line), std::string::npos) << line << " in " << shownAfterPick;
  std::vector<std::string> shown;
  for (const Event* e : run.named("toast")) shown.push_back(e->get("text").stringOr(""));
  EXPECT_EQ(shown, (std::vector<std::string>{"已触发测试发送", "配置已保存"}));
  std::vector<std::string> messages;
  for (const Event* e : run.named("message"))
    messages.push_back(e->get("text").stringOr(e->get("imageMD5").isNil() ? "" : "image"));
  EXPECT_EQ(messages, (std::vector<std::string>{"[测试消息] 早安，第1天 2026-12-28", "image"}));
  const std::string& settings = run.lines.back();
  // The template is stored with its placeholders, while the sent text above has them filled in:
  // {n} became 1, and {datetime} became 2026-12-28 through the format yyyy-MM-dd.
  for (const char* expected :
       {R"("message":"早安，第{n}天 {datetime}")", R"("payloadMode":1)",
        R"("imageRelativePath":"1001_2001.jpg")", R"("dateTimeFormat":"yyyy-MM-dd")"}) {
    EXPECT_NE(settings.find(expected), std::string::npos) << expected << " in " << settings;
  }
  EXPECT_EQ(settings.find("不会保存"), std::string::npos);
  EXPECT_TRUE(
      std::filesystem::exists(dir.root / "Library/Application Support/TalvoPlugin/images/1001_2001.jpg"));
}

TEST(ScenarioRunner, ABackupExportedAndKeptRestoresIntoAFreshSandbox) {
  // The date and time in the name come from the virtual clock, so the file is called the same on
  // every run.
  const std::string kept = "Documents/塔沃备份_20261228_090005.json";
  auto toasts = [](const ScenarioRun& run) {
    std::vector<std::string> shown;
    for (const Event* e : run.named("toast")) shown.push_back(e->get("text").stringOr(""));
    return shown;
  };
  SandboxDir phone;
  ScenarioRun backup;
  backup.go("settings_backup.json", phone.root);
  ASSERT_TRUE(backup.completed);
  EXPECT_EQ(toasts(backup), (std::vector<std::string>{"备份成功", "配置恢复成功"}));
  ASSERT_TRUE(std::filesystem::exists(phone.root / kept));
  EXPECT_TRUE(std::filesystem::is_empty(phone.root / "Library" / "Caches")) << "the temporary file goes";

  SandboxDir fresh;
  // copy_file does not create folders, and the runner has not laid out this sandbox yet. The
  // backup is the one file carried over, so nothing else from the first sandbox can supply the
  // restored values.
  std::filesystem::create_directories(fresh.root / "Documents");
  std::filesystem::copy_file(phone.root / kept, fresh.root / kept);
  ScenarioRun restore;
  restore.go("settings_restore.json", fresh.root);
  ASSERT_TRUE(restore.completed);
  EXPECT_EQ(toasts(restore), std::vector<std::string>{"配置恢复成功"});
  const std::string& settings = restore.lines.back();
  for (const char* expected : {R"("idQueryKeyword":"找id")", R"("enableTalvo":false)", R"("startHour":22)",
                               R"("userId":"1001:2001")", R"("message":"早安")"}) {
    EXPECT_NE(settings.find(expected), std::string::npos) << expected << " in " << settings;
  }
}

}  // namespace
}  // namespace cli
