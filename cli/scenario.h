// A scenario for the main command: the simulated host's world, what the device held before the first launch,
// and the steps to run. Parsed from JSON and checked whole before anything touches a sandbox.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/pet_game_section.h"
#include "cli/share_section.h"
#include "engine/talvo_config.h"
#include "platform/foundation/result.h"
#include "platform/objc/value.h"

namespace cli {

// The local time format of scenario dates and transcript times (the latter with ".SSS").
inline constexpr std::string_view kScenarioDateFormat = "yyyy-MM-dd HH:mm:ss";

struct ScenarioFriend {
  int64_t uid = 0;
  std::string nickname;
  std::string remark;
  bool mutual = false;
  std::optional<int64_t> followStatus;
  std::optional<int64_t> followerStatus;
  std::string customId;
  int64_t shortId = 0;
  std::string avatarUrl;
  int chatDays = 0;
};

// A group chat of the account: its id (no ":"), name and members (friends' uids).
struct ScenarioGroup {
  std::string id;
  std::string name;
  std::vector<int64_t> members;
};

struct ScenarioMessage {
  int64_t with = 0;  // the peer of the conversation
  int64_t from = 0;  // the sender
  double at = 0;     // seconds since 1970
  std::string text;
};

// A class ("Class"), a method ("Class selector") or every method of a class ("Class *") to break.
struct ScenarioFault {
  std::string className;
  std::optional<std::string> selector;
  bool everyMethod = false;  // "Class *"
};

struct ScenarioConfig {
  TalvoConfigFields fields;
  std::optional<std::pair<int, int>> imageSize;  // width, height in pixels
};

struct StepKind;

// One step, as checked when the scenario was parsed; its kind runs it (cli/scenario_steps.h).
struct ScenarioStep {
  const StepKind* kind = nullptr;
  std::string path;      // where it stands in the file ("steps[3]"), for messages
  objc::Value argument;  // the step's argument as the file gives it
  double seconds = 0;    // advance: seconds; advanceTo / setClock: the local time as seconds since 1970
};

// The most simulated time a scenario may take (its steps' clock movements together).
inline constexpr double kMaxSimulatedDays = 400;

struct Scenario {
  std::string timeZone = "Asia/Shanghai";
  double start = 0;  // seconds since 1970
  int64_t accountUid = 1001;
  std::string accountNickname;
  std::string deviceId = "D-1";
  std::string appId = "1128";
  std::vector<ScenarioFriend> friends;
  std::vector<ScenarioMessage> messages;
  std::vector<ScenarioGroup> groups;
  std::vector<ScenarioFault> missing;
  std::vector<ScenarioFault> raising;
  // How the host's contact list answers a lookup of the mutual friends: "now", or "never" (its direct reads
  // give nothing and its asynchronous read never calls back, so a lookup waits its whole bound).
  std::string contactListAnswer = "now";
  // The URL schemes the app can open; nothing: the simulated host's default.
  std::optional<std::vector<std::string>> openableSchemes;
  objc::Dictionary userDefaults;
  objc::Dictionary settings;
  std::vector<ScenarioConfig> configs;
  // Files put in the sandbox before the first launch (a path inside the sandbox, the file's text), where the
  // sandbox lacks them.
  std::vector<std::pair<std::string, std::string>> files;
  // The pet game's state and script.
  ScenarioPetGame petGame;
  // The feed's videos and the host's share sender.
  ScenarioShares shares;
  std::vector<ScenarioStep> steps;
};

// Parses and checks a scenario's JSON text. The error's message names the bad field ("steps[2]: unknown
// step \"jump\"").
foundation::Result<Scenario> parseScenario(std::string_view json);

// Checks the faults against the simulated host's classes: every class named must exist, and every method on
// it. Runs in a throwaway process over a temporary sandbox; call it with no process running.
foundation::Status checkFaultsAgainstHost(const Scenario& scenario);

// A local time of `zone` in kScenarioDateFormat, as seconds since 1970; nothing when it does not parse.
std::optional<double> parseLocalTime(std::string_view text, const std::string& zone);

}  // namespace cli
