#include "platform/foundation/date_time.h"

#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <string_view>

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "platform/dispatch/executor.h"

namespace foundation {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// ICU's calendar covers about ±5.8 million years; beyond that (and for NaN) it cannot answer.
constexpr double kMaxMillis = 1.8e17;
// Two-digit years start at 1950-01-01 00:00 GMT, so "26" is 2026 wherever the real clock stands.
constexpr UDate kTwoDigitYearStart = -631152000000.0;

std::optional<UDate> toMillis(objc::Date date) {
  double ms = date.secondsSince1970 * 1000.0;
  if (!std::isfinite(ms) || std::fabs(ms) > kMaxMillis) return std::nullopt;
  return ms;
}

objc::Date fromMillis(UDate ms) {
  return objc::Date{ms / 1000.0};
}

icu::UnicodeString unicode(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

icu::TimeZone* createZone(std::string_view name) {
  return icu::TimeZone::createTimeZone(unicode(name));
}

void setWallTimeOptions(icu::Calendar& calendar) {
  calendar.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  calendar.setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
}

// A Gregorian calendar in `zone`, kept per thread (building one is costly). Null when ICU cannot build it.
// Callers reset all the state they use (setTime, or clear() before set()), so reuse leaks nothing between
// calls.
icu::GregorianCalendar* calendarFor(std::string_view zone) {
  thread_local std::map<std::string, std::unique_ptr<icu::GregorianCalendar>, std::less<>> calendars;
  if (auto it = calendars.find(zone); it != calendars.end()) return it->second.get();
  if (calendars.size() >= 16) calendars.clear();
  UErrorCode status = U_ZERO_ERROR;
  auto calendar = std::make_unique<icu::GregorianCalendar>(createZone(zone), icu::Locale::getRoot(), status);
  if (U_FAILURE(status)) return nullptr;
  calendar->setLenient(true);
  setWallTimeOptions(*calendar);
  return calendars.emplace(std::string(zone), std::move(calendar)).first->second.get();
}

// The calendar set to `date`, or null when the date cannot be represented.
icu::GregorianCalendar* calendarAt(objc::Date date, std::string_view zone) {
  std::optional<UDate> ms = toMillis(date);
  if (!ms) return nullptr;
  icu::GregorianCalendar* calendar = calendarFor(zone);
  if (!calendar) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(*ms, status);
  return U_SUCCESS(status) ? calendar : nullptr;
}

objc::Date timeOf(icu::Calendar& calendar) {
  UErrorCode status = U_ZERO_ERROR;
  UDate ms = calendar.getTime(status);
  return U_SUCCESS(status) ? fromMillis(ms) : objc::Date{kNaN};
}

std::optional<int> julianDay(objc::Date date, std::string_view zone) {
  icu::GregorianCalendar* calendar = calendarAt(date, zone);
  if (!calendar) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  int day = calendar->get(UCAL_JULIAN_DAY, status);
  if (U_FAILURE(status)) return std::nullopt;
  return day;
}

}  // namespace

objc::Date now() {
  return objc::Date{dispatch::Executor::current().wallNow()};
}

std::string localTimeZone() {
  return dispatch::Executor::current().timeZone();
}

DateComponents components(objc::Date date) {
  return components(date, localTimeZone());
}

DateComponents components(objc::Date date, std::string_view zone) {
  icu::GregorianCalendar* calendar = calendarAt(date, zone);
  if (!calendar) return {};
  UErrorCode status = U_ZERO_ERROR;
  DateComponents c;
  c.year = calendar->get(UCAL_YEAR, status);
  c.month = calendar->get(UCAL_MONTH, status) + 1;
  c.day = calendar->get(UCAL_DATE, status);
  c.hour = calendar->get(UCAL_HOUR_OF_DAY, status);
  c.minute = calendar->get(UCAL_MINUTE, status);
  c.second = calendar->get(UCAL_SECOND, status);
  c.weekday = calendar->get(UCAL_DAY_OF_WEEK, status);
  return U_SUCCESS(status) ? c : DateComponents{};
}

objc::Date dateFromComponents(int year, int month, int day, int hour, int minute, int second) {
  return dateFromComponents(year, month, day, hour, minute, second, localTimeZone());
}

objc::Date dateFromComponents(int year, int month, int day, int hour, int minute, int second,
                              std::string_view zone) {
  icu::GregorianCalendar* calendar = calendarFor(zone);
  if (!calendar) return objc::Date{kNaN};
  calendar->clear();
  // Month is 0-based in ICU; the subtraction must not overflow for absurd input.
  calendar->set(year, month == std::numeric_limits<int>::min() ? month : month - 1, day, hour, minute,
                second);
  return timeOf(*calendar);
}

objc::Date startOfDay(objc::Date date) {
  return startOfDay(date, localTimeZone());
}

objc::Date startOfDay(objc::Date date, std::string_view zone) {
  icu::GregorianCalendar* calendar = calendarAt(date, zone);
  if (!calendar) return objc::Date{kNaN};
  calendar->set(UCAL_HOUR_OF_DAY, 0);
  calendar->set(UCAL_MINUTE, 0);
  calendar->set(UCAL_SECOND, 0);
  calendar->set(UCAL_MILLISECOND, 0);
  // A skipped midnight resolves to the switch itself, the first instant of the day, even when the gap began
  // before midnight.
  calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
  objc::Date start = timeOf(*calendar);
  setWallTimeOptions(*calendar);
  return start;
}

int daysBetween(objc::Date a, objc::Date b) {
  return daysBetween(a, b, localTimeZone());
}

int daysBetween(objc::Date a, objc::Date b, std::string_view zone) {
  // Local Julian day numbers count calendar days whatever the length of each day.
  std::optional<int> dayA = julianDay(a, zone);
  std::optional<int> dayB = julianDay(b, zone);
  if (!dayA || !dayB) return 0;
  return *dayB - *dayA;
}

bool isSameDay(objc::Date a, objc::Date b) {
  return isSameDay(a, b, localTimeZone());
}

bool isSameDay(objc::Date a, objc::Date b, std::string_view zone) {
  std::optional<int> dayA = julianDay(a, zone);
  return dayA && dayA == julianDay(b, zone);
}

DayInterval dayInterval(objc::Date date) {
  return dayInterval(date, localTimeZone());
}

DayInterval dayInterval(objc::Date date, std::string_view zone) {
  objc::Date start = startOfDay(date, zone);
  // A day lasts 23 to 25 hours, so 36 hours after its start is always within the next day there is.
  objc::Date end = startOfDay(addSeconds(start, 36 * 3600), zone);
  return {start, end};
}

objc::Date addDays(objc::Date date, int days) {
  return addDays(date, days, localTimeZone());
}

objc::Date addDays(objc::Date date, int days, std::string_view zone) {
  std::optional<UDate> ms = toMillis(date);
  icu::GregorianCalendar* calendar = ms ? calendarFor(zone) : nullptr;
  if (!calendar) return objc::Date{kNaN};
  // ICU counts whole milliseconds; the fraction is carried over by hand.
  UDate whole = std::floor(*ms);
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(whole, status);
  calendar->add(UCAL_DATE, days, status);
  UDate result = calendar->getTime(status);
  if (U_FAILURE(status)) return objc::Date{kNaN};
  return fromMillis(result + (*ms - whole));
}

objc::Date addSeconds(objc::Date date, double seconds) {
  return objc::Date{date.secondsSince1970 + seconds};
}

// --- DateFormatter
// -------------------------------------------------------------------------------------------------

namespace {

bool isWhitespace(UChar32 c) {
  return u_isUWhiteSpace(c);
}

int32_t countWhitespace(const icu::UnicodeString& s) {
  int32_t n = 0;
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) n += isWhitespace(s.char32At(i)) ? 1 : 0;
  return n;
}

// What a strict parse checks beyond ICU, which skips whitespace before a field and accepts a text that stops
// short of the pattern's trailing literal ("12月28" for "M月d日").
struct PatternShape {
  bool startsWithField = false;
  bool numericOnly = true;  // every field is a number, so all whitespace in a text comes from literals
  int32_t literalWhitespace = 0;
  icu::UnicodeString trailingLiteral;  // the literal text after the last field

