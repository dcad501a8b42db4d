/*
 * Gives UTF-8 strings the behaviour of NSString: positions and lengths count UTF-16 units, and
 * lenient readings turn text or dynamic values into numbers and booleans. Decoding goes through
 * decodeOne, which replaces ill-formed bytes with U+FFFD. Functions that search or cut by bytes
 * first pass their input through WellFormed, so that byte matches fall on character boundaries.
 * Locale-aware comparison and case mapping go through ICU, with collators cached per locale for
 * the life of the process. The overloads for objc::Value pick a reading by kind and hand strings
 * to the text versions.
 */
#include "platform/foundation/ns_string.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace foundation {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at the start of `s` (non-empty). Ill-formed input yields U+FFFD and consumes the
// maximal subpart of an ill-formed sequence (at least one byte), as Unicode recommends and ICU does.
size_t decodeOne(std::string_view s, char32_t& cp) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = b(0);
  if (lead < 0x80) {
    cp = lead;
    return 1;
  }
  size_t need;
  // Narrowing the second byte rejects overlong forms (E0 80 .., F0 80 ..) as well as surrogates
  // and values above the Unicode range, with no check of the finished code point.
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    // Stray continuation bytes and leads that can start no valid sequence (C0, C1, F5 to FF) are
    // consumed singly.
    cp = kReplacement;
    return 1;
  }
  for (size_t i = 1; i <= need; ++i) {
    if (i >= s.size()) {
      cp = kReplacement;
      // Cut short by the end of the string: E2 82 alone is consumed as one unit of two bytes and
      // gives one U+FFFD.
      return i;
    }
    unsigned char c = b(i);
    unsigned char min = i == 1 ? lo : 0x80, max = i == 1 ? hi : 0xBF;
    if (c < min || c > max) {
      cp = kReplacement;
      // The offending byte is not consumed, since it may start a character of its own: E2 41 gives
      // U+FFFD and then "A".
      return i;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  return need + 1;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Above the BMP the 20 bits left after subtracting 0x10000 are split in two halves of ten. U+1F600
// leaves 0xF600, which gives D83D DE00.
void appendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// A well-formed view of the input: the input itself when it is valid, otherwise a repaired copy it owns.
class WellFormed {
 public:
  explicit WellFormed(std::string_view s) {
    if (isValidUtf8(s)) {
      view_ = s;
    } else {
      storage_ = validUtf8(s);
      view_ = storage_;
    }
  }
  WellFormed(const WellFormed&) = delete;
  WellFormed& operator=(const WellFormed&) = delete;
  std::string_view view() const { return view_; }

 private:
  std::string storage_;
  std::string_view view_;
};

// Byte offset just past the leading white space of a well-formed string.
size_t skipWhitespace(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    size_t n = decodeOne(s.substr(i), cp);
    if (!isWhitespaceOrNewline(cp)) break;
    i += n;
  }
  return i;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

int sign(int c) {
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The limits are tested first because converting an out-of-range double to an integer is undefined
// behaviour. The upper literal rounds to 2^63 as a double, hence >=: 2^63 itself does not fit.
int64_t clampToInt64(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(d);
}

// A cached collator. ICU collators are not documented as safe for concurrent use, so each one has its own
// lock.
struct CachedCollator {
  std::mutex mutex;
  std::unique_ptr<icu::Collator> collator;  // null when ICU could not open one
};

// The returned reference stays valid after the map lock is released: entries live on the heap
// behind unique_ptr and are not erased. A locale ICU cannot open is cached too, with a null
// collator, so the failed attempt is not repeated and callers must test for null.
CachedCollator& collatorFor(std::string_view locale) {
  // Deliberately never destroyed, so that a thread still comparing at exit never sees a dead cache.
  static auto* mutex = new std::mutex;
  static auto* cache = new std::map<std::string, std::unique_ptr<CachedCollator>, std::less<>>;
  std::lock_guard lock(*mutex);
  auto it = cache->find(locale);
  if (it != cache->end()) return *it->second;
  auto entry = std::make_unique<CachedCollator>();
  std::string name(locale);
  UErrorCode status = U_ZERO_ERROR;
  // A hyphen marks a BCP 47 tag such as "en-US"; anything else, such as "en_US", is taken as an
  // ICU locale id.
  icu::Locale loc = name.find('-') != std::string::npos ? icu::Locale::forLanguageTag(name, status)
                                                        : icu::Locale(name.c_str());
  if (U_SUCCESS(status)) {
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(loc, status));
    if (U_SUCCESS(status) && collator) {
      // Secondary strength ignores case but still tells accented letters apart: "a" equals "A" and
      // differs from "á".
      collator->setStrength(icu::Collator::SECONDARY);
      entry->collator = std::move(collator);
    }
  }
  // Taken before the entry is moved into the map; the move hands over the pointer and leaves the
  // object where it is.
  auto& ref = *entry;
  cache->emplace(std::move(name), std::move(entry));
  return ref;
}

icu::UnicodeString toIcu(std::string_view s) {
  std::u16string u = toUtf16(s);
  // ICU lengths are signed 32-bit, so longer text is cut to what the constructor can express.
  if (u.size() > static_cast<size_t>(INT32_MAX)) u.resize(INT32_MAX);
  return icu::UnicodeString(u.data(), static_cast<int32_t>(u.size()));
}

std::string fromIcu(const icu::UnicodeString& u) {
  return fromUtf16(std::u16string_view(u.getBuffer(), static_cast<size_t>(u.length())));
}

}  // namespace

// --- UTF-8 / UTF-16 ---

std::u16string toUtf16(std::string_view s) {
  std::u16string out;
  // An upper bound that avoids regrowth: no sequence yields more units than it has bytes, as four
  // bytes give two units and the shorter ones give one.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    i += decodeOne(s.substr(i), cp);
    appendUtf16(out, cp);
  }
  return out;
}

