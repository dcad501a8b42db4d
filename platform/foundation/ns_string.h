// Strings with NSString semantics over UTF-8.
//
// The system keeps text as UTF-8 std::string, but lengths, indices and ranges are NSString's: UTF-16 code
// units. The readers (integerValue, boolValue, ...) and the character sets (white space, newlines) follow
// Foundation, quirks included, because the plugin's logic was written against them. Ill-formed UTF-8 is read
// as U+FFFD for each maximal ill-formed subsequence (the same policy ICU uses), never as garbage and never as
// a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/objc/value.h"

namespace foundation {

// NSNotFound.
inline constexpr size_t NotFound = SIZE_MAX;

// NSRange: a location and a length in UTF-16 code units.
struct Range {
  size_t location = NotFound;
  size_t length = 0;
  bool operator==(const Range&) const = default;
  bool found() const { return location != NotFound; }
};

// --- UTF-8 / UTF-16 ---

std::u16string toUtf16(std::string_view s);
// Unpaired surrogates become U+FFFD.
std::string fromUtf16(std::u16string_view s);
bool isValidUtf8(std::string_view s);
// The string itself when it is well-formed UTF-8; otherwise a copy with U+FFFD in place of each ill-formed
// part.
std::string validUtf8(std::string_view s);

// --- Lengths and ranges (UTF-16 code units) ---

size_t length(std::string_view s);
// substringWithRange:, clamped to the string (a location past the end gives ""). A range that cuts a
// surrogate pair keeps the index arithmetic of NSString: the cut half becomes one U+FFFD, so the result still
// has exactly the range's length in UTF-16 units and substringTo(s, i) + substringFrom(s, i) has the length
// of s.
std::string substring(std::string_view s, Range range);
std::string substringFrom(std::string_view s, size_t location);
std::string substringTo(std::string_view s, size_t location);

// rangeOfString:, literal. An empty needle is never found (NSString answers {NSNotFound, 0}).
Range find(std::string_view s, std::string_view needle);
// As NSString: false for an empty needle / prefix / suffix.
bool contains(std::string_view s, std::string_view needle);
bool hasPrefix(std::string_view s, std::string_view prefix);
bool hasSuffix(std::string_view s, std::string_view suffix);
// stringByReplacingOccurrencesOfString:withString:, left to right, non-overlapping. An empty `from` changes
// nothing.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);

// --- Numeric readings ---

// integerValue / longLongValue: leading white space (and newlines), an optional sign, ASCII digits up to the
// first non-digit. No digits gives 0; overflow clamps to INT64_MAX / INT64_MIN.
int64_t integerValue(std::string_view s);
int64_t longLongValue(std::string_view s);
// doubleValue: leading white space, then the longest decimal prefix ([sign] digits [. digits] [e [sign]
// digits]). Nothing numeric gives 0; overflow gives +/-HUGE_VAL, underflow 0.
double doubleValue(std::string_view s);
// boolValue: leading white space, an optional sign, any number of '0', then YES for Y, y, T, t or 1-9.
bool boolValue(std::string_view s);

// --- Character sets ---

// whitespaceAndNewlineCharacterSet (Unicode White_Space: Zs, Zl, Zp, U+0009..U+000D, U+0085).
bool isWhitespaceOrNewline(char32_t c);
// newlineCharacterSet: U+000A..U+000D, U+0085, U+2028, U+2029.
bool isNewline(char32_t c);

std::string trimWhitespaceAndNewlines(std::string_view s);
// componentsSeparatedByCharactersInSet: with the newline set: every newline character splits, so "a\r\nb"
// gives
// {"a", "", "b"}; "" gives {""}.
std::vector<std::string> splitNewlines(std::string_view s);
// componentsSeparatedByString:. An empty separator gives {s}.
std::vector<std::string> split(std::string_view s, std::string_view separator);
// componentsJoinedByString:. No parts give "".
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// --- Comparison and case ---

// caseInsensitiveCompare:: simple case folding, then UTF-16 code unit order. -1, 0 or 1.
int caseInsensitiveCompare(std::string_view a, std::string_view b);
// localizedCaseInsensitiveCompare: through an ICU collator for `locale` at secondary strength (case ignored,
// accents not). -1, 0 or 1. Collators are cached per locale; safe from any thread.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b,
                                    std::string_view locale = "zh_CN");
// lowercaseString / uppercaseString (root locale, full case mappings).
std::string lowercase(std::string_view s);
std::string uppercase(std::string_view s);
// localizedCaseInsensitiveContainsString: whether `s` contains `needle` once both are lowercased.
bool containsIgnoringCase(std::string_view s, std::string_view needle);

// --- Readings of a dynamic value (an NSNumber or NSString as the host hands it over) ---

// Number: truncated toward zero and clamped (NaN gives 0); bool: 0/1; string: the string rule; anything else:
// 0.
int64_t longLongValue(const objc::Value& v);
int64_t integerValue(const objc::Value& v);
// Number: its value; bool: 0/1; string: the string rule; anything else: 0.
double doubleValue(const objc::Value& v);
// Number: != 0; bool: itself; string: the string rule; anything else: NO.
bool boolValue(const objc::Value& v);
// String: itself; number: its description; bool: "1"/"0"; anything else: "".
std::string stringValue(const objc::Value& v);

// A std::string or a literal matches both the string_view and the Value overloads; these pick the string
// rule.
inline int64_t integerValue(const std::string& s) {
  return integerValue(std::string_view(s));
}
inline int64_t integerValue(const char* s) {
  return integerValue(std::string_view(s));
}
inline int64_t longLongValue(const std::string& s) {
  return longLongValue(std::string_view(s));
}
inline int64_t longLongValue(const char* s) {
  return longLongValue(std::string_view(s));
}
inline double doubleValue(const std::string& s) {
  return doubleValue(std::string_view(s));
}
inline double doubleValue(const char* s) {
  return doubleValue(std::string_view(s));
}
inline bool boolValue(const std::string& s) {
  return boolValue(std::string_view(s));
}
inline bool boolValue(const char* s) {
  return boolValue(std::string_view(s));
}

}  // namespace foundation
