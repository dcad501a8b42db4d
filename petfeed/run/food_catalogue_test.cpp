/*
 * Checks how the food catalogue is read from preflight data and how a food is chosen from it. The
 * inputs are small JSON texts that go through the public functions, so key lookup, id filtering
 * and price reading are exercised together. The first tests cover reading, the next ones the
 * choice and the retry, and the last one the records offered to the pickers.
 */
#include "petfeed/run/food_catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "petfeed/petfeed_testing.h"
#include "platform/foundation/json.h"
#include "platform/process.h"

namespace {

using objc::Value;
using tl::petfeed::PetFeedFoodChoice;

using petfeed_testing::json;

std::vector<int64_t> ids(const std::vector<PetFeedFoodChoice>& choices) {
  std::vector<int64_t> out;
  for (const PetFeedFoodChoice& c : choices) out.push_back(c.foodId);
  return out;
}

// GoogleTest builds a new fixture for each TEST_F, so every test here starts with its own process
// object.
class FoodCatalogueTest : public ::testing::Test {
 protected:
  platform::Process process_;
};

// Of the list, 3 and "junk" are no dictionaries, "abc12" reads as 12, and the last entry is
// dropped because its foodID of 0 hides the 9. The extra entry repeats id 5, so the name 苹果 stays.
TEST_F(FoodCatalogueTest, CatalogueFromDictionariesAndJsonTextsFirstIdWins) {
  Value data = json(R"({"food_info": {"list": [{"food_id": 5, "name": "苹果"}, "{\"food_id\": 7}", 3, "junk",
                                              {"foodID": "abc12"}, {"foodID": 0, "food_id": 9}]},
                        "duo_shan_food_cfg": {"food_id": 5, "name": "重复"}})");
  std::vector<PetFeedFoodChoice> choices = tl::petfeed::availableFoodChoicesFromPreflightData(data);
  EXPECT_EQ(ids(choices), (std::vector<int64_t>{5, 7, 12}));
  EXPECT_EQ(choices[0].foodName, "苹果");
  EXPECT_EQ(choices[1].foodName, "食物7");
  // Works without any "food_info": the extra entry alone forms the catalogue, and its time is read
  // from a text.
  Value extra = json(R"({"duo_shan_food_cfg": "{\"foodId\": 4, \"time\": \"5400\"}"})");
  std::vector<PetFeedFoodChoice> one = tl::petfeed::availableFoodChoicesFromPreflightData(extra);
  // An ASSERT, since going on with an empty vector would index past its end.
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].foodTime, 5400);
}

