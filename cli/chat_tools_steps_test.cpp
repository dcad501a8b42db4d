/*
 * Plays whole scenarios of chat steps through the parser and the runner and compares the events
 * they emit. ChatToolsRun does the run in its constructor, so a test starts from a finished
 * transcript and picks lines, screens or dialogs out of it. The tests cover the plugin's menus and
 * dialogs, a friend marked sent by hand, malformed steps, steps the open chat cannot serve, and
 * the hooks installed at launch. A test asserts `completed` before it indexes the events, since a
 * scenario that does not parse leaves the list empty.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/scenario.h"
#include "cli/scenario_runner.h"
#include "cli/scenario_testing.h"
#include "platform/foundation/file_system.h"
#include "plugin/hook_tables.h"

namespace cli {
namespace {

// A scenario run over a temporary sandbox, its events as "event detail" lines of the kinds asked for.
struct ChatToolsRun {
  explicit ChatToolsRun(const std::string& json) : root(*foundation::Sandbox::makeTemporaryRoot()) {
    foundation::Result<Scenario> scenario = parseScenario(json);
    // gtest's ASSERT macros cannot be used in a constructor, so the failure is added by hand and
    // the constructor returns with `completed` false and no events.
    if (!scenario) {
      ADD_FAILURE() << scenario.error().message;
      return;
    }
    // The runner ends with the constructor; the callback copies each event so that the list
    // outlives it.
    ScenarioRunner runner(*scenario, RunOptions{.sandboxRoot = root},
                          [&](const Event& e) { events.push_back(e); });
    completed = runner.run();
    status = runner.failureStatus();
  }
  ~ChatToolsRun() { std::filesystem::remove_all(root); }

  // Joins the event's kind with whichever of the listed fields it has, in this fixed order: a
  // message to 2001 with the text 在吗 becomes "message 2001 在吗". A field that is present but empty
  // still adds its space, hence the trailing blank in the expected "dialog 塔沃设置 ".
  std::vector<std::string> lines(std::initializer_list<std::string_view> kinds) const {
    std::vector<std::string> out;
    for (const Event& e : events) {
      if (std::find(kinds.begin(), kinds.end(), e.event) == kinds.end()) continue;
      std::string line = e.event;
      for (const char* key : {"to", "group", "text", "title", "message", "step"}) {
        objc::Value v = e.get(key);
        if (!v.isNil()) line += " " + v.description();
      }
      out.push_back(line);
    }
    return out;
  }
  // Relies on the run ending with the settings event. Call it only once a run has emitted events,
  // since back() of an empty list is undefined.
  std::string settings() const { return eventJsonLine(events.back()); }

  // Deleted with the struct, so a test can read sandbox files only while the run is in scope.
  std::filesystem::path root;
  std::vector<Event> events;
  bool completed = false;
  int status = 0;
};

TEST(ChatToolSteps, FromTheMessageTabToThePageThenTheKeywordQuickAddAndABubbleItem) {
  ChatToolsRun run(readTestData("chat_tools.json"));
  ASSERT_TRUE(run.completed);
  // The whole list is compared in order, so one toast too many fails it as surely as one missing.
  // The friend's chat gives an id of two parts, 1001:2001, the group's chat a single number
  // without a colon.
  EXPECT_EQ(run.lines({"message", "dialog", "toast"}),
            (std::vector<std::string>{
                "message 2001 在吗",
                "dialog 用户ID信息 触发关键词：查询id\n\n完整ID：\n1001:2001\n\n格式：UID:会话ID",
                "message 2001 查询id",
                "toast UID已复制到剪贴板",
                "dialog 快速添加塔沃配置 ✅ 已自动填充用户ID\n\n1001:2001",
                "dialog 塔沃设置 ",  // the quick add opens the configuration list
                "toast 配置添加成功",
                "dialog 用户ID信息 触发关键词：查询id\n\n完整ID：\n7100000000000000042\n\n格式：UID:会话ID",
                "message 周末爬山 查询id",
                "message 2002 晚上好",
                "message 2002 [测试消息] 🔥",
                "toast 正在向 小红 测试发送",
                "toast 已标记为今日已发",
            }));
  std::vector<std::vector<std::string>> screens;
  for (const Event& e : run.events) {
    if (e.event != "screen") continue;
    screens.emplace_back();
    for (const objc::Value& line : *e.get("lines").asArray()) screens.back().push_back(line.stringOr(""));
  }
  ASSERT_EQ(screens.size(), 3u);
  EXPECT_EQ(screens[0],
            (std::vector<std::string>{"\"消息\"", "[+]", "[发起群聊]", "[添加朋友]", "[扫一扫]", "[塔沃]"}))
      << "the message tab's popover with the plugin's entry";
  EXPECT_NE(std::find_if(screens[1].begin(), screens[1].end(),
                         [](const std::string& line) { return line.ends_with(" \"塔沃设置\""); }),
            screens[1].end())
      << "the entry opened the plugin's settings page";
  const std::vector<std::string> menu = {"[复制]",     "[回复]",     "[复制ID]",
                                         "[添加配置]", "[标记已发]", "[测试发送]"};
  // Six lines must be there before the menu is cut from the tail, or the subtraction would step
  // before begin(). Lines above the menu are not compared.
  ASSERT_GE(screens[2].size(), menu.size());
  EXPECT_EQ(std::vector<std::string>(screens[2].end() - static_cast<long>(menu.size()), screens[2].end()),
            menu)
      << "the bubble's menu: the host's items, then the plugin's";
  std::string settings = run.settings();
  // Matches the two keys as neighbours: a key written between them would fail the test even with
  // both values right.
  EXPECT_NE(settings.find(R"("userId":"1001:2001","username":"明哥")"), std::string::npos) << settings;
}

// 明哥's daily message marked sent from a bubble's menu in the night, before the settle period ends: that
// day only 小红 gets hers, a later activation sends nothing either, and the next night both get the new
// day's message.
TEST(ChatToolSteps, AFriendMarkedSentInTheBubbleMenuGetsTheNextDaysMessageOnly) {
  ChatToolsRun run(readTestData("chat_mark_sent.json"));
  ASSERT_TRUE(run.completed);
  std::vector<std::string> story;
  for (const Event& e : run.events) {
    // Cuts the time to whole seconds: the first 19 characters of "2026-12-28 00:05:05.000" end
    // before the point. A message line names the friend by uid, a toast line has its text alone.
    if (e.event == "message" || e.event == "toast")
      story.push_back(e.at.substr(0, 19) + " " + e.event + " " +
                      (e.event == "message" ? e.get("to").description() + " " : "") +
                      e.get("text").stringOr(""));
  }
  EXPECT_EQ(story, (std::vector<std::string>{
                       "2026-12-28 00:05:05 toast 已标记为今日已发",
                       "2026-12-28 00:15:02 message 2002 早安 2026-12-28",
                       "2026-12-28 00:15:02 toast 正在向 小红 发送消息",
                       "2026-12-29 00:15:03 message 2001 早安 2026-12-29",
                       "2026-12-29 00:15:03 toast 正在向 明哥 发送消息",
                       "2026-12-29 00:15:06 message 2002 早安 2026-12-29",
                       "2026-12-29 00:15:06 toast 正在向 小红 发送消息",
                   }));
}

TEST(ChatToolSteps, AMalformedChatStepIsRefusedNamingTheField) {
  // Each body is the rest of a scenario after its start time, and the parser alone must refuse it;
  // no runner is made.
  const std::pair<const char*, const char*> cases[] = {
      {R"("steps": [{"openChat": {"with": 2001, "group": "g"}}])",
       "steps[0].openChat.group: give either a friend (with) or a group"},
      {R"("steps": [{"openChat": {"group": ""}}])", "steps[0].openChat.group: expected a group chat id"},
      {R"("steps": [{"send": {}}])", "steps[0].send.text: missing"},
      {R"("steps": [{"send": {"text": ""}}])", "steps[0].send.text: expected a string that is not empty"},
      {R"("steps": [{"send": {"text": "a", "via": "both"}}])",
       R"(steps[0].send.via: expected "template" or "sent")"},
      {R"("steps": [{"send": {"text": "a", "via": 1}}])", "steps[0].send.via: expected a string"},
      {R"("steps": [{"longPress": {"message": "a", "text": "b"}}])",
       "steps[0].longPress.message: give either a message or a text"},
      {R"("host": {"groups": [{"id": "0:1:1:2"}]})",
       R"(host.groups[0].id: expected a group chat id: not empty, without ":")"},
      {R"("host": {"groups": [{"id": "7"}, {"id": "7"}]})", R"(host.groups[1].id: "7" is given twice)"},
      {R"("host": {"groups": [{"id": "7", "members": ["2001"]}]})",
       "host.groups[0].members[0]: expected an integer"},
  };
  for (const auto& [body, message] : cases) {
    SCOPED_TRACE(body);
    foundation::Result<Scenario> parsed =
        parseScenario(std::string(R"({"start": "2026-12-28 08:00:00", )") + body + "}");
    ASSERT_FALSE(parsed);
    // Compares only as much of the message as the case spells out, so a case may stop before the
    // accepted range that follows "expected an integer".
    EXPECT_EQ(parsed.error().message.substr(0, std::string(message).size()), message);
  }
}

// These steps are well formed, so they pass the parser and fail as they run.
TEST(ChatToolSteps, WhatTheOpenChatDoesNotHoldStopsTheRun) {
  struct Case {
    const char* steps;
    const char* error;
    // The send failure carries kScreenStepExitStatus, seen here as 2; openChat names no status and
    // ends with 3.
    int status;
  };
  const Case cases[] = {
      {R"({"send": {"text": "查询id"}})", "send: no chat is open", 2},
      {R"({"openChat": {"with": 2001}}, {"longPress": {"message": "没发过"}})",
       R"(longPress: no bubble of the open chat shows "没发过")", 2},
      {R"({"openChat": {"group": "8"}})", R"("8" is not a group chat)", 3},
  };
  for (const auto& [steps, error, status] : cases) {
    SCOPED_TRACE(steps);
    // The host is given one friend and no group, so group "8" cannot be found in it.
    ChatToolsRun run(
        std::string(R"({"start": "2026-12-28 08:00:00", "host": {"friends": [{"uid": 2001}]},)") +
        R"( "steps": [{"launch": {}}, )" + steps + "]}");
    EXPECT_FALSE(run.completed);
    EXPECT_EQ(run.status, status);
    std::vector<std::string> errors = run.lines({"error"});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(error), std::string::npos) << errors[0];
  }
}

// The keyword sent by way of each road of the host's outgoing message: the template's message type opens
// the id dialog with its quick add, the sent message's without; by default the template's comes first and
// takes the keyword.
TEST(ChatToolSteps, TheKeywordSentByEachRoadShowsThatRoadsDialog) {
  struct Case {
    // JSON pasted after the text's value inside the send object, hence its leading comma; empty
    // leaves `via` out.
    const char* via;
    std::vector<std::string> buttons;
  };
  const std::vector<std::string> copies = {"复制完整ID", "复制UID", "复制会话ID"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> out = copies;
    out.insert(out.end(), more.begin(), more.end());
    return out;
  };
  const Case cases[] = {
      {"", with({"快速添加配置", "关闭"})},
      {R"(, "via": "template")", with({"快速添加配置", "关闭"})},
      {R"(, "via": "sent")", with({"关闭"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.via);
    ChatToolsRun run(
        std::string(R"({"start": "2026-12-28 08:00:00", "host": {"friends": [{"uid": 2001}]},)") +
        R"( "steps": [{"launch": {}}, {"openChat": {"with": 2001}},)" + R"( {"send": {"text": "查询id")" +
        c.via + "}}]}");
    ASSERT_TRUE(run.completed);
    std::vector<const Event*> dialogs;
    for (const Event& e : run.events) {
      if (e.event == "dialog") dialogs.push_back(&e);
    }
    ASSERT_EQ(dialogs.size(), 1u) << "one sent keyword, one dialog";
    std::vector<std::string> buttons;
    for (const objc::Value& b : *dialogs[0]->get("buttons").asArray()) buttons.push_back(b.stringOr(""));
    EXPECT_EQ(buttons, c.buttons);
  }
}

// The simulated host has every class and method the plugin's five tables name, so a launch installs each
// entry, in the tables' order: 36 replacements and one added method.
TEST(LaunchEvent, EveryEntryOfTheFiveTablesIsInstalledInTheSimulatedHost) {
  objc::Array expected;
  for (auto table :
       {tl::host::mainHookTable(), tl::host::sharePanelHookTable(), tl::host::commentPanelHookTable(),
        tl::host::plusMenuHookTable(), tl::host::chatMenuHookTable()}) {
    for (const tl::host::HookEntry& entry : table)
      expected.push_back(objc::Value(std::string(entry.className) + " " + std::string(entry.selector)));
  }
  // The expected list comes from the plugin's own tables, so a lost entry would vanish from both
  // sides; the fixed count catches it.
  EXPECT_EQ(expected.size(), 37u);
  ChatToolsRun run(R"({"start": "2026-12-28 08:00:00", "steps": [{"launch": {}}]})");
  ASSERT_TRUE(run.completed);
  ASSERT_EQ(run.events[0].event, "launch");
  EXPECT_EQ(run.events[0].get("installed"), objc::Value(expected));
}

}  // namespace
}  // namespace cli