// Joins surrogate pairs and turns lone surrogates into U+FFFD, so the result is valid UTF-8
// whatever the input. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
std::string fromUtf16(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    appendUtf8(out, c);
  }
  return out;
}

bool isValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    size_t n = decodeOne(s.substr(i), cp);
    // U+FFFD may also be real text. Only when the bytes are not its own encoding, EF BF BD, did
    // the decoder report an error.
    if (cp == kReplacement && s.substr(i, 3) != "\xEF\xBF\xBD") return false;
    i += n;
  }
  return true;
}

std::string validUtf8(std::string_view s) {
  if (isValidUtf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    i += decodeOne(s.substr(i), cp);
    appendUtf8(out, cp);
  }
  return out;
}

// --- Lengths and ranges ---

size_t length(std::string_view s) {
  size_t units = 0;
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    i += decodeOne(s.substr(i), cp);
    units += cp >= 0x10000 ? 2 : 1;
  }
  return units;
}

// Out-of-range requests are clamped: a location at or past the end gives an empty string. A range
// that cuts a surrogate pair leaves half of it, which comes back as U+FFFD: {1, 1} of "a😀" is one
// U+FFFD.
std::string substring(std::string_view s, Range range) {
  std::u16string u = toUtf16(s);
  if (range.location >= u.size()) return {};
  // The subtraction cannot wrap because the location was checked above; comparing lengths rather
  // than end positions also lets substringFrom pass SIZE_MAX without overflow.
  size_t len = std::min(range.length, u.size() - range.location);
  return fromUtf16(std::u16string_view(u).substr(range.location, len));
}

std::string substringFrom(std::string_view s, size_t location) {
  return substring(s, {location, SIZE_MAX});
}

std::string substringTo(std::string_view s, size_t location) {
  return substring(s, {0, location});
}

// The range is in UTF-16 units, ready for substring. Matching is literal, without normalisation: a
// precomposed "é" does not match "e" followed by a combining accent. An empty needle is not found.
Range find(std::string_view s, std::string_view needle) {
  if (needle.empty()) return {NotFound, 0};
  std::u16string hay = toUtf16(s), pin = toUtf16(needle);
  size_t at = hay.find(pin);
  if (at == std::u16string::npos) return {NotFound, 0};
  return {at, pin.size()};
}

