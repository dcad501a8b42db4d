/*
 * Checks the pet-game section both in use and when it is malformed. Two tests play whole scenarios
 * through run(), which collects the transcript events, and compare the "request" events and the
 * final "petGame" value. The last one stops at parseScenario, where a bad section or step has to
 * be refused with the path of its field.
 */
#include "cli/pet_game_section.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/scenario.h"
#include "cli/scenario_runner.h"
#include "cli/scenario_testing.h"
#include "platform/foundation/file_system.h"

namespace cli {
namespace {

// Uses EXPECT because the fatal ASSERT macros need a function returning void. A scenario that does
// not parse therefore returns an empty list after the failure is recorded, and a caller has to
// check for that before using back().
std::vector<Event> run(const std::string& json) {
  std::filesystem::path root = *foundation::Sandbox::makeTemporaryRoot();
  foundation::Result<Scenario> scenario = parseScenario(json);
  EXPECT_TRUE(scenario) << scenario.error().message;
  std::vector<Event> events;
  if (!scenario) return events;
  RunOptions options;
  options.sandboxRoot = root;
  ScenarioRunner runner(*scenario, options, [&](const Event& e) { events.push_back(e); });
  EXPECT_TRUE(runner.run());
  std::filesystem::remove_all(root);
  return events;
}

// Opening a chat shows the host's own pet-game requests; the game keeps its state across launches and a
// scripted silence is used once.
TEST(PetGameSection, ChatRequestsAndTheGameAtTheEnd) {
  std::vector<Event> events = run(readTestData("pet_game_chat.json"));
  std::vector<std::string> requests;
  for (const Event& e : events) {
    if (e.event != "request") continue;
    // Mirrors the two ways the stage names a conversation: by the friend's uid when the section
    // has a pet there, otherwise by the short id.
    std::string who =
        !e.get("friend").isNil() ? e.get("friend").description() : "short " + e.get("shortId").description();
    requests.push_back(e.get("path").description() + " " + who + " " + e.get("code").description());
  }
  // The second line is the scripted silence, shown as "none". The last line is the same request to
  // the same friend answered with 0, which proves the silence was spent. The chat in between has
  // no pet in the section, so it appears by short id.
  EXPECT_EQ(requests, (std::vector<std::string>{
                          "/ttgame/social_pet/home/info 2001 0",
                          "/ttgame/social_pet/feed/get 2001 none",
                          "/ttgame/social_pet/home/info short 7000000000000000002 994008",
                          "/ttgame/social_pet/feed/get short 7000000000000000002 994008",
                          "/ttgame/social_pet/home/info 2001 0",
                          "/ttgame/social_pet/feed/get 2001 0",
                      }));
  ASSERT_FALSE(events.empty());
  // The last event carries the final state, keyed by short id as text.
  objc::Value game = events.back().get("petGame")["7100000000000000001"];
  EXPECT_EQ(game["friend"], objc::Value(2001));
  EXPECT_EQ(game["ownWindowEnds"], objc::Value("2026-12-28 09:00:00"));
  EXPECT_EQ(game["friendWindowEnds"], objc::Value("none"));
  EXPECT_EQ(game["balance"], objc::Value(30));
}

// A request event shows the answer's code as the answer gave it: a text code stays that text, a code under
// another of the envelope's names is still the code.
TEST(PetGameSection, TheRequestEventShowsTheCodeAsTheAnswerGaveIt) {
  std::vector<Event> events = run(R"({
    "timeZone": "Asia/Shanghai", "start": "2026-12-28 08:00:00",
    "host": {"friends": [{"uid": 2001, "nickname": "小明", "mutual": true}]},
    "petGame": {"pets": [{"friend": 2001}],
                "script": [{"path": "/ttgame/social_pet/home/info", "answer": {"code": "0x2710", "message": "error"}},
                           {"path": "/ttgame/social_pet/feed/get", "answer": {"status_code": 7}}]},
    "steps": [{"launch": {}}, {"openChat": {"with": 2001}}, {"advance": 1}]
  })");
  std::vector<objc::Value> codes;
  for (const Event& e : events) {
    if (e.event == "request") codes.push_back(e.get("code"));
  }
  // Compared as values, not as descriptions, so that the text "0x2710" and the number 7 must keep
  // their types. The exact list also fixes that opening the chat sends two requests, home/info
  // before feed/get.
  EXPECT_EQ(codes, (std::vector<objc::Value>{objc::Value("0x2710"), objc::Value(7)}));
}

// Each case spoils one field of an otherwise minimal scenario. The expected text is matched as a
// substring, so most cases pin only the path and leave the rest of the wording free. The reward of
// 21 lies just above the limit of 20.
TEST(PetGameSection, BadSectionsAndStepsAreRefusedNamingTheField) {
  struct Case {
    const char* section;
    const char* steps;
    const char* message;
  } cases[] = {
      {R"({"pets": [{"shortId": 5}]})", "[]", "petGame.pets[0].friend: missing"},
      {R"({"pets": [{"friend": 2001, "ownWindowEnds": "soon"}]})", "[]", "petGame.pets[0].ownWindowEnds"},
      {R"({"pets": [{"friend": 2001, "sparkTasks": [{"id": 1, "token": "t", "reward": 21}]}]})", "[]",
       "petGame.pets[0].sparkTasks[0].reward"},
      {R"({"pets": [{"friend": 2001, "sparkTasks": [{"id": 1, "token": "t", "daily": "yes"}]}]})", "[]",
       "petGame.pets[0].sparkTasks[0].daily"},
      {R"({"script": [{"path": "/x", "form": "xml"}]})", "[]", "petGame.script[0].form"},
      {R"({"script": [{"path": "x"}]})", "[]", "petGame.script[0].path"},
      {R"({"answerThread": "later"})", "[]", "petGame.answerThread"},
      {R"({"pet": []})", "[]", "petGame.pet"},
      {"{}", R"([{"openChat": {}}])", "steps[0].openChat.with: missing"},
      {"{}", R"([{"openChat": {"with": "2001"}}])", "steps[0].openChat.with"},
  };
  for (const Case& c : cases) {
    // Names the failing case in the output, as all cases share the same assertions.
    SCOPED_TRACE(c.message);
    // The pieces are pasted in as raw text, so each must be valid JSON by itself; otherwise the
    // parse would fail before reaching the field under test. An empty "{}" section is accepted,
    // which leaves the step as the only thing to refuse.
    std::string json = std::string(R"({"start": "2026-12-28 08:00:00", "petGame": )") + c.section +
                       R"(, "steps": )" + c.steps + "}";
    foundation::Result<Scenario> scenario = parseScenario(json);
    // Fatal, because error() is meaningful only once parsing has failed. A case wrongly accepted
    // therefore ends the test, and the cases after it do not run.
    ASSERT_FALSE(scenario);
    EXPECT_NE(scenario.error().message.find(c.message), std::string::npos) << scenario.error().message;
  }
}

}  // namespace
}  // namespace cli
