// Every host fault over every subsystem. One busy day (cli/testdata/busy_day.json: the daily messages with an
// image, a chat opened with its pet, the launch task's feed, the id query on both of its roads, a bubble
// menu's test send, the host's settings with the plugin's page and today's record log, a video and a comment
// shared to a group, the message tab's popover, midnight and a relaunch) runs once clean, then, for each
// class of the simulated host, once with the class missing and once with every method of it raising.
//
// A faulted day passes when the plugin does not bring the app down, the settings file still reads with
// nothing stored lost (the configurations and their images, the share group and its members, the feed
// targets, the no-send windows) and no step hangs. A step the broken host cannot show is passed over, as a
// person whose touch finds nothing moves on. A crash raised in the host's own code while no plugin code runs
// is the host's: it is printed, not failed.
//
// Each class is a test of its own, so that ctest runs them side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/scenario.h"
#include "cli/scenario_runner.h"
#include "cli/scenario_testing.h"
#include "engine/config_images.h"
#include "platform/foundation/file_system.h"
#include "platform/objc/exception.h"
#include "platform/process.h"
#include "plugin/hook_tables.h"
#include "simhost/sim_host.h"

namespace cli {
namespace {

using objc::Value;

const Scenario& busyDay() {
  static const Scenario scenario = [] {
    foundation::Result<Scenario> parsed = parseScenario(readTestData("busy_day.json"));
    if (!parsed) {
      ADD_FAILURE() << parsed.error().message;
      return Scenario{};
    }
    return *parsed;
  }();
  return scenario;
}

// One run of the busy day with the given faults, over a sandbox of its own.
struct Day {
  std::filesystem::path root = *foundation::Sandbox::makeTemporaryRoot();
  std::vector<Event> events;
  bool completed = false;
  std::set<std::string> lookups;
  std::optional<std::string> escaped;  // what left the run as an exception

  Day(const std::vector<ScenarioFault>& missing, const std::vector<ScenarioFault>& raising) {
    Scenario scenario = busyDay();
    scenario.missing = missing;
    scenario.raising = raising;
    ScenarioRunner runner(scenario,
                          RunOptions{.sandboxRoot = root, .keepGoing = true, .recordClassLookups = true},
                          [this](const Event& e) { events.push_back(e); });
    try {
      completed = runner.run();
    } catch (const objc::Exception& e) {
      escaped = e.name() + ": " + e.reason();
    } catch (const std::exception& e) {
      escaped = e.what();
    }
    lookups = runner.classLookups();
  }
  ~Day() { std::filesystem::remove_all(root); }
  Day(const Day&) = delete;
  Day& operator=(const Day&) = delete;

  std::vector<const Event*> all(std::string_view kind) const {
    std::vector<const Event*> out;
    for (const Event& e : events) {
      if (e.event == kind) out.push_back(&e);
    }
    return out;
  }
  // "to text" of every message the account sent, in order ("2001 早安", "2001 image", "2002 video 7301").
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const Event* e : all("message")) {
      std::string line = e->get("to").description();
      if (Value video = e->get("video"); !video.isNil()) {
        line += " video " + video.stringOr("");
      } else if (Value comment = e->get("comment"); !comment.isNil()) {
        line += " comment " + comment.stringOr("");
      } else if (!e->get("imageMD5").isNil()) {
        line += " image";
      } else {
        line += " " + e->get("text").stringOr("");
      }
      out.push_back(line);
    }
    return out;
  }
  bool imageFileKept(const std::string& name) const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (entry.path().filename() == name) return true;
    }
    return false;
  }
};

// What must outlive any fault: the day's stored configurations, share groups with their members' uids, feed
// targets' uids and no-send windows, read from a settings event, or as the scenario seeds them.
Value uids(const Value& records) {
  objc::Array out;
  if (const objc::Array* list = records.asArray()) {
    for (const Value& r : *list) out.push_back(r["uid"]);
  }
  return Value(std::move(out));
}

Value groups(const Value& stored) {
  objc::Array out;
  if (const objc::Array* list = stored.asArray()) {
    for (const Value& g : *list) {
      out.push_back(Value(objc::Dictionary{
          {"groupId", g["groupId"]}, {"title", g["title"]}, {"members", uids(g["members"])}}));
    }
  }
  return Value(std::move(out));
}

Value configs(const Value& decoded) {
  objc::Array out;
  if (const objc::Array* list = decoded.asArray()) {
    for (const Value& c : *list) {
      out.push_back(Value(objc::Dictionary{{"userId", c["userId"]},
                                           {"username", c["username"]},
                                           {"message", c["message"]},
                                           {"enabled", c["enabled"]},
                                           {"payloadMode", c["payloadMode"]},
                                           {"image", c["imageRelativePath"]}}));
    }
  }
  return Value(std::move(out));
}

