#include "cli/chat_steps.h"

#include "cli/scenario_fields.h"
#include "cli/scenario_runner.h"
#include "cli/scenario_steps.h"
#include "simhost/sim_host.h"

namespace cli {

void checkOpenChat(const objc::Value& argument, const std::string& path, StepCheck&, ScenarioStep&) {
  const objc::Dictionary& d = object(argument, path);
  onlyKeys(d, path, {"with"});
  const objc::Value* with = field(d, "with");
  if (!with) fail(path + ".with", "missing");
  integer(*with, path + ".with", 1);
}

void runOpenChat(ScenarioRunner& runner, const ScenarioStep& step) {
  if (!runner.host()) runner.stepFailed("the app is not running");
  int64_t uid = step.argument["with"].asInt().value_or(0);
  if (!runner.host()->world().findFriend(uid)) runner.stepFailed(std::to_string(uid) + " is not a friend");
  runner.host()->bridge().openChat(uid);
  runner.settle();
}

void runCloseChat(ScenarioRunner& runner, const ScenarioStep&) {
  if (!runner.host()) return;
  runner.host()->bridge().closeChat();
  runner.settle();
}

}  // namespace cli
