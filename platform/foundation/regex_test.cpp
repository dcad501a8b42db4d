/*
 * Exercises Regex through its public methods: matching, groups, options, errors, templates,
 * escaping and use from several threads. Expected ranges are {location, length} in UTF-16 units,
 * while the texts are UTF-8 literals, so the numbers differ from byte offsets wherever a text is
 * not ASCII. Tests build their patterns with compile, except the one for bad patterns, which calls
 * Regex::make to see the Error.
 */
#include "platform/foundation/regex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace foundation {
namespace {

// EXPECT_TRUE records a failure without ending the test. For a bad pattern, value() then asserts
// in debug builds and otherwise gives the empty Regex, which matches nothing.
Regex compile(std::string_view pattern, RegexOptions options = {}) {
  auto r = Regex::make(pattern, options);
  EXPECT_TRUE(r.ok()) << pattern << ": " << (r.ok() ? "" : r.error().message);
  return std::move(r).value();
}

std::vector<Range> rangesOf(const std::vector<RegexMatch>& matches) {
  std::vector<Range> out;
  for (const auto& m : matches) out.push_back(m.range);
  return out;
}

TEST(Regex, AnchorsMatchLines) {
  const std::string text = "1. a\n2. b";
  Regex lines = compile(R"(^\d+\.\s*)", {.anchorsMatchLines = true});
  // "1. a\n" takes five units, so the second line's "2. " starts at 5. Without anchorsMatchLines,
  // ^ holds at the start of the text alone, as the second half of the test shows.
  EXPECT_EQ(rangesOf(lines.matches(text)), (std::vector<Range>{{0, 3}, {5, 3}}));
  EXPECT_EQ(lines.replace(text, ""), "a\nb");

  Regex whole = compile(R"(^\d+\.\s*)");
  EXPECT_EQ(rangesOf(whole.matches(text)), (std::vector<Range>{{0, 3}}));
  EXPECT_EQ(whole.replace(text, ""), "a\n2. b");
}

TEST(Regex, PlaceholderGroups) {
  const std::string text = "现在是{time:HH:mm}，{format:yyyy年}{date}";
  Regex placeholder = compile(R"(\{(?:format|time):([^}]+)\})");
  auto matches = placeholder.matches(text);
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(placeholder.numberOfCaptureGroups(), 1u);

  EXPECT_EQ(matches[0].range, (Range{3, 12}));
  // Three characters precede the brace, so the match starts at 3. "{time:" takes six units, which
  // puts group 1 at 9, and "HH:mm" gives its length of 5. The second match starts at 3 + 12 + 1 =
  // 16, after the full-width comma.
  EXPECT_EQ(matches[0].groups, (std::vector<Range>{{3, 12}, {9, 5}}));
  EXPECT_EQ(Regex::group(text, matches[0], 0), "{time:HH:mm}");
  EXPECT_EQ(Regex::group(text, matches[0], 1), "HH:mm");

  EXPECT_EQ(matches[1].range, (Range{16, 14}));
  EXPECT_EQ(Regex::group(text, matches[1], 1), "yyyy年");
  EXPECT_EQ(Regex::group(text, matches[1], 2), "");  // no such group

  // "{date}" has no colon and so does not match; it is copied through as the tail.
  EXPECT_EQ(placeholder.replace(text, "<$1>"), "现在是<HH:mm>，<yyyy年>{date}");
}

TEST(Regex, GroupThatDidNotTakePartIsNotFound) {
  Regex either = compile("(a)|(b)");
  auto m = either.firstMatch("xb");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->groups, (std::vector<Range>{{1, 1}, {NotFound, 0}, {1, 1}}));
  EXPECT_EQ(Regex::group("xb", *m, 1), "");
  EXPECT_EQ(Regex::group("xb", *m, 2), "b");
  // Each match fills one group and leaves the other empty: "a" becomes "[a|]" and "b" becomes
  // "[|b]".
  EXPECT_EQ(either.replace("ab", "[$1|$2]"), "[a|][|b]");
}

TEST(Regex, RangesOverEmojiAreUtf16Units) {
  const std::string text = "😀12👍🏽345";
  Regex digits = compile(R"(\d+)");
  auto matches = digits.matches(text);
  // The first emoji takes two units, so "12" is at 2. The thumb and its skin tone modifier take
  // two units each, filling 4 to 7, so "345" starts at 8.
  EXPECT_EQ(rangesOf(matches), (std::vector<Range>{{2, 2}, {8, 3}}));
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(Regex::group(text, matches[0], 0), "12");
  EXPECT_EQ(Regex::group(text, matches[1], 0), "345");

  // '.' takes a whole code point, two units for an emoji.
  EXPECT_EQ(rangesOf(compile(".").matches("😀a")), (std::vector<Range>{{0, 2}, {2, 1}}));
  EXPECT_EQ(compile("😀").replace("a😀b😀", "-"), "a-b-");
}