bool contains(std::string_view s, std::string_view needle) {
  // In well-formed text a match of the bytes is a match of the characters (no character's bytes begin inside
  // another's), so the two conversions find would make are spared.
  if (!needle.empty() && isValidUtf8(s) && isValidUtf8(needle)) return s.find(needle) != s.npos;
  return find(s, needle).found();
}

// An empty prefix counts as no match, unlike starts_with; hasSuffix does the same.
bool hasPrefix(std::string_view s, std::string_view prefix) {
  if (prefix.empty()) return false;
  WellFormed a(s), b(prefix);
  return a.view().starts_with(b.view());
}

bool hasSuffix(std::string_view s, std::string_view suffix) {
  if (suffix.empty()) return false;
  WellFormed a(s), b(suffix);
  return a.view().ends_with(b.view());
}

// Scans left to right and resumes after each match, so matches do not overlap and inserted text is
// not searched again: "aaa" with "aa" replaced by "b" gives "ba". With nothing to search for, the
// text comes back unchanged apart from repaired bytes.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  WellFormed hay(s), pin(from), with(to);
  std::string_view h = hay.view(), f = pin.view();
  if (f.empty()) return std::string(h);
  // On well-formed UTF-8 a byte match always starts and ends on character boundaries.
  std::string out;
  size_t pos = 0;
  for (size_t at; (at = h.find(f, pos)) != std::string_view::npos; pos = at + f.size()) {
    out.append(h.substr(pos, at - pos));
    out.append(with.view());
  }
  out.append(h.substr(pos));
  return out;
}

// --- Numeric readings ---

int64_t integerValue(std::string_view s) {
  // Plain decimal digits that cannot overflow (ids, counters): the common case, without the Unicode path.
  if (!s.empty() && s.size() <= 18 && std::all_of(s.begin(), s.end(), isDigit)) {
    int64_t value = 0;
    for (char c : s) value = value * 10 + (c - '0');
    return value;
  }
  WellFormed w(s);
  std::string_view v = w.view();
  size_t i = skipWhitespace(v);
  bool negative = false;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
  // Accumulate as a negative number, whose range includes INT64_MIN.
  int64_t acc = 0;
  bool clamped = false;
  for (; i < v.size() && isDigit(v[i]); ++i) {
    int digit = v[i] - '0';
    // Tests the next step before taking it. At acc = -922337203685477580 the digit 8 passes and
    // lands exactly on INT64_MIN, while for 9 the bound is -922337203685477579 and the value is
    // clamped.
    if (acc < (INT64_MIN + digit) / 10) {
      clamped = true;
      break;
    }
    acc = acc * 10 - digit;
  }
  if (clamped) return negative ? INT64_MIN : INT64_MAX;
  if (negative) return acc;
  // Negating INT64_MIN would overflow, so "9223372036854775808" without a minus sign becomes
  // INT64_MAX.
  return acc == INT64_MIN ? INT64_MAX : -acc;
}

int64_t longLongValue(std::string_view s) {
  return integerValue(s);
}

