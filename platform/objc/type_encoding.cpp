/*
 * Splits a method's type encoding into its single types with a recursive descent over one shared
 * index. splitTypeEncoding calls readType once per top-level type, cuts out the span it moved
 * over, then skips the offset digits after it: "v24@0:8" gives "v", "@" and ":". One malformed
 * type discards the whole result.
 */
#include "platform/objc/type_encoding.h"

#include <cctype>
#include <cstring>

namespace objc {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads one type at `i`; false when the encoding is malformed there.
bool readType(std::string_view s, size_t& i) {
  // Qualifiers: const, in, inout, out, bycopy, byref, oneway.
  while (i < s.size() && std::strchr("rnNoORV", s[i])) ++i;
  if (i >= s.size()) return false;
  char c = s[i++];
  switch (c) {
    case '^':
      // A pointer is a prefix: "^^v" recurses twice and ends after the pointee.
      return readType(s, i);
    case '@':
      if (i < s.size() && s[i] == '?') {
        ++i;  // a block
      } else if (i < s.size() && s[i] == '"') {
        // The quoted name is skipped whole, otherwise its letters would be read as types of their
        // own.
        size_t close = s.find('"', i + 1);
        if (close == std::string_view::npos) return false;
        i = close + 1;  // a class name
      }
      return true;
    case 'b':
      while (i < s.size() && isDigit(s[i])) ++i;
      return true;
    case '[': {
      while (i < s.size() && isDigit(s[i])) ++i;
      if (!readType(s, i)) return false;
      if (i >= s.size() || s[i] != ']') return false;
      ++i;
      return true;
    }
    case '{':
    case '(': {
      char close = c == '{' ? '}' : ')';
      while (i < s.size() && s[i] != '=' && s[i] != close) ++i;
      if (i >= s.size()) return false;
      // Without '=' there is only a name, as in "{CGRect}", and no member types follow.
      if (s[i] == '=') {
        ++i;
        while (i < s.size() && s[i] != close) {
          if (s[i] == '"') {  // a named field
            size_t end = s.find('"', i + 1);
            if (end == std::string_view::npos) return false;
            i = end + 1;
            continue;
          }
          if (!readType(s, i)) return false;
        }
        if (i >= s.size()) return false;
      }
      ++i;
      return true;
    }
    default:
      return std::strchr("cislqCISLQfdBv*#:?", c) != nullptr;
  }
}

}  // namespace

// An empty encoding gives an empty list, not nullopt.
std::optional<std::vector<std::string>> splitTypeEncoding(std::string_view encoding) {
  std::vector<std::string> types;
  size_t i = 0;
  while (i < encoding.size()) {
    size_t start = i;
    if (!readType(encoding, i)) return std::nullopt;
    types.emplace_back(encoding.substr(start, i - start));
    while (i < encoding.size() && (isDigit(encoding[i]) || encoding[i] == '-')) ++i;  // offsets
  }
  return types;
}

}  // namespace objc
