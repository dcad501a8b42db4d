/*
 * Pins the string functions to tables of inputs and expected answers, one row per rule or edge
 * case, so a change in behaviour shows up as a named row. Each test builds its own data and runs
 * alone; the one thing that outlives a call is the collator cache behind
 * localizedCaseInsensitiveCompare, which is also exercised from several threads. Expected lengths
 * and ranges are counted in UTF-16 units, not bytes or visible characters. Rows use EXPECT, so one
 * failure does not hide the rest; the single ASSERT guards the ICU conversion that supplies
 * reference answers.
 */
#include "platform/foundation/ns_string.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace foundation {
namespace {

// --- UTF-16 view ---

TEST(NSStringUtf16, LengthsCountUtf16Units) {
  struct Case {
    const char* text;
    size_t units;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"你好", 2},
      {"😀", 2},
      {"a😀b", 4},
      {"👍🏽", 4},            // a base emoji and a skin-tone modifier, both outside the BMP
      {"👨‍👩‍👧", 8},  // three people joined by two zero-width joiners
      {"é", 1},
      {"e\u0301", 2},  // decomposed: a letter and a combining accent
  };
  for (const auto& c : cases) {
    // The counted length and the converted string must agree, since a range worked out from one is
    // used to index the other.
    EXPECT_EQ(length(c.text), c.units) << c.text;
    EXPECT_EQ(toUtf16(c.text).size(), c.units) << c.text;
    // The round trip gives back the same bytes only because these rows are well-formed; a damaged
    // sequence would come back as U+FFFD.
    EXPECT_EQ(fromUtf16(toUtf16(c.text)), c.text);
  }
}

