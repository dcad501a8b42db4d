// The settings steps: `openHostSettings` opens the host's own settings screen (where the plugin puts its
// entry), `toggle` changes the switch of the table row that shows a text.
#pragma once

#include <string>

#include "cli/scenario.h"
#include "platform/objc/value.h"

namespace cli {

class ScenarioRunner;
class StepCheck;

void runOpenHostSettings(ScenarioRunner& runner, const ScenarioStep& step);
void checkToggle(const objc::Value& argument, const std::string& path, StepCheck& check, ScenarioStep& step);
void runToggle(ScenarioRunner& runner, const ScenarioStep& step);

}  // namespace cli
