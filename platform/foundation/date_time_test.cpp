/*
 * Checks the calendar functions and DateFormatter against instants worked out independently with
 * the C library, so an error in the tested conversion can't hide in the expected value. Tables of
 * cases drive much of it, clustered around clock changes, local midnights and malformed text.
 * Tests that name their zone need no setup; those that rely on the local zone or on now() use the
 * fixture, which installs a simulated executor as the current one and then moves its clock and
 * zone between assertions. Results are largely compared as UTC text, which keeps failures readable
 * but drops fractions of a second.
 */
#include "platform/foundation/date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <thread>
#include <vector>

#include "platform/dispatch/simulated_executor.h"

namespace foundation {
namespace {

// An instant from UTC fields, computed without ICU.
objc::Date utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  // std::tm counts years from 1900 and months from 0, so December 2026 is stored as 126 and 11.
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the fields as UTC whatever the TZ setting of the machine, which mktime would not.
  return objc::Date{double(timegm(&tm))};
}

// Renders an instant as UTC text in whole seconds. The date must be finite and within time_t,
// because the cast has no defined result otherwise; tests of NaN results therefore look at the raw
// number.
std::string iso(objc::Date d) {
  // Flooring keeps instants before 1970 in the right second: -0.5 becomes -1, which is 23:59:59 on
  // 1969-12-31, while a bare cast would truncate to 0.
  std::time_t t = static_cast<std::time_t>(std::floor(d.secondsSince1970));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

std::string isoOf(std::optional<objc::Date> d) {
  // The placeholder can't equal a formatted instant, so a failed parse shows up as a text mismatch
  // instead of a read of an empty optional.
  return d ? iso(*d) : "(none)";
}

// Offsets the rows below rely on: Shanghai is UTC+8 all through 2026, New York is UTC-5 in winter
// and UTC-4 in summer, and Berlin is UTC+1 in winter and UTC+2 in summer.
constexpr const char* kShanghai = "Asia/Shanghai";
constexpr const char* kNewYork = "America/New_York";
constexpr const char* kBerlin = "Europe/Berlin";
// Midnight skipped on 2026-03-08 (00:00 CST -> 01:00 CDT) and repeated on 2026-11-01 (01:00 CDT -> 00:00
// CST).
constexpr const char* kHavana = "America/Havana";
// Midnight skipped on 2018-11-04 (00:00 -03 -> 01:00 -02).
constexpr const char* kSaoPaulo = "America/Sao_Paulo";

// A process-like world: a simulated executor whose wall clock and zone the test sets.
class DateTimeWorld : public ::testing::Test {
 protected:
  // Starts at 04:00 UTC, which is noon on 2026-12-28 in Shanghai, so both zones begin on the same
  // date.
  DateTimeWorld() : executor_(utc(2026, 12, 28, 4).secondsSince1970, kShanghai) {
    dispatch::Executor::setCurrent(&executor_);
  }
  // The body of a destructor runs before members are destroyed, so the executor stops being
  // current while it still exists.
  ~DateTimeWorld() override { dispatch::Executor::setCurrent(nullptr); }

  dispatch::SimulatedExecutor executor_;
};

// The last number in expected is the weekday, counted from Sunday as 1 to Saturday as 7.
struct ComponentsCase {
  objc::Date date;
  const char* zone;
  DateComponents expected;
};

// Covers both sides of a clock change. In New York on 2026-11-01, 05:30 UTC (UTC-4) and 06:30 UTC
// (UTC-5) both read 01:30, so components alone can't tell the two instants apart. Fractions round
// down: -0.5 belongs to the last second of 1969, and 59.9 stays in second 59.
TEST(Calendar, ComponentsInZone) {
  const ComponentsCase cases[] = {
      {utc(2026, 12, 27, 15, 59, 59), kShanghai, {2026, 12, 27, 23, 59, 59, 1}},  // Sunday
      {utc(2026, 12, 27, 16), kShanghai, {2026, 12, 28, 0, 0, 0, 2}},             // Monday
      {utc(2027, 1, 2, 12), "UTC", {2027, 1, 2, 12, 0, 0, 7}},                    // Saturday
      {utc(2026, 3, 8, 6, 59, 59), kNewYork, {2026, 3, 8, 1, 59, 59, 1}},
      {utc(2026, 3, 8, 7), kNewYork, {2026, 3, 8, 3, 0, 0, 1}},
      {utc(2026, 11, 1, 5, 30), kNewYork, {2026, 11, 1, 1, 30, 0, 1}},
      {utc(2026, 11, 1, 6, 30), kNewYork, {2026, 11, 1, 1, 30, 0, 1}},
      {utc(2026, 10, 25, 0, 30), kBerlin, {2026, 10, 25, 2, 30, 0, 1}},
      {utc(2028, 2, 29, 23), "UTC", {2028, 2, 29, 23, 0, 0, 3}},
      {objc::Date{-0.5}, "UTC", {1969, 12, 31, 23, 59, 59, 4}},
      {objc::Date{59.9}, "UTC", {1970, 1, 1, 0, 0, 59, 5}},
      {utc(2026, 6, 1), "No/SuchZone", {2026, 6, 1, 0, 0, 0, 2}},  // unknown zones behave as GMT
  };
  for (const auto& c : cases) {
    EXPECT_EQ(components(c.date, c.zone), c.expected) << iso(c.date) << " in " << c.zone;
  }
}

struct FromComponentsCase {
  int y, M, d, h, m, s;
  const char* zone;
  objc::Date expected;
  const char* why;
};

// Out-of-range fields carry over here, whereas the parser refuses them. A wall time inside a gap
// is read with the offset from before the switch: 02:30 in New York on 2026-03-08 at UTC-5 is
// 07:30 UTC, which the clocks there show as 03:30.
TEST(Calendar, DateFromComponents) {
  const FromComponentsCase cases[] = {
      {2026, 12, 28, 0, 0, 0, kShanghai, utc(2026, 12, 27, 16), "plain"},
      {2026, 7, 1, 12, 0, 0, kNewYork, utc(2026, 7, 1, 16), "daylight time"},
      {2026, 3, 8, 2, 30, 0, kNewYork, utc(2026, 3, 8, 7, 30), "skipped hour moves forward to 03:30 EDT"},
      {2026, 3, 29, 2, 30, 0, kBerlin, utc(2026, 3, 29, 1, 30), "skipped hour moves forward to 03:30 CEST"},
      {2026, 11, 1, 1, 30, 0, kNewYork, utc(2026, 11, 1, 5, 30), "repeated hour means the first, EDT"},
      {2026, 13, 1, 0, 0, 0, "UTC", utc(2027, 1, 1), "month 13 carries over"},
      {2026, 3, 0, 0, 0, 0, "UTC", utc(2026, 2, 28), "day 0 is the previous month's last"},
      {2026, 12, 31, 23, 59, 60, "UTC", utc(2027, 1, 1), "second 60 carries over"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(iso(dateFromComponents(c.y, c.M, c.d, c.h, c.m, c.s, c.zone)), iso(c.expected)) << c.why;
  }
}

struct StartOfDayCase {
  objc::Date date;
  const char* zone;
  objc::Date expected;
  const char* why;
};

// A day starts at its first existing instant, which need not read 00:00. In Havana on 2026-03-08
// midnight is skipped, so the day starts at 01:00 at UTC-4, or 05:00 UTC. On 2026-11-01 midnight
// comes twice, at 04:00 and 05:00 UTC, and the earlier one counts.
TEST(Calendar, StartOfDay) {
  const StartOfDayCase cases[] = {
      {utc(2026, 12, 28, 3), kShanghai, utc(2026, 12, 27, 16), "local midnight, not UTC's"},
      {utc(2026, 12, 27, 16), kShanghai, utc(2026, 12, 27, 16), "midnight itself"},
      {utc(2026, 3, 8, 20), kNewYork, utc(2026, 3, 8, 5), "23-hour day starts at midnight EST"},
      {utc(2026, 11, 1, 20), kNewYork, utc(2026, 11, 1, 4), "25-hour day starts at midnight EDT"},
      {utc(2026, 3, 8, 12), kHavana, utc(2026, 3, 8, 5), "skipped midnight: the day starts at 01:00"},
      {utc(2026, 11, 1, 12), kHavana, utc(2026, 11, 1, 4), "repeated midnight: the first one"},
      {utc(2018, 11, 4, 15), kSaoPaulo, utc(2018, 11, 4, 3), "skipped midnight: the day starts at 01:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(iso(startOfDay(c.date, c.zone)), iso(c.expected)) << c.why;
    // The interval must agree with startOfDay, also on days of 23 or 25 hours.
    DayInterval day = dayInterval(c.date, c.zone);
    EXPECT_EQ(iso(day.start), iso(c.expected)) << c.why;
    // Together with the next check this pins the end to the exact first instant of the following
    // day: it is one calendar day on, and it is its own start of day.
    EXPECT_EQ(daysBetween(day.start, day.end, c.zone), 1) << c.why;
    EXPECT_EQ(iso(startOfDay(day.end, c.zone)), iso(day.end)) << c.why;
    EXPECT_TRUE(day.contains(c.date)) << c.why;
  }
}

struct DaysCase {
  objc::Date a, b;
  const char* zone;
  int days;
  const char* why;
};

// The count is the difference between local dates, not elapsed time divided by 24 hours. In New
// York, 04:30 UTC on 2026-11-01 is 00:30 and 04:30 UTC a day later is 23:30 on the same local
// date, so 24 hours give 0. In São Paulo, 23 hours 59 minutes from 01:00 on 2018-11-04 reach 00:59
// the next day and give 1.
TEST(Calendar, DaysBetweenCountsCalendarDays) {
  const DaysCase cases[] = {
      {utc(2026, 12, 27, 15, 59), utc(2026, 12, 27, 16, 0), kShanghai, 1, "one minute across local midnight"},
      {utc(2026, 12, 27, 15, 59), utc(2026, 12, 27, 16, 0), "UTC", 0, "the same minutes on one UTC day"},
      {utc(2026, 12, 27, 16), utc(2026, 12, 28, 15, 59), kShanghai, 0, "same local day"},
      {utc(2026, 12, 29), utc(2026, 12, 27), kShanghai, -2, "earlier b is negative"},
      {utc(2026, 3, 8, 5), utc(2026, 3, 9, 4), kNewYork, 1, "the 23-hour day counts as one"},
      {utc(2026, 11, 1, 4), utc(2026, 11, 2, 5), kNewYork, 1, "the 25-hour day counts as one"},
      {utc(2026, 11, 1, 4, 30), utc(2026, 11, 2, 4, 30), kNewYork, 0, "24 hours inside a 25-hour day"},
      {utc(2026, 3, 1, 17), utc(2026, 4, 1, 16), kNewYork, 31, "a month across the switch"},
      {utc(2026, 10, 24, 12), utc(2026, 10, 26, 12), kBerlin, 2, "across the autumn switch"},
      {utc(2018, 11, 4, 3), utc(2018, 11, 5, 2, 59), kSaoPaulo, 1, "from a day that starts at 01:00"},
      {utc(2018, 11, 3, 12), utc(2018, 11, 4, 3), kSaoPaulo, 1, "to a day that starts at 01:00"},
      {utc(2026, 12, 28), utc(2027, 12, 28), "UTC", 365, "a year"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(daysBetween(c.a, c.b, c.zone), c.days) << c.why;
    // Three ways of asking about the same day have to agree on each row, including those where b
    // is earlier than a.
    EXPECT_EQ(isSameDay(c.a, c.b, c.zone), c.days == 0) << c.why;
    EXPECT_EQ(dayInterval(c.a, c.zone).contains(c.b), c.days == 0) << c.why;
  }
}

struct AddDaysCase {
  objc::Date date;
  int days;
  const char* zone;
  objc::Date expected;
  const char* why;
};

// Adding days moves the local date and keeps the clock reading, so the elapsed time may differ
// from a multiple of 24 hours. Noon in New York on 2026-03-07 is 17:00 UTC, and noon the next day
// is 16:00 UTC. If the reading falls in a gap, it moves forward just as in dateFromComponents.
TEST(Calendar, AddDaysKeepsWallTime) {
  const AddDaysCase cases[] = {
      {utc(2026, 12, 27, 16), 1, kShanghai, utc(2026, 12, 28, 16), "plain day"},
      {utc(2026, 3, 7, 17), 1, kNewYork, utc(2026, 3, 8, 16), "noon to noon is 23 hours"},
      {utc(2026, 10, 31, 16), 1, kNewYork, utc(2026, 11, 1, 17), "noon to noon is 25 hours"},
      {utc(2026, 3, 8, 16), -1, kNewYork, utc(2026, 3, 7, 17), "backwards across the switch"},
      {utc(2026, 3, 7, 7, 30), 1, kNewYork, utc(2026, 3, 8, 7, 30), "02:30 does not exist: 03:30"},
      {utc(2026, 12, 31, 12), 60, "UTC", utc(2027, 3, 1, 12), "across months"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(iso(addDays(c.date, c.days, c.zone)), iso(c.expected)) << c.why;
  }
  // Compares raw seconds because iso would hide a lost fraction. 0.25 has an exact binary form, so
  // it survives the addition.
  EXPECT_DOUBLE_EQ(addDays(objc::Date{utc(2026, 1, 1).secondsSince1970 + 0.25}, 1, "UTC").secondsSince1970,
                   utc(2026, 1, 2).secondsSince1970 + 0.25);
  EXPECT_DOUBLE_EQ(addSeconds(objc::Date{10}, -2.5).secondsSince1970, 7.5);
}

TEST(Calendar, UnrepresentableDatesAnswerNothing) {
  // 1e300 is finite yet far outside what a calendar can hold, so a test for NaN and infinity alone
  // would not be enough to pass.
  const objc::Date bad[] = {objc::Date{std::numeric_limits<double>::quiet_NaN()},
                            objc::Date{std::numeric_limits<double>::infinity()}, objc::Date{1e300}};
  for (objc::Date d : bad) {
    EXPECT_EQ(components(d, "UTC"), DateComponents{});
    EXPECT_TRUE(std::isnan(startOfDay(d, "UTC").secondsSince1970));
    EXPECT_TRUE(std::isnan(addDays(d, 1, "UTC").secondsSince1970));
    EXPECT_EQ(daysBetween(d, utc(2026, 1, 1), "UTC"), 0);
    // The date is compared with itself and still must not count as the same day. Since daysBetween
    // answers 0 for such dates, a zero there is no proof that two dates share a day.
    EXPECT_FALSE(isSameDay(d, d, "UTC"));
    EXPECT_FALSE(dayInterval(d, "UTC").contains(d));
    EXPECT_EQ(DateFormatter("yyyy", "en_US_POSIX", "UTC").format(d), "");
  }
}

struct FormatCase {
  const char* pattern;
  const char* locale;
  const char* zone;
  objc::Date date;
  std::string expected;
};

// The two Berlin rows at 02:30 are an hour apart, and only the printed offset, +0200 or +0100,
// separates them. The weekday rows show the zone being applied before the name is chosen: 15:59
// UTC on the 27th is still Sunday in Shanghai.
TEST(DateFormatterFormat, PatternsLocalesAndZones) {
  const objc::Date monday = utc(2026, 12, 28, 1, 2, 3);  // 09:02:03 in Shanghai
  const FormatCase cases[] = {
      {"EEEE", "zh_CN", kShanghai, monday, "星期一"},
      {"EEEE", "en_US_POSIX", kShanghai, monday, "Monday"},
      {"EEEE", "zh_CN", kShanghai, utc(2026, 12, 27, 15, 59), "星期日"},
      {"M月d日", "zh_CN", kShanghai, monday, "12月28日"},
      {"yyyy-MM-dd", "en_US_POSIX", kShanghai, monday, "2026-12-28"},
      {"yyyy-MM-dd", "en_US_POSIX", "UTC", utc(2026, 12, 27, 23), "2026-12-27"},
      {"yyyy-MM-dd HH:mm:ss", "en_US_POSIX", kShanghai, monday, "2026-12-28 09:02:03"},
      {"yyyyMMdd_HHmmss", "en_US_POSIX", kShanghai, monday, "20261228_090203"},
      {"yyyyMMdd", "en_US_POSIX", kShanghai, monday, "20261228"},
      {"HH:mm", "en_US_POSIX", kShanghai, monday, "09:02"},
      {"yyyy-MM-dd HH:mm:ss zzz", "en_US_POSIX", kNewYork, utc(2026, 3, 8, 6, 59, 59),
       "2026-03-08 01:59:59 EST"},
      {"yyyy-MM-dd HH:mm:ss zzz", "en_US_POSIX", kNewYork, utc(2026, 3, 8, 7), "2026-03-08 03:00:00 EDT"},
      {"HH:mm Z", "en_US_POSIX", kBerlin, utc(2026, 10, 25, 0, 30), "02:30 +0200"},
      {"HH:mm Z", "en_US_POSIX", kBerlin, utc(2026, 10, 25, 1, 30), "02:30 +0100"},
      {"yyyy-MM-dd HH:mm", "en_US_POSIX", kBerlin, utc(2026, 3, 29, 1), "2026-03-29 03:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateFormatter(c.pattern, c.locale, std::string(c.zone)).format(c.date), c.expected)
        << c.pattern << " " << c.locale << " " << c.zone;
  }
}

struct ParseCase {
  const char* pattern;
  const char* zone;
  std::string text;
  std::optional<objc::Date> expected;
};

// The text must match from first to last character, with full field widths and fields in range, so
// "2026-1-5" and a trailing space both fail. Fields missing from the pattern come from 1970-01-01:
// "08:05" in UTC gives 8 * 3600 + 5 * 60 = 29100 seconds.
TEST(DateFormatterParse, StrictWholeTextMatch) {
  // An empty optional marks the rows whose text must be refused.
  const std::optional<objc::Date> fails;
  const ParseCase cases[] = {
      {"yyyy-MM-dd", "UTC", "2026-12-27", utc(2026, 12, 27)},
      {"yyyy-MM-dd", kShanghai, "2026-12-28", utc(2026, 12, 27, 16)},
      {"yyyy-MM-dd", "UTC", "2026-13-01", fails},
      {"yyyy-MM-dd", "UTC", "2026-12-27x", fails},
      {"yyyy-MM-dd", "UTC", "2026-02-30", fails},
      {"yyyy-MM-dd", "UTC", "2026-12-32", fails},
      {"yyyy-MM-dd", "UTC", "2026-00-10", fails},
      {"yyyy-MM-dd", "UTC", "2026/12/27", fails},
      {"yyyy-MM-dd", "UTC", " 2026-12-27", fails},
      {"yyyy-MM-dd", "UTC", "2026-12-27 ", fails},
      {"yyyy-MM-dd", "UTC", "2026-12- 27", fails},
      {"yyyy-MM-dd", "UTC", "2026-1-5", fails},
      {"yyyy-MM-dd", "UTC", "-2026-12-27", fails},
      {"yyyy-MM-dd", "UTC", "2026-12", fails},
      {"yyyy-MM-dd", "UTC", "", fails},
      {"yyyyMMdd", "UTC", "20261227", utc(2026, 12, 27)},
      {"yyyyMMdd", "UTC", "20261327", fails},
      {"yyyy-MM-dd HH:mm:ss", kShanghai, "2026-12-28 09:02:03", utc(2026, 12, 28, 1, 2, 3)},
      {"yyyy-MM-dd HH:mm:ss", "UTC", "2026-12-28 24:00:00", fails},
      {"yyyy-MM-dd HH:mm:ss", "UTC", "2026-12-28  09:02:03", fails},
      {"yyyy-MM-dd HH:mm:ss", "UTC", "2026-12-2809:02:03", fails},
      {"'day' yyyy-MM-dd", "UTC", "day 2026-12-28", utc(2026, 12, 28)},
      {"'day' yyyy-MM-dd", "UTC", "2026-12-28", fails},
      {"yyyy-MM-dd HH:mm:ss", "UTC", "2026-12-28 12:60:00", fails},
      {"yyyyMMdd_HHmmss", "UTC", "20261228_090203", utc(2026, 12, 28, 9, 2, 3)},
      {"HH:mm", "UTC", "08:05", objc::Date{8 * 3600 + 5 * 60}},
      {"HH:mm", "UTC", "25:00", fails},
      {"yy-MM-dd", "UTC", "26-01-02", utc(2026, 1, 2)},
      {"yy-MM-dd", "UTC", "60-01-02", utc(1960, 1, 2)},
  };
  for (const auto& c : cases) {
    auto parsed = DateFormatter(c.pattern, "en_US_POSIX", std::string(c.zone)).parse(c.text);
    // ASSERT leaves the test on a mismatch, so below it a parsed value implies an expected one and
    // both can be dereferenced.
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.pattern << " \"" << c.text << "\"";
    if (parsed) {
      EXPECT_EQ(iso(*parsed), iso(*c.expected)) << c.pattern << " \"" << c.text << "\"";
    }
  }
}

TEST(DateFormatterParse, LocalisedPatterns) {
  DateFormatter chinese("M月d日", "zh_CN", std::string("UTC"));
  // The pattern has no year, so the result falls in 1970.
  EXPECT_EQ(isoOf(chinese.parse("12月28日")), iso(utc(1970, 12, 28)));
  EXPECT_FALSE(chinese.parse("12月28").has_value()) << "the trailing literal is part of the pattern";
  EXPECT_FALSE(chinese.parse(" 12月28日").has_value());
  DateFormatter weekday("yyyy-MM-dd EEEE", "zh_CN", std::string("UTC"));
  EXPECT_EQ(isoOf(weekday.parse("2026-12-28 星期一")), iso(utc(2026, 12, 28)));
}

struct GapParseCase {
  const char* pattern;
  const char* zone;
  std::string text;
  std::optional<objc::Date> expected;
  const char* why;
};

// Parsing treats a gap differently from dateFromComponents. For 02:30 in New York on 2026-03-08
// the parser answers the switch itself, 07:00 UTC, while dateFromComponents answers 07:30 UTC. The
// last three rows make sure that this allowance for gaps doesn't let through a wrong layout, a
// 31st of November or a minute 61.
TEST(DateFormatterParse, SkippedWallTimesResolveToTheSwitch) {
  const GapParseCase cases[] = {
      {"yyyy-MM-dd", kSaoPaulo, "2018-11-04", utc(2018, 11, 4, 3), "the day begins at 01:00"},
      {"yyyyMMdd", kHavana, "20260308", utc(2026, 3, 8, 5), "the day begins at 01:00"},
      {"yyyy-MM-dd HH:mm", kNewYork, "2026-03-08 02:30", utc(2026, 3, 8, 7), "skipped hour"},
      {"yyyy-MM-dd", kHavana, "20260308", std::nullopt, "still the whole pattern"},
      {"yyyy-MM-dd", kSaoPaulo, "2018-11-31", std::nullopt, "fields are still checked"},
      {"yyyy-MM-dd HH:mm", kNewYork, "2026-03-08 02:61", std::nullopt, "fields are still checked"},
  };
  for (const auto& c : cases) {
    auto parsed = DateFormatter(c.pattern, "en_US_POSIX", std::string(c.zone)).parse(c.text);
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.why;
    if (parsed) {
      EXPECT_EQ(iso(*parsed), iso(*c.expected)) << c.why;
    }
  }
}

TEST(DateFormatterParse, RoundTripsWhatItFormats) {
  DateFormatter formatter("yyyy-MM-dd HH:mm:ss", "en_US_POSIX", std::string(kBerlin));
  // The first two instants are the last second before Berlin's spring gap (01:59:59) and the first
  // after it (03:00). 01:30 UTC on 2026-10-25 is no candidate: it prints the same 02:30 as 00:30
  // UTC and would come back an hour early.
  for (objc::Date d : {utc(2026, 3, 29, 0, 59, 59), utc(2026, 3, 29, 1), utc(2026, 10, 25, 0, 30),
                       utc(1999, 12, 31, 23, 59, 59), utc(2028, 2, 29, 12)}) {
    // 02:30 on 2026-10-25 happens twice; the text means the first.
    auto parsed = formatter.parse(formatter.format(d));
    ASSERT_TRUE(parsed.has_value()) << iso(d);
    EXPECT_EQ(iso(*parsed), iso(d));
  }
  EXPECT_EQ(isoOf(formatter.parse("2026-10-25 02:30:00")), iso(utc(2026, 10, 25, 0, 30)));
}

TEST(DateFormatterFormat, RejectedPatternGivesNothing) {
  // Constructing the formatter succeeds even with an unusable pattern; the rejection shows only as
  // empty results when it is used.
  DateFormatter broken("yyyy-pp", "en_US_POSIX", std::string("UTC"));
  EXPECT_EQ(broken.format(utc(2026, 1, 1)), "") << "never a partial text";
  EXPECT_FALSE(broken.parse("2026-pp").has_value());
}

// One const formatter is shared by all the threads, which mix format and parse, so state changed
// inside those calls without protection would surface as wrong round trips.
TEST(DateFormatterFormat, UsableFromManyThreads) {
  const DateFormatter formatter("yyyy-MM-dd HH:mm:ss", "en_US_POSIX", std::string(kShanghai));
  constexpr int kThreads = 4, kRounds = 300;
  // Each thread increments its own element, which needs no lock because distinct ints in a vector
  // are separate objects. A vector of bool would not give that guarantee.
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; the objects captured by
    // reference outlive the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Days stay within 1 to 28 so that they exist in any month. The instants are whole seconds
        // in a zone without clock changes that year, so the exact comparison below is fair.
        objc::Date d = utc(2026, 1 + t, 1 + i % 28, i % 24);
        std::string text = formatter.format(d);
        auto back = formatter.parse(text);
        if (!back || back->secondsSince1970 != d.secondsSince1970) ++wrong[t];
      }
    });
  }
  // Joining first makes the counts complete and visible to this thread before they are read.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST_F(DateTimeWorld, NowAndLocalZoneFollowTheExecutor) {
  EXPECT_EQ(iso(now()), "2026-12-28T04:00:00Z");
  EXPECT_EQ(dayString(now()), "2026-12-28");
  EXPECT_EQ(compactDayString(now()), "20261228");
  // 16:30 UTC is 00:30 on the 29th in Shanghai, so the local date moves on although the UTC date
  // does not.
  executor_.setWallClock(utc(2026, 12, 28, 16, 30).secondsSince1970);
  EXPECT_EQ(dayString(now()), "2026-12-29");
  executor_.setTimeZone("UTC");
  EXPECT_EQ(dayString(now()), "2026-12-28");
  EXPECT_EQ(components(now()), (DateComponents{2026, 12, 28, 16, 30, 0, 2}));
  EXPECT_EQ(iso(startOfDay(now())), "2026-12-28T00:00:00Z");
}

// The day texts one after another, each at a day's edge or after a change of zone: none may answer the day
// of the call before.
TEST_F(DateTimeWorld, DayTextsFollowEachDayAndZoneInTurn) {
  // The rows run in order and share one executor, so reordering them changes what is tested: the
  // third goes back across a midnight, and the fourth keeps the second's instant but changes zone.
  struct Step {
    const char* zone;
    objc::Date when;
    const char* day;
  } steps[] = {
      {kShanghai, utc(2026, 12, 28, 15, 59, 59), "2026-12-28"},  // 23:59:59 there
      {kShanghai, utc(2026, 12, 28, 16, 0, 0), "2026-12-29"},    // its midnight
      {kShanghai, utc(2026, 12, 28, 15, 59, 59), "2026-12-28"},  // back a second
      {"UTC", utc(2026, 12, 28, 16, 0, 0), "2026-12-28"},        // the same instant elsewhere
      {kShanghai, utc(2026, 12, 28, 16, 0, 0), "2026-12-29"},
      // New York's 23-hour day as its clocks go forward, then its next midnight (UTC-4 by then).
      {kNewYork, utc(2026, 3, 8, 5, 0, 0), "2026-03-08"},
      {kNewYork, utc(2026, 3, 9, 3, 59, 59), "2026-03-08"},
      {kNewYork, utc(2026, 3, 9, 4, 0, 0), "2026-03-09"},
  };
  for (const Step& step : steps) {
    executor_.setTimeZone(step.zone);
    SCOPED_TRACE(std::string(step.zone) + " " + iso(step.when));
    // Erases the later dash first so that the earlier one keeps its index: 2026-12-28 becomes
    // 2026-1228, then 20261228.
    std::string compact = std::string(step.day).erase(7, 1).erase(4, 1);
    EXPECT_EQ(dayString(step.when), step.day);
    EXPECT_EQ(compactDayString(step.when), compact);
  }
}

TEST_F(DateTimeWorld, ZoneChangeTakesEffectAtNextUse) {
  // No zone is given, so the formatter has to look up the local one whenever it is used, even
  // though it is const and was built before the change.
  const DateFormatter local("yyyy-MM-dd HH:mm");
  const objc::Date t = utc(2026, 12, 28, 16, 30);
  EXPECT_EQ(local.format(t), "2026-12-29 00:30");
  EXPECT_EQ(isoOf(local.parse("2026-12-29 00:30")), iso(t));
  executor_.setTimeZone(kNewYork);
  EXPECT_EQ(local.format(t), "2026-12-28 11:30");
  // The same text now means 00:30 at UTC-5, or 05:30 UTC, thirteen hours later than it did in
  // Shanghai.
  EXPECT_EQ(isoOf(local.parse("2026-12-29 00:30")), iso(utc(2026, 12, 29, 5, 30)));
  // Going back to an earlier zone must restore the first answer, not keep New York's.
  executor_.setTimeZone(kShanghai);
  EXPECT_EQ(local.format(t), "2026-12-29 00:30");

  const DateFormatter fixed("HH:mm", "en_US_POSIX", std::string("UTC"));
  executor_.setTimeZone(kBerlin);
  EXPECT_EQ(fixed.format(t), "16:30") << "a fixed zone ignores the local one";
}

TEST_F(DateTimeWorld, LocalCalendarFunctionsUseTheExecutorsZone) {
  const objc::Date lateEvening = utc(2026, 12, 28, 15, 30);  // 23:30 in Shanghai, 15:30 in UTC
  const objc::Date afterMidnight = utc(2026, 12, 28, 16, 30);
  // The two instants are an hour apart but lie on either side of Shanghai's midnight, giving 1 day
  // here and 0 once the zone is UTC.
  EXPECT_EQ(daysBetween(lateEvening, afterMidnight), 1);
  EXPECT_FALSE(isSameDay(lateEvening, afterMidnight));
  EXPECT_EQ(iso(dateFromComponents(2026, 12, 29, 0, 0, 0)), "2026-12-28T16:00:00Z");
  EXPECT_EQ(iso(addDays(lateEvening, 1)), "2026-12-29T15:30:00Z");
  executor_.setTimeZone("UTC");
  EXPECT_EQ(daysBetween(lateEvening, afterMidnight), 0);
  EXPECT_TRUE(isSameDay(lateEvening, afterMidnight));
  EXPECT_EQ(iso(dateFromComponents(2026, 12, 29, 0, 0, 0)), "2026-12-29T00:00:00Z");
}

TEST_F(DateTimeWorld, CopiedFormatterKeepsItsConfiguration) {
  DateFormatter original("EEEE", "zh_CN");
  DateFormatter copy = original;
  // Replacing the original must not reach the copy, whatever the two might share inside.
  original = DateFormatter("yyyy", "en_US_POSIX", std::string("UTC"));
  EXPECT_EQ(copy.format(utc(2026, 12, 28, 4)), "星期一");
  EXPECT_EQ(original.format(utc(2026, 12, 28, 4)), "2026");
  EXPECT_EQ(copy.pattern(), "EEEE");
  // The copy stays without a fixed zone, so it goes on following the local one rather than
  // freezing the zone at the time of copying.
  EXPECT_FALSE(copy.zone().has_value());
}

}  // namespace
}  // namespace foundation
