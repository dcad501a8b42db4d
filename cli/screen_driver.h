// The screen steps' part of the step table (cli/scenario_steps.h): each runs on the running app's key
// window as a person would; one that finds nothing to act on stops the run (exit status 2). Also the
// "dialog" and "dismiss" events for the dialogs and sheets that open and close, and the "screen" event's
// reading of the window.
#pragma once

#include <string>
#include <vector>

#include "cli/scenario.h"
#include "platform/uikit/view.h"

namespace cli {

class ScenarioRunner;
class StepCheck;

// The exit status of a run that a screen step stopped: the scenario asked for something the screen
// does not show.
inline constexpr int kScreenStepExitStatus = 2;

// What the window shows, the way a person reads it: one line a shown view that shows something (a text,
// a button, a field, a switch, a row), indented two spaces for each such view it sits in, with its states.
std::vector<std::string> describeScreen(const uikit::ViewRef& window);

// The step table's functions for every screen step (the step's kind gives its name).
void checkScreenStep(const objc::Value& argument, const std::string& path, StepCheck& check,
                     ScenarioStep& step);
void runScreenStep(ScenarioRunner& runner, const ScenarioStep& step);

// Reports the running process's dialogs and sheets as "dialog" and "dismiss" events (call at each launch).
void reportDialogs(ScenarioRunner& runner);

}  // namespace cli
