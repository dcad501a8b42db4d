// The food catalogue of a feed preflight answer and the choice of the food a run feeds.
//
// The game lists today's foods under "food_info"."list" (dictionaries or JSON texts of dictionaries) plus one
// "duo_shan_food_cfg"; the same value hides under many key names or only in a description text. Stored
// choices (food option records) are matched against the catalogue by id only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/objc/value.h"

namespace tl::petfeed {

// One food of the catalogue, and what a run submits.
struct PetFeedFoodChoice {
  int64_t foodId = 0;
  int64_t foodPrice = 0;     // sparks per feeding; 0 or less is free
  bool usePostFree = false;  // paid by today's free chance; set by the payment decision
  std::string foodName;
  int64_t gainCloseness = 0;
  int64_t foodTime = 0;  // seconds the pet eats; 0 when the game gives none
};

// "have_post_free_chance" of the data: its boolean value, or an integer value of 1.
bool havePostFreeChanceInData(const objc::Value& data);

// Readers of one entry (a dictionary).
std::string foodNameFromFoodDict(const objc::Value& food, int64_t foodId);
int64_t foodPriceFromFoodDict(const objc::Value& food);
int64_t foodGainClosenessFromFoodDict(const objc::Value& food);

// The catalogue in the game's order, the extra entry last; entries without an id of at least 1, repeated ids
// and entries that are no dictionary are skipped.
std::vector<PetFeedFoodChoice> availableFoodChoicesFromPreflightData(const objc::Value& data);
// A food option as the pickers list it and a friend's settings store it ("primary_food", "backup_food"):
// exactly "food_id", "food_name", "food_price" and "gain_closeness". A stored one is matched by its id only.
using PetFeedFoodOption = objc::Dictionary;

// One food option per catalogue food.
objc::Array availableFoodOptionDictionariesFromPreflightData(const objc::Value& data);

// Whether a run may only pick free (price 0) foods: with today's free chance (which pays for the food), or
// when sparks may not pay for one (`paidAllowed` NO), so that a free food is fed rather than none.
bool freeFoodsOnly(const objc::Value& data, bool paidAllowed);

// The catalogue food a stored record names ("food_id", else "foodID", else "foodId"); with `freeOnly` only a
// free one. Null when none.
const PetFeedFoodChoice* foodChoiceFromConfig(const objc::Value& record,
                                              const std::vector<PetFeedFoodChoice>& choices, bool freeOnly);

// The food to feed: the primary record's, the backup record's, else the cheapest (free ones only under
// freeFoodsOnly; earliest among equal prices), else the first. Nothing for an empty catalogue.
std::optional<PetFeedFoodChoice> selectFood(const objc::Value& data, const objc::Value& primaryRecord,
                                            const objc::Value& backupRecord, bool paidAllowed);
// The food to retry with after `excludedFoodId` was refused: the backup record's when it differs, else the
// first other food (free only under freeFoodsOnly).
std::optional<PetFeedFoodChoice> backupFoodChoice(const objc::Value& data, const objc::Value& backupRecord,
                                                  int64_t excludedFoodId, bool paidAllowed);

}  // namespace tl::petfeed
