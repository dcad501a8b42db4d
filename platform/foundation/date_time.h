// Dates, the Gregorian calendar and date formatters, through ICU, with NSCalendar's and NSDateFormatter's
// behaviour.
//
// "Now" and the local time zone come from the current executor (dispatch::Executor::current()), so tests move
// the wall clock and change the zone. Every calendar function also takes an explicit IANA zone name; an
// unknown name behaves as GMT (ICU's "Etc/Unknown").
//
// Local times that occur twice (when clocks go back) mean their first occurrence. A local time that does not
// exist (skipped when clocks go forward) is read as ICU's lenient calendar does: with the offset in force
// before the switch, so it moves forward by the length of the gap (02:30 on a spring-forward night in New
// York is 03:30).
//
// A date the calendar cannot represent (NaN, infinity, beyond ICU's range of about ±5.8 million years) gives
// zero components, an empty format and no day; a function that answers a date then answers one whose seconds
// are NaN.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/objc/value.h"

namespace foundation {

// The wall clock of the current executor.
objc::Date now();
// The current executor's local time zone, an IANA name.
std::string localTimeZone();

struct DateComponents {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int weekday = 0;  // 1 = Sunday ... 7 = Saturday
  bool operator==(const DateComponents&) const = default;
};

// Calendar fields of `date` (seconds truncated towards the past).
DateComponents components(objc::Date date);
DateComponents components(objc::Date date, std::string_view zone);

// The instant with the given local fields. Out-of-range fields carry over as NSCalendar's lenient calendar
// does (month 13 is January of the next year, day 0 the last day of the previous month).
objc::Date dateFromComponents(int year, int month, int day, int hour, int minute, int second);
objc::Date dateFromComponents(int year, int month, int day, int hour, int minute, int second,
                              std::string_view zone);

// Midnight of the day of `date`, or the first instant of that day when midnight does not exist there.
objc::Date startOfDay(objc::Date date);
objc::Date startOfDay(objc::Date date, std::string_view zone);

// Whole calendar days from a's day to b's day: 1 from any time on one day to any time on the next, negative
// when b's day is earlier. A 23- or 25-hour day counts as one day. 0 when either date cannot be represented.
int daysBetween(objc::Date a, objc::Date b);
int daysBetween(objc::Date a, objc::Date b, std::string_view zone);

bool isSameDay(objc::Date a, objc::Date b);
bool isSameDay(objc::Date a, objc::Date b, std::string_view zone);

// The instants of one local calendar day, [start, end): worked out once, it answers isSameDay for many dates
// without a calendar computation each. Empty (contains nothing) when the date cannot be represented.
struct DayInterval {
  objc::Date start;
  objc::Date end;
  bool contains(objc::Date date) const { return date >= start && date < end; }
};
DayInterval dayInterval(objc::Date date);
DayInterval dayInterval(objc::Date date, std::string_view zone);

// The same local wall time `days` days later (earlier when negative); a wall time that does not exist on the
// target day moves forward by the gap.
objc::Date addDays(objc::Date date, int days);
objc::Date addDays(objc::Date date, int days, std::string_view zone);

objc::Date addSeconds(objc::Date date, double seconds);

// Formats and parses dates with an ICU pattern ("yyyy-MM-dd HH:mm:ss", "EEEE", "M月d日") in a locale, in a
// fixed zone or in the local zone at the time of each use.
//
// Parsing is strict: the whole text must match the pattern and every field must be valid ("2026-13-01" and
// "2026-12-27x" fail for "yyyy-MM-dd"). A text naming a local time skipped by a clock change gives the
// instant of the switch rather than failing (so a date-only text on a day whose midnight was skipped gives
// the first instant of that day). Two-digit years ("yy") fall in 1950...2049, whatever the real clock says.
//
// Thread-safe: one formatter may be used from several threads. The ICU formatter is built once and kept; a
// change of the local zone takes effect at the next use. A pattern ICU rejects formats as "" and parses
// nothing.
class DateFormatter {
 public:
  explicit DateFormatter(std::string pattern, std::string locale = "en_US_POSIX",
                         std::optional<std::string> zone = std::nullopt);
  ~DateFormatter();
  // Copies share the configuration, not the cached ICU objects.
  DateFormatter(const DateFormatter& other);
  DateFormatter& operator=(const DateFormatter& other);
  DateFormatter(DateFormatter&&) noexcept;
  DateFormatter& operator=(DateFormatter&&) noexcept;

  std::string format(objc::Date date) const;
  std::optional<objc::Date> parse(std::string_view text) const;

  const std::string& pattern() const;
  const std::string& locale() const;
  // The fixed zone, or nothing for the local zone at use time.
  const std::optional<std::string>& zone() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// "yyyy-MM-dd" of `date` in the local zone (en_US_POSIX), e.g. "2026-12-28".
std::string dayString(objc::Date date);
// "yyyyMMdd" of `date` in the local zone (en_US_POSIX), e.g. "20261228".
std::string compactDayString(objc::Date date);

}  // namespace foundation
