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

// What a person sees of a run: the toasts, dialogs, messages and pet-feed records with their times, and each
// screen.
struct PageStory {
  std::vector<std::string> seen;
  std::vector<std::string> screens;
  size_t gameRequests = 0;
};
PageStory storyOf(const std::vector<Event>& events) {
  PageStory story;
  for (const Event& e : events) {
    std::string at = e.at.substr(11, 8);
    if (e.event == "toast") story.seen.push_back(at + " toast " + e.get("text").stringOr(""));
    if (e.event == "dialog") story.seen.push_back(at + " dialog " + e.get("title").stringOr(""));
    if (e.event == "message") story.seen.push_back(at + " message " + e.get("text").stringOr(""));
    if (e.event == "petFeed")
      story.seen.push_back(at + " " + e.get("kind").stringOr("") + " " + e.get("name").stringOr(""));
    if (e.event == "screen") story.screens.push_back(e.get("lines").description());
    if (e.event == "request") ++story.gameRequests;
  }
  return story;
}

// From the message tab's entry to the plugin's page: the pet feed switched on, a feed target added on the
// card, a feed run by hand with its result toast and today's record log showing it; then in a chat the
// id-query keyword and a quick add of the friend, and an item of a chat bubble's menu.
TEST(PetFeedPageScenario, FromTheMessageTabAddsATargetRunsTheFeedByHandAndShowsTheLog) {
  SandboxRun run;
  run.go(readTestData("pet_feed_page.json"));
  EXPECT_TRUE(run.completed);
  const std::vector<Event>& events = run.events;
  auto [seen, screens, requests] = storyOf(events);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "09:00:21 dialog 确认开启自动喂食",
                      "09:00:24 toast 正在获取互关好友...",
                      "09:00:24 dialog 选择互关好友 (2 · 🔥1)",
                      "09:00:25 toast 已保存 1 个喂食对象",
                      "09:00:29 dialog 确认手动触发",
                      "09:00:30 toast 开始执行手动触发喂食...",
                      "09:00:32 feed 小明",
                      "09:00:34 toast 0人进食中，1人成功喂食",
                      "09:01:02 toast 已复制喂食记录",
                      "09:01:06 dialog 用户ID信息",
                      "09:01:06 message 查询id",
                      "09:01:06 dialog 快速添加塔沃配置",
                      "09:01:06 dialog 塔沃设置",  // the quick add opens the configuration list
                      "09:01:06 toast 配置添加成功",
                      "09:01:10 message 晚上好",
                      "09:01:10 toast 已标记为今日已发",
                  }));
  ASSERT_EQ(screens.size(), 3u);
  EXPECT_NE(screens[0].find("1. 小明"), std::string::npos) << "the card lists the new target";
  EXPECT_NE(screens[1].find("【手动喂食】"), std::string::npos) << "the log shows the run by hand";
  EXPECT_NE(screens[1].find("已喂「小明」苹果"), std::string::npos);
  EXPECT_NE(screens[2].find("1 人"), std::string::npos) << "the page recounted the targets";
  const std::string settings = eventJsonLine(events.back());
  EXPECT_NE(settings.find(R"("userId":"1001:2001")"), std::string::npos) << "the quick add's configuration";
}

// The page with "启用自动喂食" off on an account without mutual friends: the run by hand says which switch to
// turn on and feeds nothing; the card's "喂食对象" says there is nobody to pick and keeps the stored target.
TEST(PetFeedPageScenario, WithTheFeedOffAndNoMutualFriendsNothingIsFedAndTheUserIsToldWhy) {
  SandboxRun run;
  run.go(readTestData("pet_feed_page_off.json"));
  EXPECT_TRUE(run.completed);
  auto [seen, screens, requests] = storyOf(run.events);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "09:00:21 toast 请先开启「启用自动喂食」",
                      "09:00:25 toast 正在获取互关好友...",
                      "09:00:26 toast 没有找到互关好友",
                  }));
  EXPECT_EQ(requests, 0u) << "nothing asked of the game";
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_NE(screens[0].find("1. 小明"), std::string::npos) << "the stored target stays";
  EXPECT_NE(screens[1].find("今天还没有任务记录"), std::string::npos) << screens[1];
}

}  // namespace
}  // namespace cli