  explicit PatternShape(const icu::UnicodeString& pattern) {
    bool anyToken = false;
    for (int32_t i = 0; i < pattern.length();) {
      char16_t c = pattern[i];
      if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
        int32_t count = 0;
        for (; i < pattern.length() && pattern[i] == c; ++i) ++count;
        if (!anyToken) startsWithField = true;
        anyToken = true;
        numericOnly = numericOnly && isNumericField(c, count);
        trailingLiteral.remove();
        continue;
      }
      anyToken = true;
      if (c == u'\'') {
        if (i + 1 < pattern.length() && pattern[i + 1] == u'\'') {
          addLiteral(u'\'');
          i += 2;
          continue;
        }
        // A quoted run, where '' is one quote; an unterminated quote runs to the end.
        for (++i; i < pattern.length(); ++i) {
          if (pattern[i] == u'\'') {
            if (i + 1 < pattern.length() && pattern[i + 1] == u'\'') {
              addLiteral(u'\'');
              ++i;
              continue;
            }
            break;
          }
          addLiteral(pattern[i]);
        }
        ++i;
        continue;
      }
      addLiteral(c);
      ++i;
    }
  }

  bool accepts(const icu::UnicodeString& text) const {
    if (startsWithField && text.length() > 0 && isWhitespace(text.char32At(0))) return false;
    if (!trailingLiteral.isEmpty() && !text.endsWith(trailingLiteral)) return false;
    if (numericOnly && countWhitespace(text) != literalWhitespace) return false;
    return true;
  }

