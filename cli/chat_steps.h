// The chat steps: `openChat` opens the host's chat with a friend (the chat's pet widget then makes the host's
// own pet-game requests) or a group chat, `closeChat` closes it, `send` types and sends a text in it;
// `openMessageTab` shows the host's message tab with its "+" button.
#pragma once

#include <string>

#include "cli/scenario.h"
#include "platform/objc/value.h"

namespace cli {

class ScenarioRunner;
class StepCheck;

void checkOpenChat(const objc::Value& argument, const std::string& path, StepCheck& check,
                   ScenarioStep& step);
void runOpenChat(ScenarioRunner& runner, const ScenarioStep& step);
void runCloseChat(ScenarioRunner& runner, const ScenarioStep& step);
void checkSend(const objc::Value& argument, const std::string& path, StepCheck& check, ScenarioStep& step);
void runSend(ScenarioRunner& runner, const ScenarioStep& step);
void runOpenMessageTab(ScenarioRunner& runner, const ScenarioStep& step);

}  // namespace cli
