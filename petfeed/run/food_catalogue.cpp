/*
 * Turns the loosely shaped food data of a preflight answer into a uniform catalogue and picks the
 * food to feed from it. Each entry goes through the same readers, which try cfg first, then a list
 * of candidate keys, then a fallback. The selection functions rebuild the catalogue from the data
 * on each call, match stored records by id and fall back by price or position. No state is kept
 * between calls, so callers get copies rather than pointers into the temporary catalogue.
 */
#include "petfeed/run/food_catalogue.h"

#include <array>
#include <set>
#include <span>
#include <string_view>

#include "petfeed/loose_values.h"
#include "platform/foundation/string_format.h"

namespace tl::petfeed {

namespace {

constexpr std::array<std::string_view, 12> kNameKeys = {
    "foodName",  "food_name",     "name",       "displayName", "display_name", "title",
    "item_name", "material_name", "goods_name", "goodsName",   "show_name",    "showName"};
constexpr std::array<std::string_view, 13> kPriceKeys = {
    "foodPrice", "food_price", "price",    "star_price",   "starPrice",          "cost",         "cost_star",
    "star_cost", "need_star",  "needStar", "consume_star", "consume_star_count", "currency_cost"};
constexpr std::array<std::string_view, 10> kClosenessKeys = {
    "gainCloseness",  "gain_closeness", "closeness", "intimacy",      "intimacy_add",
    "intimacy_delta", "gain_intimacy",  "heart_add", "add_closeness", "reward_closeness"};
constexpr std::array<std::string_view, 6> kDescriptionKeys = {"desc",     "description", "sub_title",
                                                              "subTitle", "bottom_text", "text"};

// An empty text counts as no cfg at all; other values, JSON texts included, go through the loose
// dictionary reader.
objc::Value cfgOf(const objc::Value& food) {
  objc::Value cfg = food["cfg"];
  if (const std::string* text = cfg.asString(); text && text->empty()) return {};
  return dictionaryFromLooseObject(cfg);
}

// The first key present decides, even when its value is unusable: {"foodID": 0, "food_id": 9}
// gives 0, not 9, and the entry is then skipped.
int64_t foodIdOf(const objc::Value& food) {
  return intFromObject(firstPresentValue(food, {"foodID", "foodId", "food_id"}));
}

// A stored option names its food under the keys in the other order.
int64_t recordFoodIdOf(const objc::Value& record) {
  return intFromObject(firstPresentValue(record, {"food_id", "foodID", "foodId"}));
}

// The three steps price and closeness share: cfg's own key, the candidate keys, the number before a keyword
// in a description.
int64_t amountFromFoodDict(const objc::Value& food, std::string_view cfgKey,
                           std::span<const std::string_view> keys, std::string_view keyword) {
  int64_t own = intFromObject(cfgOf(food)[cfgKey]);
  // Zero does not end the search here: with cfg foodPrice 0 and a top-level price of 20 the result
  // is 20. A cfg value of 8 beside the same price gives 8.
  if (own > 0) return own;
  int64_t found = intFromObject(firstValueForCandidateKeys(keys, food, 3));
  if (found >= 1) return found;
  if (const std::string* text = firstValueForCandidateKeys(kDescriptionKeys, food, 2).asString()) {
    // The number has to stand before the keyword: "花费 30 火星" gives 30 for 火星, while "亲密度 5" gives
    // 0 for 亲密度.
    return numberForKeyword(keyword, *text);
  }
  // For a price this 0 means free, so a food whose price is found nowhere is treated as a free
  // one.
  return 0;
}

const PetFeedFoodChoice* cheapest(const std::vector<PetFeedFoodChoice>& choices, bool freeOnly) {
  const PetFeedFoodChoice* best = nullptr;
  for (const PetFeedFoodChoice& choice : choices) {
    if (freeOnly && choice.foodPrice > 0) continue;
    // The strict comparison keeps the earliest food among equal prices. The result points into
    // `choices` and is null when the list is empty or `freeOnly` leaves nothing.
    if (!best || choice.foodPrice < best->foodPrice) best = &choice;
  }
  return best;
}

}  // namespace

bool havePostFreeChanceInData(const objc::Value& data) {
  objc::Value chance = data["have_post_free_chance"];
  return looseBool(chance) || intFromObject(chance) == 1;
}

bool freeFoodsOnly(const objc::Value& data, bool paidAllowed) {
  return havePostFreeChanceInData(data) || !paidAllowed;
}

std::string foodNameFromFoodDict(const objc::Value& food, int64_t foodId) {
  const std::string* own = cfgOf(food)["foodName"].asString();
  if (own && !own->empty()) return *own;
  const std::string* found = firstValueForCandidateKeys(kNameKeys, food, 3).asString();
  // An empty text ends the key search as well: with goods_name "" and show_name "展示名" the name
  // becomes the numbered fallback, because goods_name comes earlier in the key list.
  if (found && !found->empty()) return *found;
  return foundation::formatv("食物%@", foodId);
}

int64_t foodPriceFromFoodDict(const objc::Value& food) {
  return amountFromFoodDict(food, "foodPrice", kPriceKeys, "火星");
}

int64_t foodGainClosenessFromFoodDict(const objc::Value& food) {
  return amountFromFoodDict(food, "gainCloseness", kClosenessKeys, "亲密度");
}

std::vector<PetFeedFoodChoice> availableFoodChoicesFromPreflightData(const objc::Value& data) {
  std::vector<PetFeedFoodChoice> choices;
  std::set<int64_t> seen;
  auto take = [&](const objc::Value& entry) {
    objc::Value food = dictionaryFromLooseObject(entry);
    if (food.isNil()) return;
    int64_t id = foodIdOf(food);
    // The range check runs before the insert, so invalid ids do not enter `seen`. A failed insert
    // means an earlier entry already has this id, and that one stays.
    if (id < 1 || !seen.insert(id).second) return;
    PetFeedFoodChoice choice;
    choice.foodId = id;
    choice.foodPrice = foodPriceFromFoodDict(food);
    choice.foodName = foodNameFromFoodDict(food, id);
    choice.gainCloseness = foodGainClosenessFromFoodDict(food);
    choice.foodTime = intFromObject(firstPresentValue(food, {"time", "food_time", "duration"}));
    choices.push_back(std::move(choice));
  };
  if (const objc::Array* list = data["food_info"]["list"].asArray()) {
    for (const objc::Value& entry : *list) take(entry);
  }
  // Taken last, so a list entry with the same id wins over this one.
  take(data["duo_shan_food_cfg"]);
  return choices;
}

objc::Array availableFoodOptionDictionariesFromPreflightData(const objc::Value& data) {
  objc::Array options;
  for (const PetFeedFoodChoice& choice : availableFoodChoicesFromPreflightData(data)) {
    std::string name =
        choice.foodName.empty() ? foundation::formatv("食物%@", choice.foodId) : choice.foodName;
    PetFeedFoodOption option{{"food_id", choice.foodId},
                             {"food_name", name},
                             {"food_price", choice.foodPrice},
                             {"gain_closeness", choice.gainCloseness}};
    options.push_back(objc::Value(std::move(option)));
  }
  return options;
}

const PetFeedFoodChoice* foodChoiceFromConfig(const objc::Value& record,
                                              const std::vector<PetFeedFoodChoice>& choices, bool freeOnly) {
  int64_t id = recordFoodIdOf(record);
  if (id < 1) return nullptr;
  for (const PetFeedFoodChoice& choice : choices) {
    if (choice.foodId != id) continue;
    // Ids are unique in the catalogue, so a priced match under `freeOnly` ends the search instead
    // of moving on to a later entry.
    if (freeOnly && choice.foodPrice >= 1) return nullptr;
    return &choice;
  }
  return nullptr;
}

std::optional<PetFeedFoodChoice> selectFood(const objc::Value& data, const objc::Value& primaryRecord,
                                            const objc::Value& backupRecord, bool paidAllowed) {
  bool freeOnly = freeFoodsOnly(data, paidAllowed);
  std::vector<PetFeedFoodChoice> choices = availableFoodChoicesFromPreflightData(data);
  if (choices.empty()) return std::nullopt;
  if (const PetFeedFoodChoice* primary = foodChoiceFromConfig(primaryRecord, choices, freeOnly))
    return *primary;
  if (const PetFeedFoodChoice* backup = foodChoiceFromConfig(backupRecord, choices, freeOnly)) return *backup;
  if (const PetFeedFoodChoice* best = cheapest(choices, freeOnly)) return *best;
  // Reached when `freeOnly` is set and no food is free: with prices 10 and 20 the first food is
  // returned although it is priced. A result therefore does not say that sparks may be spent.
  return choices.front();
}

std::optional<PetFeedFoodChoice> backupFoodChoice(const objc::Value& data, const objc::Value& backupRecord,
                                                  int64_t excludedFoodId, bool paidAllowed) {
  bool freeOnly = freeFoodsOnly(data, paidAllowed);
  std::vector<PetFeedFoodChoice> choices = availableFoodChoicesFromPreflightData(data);
  if (choices.empty()) return std::nullopt;
  const PetFeedFoodChoice* backup = foodChoiceFromConfig(backupRecord, choices, freeOnly);
  if (backup && backup->foodId != excludedFoodId) return *backup;
  // Takes the first other food in catalogue order, not the cheapest: after food 3 is refused, food
  // 4 at price 5 comes before a free food 6 unless `freeOnly` holds. Unlike selectFood there is no
  // last resort, so the result can be empty.
  for (const PetFeedFoodChoice& choice : choices) {
    if (choice.foodId == excludedFoodId) continue;
    if (freeOnly && choice.foodPrice >= 1) continue;
    return choice;
  }
  return std::nullopt;
}

}  // namespace tl::petfeed
