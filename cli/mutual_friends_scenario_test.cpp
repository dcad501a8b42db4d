#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/scenario_testing.h"
#include "cli/transcript.h"

namespace cli {
namespace {

// Each message as "HH:MM:SS <to> <text>".
std::vector<std::string> messages(const SandboxRun& run) {
  std::vector<std::string> out;
  for (const Event& e : run.events) {
    if (e.event == "message")
      out.push_back(e.at.substr(11, 8) + " " + e.get("to").description() + " " + e.get("text").stringOr(""));
  }
  return out;
}

// The device keeps the configurations of the account 1002 (for 2001 and 3001) beside 1001's own for 2002:
// signed in as 1001, the picker marks only 小红 as added, and 明哥 and the old account 旧号 are picked and
// added like any friend, while 1002's configurations stay and send nothing.
TEST(MutualFriendsScenario, AnotherAccountsConfigurationsDoNotMarkTheSignedInAccountsFriends) {
  SandboxRun run;
  run.go(readTestData("mutual_friends_other_account.json"));
  ASSERT_TRUE(run.completed) << run.status;
  std::vector<std::vector<std::string>> screens = run.screens();
  ASSERT_EQ(screens.size(), 2u);
  const std::vector<std::string> rows = {"row",
                                         "  \"🔥 明哥\"",
                                         "  \"火花 12 天 · 小明\"",
                                         "\"其他互关好友\"",
                                         "row",
                                         "  \"旧号\"",
                                         "row",
                                         "  \"小红 ✓\"",
                                         "  \"已添加\""};
  EXPECT_NE(std::search(screens[0].begin(), screens[0].end(), rows.begin(), rows.end()), screens[0].end())
      << "only the signed-in account's own configuration marks a friend";
  const std::vector<std::string> picked = {"row (checkmark)", "  \"🔥 明哥\""};
  EXPECT_NE(std::search(screens[1].begin(), screens[1].end(), picked.begin(), picked.end()),
            screens[1].end());
  EXPECT_NE(std::find(screens[1].begin(), screens[1].end(), "[添加选中 (2)]"), screens[1].end())
      << "the added friend's row ignored its tap";

  EXPECT_EQ(run.named("toast", "text"), std::vector<std::string>{"成功添加 2 个好友配置"});
  EXPECT_EQ(messages(run),
            (std::vector<std::string>{"09:00:01 2002 早安", "09:01:03 2001 早上好", "09:01:06 1002 早上好"}));
  std::string settings = eventJsonLine(run.events.back());
  for (const char* userId : {"1002:2001", "1002:3001", "1001:2002", "1001:2001", "1001:1002"})
    EXPECT_NE(settings.find(std::string(R"("userId":")") + userId + "\""), std::string::npos) << userId;
}

}  // namespace
}  // namespace cli