// Finds the extent of the number by hand before calling from_chars, which would refuse a leading
// "+" and accept words such as "inf" and "nan". The digits counted on the way serve to tell
// overflow from underflow later.
double doubleValue(std::string_view s) {
  WellFormed w(s);
  std::string_view v = w.view();
  size_t i = skipWhitespace(v);
  bool negative = false;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
  size_t start = i;
  bool seenNonZero = false, seenDigit = false;
  size_t intDigits = 0, zerosAfterPoint = 0;
  for (; i < v.size() && isDigit(v[i]); ++i) {
    seenDigit = true;
    if (v[i] != '0') seenNonZero = true;
    // Leading zeros do not count: "007" has one integer digit.
    if (seenNonZero) ++intDigits;
  }
  if (i < v.size() && v[i] == '.') {
    ++i;
    for (; i < v.size() && isDigit(v[i]); ++i) {
      seenDigit = true;
      if (!seenNonZero && v[i] == '0') ++zerosAfterPoint;
      if (v[i] != '0') seenNonZero = true;
    }
  }
  // A sign or a point alone is no number. This also returns before the sign is applied, so "-"
  // gives plain 0, whereas "-0" gives negative zero.
  if (!seenDigit) return 0;
  size_t mantissaEnd = i;
  int64_t exponent = 0;
  if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
    size_t j = i + 1;
    bool expNegative = false;
    if (j < v.size() && (v[j] == '+' || v[j] == '-')) expNegative = v[j++] == '-';
    // The exponent belongs to the number only if it has a digit: "1e" and "1e+" read as 1.
    if (j < v.size() && isDigit(v[j])) {
      for (; j < v.size() && isDigit(v[j]); ++j) {
        // Stops growing once it reaches 100000, far beyond the range of a double, so a long row of
        // digits cannot overflow the integer.
        if (exponent < 100000) exponent = exponent * 10 + (v[j] - '0');
      }
      if (expNegative) exponent = -exponent;
      mantissaEnd = j;
    }
  }
  std::string_view number = v.substr(start, mantissaEnd - start);
  double value = 0;
  auto [ptr, ec] =
      std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
  (void)ptr;
  // from_chars leaves the value untouched here and does not say which limit was passed. "123e400"
  // has magnitude 2 + 400 and becomes infinity; "0.001e-400" has -3 - 400 and becomes 0.
  if (ec == std::errc::result_out_of_range) {
    // The decimal magnitude of the leading digit tells overflow from underflow.
    int64_t magnitude = (intDigits > 0 ? int64_t(intDigits) - 1 : -int64_t(zerosAfterPoint) - 1) + exponent;
    value = magnitude > 0 ? HUGE_VAL : 0.0;
  } else if (ec != std::errc()) {
    value = 0;
  }
  return negative ? -value : value;
}

