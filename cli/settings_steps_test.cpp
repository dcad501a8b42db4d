#include "cli/settings_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/scenario_runner.h"
#include "cli/scenario_testing.h"
#include "platform/foundation/file_system.h"

namespace cli {
namespace {

using SettingsRun = SandboxRun;

bool shows(const std::vector<std::string>& screen, const std::string& line) {
  return std::find(screen.begin(), screen.end(), line) != screen.end();
}

TEST(SettingsSteps, TheHostsSettingsLeadToThePageWhoseBackupIsKeptAndRestored) {
  SettingsRun run;
  run.go(readTestData("settings_page.json"));
  ASSERT_TRUE(run.completed);
  std::vector<std::vector<std::string>> screens = run.screens();
  ASSERT_EQ(screens.size(), 3u);
  // The host's list, with the plugin's entry in front of the host's own sections.
  ASSERT_GE(screens[0].size(), 5u);
  EXPECT_EQ(
      std::vector<std::string>(screens[0].begin(), screens[0].begin() + 5),
      (std::vector<std::string>{"\"塔沃\"", "row (disclosure)", "  \"塔沃\"", "  \"1.2-2\"", "\"账号\""}));
  // The page: its rows, details, switches and the footer naming the stored keyword.
  for (const char* line : {"  \"我的ID\"", "  \"1001\"", "  \"找id\"", "  \"22:00-07:00\"", "  switch (off)",
                           "  \"发送\"找id\"获取用户ID\"", "\"关于插件\""}) {
    EXPECT_TRUE(shows(screens[1], line)) << line;
  }
  EXPECT_EQ(run.named("dialog", "title"), (std::vector<std::string>{"提示", "插件备份与恢复"}));
  EXPECT_EQ(run.named("toast", "text"), std::vector<std::string>{"备份成功"});
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(run.root / "Documents")) {
    if (entry.path().extension() == ".json") kept.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(kept, std::vector<std::string>{"塔沃备份_20261228_090012.json"});
  const std::string settings = eventJsonLine(run.events.back());
  for (const char* stored : {R"("toastEnabled":true)", R"("allSentToastEnabled":true)"}) {
    EXPECT_NE(settings.find(stored), std::string::npos) << stored;
  }

  // The kept file, restored from the page's sheet on another phone.
  SettingsRun fresh;
  std::filesystem::create_directories(fresh.root / "Documents");
  std::filesystem::copy_file(run.root / "Documents" / kept[0], fresh.root / "Documents" / kept[0]);
  fresh.go(readTestData("settings_page_restore.json"));
  ASSERT_TRUE(fresh.completed);
  // Then a damaged file (a NUL in its one message, after good members) is refused whole.
  EXPECT_EQ(fresh.named("toast", "text"),
            (std::vector<std::string>{"配置恢复成功", "恢复失败: configs[0].message 含有无法保存的字符"}));
  const std::string restored = eventJsonLine(fresh.events.back());
  for (const char* stored : {R"("idQueryKeyword":"找id")", R"("startHour":22)", R"("userId":"1001:2001")",
                             R"("message":"早安")"}) {
    EXPECT_NE(restored.find(stored), std::string::npos) << stored << " in " << restored;
  }
  EXPECT_EQ(restored.find("新关键词"), std::string::npos) << restored;
}

TEST(SettingsSteps, AToggleNeedsARowWithASwitch) {
  struct Case {
    const char* steps;
    const char* error;
  };
  const Case cases[] = {
      {R"([{"launch": {}}, {"openHostSettings": {}}, {"advance": 1}, {"toggle": {"text": "通用设置"}}])",
       R"(toggle: 0 rows showing "通用设置" have a switch, no index 0)"},
      {R"([{"toggle": {"text": "启用塔沃"}}])", "toggle: the app is not running"},
      {R"([{"openHostSettings": {}}])", "openHostSettings: the app is not running"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    SettingsRun run;
    run.go(std::string(R"({"start": "2026-12-28 09:00:00", "steps": )") + c.steps + "}");
    EXPECT_FALSE(run.completed);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.named("error", "message"), std::vector<std::string>{c.error});
  }
  // Outside a table only a switch beside the text in its row counts: one friend's reply text has none, though
  // the reply switch is in the row above it.
  SettingsRun beside;
  beside.go(R"({"start": "2026-12-28 09:00:00",
                "settings": {"petFeedPreferredFriends": [{"uid": "2001", "displayName": "小明"}]},
                "steps": [{"launch": {}}, {"open": "petFeedFriendConfig"}, {"advance": 1},
                          {"toggle": {"text": "回复内容"}}]})");
  EXPECT_EQ(beside.status, 2);
  EXPECT_EQ(beside.named("error", "message"),
            std::vector<std::string>{R"(toggle: 0 rows showing "回复内容" have a switch, no index 0)"});
  SettingsRun refused;
  refused.go(R"({"start": "2026-12-28 09:00:00", "host": {"missing": ["AWESettingBaseViewController"]},
                 "steps": [{"launch": {}}, {"openHostSettings": {}}]})");
  EXPECT_EQ(refused.status, 3);
}

}  // namespace
}  // namespace cli