Value keptIn(const Value& settings, const Value& decodedConfigs) {
  return Value(objc::Dictionary{{"configs", configs(decodedConfigs)},
                                {"shareGroups", groups(settings["shareGroups"])},
                                {"feedTargets", uids(settings["petFeedPreferredFriends"])},
                                {"noSendTimes", settings["noSendTimes"]}});
}

Value seeded() {
  const Scenario& s = busyDay();
  objc::Array decoded;
  for (const ScenarioConfig& c : s.configs) {
    objc::Dictionary fields{{"userId", Value(*c.fields.userId)},
                            {"username", c.fields.username ? Value(*c.fields.username) : Value()},
                            {"message", c.fields.message ? Value(*c.fields.message) : Value()},
                            {"enabled", Value(c.fields.enabled)},
                            {"payloadMode", Value(c.fields.payloadMode)}};
    if (c.imageSize)
      fields.emplace("imageRelativePath",
                     Value(ConfigImages::tl_safeImageFileNameForUserId(*c.fields.userId)));
    decoded.push_back(Value(std::move(fields)));
  }
  objc::Dictionary settings;
  for (const auto& [key, value] : s.settings) settings.emplace(key, value);
  return keptIn(Value(std::move(settings)), Value(std::move(decoded)));
}

TEST(HostFaultMatrix, TheCleanBusyDayReachesEverySubsystem) {
  Day day({}, {});
  ASSERT_FALSE(day.escaped) << *day.escaped;
  EXPECT_TRUE(day.completed);
  EXPECT_TRUE(day.all("error").empty()) << eventJsonLine(*day.all("error").front());
  EXPECT_EQ(day.messages(), (std::vector<std::string>{
                                "2001 早安 2027-03-10",
                                "2001 image",
                                "2002 早上好",
                                "2001 查询id",
                                "2001 查询id",
                                "2001 在吗",
                                "2001 [测试消息] 早安 2027-03-10",
                                "2001 image",
                                "2001 video 7301",
                                "2002 video 7301",
                                "2001 comment c-88",
                                "2002 comment c-88",
                                "2001 早安 2027-03-11",
                                "2001 image",
                                "2002 早上好",
                            }));
  std::vector<std::string> feeds;
  for (const Event* e : day.all("petFeed"))
    feeds.push_back(e->at.substr(0, 10) + " " + e->get("kind").stringOr("") + " " +
                    e->get("success").description());
  EXPECT_EQ(feeds, (std::vector<std::string>{"2027-03-10 feed 1", "2027-03-11 feed 1"}))
      << "the launch task feeds on each day";
  std::vector<std::string> dialogs;
  for (const Event* e : day.all("dialog")) {
    std::string line = e->get("title").stringOr("");
    for (const Value& b : *e->get("buttons").asArray()) line += " [" + b.stringOr("") + "]";
    dialogs.push_back(line);
  }
  EXPECT_EQ(dialogs, (std::vector<std::string>{
                         "用户ID信息 [复制完整ID] [复制UID] [复制会话ID] [快速添加配置] [关闭]",
                         "用户ID信息 [复制完整ID] [复制UID] [复制会话ID] [关闭]",
                         "发送到分组 [新建分组] [关闭]",
                         "发送到分组 [新建分组] [关闭]",
                     }))
      << "the keyword on each road, and the group picker of each share panel";
  std::vector<std::string> screens;
  for (const Event* e : day.all("screen")) {
    const objc::Array& lines = *e->get("lines").asArray();
    auto shows = [&](const char* text) {
      return std::any_of(lines.begin(), lines.end(),
                         [&](const Value& l) { return l.stringOr("").find(text) != std::string::npos; });
    };
    screens.push_back(shows("\"启用塔沃\"") ? "the plugin's page"
                      : shows("[清除]")     ? "today's record log"
                      : shows("[塔沃]")     ? "the popover with the plugin's entry"
                                            : "another screen");
  }
  EXPECT_EQ(screens, (std::vector<std::string>{"the plugin's page", "today's record log",
                                               "the popover with the plugin's entry", "the plugin's page"}));
  const Event& settings = day.events.back();
  ASSERT_EQ(settings.event, "settings");
  EXPECT_EQ(keptIn(settings.get("settings"), settings.get("configs")), seeded());
}

