// Process options the engine's tests and benchmarks start from: the engine's day rules are local-time rules,
// so every one runs in one fixed zone.
#pragma once

#include "platform/foundation/date_time.h"
#include "platform/process.h"

namespace engine_testing {

inline constexpr const char* kZone = "Asia/Shanghai";

// A process in Shanghai, its clocks where the process starts them.
inline platform::ProcessOptions shanghai() {
  platform::ProcessOptions options;
  options.timeZone = kZone;
  return options;
}

// A process in Shanghai whose wall clock starts at the given local time.
inline platform::ProcessOptions shanghaiAt(int year, int month, int day, int hour, int minute, int second) {
  platform::ProcessOptions options = shanghai();
  options.wallClockStart =
      foundation::dateFromComponents(year, month, day, hour, minute, second, kZone).secondsSince1970;
  return options;
}

}  // namespace engine_testing
