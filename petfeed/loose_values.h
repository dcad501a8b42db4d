// The loose readers every pet-game answer goes through. The game's answers are loosely typed: the same value
// comes as a number, a text, a boolean or a JSON text, under one of several key names. These readers give
// each kind its one reading, as Foundation would (a number's integerValue, a text's first run of digits,
// ...). JSON null and NSNull read as absent everywhere.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/objc/value.h"

namespace tl::petfeed {

// Nil or NSNull.
bool isAbsent(const objc::Value& value);

// A number's integer value (truncated; a boolean 0 or 1); for a text, the integer value of the first match of
// "-?\d+" (none gives 0); anything else 0.
int64_t intFromObject(const objc::Value& value);

// A text unchanged, a number's decimal text (exact for 64-bit ids); nothing for anything else.
std::optional<std::string> stringFromObject(const objc::Value& value);

// The boolean value of a number (non-zero) or a text (NSString's boolValue); NO for anything else.
bool looseBool(const objc::Value& value);

// A dictionary unchanged, a text holding the JSON of a dictionary as that dictionary, nil otherwise.
objc::Value dictionaryFromLooseObject(const objc::Value& value);

// The integer in capture group 1 of the first match of "(\d+)\s*KEYWORD" (the keyword put in unescaped);
// 0 for an empty keyword or text, a pattern that does not compile, or no match.
int64_t numberForKeyword(std::string_view keyword, std::string_view text);

// The first value under one of `keys` (in list order), never NSNull: a dictionary's own keys are tried before
// anything nested in it; nested dictionaries and arrays are searched depth-first down to `maxDepth` levels.
// Nil when nothing is found.
objc::Value firstValueForCandidateKeys(std::span<const std::string_view> keys, const objc::Value& object,
                                       int maxDepth);

// The value of the first of `keys` that is present (not nil, not NSNull) in a dictionary; nil otherwise.
objc::Value firstPresentValue(const objc::Value& dictionary, std::initializer_list<std::string_view> keys);

// Whole seconds since 1970 on the process's wall clock.
int64_t nowSeconds();

}  // namespace tl::petfeed
