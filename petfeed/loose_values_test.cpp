/*
 * Pins down how the loose readers, the answer envelope and the log texts treat each kind of value.
 * Most tests are tables or short lists of inputs with their expected results, and the rows that
 * matter are those where two readers disagree about the same input. The envelope rows belong
 * beside them because a code is read more strictly than an ordinary integer.
 */
#include "petfeed/loose_values.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "petfeed/game/api_envelope.h"
#include "petfeed/pet_feed_log.h"
#include "petfeed/petfeed_testing.h"
#include "platform/foundation/json.h"
#include "platform/objc/runtime.h"
#include "platform/process.h"

namespace {

using objc::Value;
using tl::petfeed::apiCodeFromPayload;
using tl::petfeed::apiDataFromPayload;
using tl::petfeed::apiMessageFromPayload;

using petfeed_testing::json;

class LooseValuesTest : public ::testing::Test {
 protected:
  platform::Process process_;
};

// Every reader over the kinds a game answer holds, side by side: where they differ is what matters.
TEST_F(LooseValuesTest, ReadersOverEveryKindOfValue) {
  // One row holds the expected result of all three readers. "yes" is 0 as an integer but true as a
  // boolean, while "ab-15cd" is -15 but false, because boolValue looks only at the start of a
  // text. The ids of 2^53 + 1 show that no reader goes through a double, and the Unicode row takes
  // the regular-expression path of intFromObject.
  struct Case {
    const char* label;
    Value value;
    int64_t integer;
    std::optional<std::string> text;
    bool boolean;
  } cases[] = {
      {"number", Value(42), 42, "42", true},
      {"negative", Value(-7), -7, "-7", true},
      {"fraction", Value(2.9), 2, "2.9", true},
      {"zero", Value(0), 0, "0", false},
      {"text 007", Value("007"), 7, "007", true},
      {"text 1e3", Value("1e3"), 1, "1e3", true},
      {"text with sign inside", Value("ab-15cd"), -15, "ab-15cd", false},
      {"letters then digits", Value("abc12"), 12, "abc12", false},
      {"empty text", Value(""), 0, "", false},
      {"letters only", Value("yes"), 0, "yes", true},
      {"true", Value(true), 1, "1", true},
      {"false", Value(false), 0, "0", false},
      {"NSNull", objc::nsNull(), 0, std::nullopt, false},
      {"nil", Value(), 0, std::nullopt, false},
      {"array", Value::array({1, 2}), 0, std::nullopt, false},
      {"id above 2^53", json("[9007199254740993]").at(0), 9007199254740993, "9007199254740993", true},
      {"id text above 2^53", Value("9007199254740993"), 9007199254740993, "9007199254740993", true},
      {"Unicode digits then ASCII", Value("\u0663\u0664x5"), 0, "\u0663\u0664x5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(tl::petfeed::intFromObject(c.value), c.integer);
    EXPECT_EQ(tl::petfeed::stringFromObject(c.value), c.text);
    EXPECT_EQ(tl::petfeed::looseBool(c.value), c.boolean);
  }
}

TEST_F(LooseValuesTest, DictionaryFromLooseObject) {
  EXPECT_EQ(tl::petfeed::dictionaryFromLooseObject(Value{{"a", 1}}), (Value{{"a", 1}}));
  EXPECT_EQ(tl::petfeed::dictionaryFromLooseObject(Value(R"({"id": 7})")), (Value{{"id", 7}}));
  // Valid JSON of the wrong shape, broken JSON, empty text, a number and nil all give the same
  // nil, so a caller cannot tell them apart.
  for (Value notOne : {Value("[1,2]"), Value("not json"), Value(""), Value(3), Value()}) {
    SCOPED_TRACE(notOne.description());
    EXPECT_TRUE(tl::petfeed::dictionaryFromLooseObject(notOne).isNil());
  }
}

TEST_F(LooseValuesTest, NumberBeforeKeyword) {
  EXPECT_EQ(tl::petfeed::numberForKeyword("火星", "需要 12火星"), 12);
  // Two numbers stand in the text; the one followed by the keyword is taken.
  EXPECT_EQ(tl::petfeed::numberForKeyword("火星", "需要 30 火星，加 5亲密度"), 30);
  EXPECT_EQ(tl::petfeed::numberForKeyword("火星", "火星 12"), 0);
  EXPECT_EQ(tl::petfeed::numberForKeyword("", "12火星"), 0);
  EXPECT_EQ(tl::petfeed::numberForKeyword("(", "12("), 0);  // does not compile
}

TEST_F(LooseValuesTest, CandidateKeysOwnKeysBeforeNestedDepthFirstAndNeverNull) {
  constexpr std::array<std::string_view, 2> keys = {"name", "title"};
  // "title" is the second key, yet the outer dictionary's own "title" wins over the nested "name":
  // the level decides before the key order does.
  Value nested = json(R"({"a": {"name": "deep"}, "b": [{"title": "in array"}], "title": "own"})");
  EXPECT_EQ(tl::petfeed::firstValueForCandidateKeys(keys, nested, 3), Value("own"));
  // Depth 2 reaches a.x.name, and "a" is searched before "b", so the deeper value wins. Depth 1
  // stops at "a" itself, which has neither key, and goes on to b.title. Depth 0 looks at the outer
  // keys only.
  Value onlyNested = json(R"({"a": {"x": {"name": "two down"}}, "b": {"title": "one down"}})");
  EXPECT_EQ(tl::petfeed::firstValueForCandidateKeys(keys, onlyNested, 2), Value("two down"));
  EXPECT_EQ(tl::petfeed::firstValueForCandidateKeys(keys, onlyNested, 1), Value("one down"));
  EXPECT_TRUE(tl::petfeed::firstValueForCandidateKeys(keys, onlyNested, 0).isNil());
  // A null under the first key must not end the search while a later key has a value.
  Value nulls = Value{{"name", objc::nsNull()}, {"title", "second key"}};
  EXPECT_EQ(tl::petfeed::firstValueForCandidateKeys(keys, nulls, 0), Value("second key"));
  EXPECT_TRUE(tl::petfeed::firstValueForCandidateKeys(keys, json(R"({"name": null})"), 0).isNil());
  EXPECT_TRUE(tl::petfeed::firstValueForCandidateKeys(keys, nested, -1).isNil());
}

TEST_F(LooseValuesTest, EnvelopeCodeMessageAndData) {
  // -1 means that no usable code was found. A code must be a whole decimal integer apart from
  // surrounding blanks and a sign, so "1e3" is -1 here although intFromObject reads it as 1. An
  // unusable field is passed over for the next one: "0x2710" under code yields to status_code 7.
  // Messages work alike: an empty text or a number is skipped.
  struct Case {
    const char* answer;
    int64_t code;
    std::optional<std::string> message;
  } cases[] = {
      {R"({"status_code": "0", "status_msg": "ok"})", 0, "ok"},
      {R"({"code": null, "base_resp": {"status_code": 7}})", 7, std::nullopt},
      {R"({})", -1, std::nullopt},
      {R"({"code": 300003, "message": "喂养中"})", 300003, "喂养中"},
      {R"({"code": "007"})", 7, std::nullopt},
      {R"({"code": " -5 \n"})", -5, std::nullopt},
      {R"({"code": "+12"})", 12, std::nullopt},
      {R"({"code": 2.9})", 2, std::nullopt},
      {R"({"code": true})", 1, std::nullopt},
      // A text without digits is no code: it never reads as success.
      {R"({"code": "error"})", -1, std::nullopt},
      // Nor does a text that is more than a whole decimal integer, whatever digits it starts with.
      {R"({"code": "0x2710", "message": "error"})", -1, "error"},
      {R"({"code": "0 failed"})", -1, std::nullopt},
      {R"({"code": "0.5"})", -1, std::nullopt},
      {R"({"code": " 0abc"})", -1, std::nullopt},
      {R"({"code": "1e3"})", -1, std::nullopt},
      {R"({"code": "-"})", -1, std::nullopt},
      {R"({"code": "0x2710", "status_code": 7})", 7, std::nullopt},
      {R"({"code": "", "status_code": 5})", 5, std::nullopt},
      {R"({"code": "fail", "BaseResp": {"StatusCode": "996004"}})", 996004, std::nullopt},
      {R"({"code": [0], "message": "", "status_msg": "second"})", -1, "second"},
      {R"({"message": 5, "status_message": "third"})", -1, "third"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Value payload = json(c.answer);
    EXPECT_EQ(apiCodeFromPayload(payload), c.code);
    EXPECT_EQ(apiMessageFromPayload(payload), c.message);
  }
  // A payload that is no dictionary has no code, so a request without an answer cannot pass for a
  // success, which is 0.
  EXPECT_EQ(apiCodeFromPayload(Value()), -1);
  EXPECT_EQ(apiCodeFromPayload(json("[0]")), -1);
  // Only a dictionary counts as data; an array or null reads as nil.
  EXPECT_TRUE(apiDataFromPayload(json(R"({"data": [1]})")).isNil());
  EXPECT_TRUE(apiDataFromPayload(json(R"({"data": null})")).isNil());
  EXPECT_EQ(apiDataFromPayload(json(R"({"data": {"a": 1}})")), (Value{{"a", 1}}));
}

TEST_F(LooseValuesTest, PrintableTextsForTheLogs) {
  EXPECT_EQ(tl::petfeed::jsonString(Value()), "(null)");
  EXPECT_EQ(tl::petfeed::jsonString(Value("原样")), "原样");
  EXPECT_EQ(tl::petfeed::jsonString(Value{{"a", 1}}), "{\n  \"a\" : 1\n}");
  EXPECT_EQ(tl::petfeed::jsonString(Value(7)), "7");
  // JSON cannot hold a date, so the array falls back to its description, which Foundation writes
  // with round brackets. A '[' would mean that the JSON form was used.
  EXPECT_EQ(tl::petfeed::jsonString(Value::array({objc::Date{0}})).find('['), std::string::npos);
}

}  // namespace
