/*
 * Turns loosely typed values into an integer, text, boolean or dictionary, and finds values under
 * alternative key names. Each reader checks the kind first and hands only fitting values to
 * Foundation's conversions, so other kinds end in a fixed empty result. The key searches share
 * isAbsent, which makes a null under one key fall through to the next. The only state kept is one
 * compiled regular expression.
 */
#include "petfeed/loose_values.h"

#include <cmath>

#include "platform/foundation/date_time.h"
#include "platform/foundation/json.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/regex.h"
#include "platform/objc/runtime.h"

namespace tl::petfeed {

bool isAbsent(const objc::Value& value) {
  return value.isNil() || objc::isNSNull(value);
}

namespace {

// Compiled once, on first use; initialisation of a local static is thread-safe.
const foundation::Regex& digitRun() {
  static const foundation::Regex regex = foundation::Regex::make("-?\\d+").value();
  return regex;
}

bool isAscii(std::string_view text) {
  for (char c : text) {
    // Every byte of a multi-byte UTF-8 character is 0x80 or above. The cast matters where char is
    // signed, since such bytes would compare as negative.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The first "-?\d+" of an ASCII text without a regular expression; Unicode digits need the real one.
int64_t firstDigitRunAscii(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      // Only a minus directly before the first digit counts: "ab-15cd" starts at index 2 and gives
      // -15, while "1-5" gives 1.
      size_t start = (i > 0 && text[i - 1] == '-') ? i - 1 : i;
      return foundation::integerValue(text.substr(start));
    }
  }
  return 0;
}

}  // namespace

int64_t intFromObject(const objc::Value& value) {
  if (const std::string* text = value.asString()) {
    if (isAscii(*text)) return firstDigitRunAscii(*text);
    // Here \d also matches other scripts' digits. In "٣٤x5" the first match is "٣٤", which
    // integerValue reads as 0; the later 5 is not tried.
    std::optional<foundation::RegexMatch> match = digitRun().firstMatch(*text);
    if (!match) return 0;
    return foundation::integerValue(foundation::Regex::group(*text, *match, 0));
  }
  if (value.isNumber() || value.kind() == objc::Value::Kind::Bool) return foundation::integerValue(value);
  return 0;
}

std::optional<std::string> stringFromObject(const objc::Value& value) {
  if (const std::string* text = value.asString()) return *text;
  if (value.isNumber() || value.kind() == objc::Value::Kind::Bool) return foundation::stringValue(value);
  return std::nullopt;
}

bool looseBool(const objc::Value& value) {
  if (value.asString() || value.isNumber() || value.kind() == objc::Value::Kind::Bool) {
    return foundation::boolValue(value);
  }
  return false;
}

objc::Value dictionaryFromLooseObject(const objc::Value& value) {
  if (value.asDictionary()) return value;
  const std::string* text = value.asString();
  if (!text || text->empty()) return {};
  foundation::Result<objc::Value> parsed = foundation::parseJson(*text);
  // JSON that parses but is no dictionary, such as "[1,2]", counts as unreadable too.
  if (!parsed.ok() || !parsed.value().asDictionary()) return {};
  return parsed.value();
}

int64_t numberForKeyword(std::string_view keyword, std::string_view text) {
  if (keyword.empty() || text.empty()) return 0;
  // Only digits directly before the keyword count, spaces aside: for 火星, "需要 30 火星，加 5亲密度" gives
  // 30 and "火星 12" gives 0.
  std::string pattern = "(\\d+)\\s*";
  pattern += keyword;
  foundation::Result<foundation::Regex> regex = foundation::Regex::make(pattern);
  if (!regex.ok()) return 0;
  std::optional<foundation::RegexMatch> match = regex.value().firstMatch(text);
  if (!match) return 0;
  return foundation::integerValue(foundation::Regex::group(text, *match, 1));
}

objc::Value firstValueForCandidateKeys(std::span<const std::string_view> keys, const objc::Value& object,
                                       int maxDepth) {
  if (maxDepth < 0 || keys.empty()) return {};
  if (const objc::Dictionary* dict = object.asDictionary()) {
    for (std::string_view key : keys) {
      auto it = dict->find(key);
      if (it != dict->end() && !isAbsent(it->second)) return it->second;
    }
    // Children would be searched with depth -1 and give nil, so the walk is skipped.
    if (maxDepth == 0) return {};
    // Siblings are taken in the dictionary's own order, and each is searched to full depth before
    // the next. A deep match in an earlier sibling therefore beats a shallow one in a later
    // sibling.
    for (const auto& [key, nested] : *dict) {
      objc::Value found = firstValueForCandidateKeys(keys, nested, maxDepth - 1);
      if (!found.isNil()) return found;
    }
    return {};
  }
  if (const objc::Array* array = object.asArray()) {
    if (maxDepth == 0) return {};
    for (const objc::Value& element : *array) {
      objc::Value found = firstValueForCandidateKeys(keys, element, maxDepth - 1);
      if (!found.isNil()) return found;
    }
  }
  return {};
}

objc::Value firstPresentValue(const objc::Value& dictionary, std::initializer_list<std::string_view> keys) {
  const objc::Dictionary* dict = dictionary.asDictionary();
  if (!dict) return {};
  for (std::string_view key : keys) {
    auto it = dict->find(key);
    if (it != dict->end() && !isAbsent(it->second)) return it->second;
  }
  return {};
}

int64_t nowSeconds() {
  // floor before the cast, which alone would round times before 1970 towards zero: -0.5 becomes
  // -1, not 0.
  return static_cast<int64_t>(std::floor(foundation::now().secondsSince1970));
}

}  // namespace tl::petfeed
