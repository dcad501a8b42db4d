// No-send windows: hours of the day in which the daily engine sends nothing on its own.
//
// The setting "noSendTimes" holds a list of windows {"startHour", "endHour", "enabled"}. A window counts only
// when "enabled" is present and reads true (as the settings store reads a flag) and both hours are present.
// start <= end covers start <= h < end; start > end runs across midnight (h >= start or h < end); start ==
// end never applies.
#pragma once

#include "platform/objc/value.h"

class TalvoSettingsStore;

namespace tl {

// Whether `hour` (0-23) lies in one of `windows` (anything but a list of windows: none applies).
bool noSendWindowApplies(const objc::Value& windows, int hour);

// Whether the current local hour lies in one of the stored windows.
bool isInNoSendTimePeriod(TalvoSettingsStore& store);

}  // namespace tl
