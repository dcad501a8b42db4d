/*
 * Checks format() and formatv() against tables of format string, arguments and expected text. The
 * table tests hand their rows to one helper, while the capping and variadic tests call the
 * functions directly. The cases move from well-formed conversions to arguments of the wrong kind,
 * missing arguments and malformed directives.
 */
#include "platform/foundation/string_format.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace foundation {
namespace {

using objc::Value;

struct Case {
  const char* fmt;
  std::vector<Value> args;
  std::string expected;
};

// EXPECT_EQ does not stop the test, so one run reports all failing rows; the streamed format and
// arguments tell which row it was.
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(format(c.fmt, c.args), c.expected)
        << "format \"" << c.fmt << "\" with " << Value(c.args).description();
  }
}

// The 64-bit rows use extreme values, so a detour through a narrower integer or a double would
// show.
TEST(StringFormat, EveryConversion) {
  check({
      {"%@", {"abc"}, "abc"},
      {"%@", {Value::array({1, "a b"})}, "(\n    1,\n    \"a b\"\n)"},
      {"%d", {42}, "42"},
      {"%i", {-3}, "-3"},
      {"%ld", {INT64_MAX}, "9223372036854775807"},
      {"%lld", {INT64_MIN}, "-9223372036854775808"},
      {"%lu", {uint64_t(UINT64_MAX)}, "18446744073709551615"},
      {"%llu", {uint64_t(7)}, "7"},
      {"%u", {7}, "7"},
      {"%zd", {-5}, "-5"},
      {"%zu", {5}, "5"},
      {"%.0f", {2.4}, "2"},
      {"%.0f", {2.6}, "3"},
      {"%.1f", {0.25}, "0.2"},  // exactly representable: rounds half to even, as C does
      {"%.1f", {0.26}, "0.3"},
      {"%.2f", {3.14159}, "3.14"},
      {"%f", {1.0}, "1.000000"},
      {"%s", {"晚安"}, "晚安"},
      {"%x", {255}, "ff"},
      {"%X", {255}, "FF"},
      {"%#x", {255}, "0xff"},
      {"%o", {8}, "10"},
      {"%c", {65}, "A"},
      {"%C", {0x4F60}, "你"},
      {"%p", {255}, "0xff"},
      {"%%", {}, "%"},
      {"100%% of %d", {3}, "100% of 3"},
      {"no directives", {1}, "no directives"},
      {"%@ has %ld items", {"小明", 3}, "小明 has 3 items"},
  });
}

// Precision is applied before width: for %5.3d and -7 the digits become 007, the sign makes -007,
// and one space fills the five columns. With '0' the padding goes between sign and digits, so %05d
// of -42 gives -0042.
TEST(StringFormat, WidthsAndFlags) {
  check({
      {"%02ld", {5}, "05"},
      {"%02ld", {123}, "123"},
      {"%2d", {5}, " 5"},
      {"%-4d|", {5}, "5   |"},
      {"%05d", {-42}, "-0042"},
      {"%-05d|", {7}, "7    |"},  // '-' wins over '0'
      {"%+d", {5}, "+5"},
      {"% d", {5}, " 5"},
      {"%.3d", {7}, "007"},
      {"%5.3d", {-7}, " -007"},
      {"%08x", {0xBEEF}, "0000beef"},
      {"%6.2f", {3.14159}, "  3.14"},
      {"%-6.1f|", {2.0}, "2.0   |"},
      {"%06.2f", {-1.5}, "-01.50"},
      {"%*d", {5, 42}, "   42"},
      {"%-*d|", {3, 1}, "1  |"},
      {"%*d|", {-3, 1}, "1  |"},  // a negative '*' width left-justifies
      {"%.*f", {1, 2.25}, "2.2"},
      {"%5@|", {"ab"}, "   ab|"},
      {"%-5s|", {"ab"}, "ab   |"},
      // Text widths count UTF-16 units, as NSString's do.
      {"%4@|", {"你"}, "   你|"},
      {"%-3@|", {"😀"}, "😀 |"},
      {"%.3@", {"abcdef"}, "abc"},
      {"%.2@", {"😀x"}, "😀"},
      {"%.1@", {"😀"}, ""},  // never half a surrogate pair
  });
}

