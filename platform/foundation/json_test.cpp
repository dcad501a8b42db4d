/*
 * Checks parseJson and writeJson, mostly through tables of cases run in one loop: exact values and
 * kinds on reading, exact bytes on writing, and for refused input the error's domain, code and
 * position or path. A round trip at the end joins the two directions. The expected texts are
 * matched literally, so a change in escaping, key order or error wording shows up here.
 */
#include "platform/foundation/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace foundation {
namespace {

using objc::Value;
using Kind = objc::Value::Kind;

// One accepted scalar text. The kind is listed apart from the value, so a number or bool read as
// the wrong kind is caught even where two Values of different kinds might compare equal.
struct ScalarCase {
  std::string text;
  Kind kind;
  Value value;
};

// The integer cases sit on both sides of each limit: 9223372036854775807 stays Int, one more
// becomes UInt, and 18446744073709551616, one above UINT64_MAX, becomes Double. On the negative
// side there is no wider integer, so one below INT64_MIN goes straight to Double.
TEST(JsonParse, ScalarsKeepTheirKindAndExactValue) {
  const ScalarCase cases[] = {
      {"9223372036854775807", Kind::Int, Value(int64_t{INT64_MAX})},
      {"-9223372036854775808", Kind::Int, Value(int64_t{INT64_MIN})},
      {"-1", Kind::Int, Value(-1)},
      {"0", Kind::Int, Value(0)},
      {"1", Kind::Int, Value(1)},
      {"9223372036854775808", Kind::UInt, Value(uint64_t{9223372036854775808u})},
      {"18446744073709551615", Kind::UInt, Value(uint64_t{UINT64_MAX})},
      {"18446744073709551616", Kind::Double, Value(18446744073709551616.0)},
      {"-9223372036854775809", Kind::Double, Value(-9223372036854775809.0)},
      {"1.5", Kind::Double, Value(1.5)},
      {"1e2", Kind::Double, Value(100.0)},
      {"-0.25", Kind::Double, Value(-0.25)},
      {"true", Kind::Bool, Value(true)},
      {"false", Kind::Bool, Value(false)},
      {"\"text\"", Kind::String, Value("text")},
      {"null", Kind::Nil, Value()},
      {" \n\t 7 \r\n", Kind::Int, Value(7)},
      {"\xEF\xBB\xBF[]", Kind::Array, Value(objc::Array{})},
  };
  for (const auto& c : cases) {
    auto parsed = parseJson(c.text);
    // ASSERT rather than EXPECT, because the lines below dereference the result, which holds no
    // value after a failure.
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(parsed->kind(), c.kind) << c.text;
    EXPECT_EQ(*parsed, c.value) << c.text;
  }
}

TEST(JsonParse, BoolsAndNumbersStayDistinctInsideCollections) {
  auto parsed = parseJson(R"([true, 1, false, 0, 1.0])");
  ASSERT_TRUE(parsed.ok());
  const Kind expected[] = {Kind::Bool, Kind::Int, Kind::Bool, Kind::Int, Kind::Double};
  ASSERT_EQ(parsed->count(), 5u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(parsed->at(i).kind(), expected[i]) << "element " << i;
  // The typed accessors must not convert either: true is not readable as the integer 1, nor 1 as
  // true.
  EXPECT_EQ(parsed->at(0).asInt(), std::nullopt);
  EXPECT_EQ(parsed->at(1).asBool(), std::nullopt);
}

TEST(JsonParse, NullInsideCollectionsIsNil) {
  auto parsed = parseJson(R"({"a": null, "b": [null, 2], "c": 3})");
  ASSERT_TRUE(parsed.ok());
  EXPECT_TRUE((*parsed)["a"].isNil());
  // The count shows that the null member is kept as an entry; reading "a" as nil would not by
  // itself tell it from an absent key.
  EXPECT_EQ(parsed->count(), 3u);
  ASSERT_EQ((*parsed)["b"].count(), 2u);
  EXPECT_TRUE((*parsed)["b"].at(0).isNil());
  EXPECT_EQ((*parsed)["b"].at(1), Value(2));
}

TEST(JsonParse, NestedCollectionsAndStrings) {
  auto parsed = parseJson(
      R"({"user": {"name": "\u5c0f\u660e", "tags": ["a\/b", "\ud83d\ude00", "tab\there"], "empty": {}},)"
      R"( "raw": "中文", "dup": 1, "dup": 2})");
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  Value user = (*parsed)["user"];
  EXPECT_EQ(user["name"], Value("小明"));
  EXPECT_EQ(user["tags"], Value::array({"a/b", "\xF0\x9F\x98\x80", "tab\there"}));
  EXPECT_EQ(user["empty"], Value(objc::Dictionary{}));
  EXPECT_EQ((*parsed)["raw"], Value("中文"));
  EXPECT_EQ((*parsed)["dup"], Value(2)) << "a repeated key keeps its last value";
}

struct InvalidCase {
  std::string text;
  // Matched as a substring of the message. The entries with just "character" ask for some position
  // without fixing which one.
  std::string where;  // the position the message must name
};

TEST(JsonParse, InvalidInputGivesErrorWithPosition) {
  // Positions count from 1 and point at the first character that cannot continue the value: in "[1
  // 2]" that is the 2, at 4. Input that ends too early is reported one past its end, so "tru"
  // gives 4. The two cases holding a NUL pass their length explicitly, since a plain literal would
  // stop at the NUL.
  const InvalidCase cases[] = {
      {"", "character 1"},
      {"   ", "character 4"},
      {"{", "character 2"},
      {"[1,]", "character 4"},
      {"[1 2]", "character 4"},
      {R"({"a":1} x)", "character 9"},
      {"12abc", "character 3"},
      {"tru", "character 4"},
      {"{'a':1}", "character 2"},
      {"01", "character 2"},
      {"NaN", "character 1"},
      {"1e400", "character"},
      {"\"\xFF\"", "character 2"},
      {"\"\xC3\"", "character"},
      {"\xFF", "character 1"},
      {R"("\ud800")", "character"},
      {"// note\n1", "character 1"},
      {"[1]\n]", "line 2"},
      {std::string("[1]\0", 4), "character 4"},
      {std::string("\"a\0\"", 4), "character 3"},
  };
  for (const auto& c : cases) {
    auto parsed = parseJson(c.text);
    ASSERT_FALSE(parsed.ok()) << "accepted: " << c.text;
    EXPECT_EQ(parsed.error().domain, "NSCocoaErrorDomain");
    EXPECT_EQ(parsed.error().code, kJsonReadCorruptError);
    EXPECT_NE(parsed.error().message.find(c.where), std::string::npos)
        << c.text << " -> " << parsed.error().message;
  }
}

TEST(JsonParse, NestingIsLimited) {
  // Builds `depth` opening brackets followed by as many closing ones, so nested(2) is "[[]]".
  auto nested = [](int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); };
  EXPECT_TRUE(parseJson(nested(kMaxJsonDepth)).ok());

  auto tooDeep = parseJson(nested(kMaxJsonDepth + 1));
  ASSERT_FALSE(tooDeep.ok());
  EXPECT_NE(tooDeep.error().message.find("nested"), std::string::npos) << tooDeep.error().message;
  // With a limit of 512 the bracket that goes too deep is the 513th, and as nothing precedes the
  // brackets it is also character 513.
  EXPECT_NE(tooDeep.error().message.find("character 513"), std::string::npos) << tooDeep.error().message;

  // Hostile depth is refused without exhausting the stack.
  EXPECT_FALSE(parseJson(nested(1'000'000)).ok());
}

struct WriteCase {
  Value value;
  std::string json;
};

// Expected texts are mostly raw literals, so their backslashes are the ones in the output. In the
// last case "b" is given first yet "a" is written first: even without sortedKeys the order comes
// from the keys, not from insertion.
TEST(JsonWrite, CompactOutput) {
  const WriteCase cases[] = {
      {Value(int64_t{INT64_MAX}), "9223372036854775807"},
      {Value(int64_t{INT64_MIN}), "-9223372036854775808"},
      {Value(uint64_t{UINT64_MAX}), "18446744073709551615"},
      {Value(-1), "-1"},
      {Value(1.0), "1"},
      {Value(0.1), "0.1"},
      {Value(-2.5), "-2.5"},
      {Value(1e100), "1e+100"},
      {Value(true), "true"},
      {Value(false), "false"},
      {Value(), "null"},
      {Value("a/b \"q\" \\"), R"("a\/b \"q\" \\")"},
      {Value(std::string("\b\f\n\r\t\x01\x1f", 7)), R"("\b\f\n\r\t\u0001\u001f")"},
      {Value("小明 😀 é"), "\"小明 😀 é\""},
      {Value(objc::Array{}), "[]"},
      {Value(objc::Dictionary{}), "{}"},
      {Value::array({Value(), 1, true, "x"}), R"([null,1,true,"x"])"},
      {Value{{"b", 1}, {"a", Value::array({Value()})}}, R"({"a":[null],"b":1})"},
  };
  for (const auto& c : cases) {
    auto written = writeJson(c.value);
    ASSERT_TRUE(written.ok()) << c.json << ": " << written.error().message;
    EXPECT_EQ(*written, c.json);
  }
}

TEST(JsonWrite, PrettySortedOutputMatchesFoundation) {
  Value value{
      {"name", "小明"},
      {"id", uint64_t{UINT64_MAX}},
      {"flags", Value::array({true, Value(), 2.5})},
      {"nested", Value{{"z", 0}, {"a", Value(objc::Array{})}}},
      {"empty", Value(objc::Dictionary{})},
  };
  // Commas end a line and separate members only. An empty collection closes at the indentation of
  // the line that opened it, as with "empty" at one level and "a" at two.
  const std::string expected =
      "{\n"
      "  \"empty\" : {\n"
      "\n"
      "  },\n"
      "  \"flags\" : [\n"
      "    true,\n"
      "    null,\n"
      "    2.5\n"
      "  ],\n"
      "  \"id\" : 18446744073709551615,\n"
      "  \"name\" : \"小明\",\n"
      "  \"nested\" : {\n"
      "    \"a\" : [\n"
      "\n"
      "    ],\n"
      "    \"z\" : 0\n"
      "  }\n"
      "}";
  auto written = writeJson(value, {.prettyPrinted = true, .sortedKeys = true});
  ASSERT_TRUE(written.ok()) << written.error().message;
  EXPECT_EQ(*written, expected);
}

TEST(JsonWrite, SortedKeysFollowUtf16Order) {
  // U+FF21 precedes U+1F600 in UTF-8 bytes, but its UTF-16 unit 0xFF21 follows the surrogate 0xD83D.
  Value value{{"\xEF\xBC\xA1", 1}, {"\xF0\x9F\x98\x80", 2}, {"b", 3}};
  auto sorted = writeJson(value, {.sortedKeys = true});
  ASSERT_TRUE(sorted.ok());
  // The first UTF-16 units are 0x0062, 0xD83D and 0xFF21, hence the order b, emoji, full-width
  // letter.
  EXPECT_EQ(*sorted, "{\"b\":3,\"\xF0\x9F\x98\x80\":2,\"\xEF\xBC\xA1\":1}");
}

struct UnencodableCase {
  const char* label;
  Value value;
  // A substring of the expected message. For the key that is not valid UTF-8 it stops after the
  // opening quote, leaving open how the bad bytes are shown.
  std::string path;
};

// The string cases cover three ways to break UTF-8: a lead byte without its continuation (C3
// before a parenthesis), an encoded surrogate (ED A0 80) and an overlong form (C0 AF). A key such
// as "a b", which does not fit the dotted form, appears in brackets and quotes.
TEST(JsonWrite, UnencodableValuesNameTheirPath) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const UnencodableCase cases[] = {
      {"data", Value{{"a", objc::Data{1, 2}}}, "at $.a"},
      {"date", Value::array({1, objc::Date{0}}), "at $[1]"},
      {"deep date", Value{{"items", Value::array({1, Value{{"when", objc::Date{5}}}})}},
       "at $.items[1].when"},
      {"block", Value{{"cb", objc::Block([](const objc::Array&) { return Value(); })}}, "at $.cb"},
      {"rect", Value(objc::Rect{{1, 2}, {3, 4}}), "at $"},
      {"point", Value::array({objc::Point{1, 2}}), "at $[0]"},
      {"size", Value{{"s", objc::Size{1, 2}}}, "at $.s"},
      {"nan", Value{{"x", nan}}, "at $.x"},
      {"infinity", Value::array({-inf}), "at $[0]"},
      {"odd key", Value{{"a b", objc::Data{}}}, "at $[\"a b\"]"},
      {"bad utf-8 value", Value{{"k", "ok\xC3("}}, "at $.k"},
      {"bad utf-8 key", Value{{"\xED\xA0\x80", 1}}, "at $[\""},
      {"overlong utf-8", Value("\xC0\xAF"), "at $"},
  };
  for (const auto& c : cases) {
    // Both layouts must refuse the same values with the same path.
    for (bool pretty : {false, true}) {
      auto written = writeJson(c.value, {.prettyPrinted = pretty});
      ASSERT_FALSE(written.ok()) << c.label;
      EXPECT_EQ(written.error().domain, "NSCocoaErrorDomain");
      EXPECT_EQ(written.error().code, kJsonWriteInvalidError);
      EXPECT_NE(written.error().message.find(c.path), std::string::npos)
          << c.label << " -> " << written.error().message;
    }
  }
}

