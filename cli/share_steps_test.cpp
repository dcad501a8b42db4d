/*
 * Tests the share steps from scenario text to what a person would see. ShareRun parses a scenario,
 * runs it in a temporary sandbox and boils its events down to short lines and stored groups. The
 * tests then compare parse errors, whole recorded runs, and the outcome of one share under
 * different host faults. Lines are compared in order, so a toast that moves ahead of a message
 * fails a test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/scenario.h"
#include "cli/scenario_runner.h"
#include "cli/scenario_testing.h"
#include "platform/foundation/file_system.h"

namespace cli {
namespace {

// Runs a scenario over a sandbox of its own; answers the events as "event field…" lines of what matters
// here (messages, toasts), and whether it ran to the end.
struct ShareRun {
  // All the work happens in the constructor. If parsing fails, the test is marked failed and the
  // object stays empty with completed false, so later expectations still run without a crash.
  explicit ShareRun(const std::string& json) {
    foundation::Result<Scenario> scenario = parseScenario(json);
    if (!scenario) {
      ADD_FAILURE() << scenario.error().message;
      return;
    }
    std::filesystem::path root = *foundation::Sandbox::makeTemporaryRoot();
    // The callback fills the members while run() executes, so everything a test needs is copied
    // out before the sandbox is removed.
    ScenarioRunner runner(*scenario, RunOptions{.sandboxRoot = root}, [&](const Event& e) {
      if (e.event == "message") {
        // A message counts as a video share when it has a video field, and otherwise as a comment.
        // A video v1 sent to 2001 becomes "message 2001 video v1".
        std::string what = !e.get("video").isNil() ? "video " + e.get("video").stringOr()
                                                   : "comment " + e.get("comment").stringOr();
        lines.push_back("message " + std::to_string(e.get("to").asInt().value_or(0)) + " " + what);
      } else if (e.event == "toast") {
        lines.push_back("toast " + e.get("text").stringOr());
      } else if (e.event == "error") {
        lines.push_back("error " + e.get("message").stringOr());
      } else if (e.event == "settings") {
        // Each settings event replaces the earlier groups, which leaves the state of the last one.
        groups.clear();
        const objc::Array* stored = e.get("settings")["shareGroups"].asArray();
        // Settings without share groups, or a group without members, are read as empty lists
        // rather than as errors. A group titled T with members 2002 and 2001 gives "T: 2002 2001",
        // in stored order.
        for (const objc::Value& g : stored ? *stored : objc::Array{}) {
          std::string line = g["title"].stringOr() + ":";
          const objc::Array* members = g["members"].asArray();
          for (const objc::Value& m : members ? *members : objc::Array{}) line += " " + m["uid"].stringOr();
          groups.push_back(line);
        }
      }
    });
    completed = runner.run();
    // Removed whether or not the run completed, since run() reports that as a result.
    std::filesystem::remove_all(root);
  }
  std::vector<std::string> lines;
  // "title: uid…" of each stored share group, as the last settings file shown holds them.
  std::vector<std::string> groups;
  bool completed = false;
};

// These cases stop at parsing, so no host is started. The second one has a valid id beside an
// unknown key, which shows that extra fields are refused even when the required ones are right.
TEST(ShareSteps, AMalformedShareStepOrSectionIsRefusedNamingTheField) {
  struct Case {
    const char* fields;
    const char* message;
  } cases[] = {
      {R"("steps": [{"shareVideo": {}}])", "steps[0].shareVideo.id: missing"},
      {R"("steps": [{"shareVideo": {"id": "v", "at": 1}}])", "steps[0].shareVideo.at: unknown field"},
      {R"("steps": [{"longPressComment": {"video": "v"}}])", "steps[0].longPressComment.comment: missing"},
      {R"("videos": [{"id": "v"}, {"id": "v"}])", R"(videos[1].id: "v" is given twice)"},
      {R"("videos": [{"id": "v", "comments": [{"text": "hi"}]}])", "videos[0].comments[0].id: missing"},
      {R"("host": {"shareSender": {"answer": "soon"}})",
       R"(host.shareSender.answer: expected "now", "late" or "never")"},
      {R"("host": {"shareSender": {"refuse": ["2001"]}})", "host.shareSender.refuse[0]: expected an integer"},
      {R"("host": {"contactList": {"answer": "late"}})",
       R"(host.contactList.answer: expected "now" or "never")"},
      {R"("host": {"contactList": {"slow": true}})", "host.contactList.slow: unknown field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    // The wrapper supplies the start time, so the fragment under test is the one source of an
    // error.
    foundation::Result<Scenario> parsed =
        parseScenario(std::string(R"({"start": "2027-03-10 20:00:00", )") + c.fields + "}");
    // An assertion rather than an expectation, because error() below is meaningful only when
    // parsing failed.
    ASSERT_FALSE(parsed);
    // Compares just as many characters as the expected text has, so a message may continue after
    // it, for example with what was found instead.
    EXPECT_EQ(parsed.error().message.substr(0, std::string(c.message).size()), c.message);
  }
}

// Each case checks the events and the groups left in the settings. In the second file the group
// holds 2003 and 2002, yet only 2002 has a message line: the share to 2003 is the one that leads
// to the closing toast about a chat that takes no share.
TEST(ShareSteps, TheShareScenariosTellWhatEachPersonSees) {
  struct Case {
    const char* file;
    std::vector<std::string> lines;
    std::vector<std::string> groups;
  } cases[] = {
      // A group made in the list gets the video and the comment in every member's chat.
      {"share_groups.json",
       {
           "toast 正在获取互关好友列表...",
           "toast 已保存 2 名成员",
           "message 2002 video 7301",
           "message 2001 video 7301",
           "toast 正在发送给「好兄弟」...",
           "toast 已发送给 2 人",
           "message 2002 comment c-88",
           "message 2001 comment c-88",
           "toast 正在发送评论给「好兄弟」...",
           "toast 评论已发送给 2 人",
       },
       {"好兄弟: 2002 2001"}},
      // Three member edits opened one after the other while the friend lookups wait, the last group deleted
      // before its lookup answers: each saves into its own group. Then a share to a group that one chat
      // refuses.
      {"share_group_edits.json",
       {
           "toast 正在获取互关好友列表...",
           "toast 正在获取互关好友列表...",
           "toast 正在获取互关好友列表...",
           "toast 该分组已不存在，成员未保存",
           "toast 已保存 2 名成员",
           "toast 已保存 1 名成员",
           "message 2002 video 7301",
           "toast 正在发送给「同学」...",
           "toast 对方暂时无法接收分享，部分成员可能已收到，请先在私信里确认再重发",
       },
       {"家人: 2001", "同学: 2003 2002"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ShareRun run(readTestData(c.file));
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.lines, c.lines);
    // Checked apart from the lines because a toast can claim a save that went into the wrong
    // group; a deleted group must also be absent here.
    EXPECT_EQ(run.groups, c.groups);
  }
}

// The steps are the same in every case and only the host's fields differ, so a change in the lines
// comes from the fault. When the sender never answers, both messages are still recorded: the fault
// withholds the reply, not the delivery. When the sender is absent or raises, no message is
// recorded.
TEST(ShareSteps, WhatTheHostsShareSenderAnswersIsWhatThePersonIsTold) {
  // A group seeded in the settings, the share panel on a video, the button, the group.
  auto scenario = [](const std::string& host) {
    // The host fragment is spliced in after the friends list and its comma, so it must be one or
    // more complete members without a trailing comma. The final advance of 20 seconds leaves room
    // for the 5-second late answer and for the timeout toast.
    return std::string(R"({"start": "2027-03-10 20:00:00",
      "host": {"friends": [{"uid": 2001, "nickname": "A", "mutual": true}, {"uid": 2002, "nickname": "B", "mutual": true}],
               )") +
           host + R"(},
      "settings": {"shareGroups": [{"groupId": "G1", "title": "好友", "createdAt": 1,
                                    "members": [{"uid": "2001"}, {"uid": "2002"}]}]},
      "videos": [{"id": "v1"}],
      "steps": [{"launch": {}}, {"shareVideo": {"id": "v1"}}, {"advance": 1}, {"tap": {"text": "发给分组"}}, {"advance": 1},
                {"tap": {"text": "好友"}}, {"advance": 20}]})";
  };
  struct Case {
    const char* name;
    const char* host;
    std::vector<std::string> lines;
  } cases[] = {
      {"refusing one chat",
       R"("shareSender": {"refuse": [2002]})",
       {"message 2001 video v1", "toast 正在发送给「好友」...",
        "toast 对方暂时无法接收分享，部分成员可能已收到，请先在私信里确认再重发"}},
      {"answering late",
       R"("shareSender": {"answer": "late", "lateSeconds": 5})",
       {"message 2001 video v1", "message 2002 video v1", "toast 正在发送给「好友」...",
        "toast 已发送给 2 人"}},
      {"never answering",
       R"("shareSender": {"answer": "never"})",
       {"message 2001 video v1", "message 2002 video v1", "toast 正在发送给「好友」...",
        "toast 发送超时：抖音未回应，请稍后在私信里确认"}},
      {"absent",
       R"("missing": ["IESIMShareAndForwardMessageSender"])",
       {"toast 正在发送给「好友」...", "toast 分享发送组件不可用（抖音版本不匹配）"}},
      {"raising",
       R"("raising": ["IESIMShareAndForwardMessageSender sendMessageWithRequest:completion:"])",
       {"toast 正在发送给「好友」...", "toast 发送异常: simulated host fault"}},
  };
  for (const Case& c : cases) {
    ShareRun run(scenario(c.host));
    // The case name is streamed into each expectation, as this loop sets no scoped trace.
    EXPECT_TRUE(run.completed) << c.name;
    EXPECT_EQ(run.lines, c.lines) << c.name;
  }
}

}  // namespace
}  // namespace cli