// A position past the end counts as a missing argument: with two arguments %3$@ prints (null) and
// %3$d prints nothing.
TEST(StringFormat, PositionalArguments) {
  check({
      {"%2$@ %1$@", {"a", "b"}, "b a"},
      {"%1$@%1$@", {"x"}, "xx"},
      {"%2$ld-%1$03d", {7, 8}, "8-007"},
      {"%3$@", {"a", "b"}, "(null)"},
      {"[%3$d]", {"a", "b"}, "[]"},
      {"%1$@ %@", {"a", "b"}, "a b"},  // a plain conversion goes on after the last position taken
  });
}

// Unsigned conversions wrap -1 to the modifier's width: %hu keeps 16 bits and gives 65535. A lone
// surrogate such as 0xD800 is no character, so %c prints U+FFFD.
TEST(StringFormat, ArgumentsOfTheWrongKindConvertAsMeant) {
  check({
      {"%d", {"42"}, "42"},
      {"%d", {"  -12abc"}, "-12"},
      {"%ld", {"abc"}, "0"},
      {"%d", {3.9}, "3"},
      {"%d", {-3.9}, "-3"},
      {"%d", {true}, "1"},
      {"%d", {Value()}, "0"},
      {"%d", {Value::array({1})}, "0"},
      {"%d", {uint64_t(UINT64_MAX)}, "18446744073709551615"},
      {"%d", {int64_t(1) << 40}, "1099511627776"},  // the value itself, whatever the length modifier says
      {"%u", {-1}, "4294967295"},
      {"%lu", {-1}, "18446744073709551615"},
      {"%hu", {-1}, "65535"},
      {"%x", {-1}, "ffffffff"},
      {"%lx", {-1}, "ffffffffffffffff"},
      {"%@", {3}, "3"},
      {"%@", {2.5}, "2.5"},
      {"%@", {true}, "1"},
      {"%@", {Value()}, "(null)"},
      {"%s", {42}, "42"},
      {"%s", {Value()}, "(null)"},
      {"%.1f", {3}, "3.0"},
      {"%.2f", {"2.5"}, "2.50"},
      {"%f", {Value()}, "0.000000"},
      {"%c", {"你好"}, "你"},
      {"%c", {"😀!"}, "😀"},
      {"%c", {0xD800}, "\uFFFD"},
  });
}

// A missing argument drops its padding too: [%5d] gives [] and not five spaces. The literal text
// around it stays.
TEST(StringFormat, MissingArgumentsPrintNothingButNull) {
  check({
      {"a%db", {}, "ab"},
      {"%@", {}, "(null)"},
      {"%@ %@", {"x"}, "x (null)"},
      {"[%s]", {}, "[]"},
      {"[%.2f]", {}, "[]"},
      {"[%5d]", {}, "[]"},
      {"%d %d %d", {1, 2}, "1 2 "},
      {"[%*d]", {}, "[]"},
  });
}

// A directive cut off by the end of the string comes back whole. Positions count from 1, so %0$d
// is malformed.
TEST(StringFormat, MalformedDirectivesAreCopied) {
  check({
      {"50%", {}, "50%"},
      {"%5", {1}, "%5"},
      {"%l", {1}, "%l"},
      {"%k", {1}, "%k"},
      {"%n", {1}, "%n"},  // never writes anywhere
      {"%0$d", {1}, "%0$d"},
  });
}

TEST(StringFormat, HugeWidthsAreCapped) {
  EXPECT_EQ(format("%999999999d", {1}).size(), 1024u);
  EXPECT_EQ(format("%.999999999f", {1.0}).size(), 1026u);  // "1." and 1024 digits
  // Negating INT64_MIN would overflow a signed 64-bit integer; the width must still end up at the
  // cap.
  EXPECT_EQ(format("%*d", {Value(INT64_MIN), Value(1)}).size(), 1024u);
}

TEST(StringFormat, VariadicConvenience) {
  std::string name = "小明";
  int64_t count = 3;
  EXPECT_EQ(formatv("%@ has %ld items, %.1f%%", name, count, 99.5), "小明 has 3 items, 99.5%");
  EXPECT_EQ(formatv("%@-%@", "a", std::string_view("b")), "a-b");
  EXPECT_EQ(formatv("%d", uint32_t(7)), "7");
  // An empty argument pack makes an empty vector.
  EXPECT_EQ(formatv("plain"), "plain");
}

}  // namespace
}  // namespace foundation
