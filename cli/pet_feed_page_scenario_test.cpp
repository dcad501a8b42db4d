#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/scenario.h"
#include "cli/scenario_runner.h"
#include "cli/scenario_testing.h"
#include "cli/transcript.h"
#include "platform/foundation/file_system.h"

namespace cli {
namespace {

// From the host's settings to the plugin's page: the pet feed switched on, a feed target added on the
// card, a feed run by hand with its result toast, and today's record log showing it.
TEST(PetFeedPageScenario, AddsATargetRunsTheFeedByHandAndShowsTheLog) {
  std::filesystem::path root = *foundation::Sandbox::makeTemporaryRoot();
  foundation::Result<Scenario> scenario = parseScenario(readTestData("pet_feed_page.json"));
  ASSERT_TRUE(scenario) << scenario.error().message;
  std::vector<Event> events;
  ScenarioRunner runner(*scenario, RunOptions{.sandboxRoot = root},
                        [&](const Event& e) { events.push_back(e); });
  EXPECT_TRUE(runner.run());
  std::filesystem::remove_all(root);

  std::vector<std::string> seen;
  std::vector<std::string> screens;
  for (const Event& e : events) {
    std::string at = e.at.substr(11, 8);
    if (e.event == "toast") seen.push_back(at + " toast " + e.get("text").stringOr(""));
    if (e.event == "dialog") seen.push_back(at + " dialog " + e.get("title").stringOr(""));
    if (e.event == "petFeed")
      seen.push_back(at + " " + e.get("kind").stringOr("") + " " + e.get("name").stringOr(""));
    if (e.event == "screen") screens.push_back(e.get("lines").description());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "09:00:22 dialog 确认开启自动喂食",
                      "09:00:25 dialog 选择互关好友 (2 · 🔥1)",
                      "09:00:25 toast 正在获取互关好友...",
                      "09:00:26 toast 已保存 1 个喂食对象",
                      "09:00:30 dialog 确认手动触发",
                      "09:00:32 toast 开始执行手动触发喂食...",
                      "09:00:33 feed 小明",
                      "09:00:35 toast 0人进食中，1人成功喂食",
                      "09:01:03 toast 已复制喂食记录",
                  }));
  ASSERT_EQ(screens.size(), 3u);
  EXPECT_NE(screens[0].find("1. 小明"), std::string::npos) << "the card lists the new target";
  EXPECT_NE(screens[1].find("【手动喂食】"), std::string::npos) << "the log shows the run by hand";
  EXPECT_NE(screens[1].find("已喂「小明」苹果"), std::string::npos);
  EXPECT_NE(screens[2].find("1 人"), std::string::npos) << "the page recounted the targets";
}

}  // namespace
}  // namespace cli
