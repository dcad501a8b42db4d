// No-send windows: hours of the day in which the daily engine sends nothing on its own.
//
// The setting "noSendTimes" holds a list of windows {"startHour", "endHour", "enabled"}. A window counts only
// when "enabled" is present and reads true (as the settings store reads a flag) and both hours are present.
// start <= end covers start <= h < end; start > end runs across midnight (h >= start or h < end); start ==
// end never applies.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/objc/value.h"

class TalvoSettingsStore;

namespace tl {

// One stored window as the guard reads it: both hours by their integer value (a number, or a text's leading
// digits), on only when "enabled" reads true.
struct NoSendWindowReading {
  int64_t startHour = 0;
  int64_t endHour = 0;
  bool enabled = false;
};
// Nothing for an item that is no window with both hours (the guard never applies it).
std::optional<NoSendWindowReading> noSendWindowReading(const objc::Value& item);
// Whether the window's hours cover `hour` (0-23), whether it is on or not.
bool noSendWindowCovers(const NoSendWindowReading& window, int hour);

// Whether `hour` (0-23) lies in one of `windows` (anything but a list of windows: none applies).
bool noSendWindowApplies(const objc::Value& windows, int hour);

// Whether the current local hour lies in one of the stored windows.
bool isInNoSendTimePeriod(TalvoSettingsStore& store);

}  // namespace tl
