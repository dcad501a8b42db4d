// The game's answers to a feed that one friend's run decides by: the codes it tells apart, whether a refusal
// means the pet is still eating, whether the backup food is worth a try, and the texts a failed run ends
// with. All pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "petfeed/game/api_envelope.h"
#include "petfeed/run/food_catalogue.h"
#include "platform/objc/value.h"

namespace tl::petfeed {

// The game's codes that a run tells apart (every other non-zero code is a plain failure; kCodeUnavailable
// tries the backup food too).
inline constexpr int64_t kSubmitCodeEating = 300001;   // the pet is still eating
inline constexpr int64_t kSubmitCodeRefused = 300003;  // free feeding refused, or our window still running
inline constexpr int64_t kSubmitCodeBadParameters = 101008;    // "参数错误": the backup food is tried
inline constexpr int64_t kSubmitCodeFoodUnavailable = 101012;  // "食物不可用": the backup food is tried
inline constexpr int64_t kCodeSparksShort = 996001;  // too few sparks: no backup, "火星余额不足"
inline constexpr int64_t kCodeNoPet = 994008;        // the chat has no pet: "小火人不存在"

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
