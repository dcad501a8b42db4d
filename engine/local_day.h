// The local calendar day of a moment (its interval and its "yyyy-MM-dd" text), remembered while the moments
// asked about fall on it: one daily check asks for today's day in every chat scan and every template, and
// working it out takes a calendar's work each time.
#pragma once

#include <string>

#include "platform/foundation/date_time.h"
#include "platform/objc/value.h"

namespace tl {

struct LocalDay {
  foundation::DayInterval interval;
  std::string dayString;  // foundation::dayString of any moment of the day
};

// The day holding `date` in the current time zone, as foundation::dayInterval and foundation::dayString
// give it.
LocalDay localDayOf(objc::Date date);

}  // namespace tl
