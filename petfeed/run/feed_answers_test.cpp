/*
 * Pins the order of the code and message checks, the fallback texts and the closeness sum, using
 * plain values only.
 */
#include "petfeed/run/feed_answers.h"

#include <gtest/gtest.h>

#include <optional>

#include "petfeed/petfeed_testing.h"

namespace {

using objc::Value;
using petfeed_testing::json;
using namespace tl::petfeed;

TEST(FeedRunAnswers, RefusalReadersAndTexts) {
  EXPECT_TRUE(isSubmitCodeFeedingInProgress(300001, Value()));
  EXPECT_FALSE(isSubmitCodeFeedingInProgress(300003, Value("喂养中")));
  EXPECT_FALSE(isSubmitCodeFeedingInProgress(0, Value("喂养中")));
  EXPECT_TRUE(isSubmitCodeFeedingInProgress(7, Value("喂养中")));
  // The same message under two codes: 996001 blocks the backup, while under 5 the wording alone
  // allows it.
  EXPECT_FALSE(shouldRetryWithBackupFoodForCode(996001, Value("余额不足")));
  EXPECT_TRUE(shouldRetryWithBackupFoodForCode(5, Value("余额不足")));
  EXPECT_FALSE(shouldRetryWithBackupFoodForCode(5, Value(3)));
  // Covers three fallbacks at once: no name, a message of whitespace only, and no food.
  EXPECT_EQ(petFeedDisplayFailMessageForFriend("", 42, Value("  \n"), std::nullopt),
            "「该好友」喂食失败（42）");
  // Three different keys, one negative entry and one numeric string: 3 + 0 + 4.
  EXPECT_EQ(
      closenessGainFromSubmitData(
          json(
              R"({"closeness": {"behavior_closeness": [{"closeness": 3}, {"value": -2}, {"reward_closeness": "4"}]}})"),
          PetFeedFoodChoice{}),
      7);
  PetFeedFoodChoice food;
  food.foodId = 12;
  EXPECT_EQ(foodLabelForChoice(food), "food_id=12");
}

}  // namespace
