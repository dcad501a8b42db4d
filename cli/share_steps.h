// The share steps: `shareVideo` opens the host's share panel on a video of the feed, `longPressComment`
// opens the comment long-press panel on one of a video's comments.
#pragma once

#include <string>

#include "cli/scenario.h"
#include "platform/objc/value.h"

namespace cli {

class ScenarioRunner;
class StepCheck;

void checkShareVideo(const objc::Value& argument, const std::string& path, StepCheck& check,
                     ScenarioStep& step);
void runShareVideo(ScenarioRunner& runner, const ScenarioStep& step);
void checkLongPressComment(const objc::Value& argument, const std::string& path, StepCheck& check,
                           ScenarioStep& step);
void runLongPressComment(ScenarioRunner& runner, const ScenarioStep& step);

}  // namespace cli