// The rows go through the fallback steps in turn: a cfg price of 0 yields to 20, a cfg price of 8
// wins over 20, a description supplies 30 and 5, a number after the keyword is not taken, a nested
// key is found, and an empty goods_name leads to the numbered name.
TEST_F(FoodCatalogueTest, PriceAndClosenessFromCfgKeysOrDescription) {
  struct Case {
    const char* food;
    int64_t price, closeness;
    std::string name;
  } cases[] = {
      {R"({"cfg": {"foodPrice": 0, "foodName": "配置名"}, "price": 20})", 20, 0, "配置名"},
      {R"({"cfg": "{\"foodPrice\": 8, \"gainCloseness\": 3}", "price": 20})", 8, 3, "食物1"},
      {R"({"desc": "花费 30 火星，获得5亲密度"})", 30, 5, "食物1"},
      {R"({"desc": "亲密度 5"})", 0, 0, "食物1"},
      {R"({"extra": {"inner": {"star_cost": "15"}}, "title": "标题"})", 15, 0, "标题"},
      {R"({"cfg": "", "goods_name": "", "show_name": "展示名", "reward_closeness": 2})", 0, 2, "食物1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.food);
    Value food = json(c.food);
    EXPECT_EQ(tl::petfeed::foodPriceFromFoodDict(food), c.price);
    EXPECT_EQ(tl::petfeed::foodGainClosenessFromFoodDict(food), c.closeness);
    EXPECT_EQ(tl::petfeed::foodNameFromFoodDict(food, 1), c.name);
  }
}

TEST_F(FoodCatalogueTest, ChoiceOfTheFoodToFeed) {
  const char* pricedThenFree = R"([{"food_id": 1, "price": 10}, {"food_id": 2}, {"food_id": 3}])";
  const char* twoPriced = R"([{"food_id": 1, "price": 10}, {"food_id": 2, "price": 20}])";
  // Food 6 has no price and so counts as free; it is the expected answer wherever the priced foods
  // 3 and 4 are ruled out.
  const char* threePriced = R"([{"food_id": 3, "price": 10}, {"food_id": 4, "price": 5}, {"food_id": 6}])";
  struct Case {
    const char* label;
    const char* list;
    // A nil value leaves the key out of the data altogether, which differs from an explicit false.
    Value freeChance;
    const char* primary;
    const char* backup;
    int64_t expected;
    bool paidAllowed = true;  // whether sparks may pay for a priced food
  } cases[] = {
      {"cheapest, earliest among equals", pricedThenFree, Value(), "null", "null", 2},
      {"cheapest with a free chance", pricedThenFree, Value(true), "null", "null", 2},
      {"every food priced, free chance: the first", twoPriced, Value(true), "null", "null", 1},
      {"priced primary passed over with a free chance", threePriced, Value(1), R"({"food_id": 3})", "null",
       6},
      {"priced primary without a free chance", threePriced, Value(false), R"({"food_id": 3})", "null", 3},
      {"free chance as text 1", threePriced, Value("1"), R"({"foodID": "3"})", "null", 6},
      {"primary not in today's catalogue, backup is", threePriced, Value(), R"({"food_id": 99})",
       R"({"foodId": 4})", 4},
      {"first present id key decides", threePriced, Value(), R"({"food_id": 0, "foodID": 3})", "null", 6},
      // Sparks may not pay and no free chance: only a free food can be fed, so priced choices are passed
      // over.
      {"priced primary, sparks may not pay: the free one", threePriced, Value(false), R"({"food_id": 3})",
       "null", 6, false},
      {"priced backup record, sparks may not pay: the free one", threePriced, Value(), "null",
       R"({"food_id": 4})", 6, false},
      {"every food priced, sparks may not pay: the first", twoPriced, Value(), "null", "null", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    objc::Dictionary data{{"food_info", Value{{"list", json(c.list)}}}};
    if (!c.freeChance.isNil()) data["have_post_free_chance"] = c.freeChance;
    std::optional<PetFeedFoodChoice> chosen =
        tl::petfeed::selectFood(Value(data), json(c.primary), json(c.backup), c.paidAllowed);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->foodId, c.expected);
    // selectFood leaves this flag alone even when a free chance exists; the payment decision sets
    // it later.
    EXPECT_FALSE(chosen->usePostFree);
  }
  EXPECT_FALSE(tl::petfeed::selectFood(json("{}"), Value(), Value(), true).has_value());
}

// Foods 3 and 6 are free and food 4 costs 5, so the expected id shows whether priced foods were
// allowed: 4 when they were, 6 when they were not.
TEST_F(FoodCatalogueTest, RetryFoodAfterARefusal) {
  Value data =
      json(R"({"food_info": {"list": [{"food_id": 3}, {"food_id": 4, "price": 5}, {"food_id": 6}]}})");
  EXPECT_EQ(tl::petfeed::backupFoodChoice(data, Value(), 3, true)->foodId, 4);
  EXPECT_EQ(tl::petfeed::backupFoodChoice(data, json(R"({"food_id": 6})"), 3, true)->foodId, 6);
  // The backup record names the refused food itself, so it is ignored and the search goes on to
  // the next food.
  EXPECT_EQ(tl::petfeed::backupFoodChoice(data, json(R"({"food_id": 3})"), 3, true)->foodId, 4);
  Value free = json(R"({"have_post_free_chance": true,
                        "food_info": {"list": [{"food_id": 3}, {"food_id": 4, "price": 5}, {"food_id": 6}]}})");
  EXPECT_EQ(tl::petfeed::backupFoodChoice(free, Value(), 3, true)->foodId, 6);
  Value single = json(R"({"food_info": {"list": [{"food_id": 3}]}})");
  // The refused food is the whole catalogue, so there is nothing to retry with.
  EXPECT_FALSE(tl::petfeed::backupFoodChoice(single, Value(), 3, true).has_value());
  // Sparks may not pay and no free chance: a priced food is never the retry, the stored backup included.
  EXPECT_EQ(tl::petfeed::backupFoodChoice(data, Value(), 3, false)->foodId, 6);
  EXPECT_EQ(tl::petfeed::backupFoodChoice(data, json(R"({"food_id": 4})"), 3, false)->foodId, 6);
  Value pricedOthers = json(R"({"food_info": {"list": [{"food_id": 3}, {"food_id": 4, "price": 5}]}})");
  EXPECT_FALSE(tl::petfeed::backupFoodChoice(pricedOthers, Value(), 3, false).has_value());
}

// Compares whole arrays, so an additional or missing key in an option record fails the test, as
// does "closeness" not being stored as "gain_closeness".
TEST_F(FoodCatalogueTest, OptionRecordsForThePickers) {
  Value data =
      json(R"({"food_info": {"list": [{"food_id": 5, "name": "苹果", "price": 3, "closeness": 9}]}})");
  EXPECT_EQ(Value(tl::petfeed::availableFoodOptionDictionariesFromPreflightData(data)),
            json(R"([{"food_id": 5, "food_name": "苹果", "food_price": 3, "gain_closeness": 9}])"));
}

}  // namespace