TEST(NSStringUtf16, IllFormedUtf8ReadsAsReplacementLikeIcu) {
  // The literal with the cut-short sequence is in two pieces because b is a hex digit: written
  // together, \xBDb would be read as one escape that does not fit a char.
  const char* cases[] = {
      "\xFF",  // never a UTF-8 byte
      ("a\xE4\xBD"
       "b"),               // a three-byte sequence cut short: one U+FFFD
      "\xED\xA0\x80",      // an encoded surrogate: three U+FFFD
      "\xF0\x9F\x98",      // an emoji cut short at the end
      "\xC0\xAF",          // overlong
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\x80\x80 ok",       // stray continuation bytes
      "\xE0\x80\x80",      // overlong three-byte
  };
  for (const char* c : cases) {
    std::string_view s(c);
    // ICU's own conversion is the reference, so that our ranges and the regex engine's always agree.
    std::u16string expected(s.size() * 2 + 1, u'\0');
    int32_t n = 0;
    // ICU functions return at once when the status passed in already holds a failure, so it has to
    // start as U_ZERO_ERROR for every row.
    UErrorCode status = U_ZERO_ERROR;
    // Given a substitution character, ICU replaces ill-formed input instead of reporting an error.
    // The buffer is ample because a byte yields at most one unit here: the encoded surrogate has 3
    // bytes, becomes 3 units and has room for 7.
    u_strFromUTF8WithSub(expected.data(), int32_t(expected.size()), &n, s.data(), int32_t(s.size()), 0xFFFD,
                         nullptr, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    // Cuts the buffer to the units ICU wrote; the zeros left after them would make the comparison
    // below fail.
    expected.resize(size_t(n));
    EXPECT_EQ(toUtf16(s), expected) << testing::PrintToString(s);
    EXPECT_EQ(length(s), expected.size());
    EXPECT_FALSE(isValidUtf8(s));
    EXPECT_TRUE(isValidUtf8(validUtf8(s)));
  }
  EXPECT_EQ(validUtf8("a\xE4\xBD"
                      "b"),
            "a\uFFFDb");
  // A U+FFFD that is really in the text is well-formed, so validity cannot be judged by looking
  // for replacement characters in the converted string.
  EXPECT_TRUE(isValidUtf8("\uFFFD 你好 😀"));
}

TEST(NSStringUtf16, UnpairedSurrogatesBecomeReplacement) {
  // A surrogate is replaced on its own unless a high one is directly followed by a low one, so the
  // reversed pair gives two U+FFFD and the proper order gives one emoji. The second literal is
  // split because \xDE00b would be a single escape.
  struct Case {
    std::u16string in;
    const char* out;
  } cases[] = {
      {u"\xD83D", "\uFFFD"},
      {u"a\xDE00"
       u"b",
       "a\uFFFDb"},
      {u"\xDE00\xD83D", "\uFFFD\uFFFD"},  // a pair in the wrong order
      {u"\xD83D\xDE00", "😀"},
  };
  for (const auto& c : cases) EXPECT_EQ(fromUtf16(c.in), c.out);
}

// --- Ranges ---

TEST(NSStringRanges, SubstringClampsAndNeverSplitsAPairIntoGarbage) {
  struct Case {
    const char* text;
    // In "a😀b" the units are a = 0, high half = 1, low half = 2, b = 3, so {1, 1} takes a lone
    // high half and {2, 2} a lone low half plus b. In "😀😀", {1, 2} takes a low half and then a
    // high one, which do not pair up. For {2, SIZE_MAX} the sum wraps round to 1, an end before
    // the start, so clamping has to compare the length with what remains.
    Range range;
    const char* expected;
  } cases[] = {
      {"hello", {1, 3}, "ell"},
      {"hello", {3, 100}, "lo"},
      {"hello", {5, 1}, ""},
      {"hello", {99, 1}, ""},
      {"hello", {NotFound, 0}, ""},
      {"hello", {2, SIZE_MAX}, "llo"},  // location + length overflows: still clamped
      {"你好世界", {1, 2}, "好世"},
      {"a😀b", {1, 2}, "😀"},
      {"a😀b", {1, 1}, "\uFFFD"},   // only the high half
      {"a😀b", {2, 2}, "\uFFFDb"},  // starts at the low half
      {"😀😀", {1, 2}, "\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    // Several rows share the same text, so the range is printed to tell which one failed.
    EXPECT_EQ(substring(c.text, c.range), c.expected)
        << c.text << " {" << c.range.location << "," << c.range.length << "}";
  }
  EXPECT_EQ(substringFrom("你好😀", 2), "😀");
  EXPECT_EQ(substringTo("你好😀", 2), "你好");
  EXPECT_EQ(substringTo("abc", 10), "abc");
}

TEST(NSStringRanges, CutsKeepNSStringIndexArithmetic) {
  for (std::string s : {"abc", "你好", "a😀b👍🏽c", "😀"}) {
    size_t n = length(s);
    // Runs one past the end to cover the clamped case too. For "😀", n is 2: at i = 1 each side
    // holds one U+FFFD, 1 + 1; at i = 3 the sides are the whole string and nothing, 2 + 0.
    // Dropping a cut half would make the sum at i = 1 too small.
    for (size_t i = 0; i <= n + 1; ++i) {
      EXPECT_EQ(length(substringTo(s, i)) + length(substringFrom(s, i)), n) << s << " at " << i;
    }
  }
}

TEST(NSStringRanges, FindAnswersUtf16Ranges) {
  struct Case {
    const char* text;
    const char* needle;
    // In "a😀b😀" the b is at 3 because the emoji fills units 1 and 2; its byte offset would be 5.
    // Of two matches the first is reported.
    Range expected;
  } cases[] = {
      {"hello", "ll", {2, 2}},      {"a😀b😀", "b", {3, 1}},           {"a😀b😀", "😀", {1, 2}},
      {"你好世界", "世界", {2, 2}}, {"hello", "xyz", {NotFound, 0}}, {"hello", "", {NotFound, 0}},
      {"", "a", {NotFound, 0}},     {"ab", "abc", {NotFound, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(find(c.text, c.needle), c.expected) << c.text << " / " << c.needle;
}

TEST(NSStringRanges, PrefixSuffixContainsFollowFoundation) {
  // The two leading bytes of 好 read as one U+FFFD, which the well-formed text does not contain,
  // though a plain byte search would find them. The ill-formed rows use octal escapes, which end
  // after three digits and so cannot take in the b that follows.
  struct Case {
    const char* s;
    const char* part;
    bool prefix, suffix, inside;
  } cases[] = {
      {"晚安 小明", "晚安", true, false, true},
      {"晚安 小明", "小明", false, true, true},
      {"abc", "abc", true, true, true},
      {"abc", "", false, false, false},  // NSString answers NO for an empty argument
      {"", "", false, false, false},
      {"ab", "abc", false, false, false},
      {"a😀", "😀", false, true, true},
      {"你好世界", "好世", false, false, true},
      {"你好世界", "\xE5\xA5", false, false, false},  // the first bytes of 好, not a character
      // Ill-formed bytes (0xFF, 0xFE) read as U+FFFD (EF BF BD), whichever they are.
      {"a\377b", "\376", false, false, true},
      {"a\377b", "\357\277\275b", false, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hasPrefix(c.s, c.part), c.prefix) << c.s << " / " << c.part;
    EXPECT_EQ(hasSuffix(c.s, c.part), c.suffix) << c.s << " / " << c.part;
    EXPECT_EQ(contains(c.s, c.part), c.inside) << c.s << " / " << c.part;
  }
}

TEST(NSStringRanges, ReplaceAll) {
  // In "aaa" the match at 0 uses up two characters and the search goes on at 2, where a single a
  // is left, giving "ba"; working from the right would give "ab".
  struct Case {
    const char* s;
    const char* from;
    const char* to;
    const char* expected;
  } cases[] = {
      {"晚安 {name}，{name}", "{name}", "小明", "晚安 小明，小明"},
      {"aaa", "aa", "b", "ba"},  // left to right, not overlapping
      {"abc", "", "x", "abc"},
      {"abc", "b", "", "ac"},
      {"abc", "z", "y", "abc"},
      {"😀😀", "😀", "ok", "okok"},
  };
  for (const auto& c : cases) EXPECT_EQ(replaceAll(c.s, c.from, c.to), c.expected) << c.s;
}

// --- Numeric readings ---

TEST(NSStringNumbers, IntegerValue) {
  // The rows around the limits sit one apart on purpose: INT64_MIN has a magnitude one larger than
  // INT64_MAX, so the two signs clamp at different magnitudes. The long run of zeros before a 1
  // shows that overflow depends on the value and not on the number of digits. A sign counts only
  // when a digit follows it directly, hence 0 for "- 5" and "+-1".
  struct Case {
    const char* text;
    int64_t expected;
  } cases[] = {
      {"42", 42},
      {"  42", 42},
      {"\n\t 42", 42},
      {"\u3000\u00A012", 12},  // Unicode white space
      {"+7", 7},
      {"-7", -7},
      {"007", 7},
      {"-0", 0},
      {"12abc", 12},
      {"1.9", 1},
      {"abc", 0},
      {"", 0},
      {"   ", 0},
      {"- 5", 0},
      {"--1", 0},
      {"+-1", 0},
      {"１２", 0},  // full-width digits are not digits here
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", INT64_MAX},
      {"99999999999999999999999", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"-9223372036854775809", INT64_MIN},
      {"-99999999999999999999999", INT64_MIN},
      {"00000000000000000000000000001", 1},
      {"1001", 1001},
      {"999999999999999999", 999999999999999999},
      {"9999999999999999999", INT64_MAX},
  };
  for (const auto& c : cases) {
    // A literal goes through the const char* overload here and a std::string through its own
    // below, so both forwarding overloads are covered.
    EXPECT_EQ(integerValue(c.text), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(longLongValue(std::string(c.text)), c.expected) << '"' << c.text << '"';
  }
}

TEST(NSStringNumbers, BoolValue) {
  // "0001" passes over its zeros and stops at 1, which is YES. "0x1" passes over one zero and
  // stops at x, which is NO, so hexadecimal is not recognised. "-0" runs out of characters after
  // the zero and is NO as well.
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {
      {"YES", true}, {"yes", true},  {"  yes", true},  {"Y", true},   {"true", true}, {"T", true},
      {"1", true},   {"9", true},    {"0001", true},   {"-1", true},  {"+5", true},   {"\n\ttrue", true},
      {"no", false}, {"NO", false},  {"false", false}, {"", false},   {"0", false},   {"000", false},
      {"-0", false}, {"abc", false}, {" ", false},     {"x1", false}, {"0x1", false}, {"+-1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(boolValue(c.text), c.expected) << '"' << c.text << '"';
}

TEST(NSStringNumbers, DoubleValue) {
  // An exponent without digits is left out, so "1e" reads as 1. "0x10" stops after its first 0,
  // where strtod would answer 16. With all-zero digits the result stays 0 however large the
  // exponent, so the exponent alone must not decide overflow.
  struct Case {
    const char* text;
    double expected;
  } cases[] = {
      {"3.14", 3.14},
      {"  -2.5e3", -2500},
      {".5", 0.5},
      {"5.", 5},
      {"1e", 1},
      {"1e+2", 100},
      {"2E-1", 0.2},
      {"  +1.5xyz", 1.5},
      {"abc", 0},
      {"", 0},
      {".", 0},
      {"-", 0},
      {"0x10", 0},
      {"1e-400", 0},
      {"0.000e999999999999", 0},
      {"1e400", HUGE_VAL},
      {"-1e400", -HUGE_VAL},
  };
  // EXPECT_DOUBLE_EQ allows a difference of a few units in the last place and treats 0 and -0 as
  // equal.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(doubleValue(c.text), c.expected) << '"' << c.text << '"';
}

// --- Character sets ---

TEST(NSStringSets, TrimWhitespaceAndNewlines) {
  // Only the ends are trimmed; the space inside "a b" stays. U+00A0 takes two bytes in UTF-8 and
  // U+3000 three, so white space has to be recognised by code point, not by byte.
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {" \t\n a b \r\n", "a b"},
      {"\u00A0\u3000晚安\u2028\u0085", "晚安"},
      {"\u2003x\u202F", "x"},
      {"", ""},
      {" \n\t", ""},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // a zero-width space is not white space
      {"😀 ", "😀"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimWhitespaceAndNewlines(c.text), c.expected) << c.text;
}

TEST(NSStringSets, SplitNewlinesSplitsAtEveryNewlineCharacter) {
  // The number of parts is the number of newline characters plus one: "a\r\nb" has two and gives
  // three parts, "\n" gives two empty ones, and a text without newlines gives itself.
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  } cases[] = {
      {"a\r\nb", {"a", "", "b"}},
      {"a\nb\nc", {"a", "b", "c"}},
      {"", {""}},
      {"a\n", {"a", ""}},
      {"\n", {"", ""}},
      {"a\u2028b\u0085c\u2029d", {"a", "b", "c", "d"}},
      {"a\vb\fc", {"a", "b", "c"}},
      {"no newline 😀", {"no newline 😀"}},
      {"a\u00A0b", {"a\u00A0b"}},  // white space that is not a newline
  };
  for (const auto& c : cases) EXPECT_EQ(splitNewlines(c.text), c.expected) << c.text;
}

TEST(NSStringSets, SplitBySeparatorString) {
  // A separator at either end leaves an empty part there, so ",a," gives three parts. "::" counts
  // as one separator, not as two with an empty part between them.
  struct Case {
    const char* text;
    const char* separator;
    std::vector<std::string> expected;
  } cases[] = {
      {"1001:2001", ":", {"1001", "2001"}},
      {"a,b,,c", ",", {"a", "b", "", "c"}},
      {",a,", ",", {"", "a", ""}},
      {"a", ",", {"a"}},
      {"", ",", {""}},
      {"a::b", "::", {"a", "b"}},
      {"甲，乙，丙", "，", {"甲", "乙", "丙"}},
      {"abc", "", {"abc"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.text, c.separator), c.expected) << c.text;
}

// --- Comparison and case ---

TEST(NSStringCompare, CaseInsensitiveCompare) {
  // In "Straße" the first difference from "strasse" is ß (0xDF) against s (0x73), hence 1. The
  // emoji row would come out the other way if UTF-8 bytes were compared, F0 against EF.
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"abc", "ABC", 0},
      {"a", "B", -1},
      {"B", "a", 1},
      {"a", "ab", -1},
      {"", "", 0},
      {"ÀB", "àb", 0},
      {"Straße", "STRASSE", 1},  // simple folding keeps ß, which sorts after s
      // Code-unit order: a surrogate (0xD83D) sorts before U+FF21, though the emoji's code point is larger.
      {"😀", "\uFF21", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(caseInsensitiveCompare(c.a, c.b), c.expected) << c.a << " / " << c.b;
    // Swapping the arguments must exactly negate the answer, so a result of 2 or -5 would fail
    // even with the right sign.
    EXPECT_EQ(caseInsensitiveCompare(c.b, c.a), -c.expected) << c.b << " / " << c.a;
  }
}

TEST(NSStringCompare, LocalizedIgnoresCaseButNotAccents) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"b", "A", 1}, {"a", "B", -1}, {"a", "A", 0}, {"Hello", "hELLO", 0}, {"apple", "Banana", -1},
  };
  for (const char* locale : {"zh_CN", "en_US", ""}) {
    for (const auto& c : cases) {
      EXPECT_EQ(localizedCaseInsensitiveCompare(c.a, c.b, locale), c.expected)
          << c.a << " / " << c.b << " " << locale;
      EXPECT_EQ(localizedCaseInsensitiveCompare(c.b, c.a, locale), -c.expected) << c.b << " / " << c.a;
    }
    // Accents count (on which side they sort depends on the locale: pinyin puts tone marks first).
    int accent = localizedCaseInsensitiveCompare("e", "É", locale);
    // Only a non-zero answer and its reversal are checked here, because the sign is not the same
    // for every locale in the loop.
    EXPECT_NE(accent, 0) << locale;
    EXPECT_EQ(localizedCaseInsensitiveCompare("É", "e", locale), -accent) << locale;
  }
  EXPECT_EQ(localizedCaseInsensitiveCompare("e", "é", "en_US"), -1);
}

TEST(NSStringCompare, ChineseSortsByPinyinAndConsistently) {
  std::vector<std::string> names = {"赵", "张", "王", "李", "阿", "Zoe", "bob"};
  // Relies on the default locale, zh_CN. std::sort needs a strict weak ordering, and testing for <
  // 0 makes equal names compare false both ways.
  auto less = [](const std::string& a, const std::string& b) {
    return localizedCaseInsensitiveCompare(a, b) < 0;
  };
  std::sort(names.begin(), names.end(), less);
  // Chinese collation puts Han first, in pinyin order (a, li, wang, zhang, zhao), then Latin ignoring case.
  EXPECT_EQ(names, (std::vector<std::string>{"阿", "李", "王", "张", "赵", "bob", "Zoe"}));
  // Checks every ordered pair, each name with itself included, since a comparison that contradicts
  // itself would make the sort undefined.
  for (const auto& a : names) {
    EXPECT_EQ(localizedCaseInsensitiveCompare(a, a), 0);
    for (const auto& b : names) {
      EXPECT_EQ(localizedCaseInsensitiveCompare(a, b), -localizedCaseInsensitiveCompare(b, a))
          << a << " / " << b;
    }
  }
}

TEST(NSStringCompare, CollatorCacheIsSafeAcrossThreads) {
  // Several threads open and use the cached collators at once; a race shows up as a wrong answer or under
  // TSan.
  std::vector<std::thread> threads;
  // Atomic because eight threads may add to it; a plain int would be a data race of the test's
  // own.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    // The thread number is copied because the loop changes it while the threads run. The counter
    // can be taken by reference because every thread is joined before it goes out of scope.
    threads.emplace_back([t, &wrong] {
      // Odd threads start with zh_CN and even ones with ja_JP, but all of them also use zh_CN
      // below, so both collators are shared and the even threads keep switching between two.
      const char* locale = t % 2 ? "zh_CN" : "ja_JP";
      for (int i = 0; i < 200; ++i) {
        if (localizedCaseInsensitiveCompare("b", "A", locale) != 1) ++wrong;
        if (localizedCaseInsensitiveCompare("阿", "赵", "zh_CN") != -1) ++wrong;
      }
    });
  }
  // The joins come before the count is read, so it is final, and before the vector is destroyed,
  // since destroying a joinable std::thread ends the program.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(NSStringCompare, CaseMappingUsesTheRootLocale) {
  EXPECT_EQ(lowercase("ÀÉÎ Hello 你好"), "àéî hello 你好");
  // Upper case may be longer than its source, here 7 letters from 6, so a result cannot be assumed
  // to keep the length or the ranges of the input.
  EXPECT_EQ(uppercase("straße"), "STRASSE");     // full mapping
  EXPECT_EQ(uppercase("istanbul"), "ISTANBUL");  // no Turkish dotted İ
  EXPECT_EQ(lowercase("I"), "i");
  EXPECT_EQ(uppercase("😀a"), "😀A");
}

// --- Readings of values ---

TEST(NSStringValues, ReadNumbersAndStringsAsTheHostHandsThemOver) {
  // The readings of one value are independent: "yes" is 0 as an integer but true as a flag, and
  // NaN is also 0 yet true because it differs from zero. Both 1e30 and UINT64_MAX exceed INT64_MAX
  // and clamp to it, while their text keeps the full value. Nil and collections give 0, false and
  // "".
  struct Case {
    objc::Value value;
    int64_t integer;
    bool flag;
    std::string text;
  } cases[] = {
      {objc::Value(42), 42, true, "42"},
      {objc::Value(-3), -3, true, "-3"},
      {objc::Value(0), 0, false, "0"},
      {objc::Value(3.9), 3, true, "3.9"},
      {objc::Value(-3.9), -3, true, "-3.9"},
      {objc::Value(0.25), 0, true, "0.25"},  // a fraction is truthy though it truncates to 0
      {objc::Value(1e30), INT64_MAX, true, "1e+30"},
      {objc::Value(std::nan("")), 0, true, "nan"},
      {objc::Value(uint64_t(UINT64_MAX)), INT64_MAX, true, "18446744073709551615"},
      {objc::Value(true), 1, true, "1"},
      {objc::Value(false), 0, false, "0"},
      {objc::Value("  123abc"), 123, true, "  123abc"},
      {objc::Value("yes"), 0, true, "yes"},
      {objc::Value(""), 0, false, ""},
      {objc::Value(), 0, false, ""},
      {objc::Value::array({1, 2}), 0, false, ""},
      {objc::Value(objc::Dictionary{{"k", objc::Value(1)}}), 0, false, ""},
  };
  for (const auto& c : cases) {
    // Attaches the value's description to any failure in this pass, as the checks below print no
    // row of their own.
    SCOPED_TRACE(c.value.description());
    EXPECT_EQ(longLongValue(c.value), c.integer);
    EXPECT_EQ(integerValue(c.value), c.integer);
    EXPECT_EQ(boolValue(c.value), c.flag);
    EXPECT_EQ(stringValue(c.value), c.text);
  }
  // The table has no column for doubles, so one value each of string, number, bool and nil is read
  // here.
  EXPECT_DOUBLE_EQ(doubleValue(objc::Value("2.5")), 2.5);
  EXPECT_DOUBLE_EQ(doubleValue(objc::Value(7)), 7.0);
  EXPECT_DOUBLE_EQ(doubleValue(objc::Value(true)), 1.0);
  EXPECT_DOUBLE_EQ(doubleValue(objc::Value()), 0.0);
}

}  // namespace
}  // namespace foundation