// The classes of the simulated host, each once: every class the plugin names (its hook tables' and every one
// it looks up by name) is among them, and a class the host gains later is in the matrix without a change.
std::vector<std::string> simulatedHostClasses() {
  platform::Process process;
  simhost::SimHost host;
  return host.hostClassNames();
}

// The plugin names no host class that the matrix leaves out: each class its tables hook and each it looks
// up by name on the busy day is one of the simulated host's.
TEST(HostFaultMatrix, EveryHostClassThePluginNamesIsInTheMatrix) {
  std::vector<std::string> matrix = simulatedHostClasses();
  std::set<std::string> named;
  for (auto table :
       {tl::host::mainHookTable(), tl::host::sharePanelHookTable(), tl::host::commentPanelHookTable(),
        tl::host::plusMenuHookTable(), tl::host::chatMenuHookTable()}) {
    for (const tl::host::HookEntry& entry : table) named.emplace(entry.className);
  }
  Day day({}, {});
  for (const std::string& name : named) {
    if (name == "UIViewController") continue;
    EXPECT_TRUE(day.lookups.contains(name)) << "the tables look up " << name;
  }
  named.insert(day.lookups.begin(), day.lookups.end());
  named.erase("UIViewController");  // the platform's, which no host update takes away
  for (const std::string& name : named) {
    EXPECT_NE(std::find(matrix.begin(), matrix.end(), name), matrix.end()) << name;
  }
}

// The faults that ended in the host's own crash, printed once the tests of this process have run.
std::vector<std::string>& hostsOwnCrashes() {
  static std::vector<std::string> crashes;
  return crashes;
}

class HostsOwnCrashes : public testing::Environment {
 public:
  void TearDown() override {
    if (hostsOwnCrashes().empty()) return;
    std::cout << "Host faults that end in the host's own crash (no plugin code running):\n";
    for (const std::string& line : hostsOwnCrashes()) std::cout << "  " << line << "\n";
    std::cout << std::flush;
  }
};

[[maybe_unused]] testing::Environment* const kHostsOwnCrashes =
    testing::AddGlobalTestEnvironment(new HostsOwnCrashes);

// One fault of one class: the day as it went, and what it must not have done.
void expectTheDayHolds(const std::string& className, const char* fault, const Day& day) {
  SCOPED_TRACE(className + " " + fault);
  ASSERT_FALSE(day.escaped) << "the run ended with an exception nobody caught: " << *day.escaped;
  for (const Event* e : day.all("crash")) {
    std::string what = e->get("step").stringOr("") + " " + e->get("name").stringOr("") + ": " +
                       e->get("reason").stringOr("");
    if (std::string queue = e->get("queue").stringOr(""); !queue.empty()) what += " (on " + queue + ")";
    if (e->get("plugin").asBool().value_or(true)) {
      ADD_FAILURE() << "the plugin's code crashed the app: " << what;
    } else {
      hostsOwnCrashes().push_back(className + " " + fault + ": " + what);
    }
  }
  // A step that hangs: work that never lets the clock move on, or a wait that can never end.
  for (const Event* e : day.all("error")) {
    std::string message = e->get("message").stringOr("");
    bool hangs = message.find("does not settle") != std::string::npos || message.rfind("deadlock:", 0) == 0;
    EXPECT_FALSE(hangs) << eventJsonLine(*e);
  }
  ASSERT_FALSE(day.events.empty());
  const Event& settings = day.events.back();
  ASSERT_EQ(settings.event, "settings");
  EXPECT_TRUE(settings.get("error").isNil())
      << "the settings file does not read: " << settings.get("error").description();
  EXPECT_EQ(keptIn(settings.get("settings"), settings.get("configs")), seeded())
      << "something stored was lost";
  for (const ScenarioConfig& c : busyDay().configs) {
    if (!c.imageSize) continue;
    EXPECT_TRUE(day.imageFileKept(ConfigImages::tl_safeImageFileNameForUserId(*c.fields.userId)))
        << "the configured image of " << *c.fields.userId << " is gone";
  }
}

class HostClassFault : public testing::TestWithParam<std::string> {};

TEST_P(HostClassFault, NeitherMissingNorRaisingBringsTheAppDownOrLosesWhatIsStored) {
  const std::string& className = GetParam();
  {
    Day day({ScenarioFault{className, std::nullopt, false}}, {});
    expectTheDayHolds(className, "missing", day);
  }
  {
    Day day({}, {ScenarioFault{className, std::nullopt, true}});
    expectTheDayHolds(className, "raising", day);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryClass, HostClassFault, testing::ValuesIn(simulatedHostClasses()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace cli