 private:
  void addLiteral(char16_t c) {
    trailingLiteral.append(c);
    if (isWhitespace(c)) ++literalWhitespace;
  }

  static bool isNumericField(char16_t letter, int count) {
    if (std::u16string_view(u"yYudDFHhKkmsSAwWg").find(letter) != std::u16string_view::npos) return true;
    // Months, local weekdays and quarters are numbers up to two letters, names from three.
    if (std::u16string_view(u"MLecQq").find(letter) != std::u16string_view::npos) return count <= 2;
    return false;
  }
};

}  // namespace

struct DateFormatter::Impl {
  // One ICU formatter and the zone it is set to.
  struct Cached {
    std::unique_ptr<icu::SimpleDateFormat> format;
    std::string zone;
  };

  Impl(std::string pattern, std::string locale, std::optional<std::string> zone)
      : pattern(std::move(pattern)),
        locale(std::move(locale)),
        zone(std::move(zone)),
        shape(unicode(this->pattern)) {}

  const std::string pattern;
  const std::string locale;
  const std::optional<std::string> zone;
  const PatternShape shape;

  std::mutex mu;
  bool rejected = false;  // ICU refused the pattern or locale; never retried
  Cached strict;          // formats, and parses strictly, in the effective zone
  Cached gapTolerant;     // strict fields, lenient calendar: resolves times in a skipped hour
  Cached fieldCheck;      // strict, in GMT (no skipped hours): validates the fields alone

  std::string effectiveZone() const { return zone ? *zone : localTimeZone(); }

  // The formatter in `cached`, built on first use and moved to `zoneName` when the zone changed. Null when
  // ICU rejects the pattern or locale.
  icu::SimpleDateFormat* get(Cached& cached, const std::string& zoneName, bool lenientCalendar) {
    if (rejected) return nullptr;
    if (!cached.format) {
      UErrorCode status = U_ZERO_ERROR;
      auto format =
          std::make_unique<icu::SimpleDateFormat>(unicode(pattern), icu::Locale(locale.c_str()), status);
      if (U_FAILURE(status)) {
        rejected = true;
        return nullptr;
      }
      icu::Calendar* calendar = format->getCalendar()->clone();
      setWallTimeOptions(*calendar);
      // The gap-tolerant formatter resolves a skipped wall time to the switch itself: the first instant of
      // the day for a date-only text whose midnight was skipped.
      if (lenientCalendar) calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
      format->adoptCalendar(calendar);
      format->setLenient(false);
      if (lenientCalendar) format->setCalendarLenient(true);
      format->set2DigitYearStart(kTwoDigitYearStart, status);
      format->adoptTimeZone(createZone(zoneName));
      cached.format = std::move(format);
      cached.zone = zoneName;
    } else if (cached.zone != zoneName) {
      cached.format->adoptTimeZone(createZone(zoneName));
      cached.zone = zoneName;
    }
    return cached.format.get();
  }
};

