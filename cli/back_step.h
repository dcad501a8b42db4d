// The `back` step: leaves the top screen as its back button or the close gesture does. A screen inside a
// navigation stack goes back to the one beneath it; a presented screen (with the navigation it sits in) is
// dismissed.
#pragma once

#include "cli/scenario.h"

namespace cli {

class ScenarioRunner;

void runBack(ScenarioRunner& runner, const ScenarioStep& step);

}  // namespace cli
