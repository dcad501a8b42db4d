// JSON reading and writing with NSJSONSerialization's behaviour, over objc::Value.
//
// Reading: objects become Dictionary, arrays Array; integers stay exact (Int, or UInt above INT64_MAX),
// numbers with a fraction or exponent become Double, true/false become Bool (never numbers) and null becomes
// a nil Value, inside collections too: a reader of a field treats nil as missing. A top-level scalar
// ("fragment") is accepted. Input must be UTF-8 (a leading byte-order mark is skipped) and hold exactly one
// JSON value; nesting deeper than kMaxJsonDepth is refused, so hostile input cannot exhaust the stack.
//
// Writing: compact, or pretty as Foundation prints it (two-space indent, `"key" : value`, an empty collection
// as an opening bracket, a blank line and the closing bracket). Non-ASCII text is written as UTF-8, "/" as
// "\/" and control characters as escapes, as Foundation does; doubles in their shortest round-trip form ("1"
// for 1.0). A top-level scalar is written as is. Values JSON cannot hold (data, dates, objects, blocks,
// geometry, NaN or infinity) and strings that are not valid UTF-8 give an Error naming the path of the value,
// e.g. `$.items[2]`.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/result.h"
#include "platform/objc/value.h"

namespace foundation {

// Error codes, in NSCocoaErrorDomain as Foundation reports them.
inline constexpr int kJsonReadCorruptError = 3840;
inline constexpr int kJsonWriteInvalidError = 3852;

// The deepest nesting of arrays and objects read or written.
inline constexpr int kMaxJsonDepth = 512;

// Parses `text`. The Error's message names the character offset (1-based), line and column of the fault.
Result<objc::Value> parseJson(std::string_view text);

struct WriteOptions {
  bool prettyPrinted = false;
  // Object keys in UTF-16 code-unit order, as NSString compares them. Without it keys come in UTF-8 byte
  // order, which differs only for characters beyond the Basic Multilingual Plane.
  bool sortedKeys = false;
};

Result<std::string> writeJson(const objc::Value& value, WriteOptions options = {});

}  // namespace foundation
