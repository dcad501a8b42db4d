/*
 * Reads the code, message and data of a feed answer and turns them into decisions and display
 * texts. Known codes are judged before the message wording, because the wording of one refusal can
 * resemble another's. The closeness gain likewise tries the most direct source first and ends at
 * the food's own figure.
 */
#include "petfeed/run/feed_answers.h"

#include "petfeed/loose_values.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/string_format.h"

namespace tl::petfeed {

namespace {

// A message that is no string reads as empty, so it matches none of the word checks.
std::string messageText(const objc::Value& message) {
  return message.stringOr("");
}

}  // namespace

bool isSubmitCodeFeedingInProgress(int64_t code, const objc::Value& message) {
  if (code == kSubmitCodeEating) return true;
  // Decided before the text is read: 300003 with "喂养中" must go the refused way, and code 0 is a
  // success whatever it says.
  if (code == kSubmitCodeRefused || code == 0) return false;
  return foundation::contains(messageText(message), "喂养中");
}

bool shouldRetryWithBackupFoodForCode(int64_t code, const objc::Value& message) {
  // Has to come first, since a message such as "余额不足" would match the words below and send the
  // backup after all.
  if (code == kCodeSparksShort) return false;
  if (code == kSubmitCodeBadParameters || code == kSubmitCodeFoodUnavailable || code == kCodeUnavailable)
    return true;
  std::string text = messageText(message);
  for (std::string_view word : {"余额", "不足", "不可用", "参数错误"}) {
    if (foundation::contains(text, word)) return true;
  }
  return false;
}

std::string petFeedFriendlyErrorDescriptionForCode(int64_t code, const objc::Value& serverMessage) {
  if (code == kCodeNoPet) return "小火人不存在";
  if (code == kCodeSparksShort) return "火星余额不足";
  std::string trimmed = foundation::trimWhitespaceAndNewlines(messageText(serverMessage));
  // A blank message with code 42 gives "喂食失败（42）".
  return trimmed.empty() ? foundation::formatv("喂食失败（%ld）", code) : trimmed;
}

std::string petFeedDisplayFailMessageForFriend(std::string_view name, int64_t code,
                                               const objc::Value& serverMessage,
                                               const std::optional<std::string>& foodName) {
  std::string who = name.empty() ? "该好友" : std::string(name);
  std::string description = petFeedFriendlyErrorDescriptionForCode(code, serverMessage);
  if (foodName && !foodName->empty())
    return foundation::formatv("「%@」%@ · 食物:%@", who, description, *foodName);
  return foundation::formatv("「%@」%@", who, description);
}

// The first positive total field wins; otherwise the behaviour entries are summed. Entries of 3,
// -2 and "4" give 3 + 0 + 4 = 7. A sum of 0 counts as not told, so the food's own gain is used.
int64_t closenessGainFromSubmitData(const objc::Value& submitData, const PetFeedFoodChoice& food) {
  objc::Value closeness = submitData["closeness"];
  if (closeness.asDictionary()) {
    for (std::string_view key : {"add_closeness", "delta_closeness", "gain_closeness", "closeness_add"}) {
      if (int64_t v = intFromObject(closeness[key]); v > 0) return v;
    }
    int64_t sum = 0;
    if (const objc::Array* list = closeness["behavior_closeness"].asArray()) {
      for (const auto& item : *list) {
        if (!item.asDictionary()) continue;
        int64_t v = intFromObject(
            firstPresentValue(item, {"closeness", "value", "add_closeness", "reward_closeness"}));
        sum += v < 0 ? 0 : v;
      }
    }
    if (sum > 0) return sum;
  }
  return food.gainCloseness;
}

std::string foodLabelForChoice(const PetFeedFoodChoice& food) {
  std::string id = foundation::formatv("food_id=%ld", food.foodId);
  return food.foodName.empty() ? id : foundation::formatv("%@ (%@)", food.foodName, id);
}

}  // namespace tl::petfeed
