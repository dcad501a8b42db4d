// Test inputs written as text: base64 and hex decoders for byte fixtures.
#pragma once

#include <string_view>

#include "platform/objc/value.h"

namespace foundation::testing {

// Shifts six bits per character into an accumulator and writes three bytes for every four
// characters. Characters outside the alphabet are skipped, not rejected.
inline objc::Data fromBase64(std::string_view text) {
  auto sextet = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  objc::Data out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v = sextet(c);
    if (v < 0) continue;  // padding and line breaks
    bits = (bits << 6) | uint32_t(v);
    if (++count == 4) {
      out.push_back(uint8_t(bits >> 16));
      out.push_back(uint8_t(bits >> 8));
      out.push_back(uint8_t(bits));
      bits = 0;
      count = 0;
    }
  }
  // Three leftover characters hold 18 bits: two bytes and 2 spare bits, so "TWE=" gives 0x4D 0x61.
  // Two hold 12: one byte and 4 spare bits. A single one is dropped.
  if (count == 3) {
    out.push_back(uint8_t(bits >> 10));
    out.push_back(uint8_t(bits >> 2));
  } else if (count == 2) {
    out.push_back(uint8_t(bits >> 4));
  }
  return out;
}

// Expects bare pairs of digits in either case, without separators; an odd last digit is dropped.
inline objc::Data fromHex(std::string_view text) {
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  objc::Data out;
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(uint8_t(nibble(text[i]) << 4 | nibble(text[i + 1])));
  return out;
}

}  // namespace foundation::testing
