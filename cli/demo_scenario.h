// The built-in scenario of `talvo-sim demo`.
#pragma once

#include <string_view>

namespace cli {

// A signed-in account with three friends, two daily configurations (a text template, a text then an
// image), the feature on; a launch at 08:00, the night's day change, a relaunch the next morning.
std::string_view demoScenarioJson();

}  // namespace cli