TEST(Regex, UnicodeClassesAndOptions) {
  struct Case {
    const char* pattern;
    RegexOptions options;
    const char* text;
    bool matches;
  } cases[] = {
      {R"(^\d+$)", {}, "١٢٣", true},   // Arabic-Indic digits are \d
      {R"(^\d+$)", {}, "１２", true},  // so are full-width digits
      {R"(a\sb)", {}, "a\u3000b", true}, {R"(a\sb)", {}, "a_b", false},
      {"hello", {}, "HELLO", false},     {"hello", {.caseInsensitive = true}, "HELLO", true},
      {"a.b", {}, "a\nb", false},        {"a.b", {.dotMatchesLineSeparators = true}, "a\nb", true},
      {"^b", {}, "a\nb", false},         {"^b", {.anchorsMatchLines = true}, "a\nb", true},
  };
  for (const auto& c : cases) EXPECT_EQ(compile(c.pattern, c.options).test(c.text), c.matches) << c.pattern;
}

TEST(Regex, BadPatternIsAnError) {
  // Covers unclosed groups and sets, a quantifier with nothing to repeat, reversed bounds, an
  // unfinished group name and a lone backslash.
  for (const char* bad : {"(", "[a-", "*", "a{2,1}", "(?<name", "\\"}) {
    auto r = Regex::make(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().domain, "NSCocoaErrorDomain");
    EXPECT_EQ(r.error().code, 2048);
    EXPECT_NE(r.error().message.find(bad), std::string::npos) << r.error().message;
  }
}

TEST(Regex, ReplaceTemplates) {
  struct Case {
    const char* pattern;
    const char* text;
    const char* templ;
    const char* expected;
  } cases[] = {
      {"(\\w+)@(\\w+)", "me@host", "$2 at $1", "host at me"},
      {"(a)", "a", "\\$1", "$1"},
      {"(a)", "a", "\\\\", "\\"},
      {"(a)", "a", "$9", ""},     // no such group
      {"(a)", "a", "$12", "a2"},  // only as many digits as name a group
      {"(a)", "a", "$0$0", "aa"},
      {"(a)", "a", "cost: $", "cost: $"},
      {"(a)", "a", "$x", "$x"},
      {"x", "abc", "y", "abc"},    // nothing matched: unchanged
      {"x*", "ab", "-", "-a-b-"},  // empty matches at every position
      {"b", "a😀b😀b", "你", "a😀你😀你"},
  };
  // The row "x*" over "ab" has empty matches at 0, 1 and 2, so the text between them is kept and a
  // dash goes in at both ends.
  for (const auto& c : cases) EXPECT_EQ(compile(c.pattern).replace(c.text, c.templ), c.expected) << c.pattern;
}

TEST(Regex, CountsAndFirstMatch) {
  Regex word = compile(R"(\w+)");
  // \w+ needs at least one character, so the double space adds no empty match.
  EXPECT_EQ(word.numberOfMatches("one two  three"), 3u);
  EXPECT_EQ(word.numberOfMatches(""), 0u);
  EXPECT_FALSE(word.firstMatch("  ").has_value());
  auto m = word.firstMatch("  hi there");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->range, (Range{2, 2}));
  EXPECT_TRUE(word.test("x"));
  EXPECT_EQ(word.pattern(), R"(\w+)");
}

TEST(Regex, EscapedPatternMatchesItselfLiterally) {
  // Holds each character that escapePattern puts a backslash before, so a missing escape can show
  // up here.
  const std::string literal = "a.b*c(1)[x]{2}$^|\\/+?#-";
  Regex exact = compile("^" + Regex::escapePattern(literal) + "$");
  EXPECT_TRUE(exact.test(literal));
  // Differs from the literal in one place, where an unescaped dot would accept the X.
  EXPECT_FALSE(exact.test("aXb*c(1)[x]{2}$^|\\/+?#-"));
}

TEST(Regex, OneRegexFromManyThreads) {
  Regex placeholder = compile(R"(\{(?:format|time):([^}]+)\})");
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // `t` is captured by value because the loop goes on changing it while the threads run; the
    // Regex itself is shared by reference.
    threads.emplace_back([&, t] {
      std::string text = "{time:" + std::to_string(t) + "} 😀 {format:x" + std::to_string(t) + "}";
      for (int i = 0; i < 200; ++i) {
        auto matches = placeholder.matches(text);
        if (matches.size() != 2 || Regex::group(text, matches[0], 1) != std::to_string(t) ||
            Regex::group(text, matches[1], 1) != "x" + std::to_string(t)) {
          // Threads count failures in an atomic, and the one expectation runs after the joins,
          // when the count is final.
          ++wrong;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace foundation
