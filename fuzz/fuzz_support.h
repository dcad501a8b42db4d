// What the fuzz targets share: failing the run with what did not hold, comparing values read twice, and the
// one simulated process a target's readers run in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/objc/value.h"
#include "platform/process.h"

namespace fuzz {

// Prints what did not hold and aborts, which libFuzzer reports as a crash with the input that caused it.
[[noreturn]] void fail(std::string_view what, const std::string& detail = {});
inline void check(bool holds, std::string_view what, const std::string& detail = {}) {
  if (!holds) fail(what, detail);
}

// How two readings of one value may differ.
enum class Numbers {
  SameKind,  // an integer stays an integer and a real a real (property lists, keyed archives)
  ByValue,   // any number equals one of the same value (JSON writes 1.0 as 1)
};

enum class Dates {
  Exact,
  WholeSeconds,  // the XML property-list form writes dates to the second below
};

// Deep equality for a round trip: the same kinds throughout (Int and UInt are one kind), reals equal when
// both are NaN.
bool sameValue(const objc::Value& a, const objc::Value& b, Numbers numbers, Dates dates = Dates::Exact);

// `value` for a message, cut short when long.
std::string show(const objc::Value& value);

// The bytes libFuzzer hands over, as the readers take them.
inline std::string_view text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}
inline objc::Data bytes(const uint8_t* data, size_t size) {
  return objc::Data(data, data + size);
}

// One simulated process for the whole run (simulated clock, temporary sandbox), made on first use.
platform::Process& process();

}  // namespace fuzz
