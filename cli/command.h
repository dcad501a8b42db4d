// The command line of talvo-sim: `demo` and `run SCENARIO.json [--json] [--sandbox DIR]`.
#pragma once

#include <ostream>

namespace cli {

// Exit statuses: 0 when the scenario ran (whatever the plugin did), 2 for a bad scenario or command line,
// 1 when the scenario file or the sandbox cannot be used.
int runCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace cli
