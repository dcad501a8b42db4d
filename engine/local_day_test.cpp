#include "engine/local_day.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dispatch/executor.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/date_time.h"
#include "platform/process.h"

namespace {

// The remembered day is that of the moment asked about, in the zone of the moment of asking: moments within
// one day, across midnight and back, on a 23-hour day, and after the zone changes.
TEST(LocalDay, IsTheDayOfEachMomentAskedAbout) {
  platform::Process process(platform::ProcessOptions{.timeZone = "Europe/Berlin"});
  auto at = [](int month, int day, int hour, int minute, int second, const char* zone) {
    return foundation::dateFromComponents(2026, month, day, hour, minute, second, zone);
  };
  const struct {
    const char* zone;
    objc::Date moment;
    const char* day;
  } asked[] = {
      {"Europe/Berlin", at(3, 28, 12, 0, 0, "Europe/Berlin"), "2026-03-28"},
      {"Europe/Berlin", at(3, 28, 23, 59, 59, "Europe/Berlin"), "2026-03-28"},
      {"Europe/Berlin", at(3, 29, 0, 0, 0, "Europe/Berlin"), "2026-03-29"},  // the 23-hour day begins
      {"Europe/Berlin", at(3, 29, 23, 59, 59, "Europe/Berlin"), "2026-03-29"},
      {"Europe/Berlin", at(3, 28, 8, 0, 0, "Europe/Berlin"), "2026-03-28"},   // an earlier day again
      {"Asia/Shanghai", at(3, 28, 8, 0, 0, "Europe/Berlin"), "2026-03-28"},   // 15:00 there
      {"Asia/Shanghai", at(3, 28, 18, 0, 0, "Europe/Berlin"), "2026-03-29"},  // 01:00 there
      {"Europe/Berlin", at(3, 28, 18, 0, 0, "Europe/Berlin"), "2026-03-28"},
  };
  for (const auto& a : asked) {
    SCOPED_TRACE(a.day);
    process.executor().setTimeZone(a.zone);
    tl::LocalDay day = tl::localDayOf(a.moment);
    foundation::DayInterval expected = foundation::dayInterval(a.moment, a.zone);
    EXPECT_EQ(day.dayString, a.day);
    EXPECT_EQ(day.dayString, foundation::dayString(a.moment));
    EXPECT_EQ(day.interval.start, expected.start);
    EXPECT_EQ(day.interval.end, expected.end);
  }
}

}  // namespace
