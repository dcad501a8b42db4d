// The readers of the game's feed answers that one friend's feed run decides by: whether a refusal means the
// pet is still eating, whether the backup food is worth a try, and the texts a failed run ends with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "petfeed/food_catalogue.h"
#include "platform/objc/value.h"

namespace tl::petfeed {

// The game's answers to a feed submit that the run tells apart.
inline constexpr int64_t kSubmitCodeEating = 300001;   // the pet is still eating
inline constexpr int64_t kSubmitCodeRefused = 300003;  // free feeding refused, or our window still running

// Why a run without allow-paid and without a free chance only claims: its food is priced.
inline constexpr const char* kNoFreeChanceNoPaidReason = "无免费机会，未开启火星续喂";

bool isSubmitCodeFeedingInProgress(int64_t code, const objc::Value& message);
bool shouldRetryWithBackupFoodForCode(int64_t code, const objc::Value& message);
std::string petFeedFriendlyErrorDescriptionForCode(int64_t code, const objc::Value& serverMessage);
std::string petFeedDisplayFailMessageForFriend(std::string_view name, int64_t code,
                                               const objc::Value& serverMessage,
                                               const std::optional<std::string>& foodName);
// The closeness a successful feed gained, from the feed answer's data, else the food's own gain.
int64_t closenessGainFromSubmitData(const objc::Value& submitData, const PetFeedFoodChoice& food);
// "food_id=<id>", or "<name> (food_id=<id>)" for a named food.
std::string foodLabelForChoice(const PetFeedFoodChoice& food);

}  // namespace tl::petfeed
