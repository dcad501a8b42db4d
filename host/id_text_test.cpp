/*
 * Holds the id readers side by side in one table, a row per value and a column per reader. The
 * rows cover texts, integers, fractions and kinds that are never ids, and each value goes through
 * all six readers, so the rules can be compared along a row.
 */
#include "host/id_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tl::host {
namespace {

using objc::Value;

// Every reader over the same values, so that a reader which drifts into a neighbour's rule shows up as one
// changed cell. The columns: textOf, idTextAsGiven, trimmedIdText, integerOrTextIdText, shortIdText,
// TLUserIdText.
TEST(IdText, EachReaderKeepsItsOwnRule) {
  using Id = std::optional<std::string>;
  // No id at all, which differs from an empty one: in the "empty text" row idTextAsGiven alone
  // gives "".
  const Id none;
  struct Case {
    const char* name;
    Value value;
    // The rows fill these by position, so a reordered or added column needs the same change in
    // each row.
    Id text, asGiven, trimmed, integerOrText, shortId, userId;
  } cases[] = {
      {"digits", Value("42"), "42", "42", "42", "42", "42", "42"},
      {"empty text", Value(""), none, "", none, none, none, none},
      {"padded digits", Value(" 42\n"), " 42\n", " 42\n", "42", " 42\n", " 42\n", "42"},
      {"only white space", Value(" \n"), " \n", " \n", none, " \n", " \n", none},
      {"conversation id", Value("0:1:5:6"), "0:1:5:6", "0:1:5:6", "0:1:5:6", "0:1:5:6", "0:1:5:6", none},
      {"leading digits", Value("123abc"), "123abc", "123abc", "123abc", "123abc", "123abc", "123"},
      {"zero as text", Value("0"), "0", "0", "0", "0", "0", none},
      {"negative as text", Value("-7"), "-7", "-7", "-7", "-7", "-7", none},
      {"number", Value(42), "42", "42", "42", "42", "42", "42"},
      {"64-bit number", Value(int64_t{7000000000000000001}), "7000000000000000001", "7000000000000000001",
       "7000000000000000001", "7000000000000000001", "7000000000000000001", "7000000000000000001"},
      {"unsigned beyond int64", Value(UINT64_MAX), "18446744073709551615", "18446744073709551615",
       "18446744073709551615", "18446744073709551615", "18446744073709551615", "9223372036854775807"},
      {"zero", Value(0), "0", "0", "0", "0", none, none},
      {"negative", Value(-5), "-5", "-5", "-5", "-5", none, none},
      {"fraction", Value(1.5), "1.5", "1.5", "1.5", none, "1.5", "1"},
      {"fraction below one", Value(0.5), "0.5", "0.5", "0.5", none, none, none},
      {"boolean", Value(true), none, none, none, none, none, none},
      {"nil", Value(), none, none, none, none, none, none},
      {"list", Value::array({Value(5)}), none, none, none, none, none, none},
  };
  // EXPECT rather than ASSERT, so one run reports each changed cell with its row name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(textOf(c.value), c.text);
    EXPECT_EQ(idTextAsGiven(c.value), c.asGiven);
    EXPECT_EQ(trimmedIdText(c.value), c.trimmed);
    EXPECT_EQ(integerOrTextIdText(c.value), c.integerOrText);
    EXPECT_EQ(shortIdText(c.value), c.shortId);
    // In the UINT64_MAX row this column alone differs: the value is clamped to the largest int64
    // before it is written, while the others write the number as it is.
    EXPECT_EQ(TLUserIdText(c.value), c.userId);
  }
}

}  // namespace
}  // namespace tl::host
