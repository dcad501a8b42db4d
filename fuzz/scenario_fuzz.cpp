// The scenario parser of the main command, parse and check only: a scenario is never run here. There is no
// scenario writer, so nothing is written back.
#include "cli/scenario.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  foundation::Result<cli::Scenario> scenario = cli::parseScenario(fuzz::text(data, size));
  if (!scenario) fuzz::check(!scenario.error().message.empty(), "a scenario refused without saying why");
  return 0;
}