TEST(JsonWrite, TooDeepValueIsRefused) {
  // The innermost array is already one level, so 512 wraps make 513, one more than the limit.
  Value deep = Value(objc::Array{});
  for (int i = 0; i < kMaxJsonDepth; ++i) deep = Value::array({deep});
  auto written = writeJson(deep);
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().message.find("nested"), std::string::npos);
}

// The doubles include the smallest subnormal and the largest finite value, where a lossy number
// format would show. Whole doubles are left out, because 1.0 is written as "1" and reads back as
// Int.
TEST(JsonRoundTrip, WrittenJsonReadsBackEqual) {
  Value value{
      {"big", uint64_t{UINT64_MAX}},
      {"min", int64_t{INT64_MIN}},
      {"doubles", Value::array({0.1, 1e-300, 123.456, 5e-324, 1.7976931348623157e308, -0.5})},
      {"text", "中文 / \"quoted\" \x01"},
      {"list", Value::array({Value(), false, Value{{"k", "v"}}})},
  };
  for (bool pretty : {false, true}) {
    auto written = writeJson(value, {.prettyPrinted = pretty});
    ASSERT_TRUE(written.ok()) << written.error().message;
    auto read = parseJson(*written);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(*read, value) << *written;
  }
}

}  // namespace
}  // namespace foundation