// Looks at the first character after white space, a sign and any zeros: "007", "-1" and "yes" are
// true, while "0", "no" and "0.5" are false, the last because it stops at the point.
bool boolValue(std::string_view s) {
  WellFormed w(s);
  std::string_view v = w.view();
  size_t i = skipWhitespace(v);
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
  while (i < v.size() && v[i] == '0') ++i;
  if (i >= v.size()) return false;
  char c = v[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// --- Character sets ---

bool isNewline(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhitespaceOrNewline(char32_t c) {
  if (c == 0x20 || c == 0x09 || isNewline(c)) return true;
  // Below U+00A0 the test above is complete, so ordinary letters leave early.
  if (c < 0xA0) return false;
  return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string trimWhitespaceAndNewlines(std::string_view s) {
  WellFormed w(s);
  std::string_view v = w.view();
  size_t begin = skipWhitespace(v);
  // Moves forward past each character that is kept, so white space inside the text survives and
  // text of nothing but white space gives an empty string.
  size_t end = begin;  // byte offset past the last non-white-space character
  for (size_t i = begin; i < v.size();) {
    char32_t cp;
    i += decodeOne(v.substr(i), cp);
    if (!isWhitespaceOrNewline(cp)) end = i;
  }
  return std::string(v.substr(begin, end - begin));
}

// Each newline character ends a part, so "a\r\nb" gives "a", "" and "b". Text without one, even
// empty text, gives a single part.
std::vector<std::string> splitNewlines(std::string_view s) {
  WellFormed w(s);
  std::string_view v = w.view();
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i < v.size();) {
    char32_t cp;
    size_t n = decodeOne(v.substr(i), cp);
    if (isNewline(cp)) {
      parts.emplace_back(v.substr(start, i - start));
      start = i + n;
    }
    i += n;
  }
  parts.emplace_back(v.substr(start));
  return parts;
}

// Adjacent, leading and trailing separators yield empty parts: "a,,b" gives "a", "" and "b". An
// empty separator leaves the text in one piece.
std::vector<std::string> split(std::string_view s, std::string_view separator) {
  WellFormed w(s), sep(separator);
  std::string_view v = w.view(), p = sep.view();
  if (p.empty()) return {std::string(v)};
  std::vector<std::string> parts;
  size_t pos = 0;
  for (size_t at; (at = v.find(p, pos)) != std::string_view::npos; pos = at + p.size()) {
    parts.emplace_back(v.substr(pos, at - pos));
  }
  parts.emplace_back(v.substr(pos));
  return parts;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// --- Comparison and case ---

int caseInsensitiveCompare(std::string_view a, std::string_view b) {
  auto folded = [](std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
      char32_t cp;
      i += decodeOne(s.substr(i), cp);
      appendUtf16(out, static_cast<char32_t>(u_foldCase(static_cast<UChar32>(cp), U_FOLD_CASE_DEFAULT)));
    }
    return out;
  };
  return sign(folded(a).compare(folded(b)));
}

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b, std::string_view locale) {
  CachedCollator& entry = collatorFor(locale);
  if (!entry.collator) return caseInsensitiveCompare(a, b);
  // Converted before the lock is taken, so that threads sharing a locale wait only for the
  // comparison itself.
  icu::UnicodeString ua = toIcu(a), ub = toIcu(b);
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult result;
  {
    std::lock_guard lock(entry.mutex);
    result = entry.collator->compare(ua, ub, status);
  }
  if (U_FAILURE(status)) return caseInsensitiveCompare(a, b);
  return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

std::string lowercase(std::string_view s) {
  icu::UnicodeString u = toIcu(s);
  // The root locale keeps the result independent of the user's language; Turkish rules would map
  // "I" to a dotless i.
  u.toLower(icu::Locale::getRoot());
  return fromIcu(u);
}

bool containsIgnoringCase(std::string_view s, std::string_view needle) {
  return contains(lowercase(s), lowercase(needle));
}

// The result may be longer than the input, since "ß" becomes "SS"; positions found in one do not
// carry over to the other.
std::string uppercase(std::string_view s) {
  icu::UnicodeString u = toIcu(s);
  u.toUpper(icu::Locale::getRoot());
  return fromIcu(u);
}

// --- Readings of a dynamic value ---

int64_t longLongValue(const objc::Value& v) {
  switch (v.kind()) {
    case objc::Value::Kind::Int:
      return *v.asInt();
    case objc::Value::Kind::UInt:
      return v.asInt().value_or(INT64_MAX);  // above INT64_MAX: clamped, not wrapped to a negative number
    case objc::Value::Kind::Double:
      // Drops the fraction towards zero, so 2.9 gives 2 and -2.9 gives -2; NaN gives 0 and values
      // out of range are clamped.
      return clampToInt64(std::trunc(*v.asDouble()));
    case objc::Value::Kind::Bool:
      return *v.asBool() ? 1 : 0;
    case objc::Value::Kind::String:
      // The explicit string_view selects the text overload; a std::string also converts to
      // objc::Value, which would leave the call ambiguous.
      return integerValue(std::string_view(*v.asString()));
    default:
      return 0;
  }
}

int64_t integerValue(const objc::Value& v) {
  return longLongValue(v);
}

// Values that are neither number, boolean nor string, nil among them, read as 0.
double doubleValue(const objc::Value& v) {
  if (v.isNumber()) return *v.asDouble();
  if (auto b = v.asBool()) return *b ? 1 : 0;
  if (auto* s = v.asString()) return doubleValue(std::string_view(*s));
  return 0;
}

bool boolValue(const objc::Value& v) {
  if (v.isNumber()) return *v.asDouble() != 0;  // every non-zero integer converts to a non-zero double
  if (auto b = v.asBool()) return *b;
  if (auto* s = v.asString()) return boolValue(std::string_view(*s));
  return false;
}

// Booleans read as "1" and "0" rather than as words, in line with the numeric readings above;
// kinds without a textual reading give an empty string.
std::string stringValue(const objc::Value& v) {
  if (auto* s = v.asString()) return *s;
  if (v.isNumber()) return v.description();
  if (auto b = v.asBool()) return *b ? "1" : "0";
  return {};
}

}  // namespace foundation
