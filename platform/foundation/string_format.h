// stringWithFormat: over dynamic values.
//
// The arguments are objc::Values, so a format never reads memory it was not given: each conversion takes the
// next value (or the one `%n$` names) and converts it the way the caller meant it. A string for %d reads as
// its integerValue, a number for %@ prints its description, a number for %s prints its description, and a
// signed conversion always prints the value itself whatever the length modifier says. Only the unsigned
// conversions
// (%u %x %X %o) honour the modifier's width, for a negative value: %u of -1 is 4294967295, %lu of -1 is
// 18446744073709551615, as in C. A missing argument prints nothing, except %@ which prints "(null)". Width
// and precision are capped at 1024 so that a stray format cannot allocate without bound. Widths of text
// conversions count UTF-16 code units, as NSString does. An unknown conversion is copied to the output as it
// stands.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/objc/value.h"

namespace foundation {

std::string format(std::string_view fmt, const std::vector<objc::Value>& args);

// formatv("%@ has %d items", name, count): each argument becomes an objc::Value.
template <class... Args>
std::string formatv(std::string_view fmt, Args&&... args) {
  return format(fmt, std::vector<objc::Value>{objc::Value(std::forward<Args>(args))...});
}

}  // namespace foundation
