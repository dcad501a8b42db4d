/*
 * Plays JSON scenarios through the plugin's settings screens and checks the events they leave
 * behind. Constructing a ListRun plays its whole scenario, so the tests read a finished record:
 * dialog titles, toasts and messages in order, then screens line by line. The settings event comes
 * last and is searched as one line of JSON text, which checks what was stored apart from what was
 * shown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/scenario.h"
#include "cli/scenario_runner.h"
#include "cli/scenario_testing.h"
#include "cli/transcript.h"
#include "platform/foundation/file_system.h"

namespace cli {
namespace {

// A scenario run over a temporary sandbox.
struct ListRun : SandboxRun {
  explicit ListRun(const std::string& json) { go(json); }
};

// Matches whole lines, in order and without gaps, so indentation and brackets count and an
// inserted row breaks the match. An empty list matches any screen that has at least one line.
bool hasLines(const std::vector<std::string>& screen, const std::vector<std::string>& lines) {
  return std::search(screen.begin(), screen.end(), lines.begin(), lines.end()) != screen.end();
}

TEST(ConfigurationListScenario, FromTheHostsSettingsAddsByTypedIdTestSendsAndSetsANoSendWindow) {
  ListRun run(readTestData("configuration_list.json"));
  ASSERT_TRUE(run.completed);
  EXPECT_EQ(run.named("dialog", "title"),
            (std::vector<std::string>{"使用协议", "塔沃设置", "添加塔沃配置", "选择测试配置",
                                      "不发送时间段设置", "添加时间段"}));
  EXPECT_EQ(
      run.named("toast", "text"),
      (std::vector<std::string>{"正在智能识别用户信息，请稍候...", "配置添加成功", "正在测试发送消息...",
                                "测试发送完成，请检查消息是否收到", "已禁用", "已启用"}));
  EXPECT_EQ(run.named("message", "text"), std::vector<std::string>{"[测试消息] 早安 12月28日"});

  std::vector<std::vector<std::string>> screens = run.screens();
  // Stops the test on a wrong count, because both screens are indexed below.
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_TRUE(
      hasLines(screens[0], {"\"塔沃设置\"", "[?]", "row", "  \"小明\"", "  \"模板 · 今日：早安 12月28日\"",
                            "  switch (on)", "[添加配置]", "[测试发送]", "[选择互关好友]", "[关闭]"}))
      << "the list over the page";
  EXPECT_TRUE(hasLines(
      screens[1], {"\"不发送时间段设置\"", "\"在这些时间段内，即使今天没有自动发送过消息，也不会发送塔沃\"",
                   "row", "  \"22:00 - 07:00\"", "  switch (on)", "[添加时间段]", "[关闭]"}));

  const std::string settings = eventJsonLine(run.events.back());
  // These are raw substrings of the JSON, so they rely on its key order and lack of spaces:
  // endHour stands before startHour, and userId directly before username. The window runs past
  // midnight, from 22 to 7.
  for (const char* stored :
       {R"("agreementAccepted":true)", R"("noSendTimes":[{"enabled":true,"endHour":7,"startHour":22}])",
        R"("sentUserIds":[])", R"("userId":"1001:2001","username":"小明")"}) {
    EXPECT_NE(settings.find(stored), std::string::npos) << stored;
  }
}

// The whole way a person sets the plugin up: from the host's settings to the page, a configuration added by
// its typed id and its message changed in the editor, a no-send window, and a backup kept in Documents that
// holds what was set.
TEST(ConfigurationListScenario, SettingUpFromTheHostsSettingsEndsInABackupOfWhatWasSet) {
  ListRun run(readTestData("settings_tour.json"));
  ASSERT_TRUE(run.completed);
  EXPECT_EQ(run.named("dialog", "title"),
            (std::vector<std::string>{"使用协议", "塔沃设置", "添加塔沃配置", "好友发送配置",
                                      "不发送时间段设置", "添加时间段", "插件备份与恢复"}));
  EXPECT_EQ(run.named("toast", "text"), (std::vector<std::string>{"正在智能识别用户信息，请稍候...",
                                                                  "配置添加成功", "配置已保存", "备份成功"}));

  const std::string settings = eventJsonLine(run.events.back());
  for (const char* stored : {R"("message":"晚安 {MM}月{dd}日")", R"("startHour":22)"}) {
    EXPECT_NE(settings.find(stored), std::string::npos) << stored;
  }
  std::vector<std::filesystem::path> kept;
  // Looks only at the top level of Documents, and throws if that folder does not exist.
  for (const auto& entry : std::filesystem::directory_iterator(run.root / "Documents")) {
    if (entry.path().extension() == ".json") kept.push_back(entry.path());
  }
  ASSERT_EQ(kept.size(), 1u);
  // The name carries the scenario's clock, here 2026-12-28 09:00:23, so changing the timing of the
  // steps before the backup changes the expected name.
  EXPECT_EQ(kept[0].filename().string(), "塔沃备份_20261228_090023.json");
  std::ifstream file(kept[0]);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string backup((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  for (const char* held : {"晚安 {MM}月{dd}日", "1001:2001", "startHour"}) {
    EXPECT_NE(backup.find(held), std::string::npos) << held << " in " << backup;
  }
}

// Declining the agreement ends the app: a "quit" with the reason, nothing of it afterwards, and a step
// on the screen then finds no app running.
TEST(ConfigurationListScenario, DecliningTheAgreementEndsTheApp) {
  ListRun run(readTestData("agreement_declined.json"));
  ASSERT_TRUE(run.completed);
  std::vector<std::string> order;
  for (const Event& e : run.events)
    if (e.event == "launch" || e.event == "quit" || e.event == "dialog")
      order.push_back(e.at + " " + e.event);
  // The first quit comes one second after the dialog. The relaunch a minute later quits after five
  // seconds with no dialog event in between.
  EXPECT_EQ(order,
            (std::vector<std::string>{"2026-12-28 09:00:00.000 launch", "2026-12-28 09:00:07.000 dialog",
                                      "2026-12-28 09:00:08.000 quit", "2026-12-28 09:01:08.000 launch",
                                      "2026-12-28 09:01:13.000 quit"}));
  const Event* exit = nullptr;
  // Keeps the first of the two quits. The pointer stays valid because run.events is not changed
  // afterwards.
  for (const Event& e : run.events)
    if (e.event == "quit" && !exit) exit = &e;
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->get("status").asInt(), 0);
  EXPECT_FALSE(exit->get("reason").stringOr("").empty());
  EXPECT_TRUE(eventReadableLine(*exit).starts_with("2026-12-28 09:00:08.000  ── quit ── exit(0): "))
      << eventReadableLine(*exit);
  // The key must be absent altogether, not merely stored as false.
  EXPECT_EQ(eventJsonLine(run.events.back()).find("agreementAccepted"), std::string::npos);

  ListRun after(R"({"start": "2026-12-28 09:00:00", "steps": [{"launch": {}},
      {"openHostSettings": {}}, {"tap": {"text": "塔沃"}}, {"tap": {"text": "塔沃设置"}}, {"advance": 1},
      {"tap": {"text": "取消"}}, {"screen": {}}]})");
  EXPECT_FALSE(after.completed);
  EXPECT_EQ(after.status, 2);
  // Comparing the whole vector also requires this to be the only error.
  EXPECT_EQ(after.named("error", "message"), std::vector<std::string>{"screen: the app is not running"});
}

}  // namespace
}  // namespace cli