namespace {

// Parses all of `text`; nothing unless the whole text matched.
std::optional<UDate> parseWhole(icu::SimpleDateFormat* format, const icu::UnicodeString& text) {
  if (!format) return std::nullopt;
  icu::ParsePosition position(0);
  UDate ms = format->parse(text, position);
  if (position.getErrorIndex() >= 0 || position.getIndex() != text.length()) return std::nullopt;
  return ms;
}

}  // namespace

DateFormatter::DateFormatter(std::string pattern, std::string locale, std::optional<std::string> zone)
    : impl_(std::make_unique<Impl>(std::move(pattern), std::move(locale), std::move(zone))) {}

DateFormatter::~DateFormatter() = default;

DateFormatter::DateFormatter(const DateFormatter& other)
    : impl_(std::make_unique<Impl>(other.impl_->pattern, other.impl_->locale, other.impl_->zone)) {}

DateFormatter& DateFormatter::operator=(const DateFormatter& other) {
  if (this != &other)
    impl_ = std::make_unique<Impl>(other.impl_->pattern, other.impl_->locale, other.impl_->zone);
  return *this;
}

DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;

const std::string& DateFormatter::pattern() const {
  return impl_->pattern;
}
const std::string& DateFormatter::locale() const {
  return impl_->locale;
}
const std::optional<std::string>& DateFormatter::zone() const {
  return impl_->zone;
}

std::string DateFormatter::format(objc::Date date) const {
  std::optional<UDate> ms = toMillis(date);
  if (!ms) return {};
  std::string zoneName = impl_->effectiveZone();
  std::lock_guard lock(impl_->mu);
  icu::SimpleDateFormat* format = impl_->get(impl_->strict, zoneName, false);
  if (!format) return {};
  icu::UnicodeString out;
  UErrorCode status = U_ZERO_ERROR;
  format->format(*ms, out, nullptr, status);
  if (U_FAILURE(status)) return {};
  std::string utf8;
  return out.toUTF8String(utf8);
}

std::optional<objc::Date> DateFormatter::parse(std::string_view text) const {
  if (text.empty()) return std::nullopt;
  icu::UnicodeString unicodeText = unicode(text);
  if (!impl_->shape.accepts(unicodeText)) return std::nullopt;
  std::string zoneName = impl_->effectiveZone();
  std::lock_guard lock(impl_->mu);
  if (auto ms = parseWhole(impl_->get(impl_->strict, zoneName, false), unicodeText)) return fromMillis(*ms);
  // A strict calendar also refuses a wall time skipped by a clock change (a midnight, for a date-only
  // pattern). When the fields themselves are valid, resolve such a time as the calendar functions do.
  if (!parseWhole(impl_->get(impl_->fieldCheck, "GMT", false), unicodeText)) return std::nullopt;
  if (auto ms = parseWhole(impl_->get(impl_->gapTolerant, zoneName, true), unicodeText))
    return fromMillis(*ms);
  return std::nullopt;
}

namespace {

// The text of a date's local day, kept with that day's span and zone: every instant of the day has the same
// text, and working it out (a calendar and a formatter) costs far more than the look-up that answers most
// calls, which all ask about today.
class DayTexts {
 public:
  explicit DayTexts(const char* pattern) : formatter_(pattern) {}

  std::string text(objc::Date date) {
    std::string zone = localTimeZone();
    {
      std::lock_guard lock(mu_);
      if (zone_ == zone && day_.contains(date)) return text_;
    }
    std::string text = formatter_.format(date);
    DayInterval day = dayInterval(date, zone);
    // Kept only when the formatter worked in the zone the span is of (the zone may change meanwhile).
    if (!text.empty() && day.contains(date) && localTimeZone() == zone) {
      std::lock_guard lock(mu_);
      zone_ = zone;
      day_ = day;
      text_ = text;
    }
    return text;
  }

 private:
  const DateFormatter formatter_;
  std::mutex mu_;
  std::string zone_;
  DayInterval day_{};  // contains nothing until a day is kept
  std::string text_;
};

}  // namespace

std::string dayString(objc::Date date) {
  static DayTexts texts("yyyy-MM-dd");
  return texts.text(date);
}

std::string compactDayString(objc::Date date) {
  static DayTexts texts("yyyyMMdd");
  return texts.text(date);
}

}  // namespace foundation
