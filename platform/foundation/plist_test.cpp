/*
 * Tests the reading, writing and checking of property lists in XML and binary. Values are written,
 * read back and compared kind by kind, and libplist serves as the reference for the XML text.
 * Small binary files assembled byte by byte drive the structure check and its limits, and damaged
 * input has to come back as an error. The file tests work in a temporary sandbox; two of them
 * carry one encoding memo through a series of writes, so the order of their steps is part of what
 * they test.
 */
#include "platform/foundation/plist.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cmath>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "platform/foundation/bytes_testing.h"
#include "platform/foundation/file_system.h"
#include "platform/objc/object.h"

namespace foundation {
namespace {

using objc::Value;
using Kind = objc::Value::Kind;

objc::Data bytesOf(std::string_view s) {
  return objc::Data(s.begin(), s.end());
}
std::string textOf(const objc::Data& d) {
  return std::string(d.begin(), d.end());
}

// What libplist writes for the XML it reads from `text` ("" when it cannot read it).
std::string libplistXmlOf(const std::string& text) {
  plist_t node = nullptr;
  plist_from_xml(text.data(), uint32_t(text.size()), &node);
  if (!node) return "";
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(node, &xml, &length);
  // The string copies the text, so the buffer and the node can both be released before it is
  // returned.
  std::string out(xml, length);
  plist_to_xml_free(xml);
  plist_free(node);
  return out;
}

// Deep equality that also requires the same kinds throughout (Value's == lets 1 equal 1u and 1.0).
::testing::AssertionResult sameValue(const Value& a, const Value& b, const std::string& path = "") {
  // Kinds are settled first, so everything below may take b to be whatever a is.
  if (a.kind() != b.kind()) {
    return ::testing::AssertionFailure()
           << "at '" << path << "': " << objc::kindName(a.kind()) << " vs " << objc::kindName(b.kind());
  }
  if (auto* arr = a.asArray()) {
    // With b known to be an array, its count is its length, and once the lengths agree b.at(i)
    // stays in range.
    if (arr->size() != b.count()) return ::testing::AssertionFailure() << "at '" << path << "': array size";
    for (size_t i = 0; i < arr->size(); ++i) {
      // The path grows by the index or the key on the way down, so a mismatch in {"a": [1, 2]} is
      // reported at '.a.1'.
      if (auto r = sameValue((*arr)[i], b.at(i), path + "." + std::to_string(i)); !r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  if (auto* dict = a.asDictionary()) {
    // With equal sizes it is enough to walk a's keys: b cannot have an extra key unless one of a's
    // is missing from it.
    if (dict->size() != b.count()) return ::testing::AssertionFailure() << "at '" << path << "': dict size";
    for (const auto& [k, v] : *dict) {
      if (auto r = sameValue(v, b[k], path + "." + k); !r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  // NaN is unequal to itself, so the comparison below would reject a correct result; two NaNs
  // count as the same here.
  if (a.kind() == Kind::Double && std::isnan(*a.asDouble()) && std::isnan(*b.asDouble())) {
    return ::testing::AssertionSuccess();
  }
  if (!(a == b))
    return ::testing::AssertionFailure()
           << "at '" << path << "': " << a.description() << " vs " << b.description();
  return ::testing::AssertionSuccess();
}

// Writes the value and reads the bytes back without telling readPlist the format, which it has to
// recognise from the content. A failure on either side is recorded and gives a nil Value, so the
// caller's comparison still runs.
Value roundTrip(const Value& v, PlistFormat format) {
  Result<objc::Data> written = writePlist(v, format);
  EXPECT_TRUE(written.ok()) << written.error().message;
  // EXPECT_TRUE records a failure and goes on, so a failed result has to be caught here before it
  // is dereferenced.
  if (!written.ok()) return {};
  Result<Value> read = readPlist(*written);
  EXPECT_TRUE(read.ok()) << read.error().message;
  return read.ok() ? *read : Value();
}

// The name goes into the trace, so a mismatch deep inside a nested value still tells which case it
// came from.
struct RoundTripCase {
  const char* name;
  Value value;
};

// The parameter is the format: each TEST_P body runs once for XML and once for binary and gets its
// format from GetParam().
class PlistRoundTrip : public ::testing::TestWithParam<PlistFormat> {};

TEST_P(PlistRoundTrip, EveryKindComesBackWithItsKind) {
  // The integers stand on both sides of the signed limit, since 2^63 is the first value an int64_t
  // cannot hold. The kinds count as well as the numbers: true must not come back as 1, nor 2.0 as
  // the integer 2, and sameValue reports either. Empty data, strings and containers must stay
  // empty values of their kind and not vanish.
  const RoundTripCase cases[] = {
      {"true", Value(true)},
      {"false", Value(false)},
      {"zero", Value(0)},
      {"one", Value(1)},
      {"negative", Value(-5)},
      {"int64 min", Value(std::numeric_limits<int64_t>::min())},
      {"int64 max", Value(std::numeric_limits<int64_t>::max())},
      {"just above int64", Value(uint64_t(1) << 63)},
      {"uint64 max", Value(std::numeric_limits<uint64_t>::max())},
      {"fraction", Value(0.1)},
      {"whole double", Value(2.0)},
      {"tiny negative double", Value(-2.5e-300)},
      {"infinity", Value(std::numeric_limits<double>::infinity())},
      {"date", Value(objc::Date{1767225600})},
      {"date before 1970", Value(objc::Date{-86400 * 365})},
      {"date far ahead", Value(objc::Date{63113904000})},
      {"data", Value(objc::Data{0, 1, 2, 0xff, 0})},
      {"empty data", Value(objc::Data{})},
      {"empty string", Value("")},
      {"CJK", Value("晚安，小明")},
      {"emoji", Value("🐶 宠物 👍🏽")},
      {"markup characters", Value("<a href=\"x\">&amp;</a> ' ]]>")},
      {"control characters", Value("a\x01b\tc\r\nd\x1f")},
      {"long data", Value(objc::Data(1000, 0xab))},
      {"empty array", Value(objc::Array{})},
      {"empty dictionary", Value(objc::Dictionary{})},
      {"nested",
       Value{{"enabled", true},
             {"count", 3},
             {"noSendTimes", Value::array({1, -2, Value(uint64_t(1) << 63)})},
             {"名字", Value{{"inner", Value::array({Value(objc::Array{}), Value(objc::Dictionary{}), "😀"})}}},
             {"", "empty key"}}},
  };
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(sameValue(c.value, roundTrip(c.value, GetParam())));
    // Also inside a dictionary, where most values live.
    Value wrapped{{"key", c.value}};
    EXPECT_TRUE(sameValue(wrapped, roundTrip(wrapped, GetParam())));
  }
}

TEST_P(PlistRoundTrip, NotANumberStaysNotANumber) {
  Value back = roundTrip(Value(std::nan("")), GetParam());
  // Asserted and not just expected, because asDouble() is dereferenced on the next line.
  ASSERT_EQ(back.kind(), Kind::Double);
  EXPECT_TRUE(std::isnan(*back.asDouble()));
}

// The lambda ends the test names in /Xml and /Binary instead of an index.
INSTANTIATE_TEST_SUITE_P(Formats, PlistRoundTrip, ::testing::Values(PlistFormat::Xml, PlistFormat::Binary),
                         [](const auto& info) { return info.param == PlistFormat::Xml ? "Xml" : "Binary"; });

TEST(PlistDates, BinaryKeepsFractionsXmlKeepsWholeSeconds) {
  // The fractions are quarters, halves and eighths, which a double holds exactly, so the binary
  // form can be compared with plain equality. 978307200 is the start of 2001, from which binary
  // plists count: the entries half a second to either side of it are stored as 0.5 and -0.5. The
  // entry -1.75 also lies before 1970.
  const double cases[] = {1767225600.25, 978307200.5, 978307199.5, -1.75, 63113904000.125};
  for (double t : cases) {
    SCOPED_TRACE(t);
    Value date(objc::Date{t});
    EXPECT_EQ(roundTrip(date, PlistFormat::Binary).asDate()->secondsSince1970, t);
    double xml = roundTrip(date, PlistFormat::Xml).asDate()->secondsSince1970;
    EXPECT_EQ(xml, std::floor(xml));
    // Either direction of rounding passes: -1.75 may come back as -2 or as -1, but not further
    // away.
    EXPECT_LT(std::fabs(xml - t), 1.0);
  }
}

TEST(PlistRead, XmlScalarsReadAsTheirKinds) {
  struct Case {
    const char* xml;
    Value expected;
  };
  // Integers may carry a plus sign, surrounding spaces or a 0x prefix, so 0x10 is 16. The two
  // extremes are -2^63 and 2^64 - 1, the ends of what int64_t and uint64_t hold between them. An
  // element closed in its own tag means the same as an empty pair, and the second before 1970 is
  // the valid time -1, not a failure value.
  const Case cases[] = {
      {"<integer>-5</integer>", Value(-5)},
      {"<integer>+7</integer>", Value(7)},
      {"<integer> 12 </integer>", Value(12)},
      {"<integer>0</integer>", Value(0)},
      {"<integer>0x10</integer>", Value(16)},
      {"<integer>-9223372036854775808</integer>", Value(std::numeric_limits<int64_t>::min())},
      {"<integer>18446744073709551615</integer>", Value(std::numeric_limits<uint64_t>::max())},
      {"<true/>", Value(true)},
      {"<false></false>", Value(false)},
      {"<real>1.5</real>", Value(1.5)},
      {"<real>-infinity</real>", Value(-std::numeric_limits<double>::infinity())},
      {"<string>a&amp;b&#x1F600;</string>", Value("a&b😀")},
      {"<string><![CDATA[x<y]]></string>", Value("x<y")},
      {"<string/>", Value("")},
      {"<date>2001-01-01T00:00:00Z</date>", Value(objc::Date{978307200})},
      {"<date>1969-12-31T23:59:59Z</date>", Value(objc::Date{-1})},
      {"<data>AAEC/w==</data>", Value(objc::Data{0, 1, 2, 0xff})},
      {"<dict><key>a</key><dict/><key>b</key><array/></dict>",
       Value{{"a", objc::Dictionary{}}, {"b", objc::Array{}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    // The declaration and the comment in front make the reader skip a prolog before it reaches the
    // plist element.
    std::string doc = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- note -->\n") +
                      "<plist version=\"1.0\">" + c.xml + "</plist>\n";
    Result<Value> read = readPlist(bytesOf(doc));
    // Stops the whole test at the first case that does not read, since the comparison below
    // dereferences the result.
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_TRUE(sameValue(c.expected, *read));
  }
}

TEST(PlistWrite, XmlHasTheStandardHeaderAndLibplistReadsItBackIdentically) {
  Value v{{"enabled", true}, {"off", false}, {"count", -3}, {"name", "小明"}};
  Result<objc::Data> xml = writeXmlPlist(v);
  ASSERT_TRUE(xml.ok());
  std::string text = textOf(*xml);
  // With a start position of 0, rfind can match only at the very beginning, so this checks that
  // the text starts with the header.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD "
                       "PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">",
                       0),
            0u);
  // Key, line break, tab and value are searched as one piece, which pins the indentation as well
  // as the element.
  EXPECT_NE(text.find("<key>enabled</key>\n\t<true/>"), std::string::npos);
  EXPECT_NE(text.find("<key>off</key>\n\t<false/>"), std::string::npos);
  EXPECT_NE(text.find("<integer>-3</integer>"), std::string::npos);

  plist_t node = nullptr;
  plist_from_xml(text.data(), uint32_t(text.size()), &node);
  ASSERT_NE(node, nullptr);
  // The flag has to be a boolean to libplist as well, not an integer 1.
  EXPECT_EQ(plist_get_node_type(plist_dict_get_item(node, "enabled")), PLIST_BOOLEAN);
  char* again = nullptr;
  uint32_t length = 0;
  plist_to_xml(node, &again, &length);
  // libplist writes its own parse of the text here. The bytes agree only if the header, the
  // indentation and the form of the numbers are the ones libplist uses itself.
  EXPECT_EQ(std::string(again, length), text);
  plist_to_xml_free(again);
  plist_free(node);
}

// Data of every length around the ends of base64's groups and lines is written as libplist writes it at the
// top level (in lines of 68 characters), and reads back as the same bytes nested too.
TEST(PlistWrite, DataIsWrittenInLinesAndReadsBack) {
  // Base64 turns 3 bytes into 4 characters, so a line of 68 characters holds 51 bytes. Lengths 50
  // to 53 and 101 to 104 lie around the ends of the first and second line, 153 fills exactly three
  // lines, and 0 to 4 go through the possible paddings.
  for (size_t n : {0, 1, 2, 3, 4, 50, 51, 52, 53, 101, 102, 103, 104, 153, 500}) {
    SCOPED_TRACE(n);
    objc::Data bytes(n);
    // As 37 is odd, the pattern repeats only after 256 bytes, so a line of 51 bytes that is lost,
    // doubled or swapped changes the content.
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 37 + 11);
    Result<objc::Data> xml = writeXmlPlist(Value{{"d", bytes}});
    ASSERT_TRUE(xml.ok());
    std::string text = textOf(*xml);
    // Text that libplist cannot read would give "" and fail as well, so this also shows that the
    // document parses.
    EXPECT_EQ(libplistXmlOf(text), text);

    // The same bytes now also sit deeper, inside a dictionary in an array. For this document only
    // the values read back are compared, not the layout against libplist.
    Value nested{{"d", bytes}, {"nested", Value::array({Value{{"e", bytes}}})}};
    Result<objc::Data> written = writeXmlPlist(nested);
    ASSERT_TRUE(written.ok());
    Result<Value> read = readPlist(*written);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ((*read)["nested"].asArray()->at(0)["e"], Value(bytes));
    EXPECT_EQ((*read)["d"], Value(bytes));
  }
}

TEST(PlistWrite, ValuesAPlistCannotHoldAreRefusedWithTheirKeyPath) {
  struct Case {
    const char* name;
    Value value;
    const char* path;
  };
  // A path joins keys and array indexes with dots, counting from 0, so the nil in third place of
  // noSendTimes is at noSendTimes.2; a value refused as a whole is reported as the top level. The
  // string with a NUL is built with its length, 3, because a literal alone would end at the NUL.
  // The bytes ed a0 80 would spell U+D800, a surrogate, which UTF-8 does not allow.
  const Case cases[] = {
      {"nil", Value(), "the top level"},
      {"nil in a dictionary", Value{{"a", Value()}}, "a"},
      {"nil in an array", Value{{"noSendTimes", Value::array({1, 2, Value()})}}, "noSendTimes.2"},
      {"object", Value{{"o", Value(std::make_shared<objc::Object>())}}, "o"},
      {"block", Value{{"b", Value(objc::Block([](const objc::Array&) { return Value(); }))}}, "b"},
      {"rect", Value{{"x", Value::array({Value(objc::Rect{})})}}, "x.0"},
      {"point", Value(objc::Point{1, 2}), "the top level"},
      {"size", Value{{"a", Value{{"b", Value(objc::Size{1, 2})}}}}, "a.b"},
      {"NUL in a string", Value{{"s", Value(std::string("a\0b", 3))}}, "s"},
      {"invalid UTF-8", Value{{"s", Value("\xff\xfe")}}, "s"},
      {"encoded surrogate", Value{{"s", Value("\xed\xa0\x80")}}, "s"},
      {"NaN date", Value{{"d", Value(objc::Date{std::nan("")})}}, "d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
      Result<objc::Data> written = writePlist(c.value, format);
      ASSERT_FALSE(written.ok());
      EXPECT_NE(written.error().message.find(c.path), std::string::npos) << written.error().message;
    }
    // The check that takes no format has to agree with both writers on what is refused.
    EXPECT_FALSE(checkPlistValue(c.value).ok());
  }
}

// Checking a changed copy of a checked value walks whatever is not the very part at the same place of the
// checked one. `bad` stands for a part the checked value held but a plist could not: where it shows up
// again in that same place it is taken as checked, anywhere else it is refused.
TEST(PlistWrite, AChangedCopyIsCheckedWhereverItDiffers) {
  Value record{{"body", "已喂"}, {"n", 1}};
  // The byte 0xff occurs in no valid UTF-8, so a walk that reaches this string must refuse it.
  // Acceptance therefore shows that the part was skipped as already checked.
  Value bad{{"s", Value("\xff")}};
  Value list = Value::array({record, Value{{"k", "v"}}});
  struct Case {
    const char* name;
    Value checked, value;
    const char* path;  // where it is refused; nullptr: accepted
  };
  // Copies of bad and record on both sides have to count as the same part, while an equal
  // dictionary built anew has to be walked again. Place counts too: bad checked under a is refused
  // under b, or one level further down. In the last case bad is still under a and still first in
  // l, so it passes although l has grown and the key c is new.
  const Case cases[] = {
      {"an element added to a checked list", Value{{"r", list}},
       Value{{"r", Value::array({record, list.at(1), bad})}}, "r.2.s"},
      {"a good element added", Value{{"r", list}}, Value{{"r", Value::array({record, list.at(1), record})}},
       nullptr},
      {"a key added", Value{{"b", Value{{"k", true}}}}, Value{{"b", Value{{"k", true}, {"\xff", true}}}},
       "b"},
      {"a new value under a key held", Value{{"b", Value{{"k", Value{{"x", 1}}}}}},
       Value{{"b", Value{{"k", Value{{"x", Value("\xfe")}}}}}}, "b.k.x"},
      {"a part moved to another key", Value{{"a", bad}}, Value{{"b", bad}}, "b.s"},
      {"a part one level deeper", Value{{"a", bad}}, Value{{"a", Value{{"a", bad}}}}, "a.a.s"},
      {"an equal part of other storage", Value{{"a", bad}}, Value{{"a", Value{{"s", Value("\xff")}}}}, "a.s"},
      {"an element moved into another list", Value{{"a", Value::array({bad})}, {"b", Value::array({1})}},
       Value{{"a", Value::array({1})}, {"b", Value::array({bad})}}, "b.0.s"},
      {"nothing checked", Value(), Value{{"r", Value::array({bad})}}, "r.0.s"},
      {"the very part in its place", Value{{"a", bad}, {"l", Value::array({bad})}},
       Value{{"a", bad}, {"l", Value::array({bad, 1})}, {"c", 1}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The changed value comes first, the one already checked second.
    Status s = checkPlistValueChange(c.value, c.checked);
    if (!c.path) {
      EXPECT_TRUE(s.ok()) << s.error().message;
      continue;
    }
    ASSERT_FALSE(s.ok());
    // The space in front ties the match to the start of the path, so a refusal at a.a.s does not
    // satisfy a case that expects a.s.
    EXPECT_NE(s.error().message.find(std::string(" ") + c.path), std::string::npos) << s.error().message;
  }
}

// A binary plist of ["a", {"k": 1}] laid out by hand, so that each damage below hits a known byte.
objc::Data handMadeBinary() {
  // The high half of a marker is the type and the low half the count: 0xA2 is an array of two,
  // 0x51 an ASCII string of one character, 0xD1 a dictionary of one pair, whose key reference
  // precedes its value reference. The edits in DamagedInputIsAnError address these bytes by
  // position, so a change of layout here has to be carried over there.
  objc::Data d = bytesOf("bplist00");
  d.insert(d.end(), {0xA2, 1, 2});         // 8: array of objects 1, 2
  d.insert(d.end(), {0x51, 'a'});          // 11: "a"
  d.insert(d.end(), {0xD1, 3, 4});         // 13: dict { 3: 4 }
  d.insert(d.end(), {0x51, 'k'});          // 16: "k"
  d.insert(d.end(), {0x10, 1});            // 18: 1
  d.insert(d.end(), {8, 11, 13, 16, 18});  // 20: offset table
  // Counts and positions are eight-byte numbers with the highest byte first, so for small values
  // it is enough to set their last bytes, 15, 23 and 31. Bytes 6 and 7 are the widths of an offset
  // and of a reference, here one byte each.
  objc::Data trailer(32, 0);
  trailer[6] = 1;
  trailer[7] = 1;
  trailer[15] = 5;   // objects
  trailer[23] = 0;   // top
  trailer[31] = 20;  // offset table
  d.insert(d.end(), trailer.begin(), trailer.end());
  return d;
}

// Shows that the undamaged layout is valid, so that the refusals in the next test come from the
// edits and not from the base.
TEST(PlistRead, HandMadeBinaryReads) {
  Result<Value> read = readPlist(handMadeBinary());
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_TRUE(sameValue(Value::array({"a", Value{{"k", 1}}}), *read));
}

TEST(PlistRead, DamagedInputIsAnError) {
  // Each call starts from a fresh copy, so damage does not add up from case to case. An edit is a
  // position in the file and the byte to put there.
  auto damaged = [](std::initializer_list<std::pair<size_t, uint8_t>> edits) {
    objc::Data d = handMadeBinary();
    for (auto [at, byte] : edits) d[at] = byte;
    return d;
  };
  // The file is 20 bytes of header and objects, 5 of offsets and 32 of trailer, so this is 25.
  const size_t trailer = handMadeBinary().size() - 32;
  objc::Data truncated = handMadeBinary();
  // The trailer is found from the end of the file, so losing the last byte shifts its fields by
  // one.
  truncated.resize(truncated.size() - 1);
  objc::Data nanDate = *writeBinaryPlist(Value(objc::Date{0}));
  // Byte 8 is the date marker, and the double follows with its highest byte first. Starting it
  // with 7f f8 sets all exponent bits and one fraction bit, which is NaN whatever the other six
  // bytes hold. The assertion guards the positions edited below.
  ASSERT_EQ(nanDate[8], 0x33);
  nanDate[9] = 0x7f;
  nanDate[10] = 0xf8;
  objc::Data hugeInteger = *writeBinaryPlist(Value(std::numeric_limits<uint64_t>::max()));
  // A value above the signed range takes 16 bytes, marker 0x14, since eight bytes would be read as
  // negative. Byte 9 is the highest of the 16, so a 1 there adds 2^120.
  ASSERT_EQ(hugeInteger[8], 0x14);
  hugeInteger[9] = 1;  // above UINT64_MAX
  struct Case {
    const char* name;
    objc::Data input;
  };
  // Byte 9 is the array's first reference: 9 points past the five objects, 0 back at the array
  // itself. Byte 14 is the dictionary's key reference, and 4 makes the number its key. Byte 20 is
  // the first offset, and 22 lies within the table itself. A low half of F followed by 0x13 takes
  // the count from the next eight bytes, which here gives a number far beyond the file's size. The
  // XML cases then break syntax, structure and number ranges in turn.
  const Case cases[] = {
      {"empty", {}},
      {"date that is not a number", nanDate},
      {"integer above 64 bits", hugeInteger},
      {"NUL in a string", damaged({{12, 0}})},
      {"invalid UTF-8 in a string", damaged({{12, 0xC3}})},
      {"binary truncated", truncated},
      {"binary header only", bytesOf("bplist00")},
      {"offset size zero", damaged({{trailer + 6, 0}})},
      {"reference size nine", damaged({{trailer + 7, 9}})},
      {"no objects", damaged({{trailer + 15, 0}})},
      {"top object out of range", damaged({{trailer + 23, 5}})},
      {"offset table past the end", damaged({{trailer + 31, 200}})},
      {"object offset into the table", damaged({{20, 22}})},
      {"reference out of range", damaged({{9, 9}})},
      {"array contains itself", damaged({{9, 0}})},
      {"dictionary key is a number", damaged({{14, 4}})},
      {"string longer than the file", damaged({{11, 0x5F}, {12, 0x13}})},
      {"array count overflows", damaged({{8, 0xAF}, {9, 0x13}})},
      {"UID object", damaged({{18, 0x80}})},
      {"set object", damaged({{8, 0xC2}})},
      {"null object", damaged({{18, 0x00}})},
      {"unknown marker", damaged({{18, 0xF0}})},
      {"garbage", bytesOf("this is not a plist")},
      {"xml truncated", bytesOf("<plist><dict><key>a</key><string>b</str")},
      {"xml missing end tag", bytesOf("<plist version=\"1.0\"><string>x</string>")},
      {"xml empty plist", bytesOf("<plist></plist>")},
      {"xml two roots", bytesOf("<plist><string>a</string><string>b</string></plist>")},
      {"xml text after root", bytesOf("<plist><true/></plist>junk")},
      {"xml unknown element", bytesOf("<plist><foo/></plist>")},
      {"xml key without value", bytesOf("<plist><dict><key>a</key></dict></plist>")},
      {"xml value without key", bytesOf("<plist><dict><string>a</string></dict></plist>")},
      {"xml word as integer", bytesOf("<plist><integer>abc</integer></plist>")},
      {"xml octal-looking integer", bytesOf("<plist><integer>010</integer></plist>")},
      {"xml integer too large", bytesOf("<plist><integer>18446744073709551616</integer></plist>")},
      {"xml integer too small", bytesOf("<plist><integer>-9223372036854775809</integer></plist>")},
      {"xml bad real", bytesOf("<plist><real>1.5x</real></plist>")},
      {"xml bad date", bytesOf("<plist><date>bogus</date></plist>")},
      {"xml bad month", bytesOf("<plist><date>2020-13-01T00:00:00Z</date></plist>")},
      {"xml bad base64", bytesOf("<plist><data>!!!</data></plist>")},
      {"xml base64 without padding", bytesOf("<plist><data>AAE</data></plist>")},
      {"xml content in a bool", bytesOf("<plist><true>x</true></plist>")},
      {"xml unknown entity", bytesOf("<plist><string>a &foo; b</string></plist>")},
      {"xml NUL character reference", bytesOf("<plist><string>&#0;</string></plist>")},
      {"xml invalid UTF-8", bytesOf("<plist><string>\xff</string></plist>")},
      {"xml unterminated comment", bytesOf("<plist><!-- <true/></plist>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Value> read = readPlist(c.input);
    ASSERT_FALSE(read.ok()) << read->description();
    // Whatever the damage and the format, the caller sees one domain and one code.
    EXPECT_EQ(read.error().domain, "NSCocoaErrorDomain");
    EXPECT_EQ(read.error().code, kPropertyListReadCorruptError);
  }
}

// ---- The binary structure check with its limits ----

// A binary plist of `objects` (each its marker and payload, references one byte wide), object 0 on top.
objc::Data binaryPlistOf(const std::vector<objc::Data>& objects) {
  // Appends the lowest width bytes of v, highest first: 300 in four bytes becomes 00 00 01 2c.
  auto put = [](objc::Data& out, uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
  };
  objc::Data d = bytesOf("bplist00");
  std::vector<uint64_t> offsets;
  for (const objc::Data& object : objects) {
    offsets.push_back(d.size());
    d.insert(d.end(), object.begin(), object.end());
  }
  const uint64_t table = d.size();
  for (uint64_t offset : offsets) put(d, offset, 4);
  // These six zeros and the two widths fill the first eight bytes of the trailer; the object
  // count, the top object 0 and the table's position bring it to 32.
  d.insert(d.end(), 6, 0);
  d.push_back(4);  // offset size
  d.push_back(1);  // reference size
  put(d, objects.size(), 8);
  put(d, 0, 8);
  put(d, table, 8);
  return d;
}

objc::Data arrayOf(std::vector<uint8_t> refs) {
  // A count up to 14 fits into the marker. From 15 on the low half is F and an integer object with
  // the count follows, so 20 references begin with af 10 14.
  objc::Data a = refs.size() < 15 ? objc::Data{uint8_t(0xA0 | refs.size())}
                                  : objc::Data{0xAF, 0x10, uint8_t(refs.size())};
  a.insert(a.end(), refs.begin(), refs.end());
  return a;
}

// The one-byte object false, the leaf on which the nested arrays below end.
const objc::Data kFalse = {0x08};

// Arrays nested `depth` deep around `false`.
objc::Data chain(uint8_t depth) {
  // Object i refers to object i + 1, and false comes last. For depth 2 the objects are a1 01, a1
  // 02 and 08, which read as [[false]].
  std::vector<objc::Data> objects;
  for (uint8_t i = 0; i < depth; ++i) objects.push_back(arrayOf({uint8_t(i + 1)}));
  objects.push_back(kFalse);
  return binaryPlistOf(objects);
}

// The top array holds chains of 1 to `n` arrays, each chain the previous one wrapped once more: every object
// is first met right below the top, but the longest chain expands to n + 1 levels.
objc::Data sharedChains(uint8_t n) {
  std::vector<uint8_t> top;
  // Object 1 is false and object k + 1 wraps object k, so the top array refers to objects 2 to n +
  // 1. For n = 2 the whole reads as [[false], [[false]]], three arrays deep.
  for (uint8_t k = 1; k <= n; ++k) top.push_back(uint8_t(k + 1));
  std::vector<objc::Data> objects = {arrayOf(top), kFalse};
  for (uint8_t k = 1; k <= n; ++k) objects.push_back(arrayOf({k}));
  return binaryPlistOf(objects);
}

// Each array holds the next one twice: `depth` arrays expand to 2^(depth + 1) - 1 nodes.
objc::Data doubling(uint8_t depth) {
  // Depth 6 needs only 7 objects but stands for 1 + 2 + 4 + ... + 64 = 127 nodes, because a shared
  // object counts again at each place it is reached.
  std::vector<objc::Data> objects;
  for (uint8_t i = 0; i < depth; ++i) objects.push_back(arrayOf({uint8_t(i + 1), uint8_t(i + 1)}));
  objects.push_back(kFalse);
  return binaryPlistOf(objects);
}

TEST(BinaryPlistStructure, LimitsApplyToTheTreeLibplistBuilds) {
  // The arguments are the depth, the fixed bound on expanded nodes, the bound by file size and
  // whether UIDs are allowed. As the cases below show, a 0 for either bound means that it does not
  // apply.
  auto limits = [](int maxDepth, uint64_t maxExpanded, uint64_t perEntry = 0, bool uids = false) {
    return BinaryPlistLimits{maxDepth, maxExpanded, perEntry, uids};
  };
  const BinaryPlistLimits plain;
  struct Case {
    const char* name;
    objc::Data input;
    BinaryPlistLimits limits;
    bool ok;
  };
  // Limits are inclusive: the 127 nodes of doubling(6) pass a bound of 127 and fail one of 126,
  // and sharedChains(10), 11 levels deep, passes 11 and fails 10. When both bounds are set the
  // lower one decides, here 100 against 140. Objects that nothing refers to are examined as well,
  // so a bad one is refused even beside a valid top object. In the strings 0x62 announces two
  // UTF-16 units, four bytes.
  const Case cases[] = {
      {"chain at the depth limit", chain(10), limits(10, 1000), true},
      {"chain past the depth limit", chain(11), limits(10, 1000), false},
      {"shared chains at the depth limit", sharedChains(10), limits(11, 1000), true},
      {"shared chains past the depth limit", sharedChains(10), limits(10, 1000), false},
      {"expansion at the fixed bound", doubling(6), limits(64, 127), true},
      {"expansion past the fixed bound", doubling(6), limits(64, 126), false},
      {"no bound at all", doubling(6), limits(64, 0), true},
      // 6 arrays of 2 references and 7 objects: 2 * 19 + 64 = 102 nodes allowed, 4 * 19 + 64 = 140.
      {"expansion past the bound by size", doubling(6), limits(64, 0, 2), false},
      {"expansion within the bound by size", doubling(6), limits(64, 0, 4), true},
      {"the stricter of both bounds", doubling(6), limits(64, 100, 4), false},
      {"UID in a plain plist", binaryPlistOf({arrayOf({1}), {0x80, 5}}), plain, false},
      {"UID where allowed", binaryPlistOf({arrayOf({1}), {0x80, 5}}), limits(64, 0, 2, true), true},
      {"UID of three bytes", binaryPlistOf({arrayOf({1}), {0x82, 0, 0, 5}}), limits(64, 0, 2, true), false},
      {"unreferenced object of unknown type", binaryPlistOf({kFalse, {0xF0}}), plain, false},
      {"unreferenced dictionary with a number key", binaryPlistOf({kFalse, {0xD1, 2, 0}, {0x10, 1}}), plain,
       false},
      {"UTF-16 string with NUL", binaryPlistOf({{0x62, 0, 'a', 0, 0}}), plain, false},
      {"UTF-16 string", binaryPlistOf({{0x62, 0, 'a', 0x4E, 0x2D}}), plain, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status status = checkBinaryPlistStructure(c.input, c.limits);
    EXPECT_EQ(status.ok(), c.ok) << (status.ok() ? "accepted" : status.error().message);
    // Going over a limit is reported with the same code as damaged data.
    if (!status.ok()) {
      EXPECT_EQ(status.error().code, kPropertyListReadCorruptError);
    }
  }
}

TEST(BinaryPlistStructure, ReadingUsesTheDefaultLimits) {
  // A hundred levels are within the defaults. doubling(30) is a file of 31 tiny objects that
  // stands for 2^31 - 1 nodes, so it has to be refused by its structure; building the tree would
  // take over two billion nodes.
  EXPECT_TRUE(readPlist(chain(100)).ok());
  EXPECT_FALSE(readPlist(doubling(30)).ok());
}

TEST(PlistRead, DeepNestingIsRefusedNotOverflowed) {
  // A reader that used a stack frame for each open array without a limit would run out of stack at
  // this depth. The markup itself is well formed, so the nesting is the only reason to refuse it.
  std::string xml = "<plist>";
  for (int i = 0; i < 100000; ++i) xml += "<array>";
  for (int i = 0; i < 100000; ++i) xml += "</array>";
  xml += "</plist>";
  EXPECT_FALSE(readPlist(bytesOf(xml)).ok());

  // Wrapping one empty array 2000 times gives 2001 levels, which the writer has to refuse as well.
  Value deep = Value(objc::Array{});
  for (int i = 0; i < 2000; ++i) deep = Value(objc::Array{deep});
  EXPECT_FALSE(writeBinaryPlist(deep).ok());
}

// Every truncation and many random byte changes of valid files: each read either fails cleanly or yields a
// property list. Run under AddressSanitizer this catches out-of-bounds reads in the parsers.
TEST(PlistRead, TruncatedAndFlippedInputNeverCrashes) {
  Value sample{{"flags", Value::array({true, false, 1, -1, Value(uint64_t(1) << 63)})},
               {"when", Value(objc::Date{1767225600.5})},
               {"blob", Value(objc::Data{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})},
               {"text", "晚安 {date} 😀"},
               {"nested", Value{{"a", Value{{"b", Value::array({0.5, "x"})}}}}}};
  // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
  std::mt19937 random(20240607);
  for (PlistFormat format : {PlistFormat::Binary, PlistFormat::Xml}) {
    objc::Data good = *writePlist(sample, format);
    // Goes from the empty file to one that lacks only its last byte.
    for (size_t length = 0; length < good.size(); ++length) {
      objc::Data cut(good.begin(), good.begin() + std::ptrdiff_t(length));
      Result<Value> read = readPlist(cut);
      // Both outcomes are allowed, but a value that does read must be one a plist can hold, so the
      // reader never hands out what the writer would refuse.
      if (read.ok()) {
        EXPECT_TRUE(checkPlistValue(*read).ok()) << checkPlistValue(*read).error().message;
      }
    }
    for (int round = 0; round < 3000; ++round) {
      objc::Data bad = good;
      int flips = 1 + int(random() % 4);
      // Flips one bit at a time, one to four times. Two flips may hit the same bit and cancel out,
      // which leaves the good file, so a successful read is no failure here either.
      for (int i = 0; i < flips; ++i) bad[random() % bad.size()] ^= uint8_t(1u << (random() % 8));
      Result<Value> read = readPlist(bad);
      if (read.ok()) {
        EXPECT_TRUE(checkPlistValue(*read).ok()) << checkPlistValue(*read).error().message;
      }
    }
  }
}

// GoogleTest makes a new fixture for each test, so each starts with its own sandbox. That sandbox
// supplies the documents directory for the one file used here, and faults_ supplies the count that
// shows whether a write took place.
class PlistFile : public ::testing::Test {
 protected:
  std::filesystem::path file() { return sandbox_->documentsDirectory() / "settings.plist"; }
  // Writes each step in turn through one memo; each file must be the very file a fresh encoding writes.
  void expectEachWriteAsAFreshEncoding(std::span<const Value> steps) {
    PlistEncodingMemo memo;
    for (size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(writeCheckedPlistFileAtomically(file(), steps[i], &memo).ok());
      // Compares the text and not the values read back: a reused piece with the wrong indentation
      // would still read as the same value, but it is not what a fresh encoding writes.
      EXPECT_EQ(textOf(*readFile(file())), textOf(*writeXmlPlist(steps[i])));
    }
  }
  TempSandbox sandbox_;
  FileFaults faults_;
};

TEST_F(PlistFile, WrittenFileReadsBack) {
  Value v{{"enabled", true}, {"times", Value::array({"08:00", "22:30"})}};
  for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
    ASSERT_TRUE(writePlistFileAtomically(file(), v, format).ok());
    Result<Value> back = readPlistFile(file());
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_TRUE(sameValue(v, *back));
  }
  // Binary is the last format of the loop, so its signature here shows that the second write
  // replaced the XML file.
  EXPECT_EQ(textOf(*readFile(file())).substr(0, 8), "bplist00");
}

TEST_F(PlistFile, RefusedValueLeavesTheOldFileUntouched) {
  ASSERT_TRUE(writePlistFileAtomically(file(), Value{{"a", 1}}).ok());
  objc::Data before = *readFile(file());
  // Taken after the first write, so only the refused attempt could still raise it.
  uint64_t writes = faults_.writeCount();

  Status s = writePlistFileAtomically(file(), Value{{"noSendTimes", Value::array({1, 2, Value()})}});
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().message.find("noSendTimes.2"), std::string::npos);
  EXPECT_EQ(*readFile(file()), before);
  // An unchanged count means that the value was refused before anything went to disk; the listing
  // below shows that no temporary file stayed behind.
  EXPECT_EQ(faults_.writeCount(), writes);
  EXPECT_EQ(*contentsOfDirectory(file().parent_path()), std::vector<std::string>{"settings.plist"});
}

// A file rewritten through a memo is, at every write, the very file a fresh encoding writes, however the
// parts the memo wrote last are kept, moved, repeated or changed around it.
TEST_F(PlistFile, AMemoWritesWhatAFreshEncodingWrites) {
  // These parts are made once and copied into the steps, so the same ones turn up again in other
  // places, which gives the memo something to reuse. The texts include characters that XML has to
  // escape.
  Value record{{"body", "已喂「小明」 & <b>"}, {"n", 1}, {"on", true}};
  Value other{{"k", "v"}, {"when", objc::Date{1.7e9}}, {"data", objc::Data{1, 2, 3}}};
  Value deep = Value::array({1, "x", Value{{"z", 2.5}}});
  Value nested{{"inner", Value{{"deep", deep}, {"s", "t"}}}};
  Value records{{"day", "20270310"}, {"records", Value::array({record, other})}};
  // At 51 bytes a line, 200 bytes take four lines, so this data is written with line breaks inside
  // it.
  objc::Data bytes(200);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
  Value blob(bytes);
  // The order matters: each step is written with the memo the earlier ones left, so removing or
  // moving one changes what the next one tests.
  const Value steps[] = {
      Value{{"records", records}, {"nested", nested}},
      // The same parts under a new top, one key more.
      Value{{"records", records}, {"nested", nested}, {"flag", true}},
      // A list grown by one, its old elements kept.
      Value{{"records",
             Value{{"day", "20270310"}, {"records", Value::array({record, other, Value{{"n", 2}}})}}},
            {"nested", nested}},
      // A kept part one level deeper, and one a level higher.
      Value{{"wrapper", Value{{"again", record}}}, {"inner", nested["inner"]}},
      // The same part twice, at two depths.
      Value{{"a", record}, {"b", Value::array({record, Value::array({record})})}},
      // A part kept whole over writes that put it elsewhere among the others, then changed around what it
      // held.
      Value{{"a", Value::array({1})}, {"inner", nested["inner"]}},
      Value{{"inner", nested["inner"]}},
      Value{{"inner", nested["inner"]}, {"z", Value::array({2})}},
      Value{{"a", Value::array({1})}, {"b", Value::array({2})}, {"inner", nested["inner"]}},
      Value{{"inner", Value{{"deep", deep}, {"s", "u"}}}},
      Value{{"empty", Value(objc::Dictionary{})}, {"none", Value(objc::Array{})}},
      Value(objc::Dictionary{}),
      Value{{"records", records}},
      // Data kept whole: beside a change, a level deeper, twice, and next to empty data.
      Value{{"blob", blob}, {"records", records}},
      Value{{"blob", blob}, {"n", 3}},
      Value{{"w", Value{{"blob", blob}}}, {"again", blob}},
      Value{{"blob", blob}, {"none", objc::Data{}}},
      Value{{"blob", objc::Data{9}}, {"none", objc::Data{}}},
  };
  expectEachWriteAsAFreshEncoding(steps);
}

// A dictionary under the top one (a large one, as a bucket of flags is), changed an entry at a time, is
// written as a fresh encoding writes it: the entries kept from the last write are exactly those of the same
// key and the same text.
TEST_F(PlistFile, AChangedDictionaryKeepsOnlyTheTextsOfItsUnchangedEntries) {
  // The keys begin at b and leave out bb and z, so the steps can add entries before, between and
  // after those already there.
  objc::Dictionary base{{"b", true},
                        {"c", 1},
                        {"d", 0.0},
                        {"e", "x & <y>"},
                        {"f", objc::Date{1.7e9}},
                        {"g", Value(objc::Dictionary{})},
                        {"h", Value(objc::Array{})},
                        {"i", objc::Data{}},
                        {"j", Value{{"k", "v"}}},
                        {"l", Value::array({1, 2})},
                        {"m", objc::Data{1, 2}}};
  // A hundred more entries, text for even numbers and integers for odd ones, surround the few that
  // change.
  for (int i = 0; i < 100; ++i)
    base["p" + std::to_string(i)] = i % 2 ? Value(i) : Value("值" + std::to_string(i));
  // Applies the changes to a copy of base, so each step differs from base and not from the step
  // before: the a added in one step is gone in the next. A nil value means that the key is
  // removed, which is free for this use because a plist cannot hold nil.
  auto with = [&base](std::initializer_list<std::pair<std::string, Value>> changes) {
    objc::Dictionary d = base;
    for (const auto& [key, value] : changes) {
      if (value.isNil()) {
        d.erase(key);
      } else {
        d[key] = value;
      }
    }
    return Value(std::move(d));
  };
  // One value used in several steps, while each call of with makes a new dictionary with mostly
  // equal entries.
  const Value kept = with({});
  // Several changes are chosen to look like none. 0.0 and -0.0 compare equal as doubles, 1 in
  // place of true is the same number in another element, and half a second on a date is finer than
  // the whole seconds XML holds. An entry's old text may stay only if a fresh encoding would write
  // the same.
  const Value steps[] = {
      Value{{"flags", kept}},
      Value{{"flags", with({{"a", "first"}, {"bb", false}, {"z", "last"}})}},  // added at each end and inside
      Value{{"flags", with({{"b", 1}, {"c", true}})}},                        // the same number, another kind
      Value{{"flags", with({{"d", -0.0}, {"f", objc::Date{1.7e9 + 0.5}}})}},  // written alike or not
      Value{{"flags", with({{"e", "x & <z>"}, {"g", Value{{"n", 1}}}, {"h", Value::array({3})}})}},
      Value{{"flags", with({{"c", Value()}, {"j", Value()}})}},  // entries gone
      Value{{"flags", with({{"i", objc::Data{7}}, {"m", objc::Data{}}})}},
      // One dictionary under two keys, then each of them changed or moved.
      Value{{"a", kept}, {"flags", kept}},
      Value{{"a", with({{"c", 2}})}, {"flags", kept}},
      Value{{"flags", with({{"c", 2}})}, {"z", kept}},
      Value{{"flags", kept}},
      // The same dictionaries one level deeper, or in a list at the top.
      Value{{"w", Value{{"flags", with({{"c", 3}})}}}},
      Value::array({kept, with({{"c", 4}})}),
      Value{{"flags", with({{"c", 4}})}},
  };
  expectEachWriteAsAFreshEncoding(steps);
}

TEST_F(PlistFile, MissingOrDamagedFileIsAnError) {
  Result<Value> missing = readPlistFile(file());
  ASSERT_FALSE(missing.ok());
  // An absent file keeps the system's own error, so it can be told from one whose contents are
  // damaged.
  EXPECT_EQ(missing.error().domain, kPosixErrorDomain);
  EXPECT_EQ(missing.error().code, ENOENT);

  ASSERT_TRUE(writeFile(file(), bytesOf("<plist><dict><key>a</key>")).ok());
  Result<Value> damaged = readPlistFile(file());
  ASSERT_FALSE(damaged.ok());
  // The parser sees only bytes, so the path has to be added to its message on the way out.
  EXPECT_NE(damaged.error().message.find(file().string()), std::string::npos);
}

// Dates are read and written only within the years 1 to 9999, what the XML form can hold: a file saved with
// any other date would not load again.
TEST(PlistDates, OnlyTheYearsOneTo9999AreReadAndWritten) {
  // A binary plist whose one object is a date of 1e300 seconds.
  Result<Value> huge =
      readPlist(testing::fromBase64("YnBsaXN0MDAzfjfkPIgAdZwIAAAAAAAAAQEAAAAAAAAAAQAAAAAAAAAAAAAAAAAAABE="));
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().code, kPropertyListReadCorruptError);
  EXPECT_NE(huge.error().message.find("date out of range"), std::string::npos) << huge.error().message;

  // The span is half open: kStorableUntil itself is refused, while one second less is accepted
  // further down. Both infinite and NaN seconds are covered besides dates that are merely too far
  // away.
  const double refused[] = {1e300,
                            -1e300,
                            std::nan(""),
                            INFINITY,
                            objc::Date::kStorableUntil,
                            objc::Date::kStorableFrom - 1,
                            321000000000.0 /* the year 12141 */};
  for (double seconds : refused) {
    for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
      Result<objc::Data> written = writePlist(Value{{"when", objc::Date{seconds}}}, format);
      ASSERT_FALSE(written.ok()) << seconds;
      EXPECT_NE(written.error().message.find("date out of range (years 1 to 9999) at when"),
                std::string::npos)
          << written.error().message;
    }
    EXPECT_FALSE(Value(objc::Date{seconds}).description().empty());  // printable, whatever the value
  }
  // The last day of year 0 is the day just before the span, written in valid date syntax.
  EXPECT_FALSE(readPlist(bytesOf("<plist><date>0000-12-31T00:00:00Z</date></plist>")).ok());

  // The first and the last second of the span come back from both forms.
  for (double seconds : {objc::Date::kStorableFrom, objc::Date::kStorableUntil - 1}) {
    for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
      Result<objc::Data> written = writePlist(Value(objc::Date{seconds}), format);
      ASSERT_TRUE(written.ok()) << written.error().message;
      Result<Value> back = readPlist(*written);
      ASSERT_TRUE(back.ok()) << back.error().message;
      // Plain equality works for XML too, as both ends are whole seconds and nothing is rounded
      // away.
      EXPECT_EQ(*back, Value(objc::Date{seconds}));
    }
  }
}

}  // namespace
}  // namespace foundation
