// The pet game's answers as the feed run reads them: a bridge result's payload and its envelope, then the
// answer's data through the readers of the feed scene, the catalogue and food choice, the feed windows, the
// rewards, the spark tasks and the record lines. The readers write nothing back; a food chosen must be one of
// the catalogue's, and nothing is chosen from an empty one.
#include "fuzz/fuzz_support.h"
#include "petfeed/feed_targets.h"
#include "petfeed/game/api_envelope.h"
#include "petfeed/game/bridge_transport.h"
#include "petfeed/loose_values.h"
#include "petfeed/records/feed_records.h"
#include "petfeed/run/after_feed_rewards.h"
#include "petfeed/run/feed_answers.h"
#include "petfeed/run/feed_windows.h"
#include "petfeed/run/food_catalogue.h"
#include "petfeed/sparks/spark_achieve_cache.h"
#include "petfeed/sparks/spark_claims.h"
#include "platform/foundation/json.h"

namespace pf = tl::petfeed;

namespace {

// The catalogue comes from the answer's data, while the two records and the freeOnly flag come
// from the top level of the same input. One input can thus vary the foods on offer and the
// preferences independently.
void foodChoice(const objc::Value& data, const objc::Value& answer) {
  std::vector<pf::PetFeedFoodChoice> catalogue = pf::availableFoodChoicesFromPreflightData(data);
  (void)pf::availableFoodOptionDictionariesFromPreflightData(data);
  (void)pf::havePostFreeChanceInData(data);
  bool paidAllowed = !pf::looseBool(answer["freeOnly"]);
  // Dereferences the food, so it must be called only with one that is present. Membership goes by
  // foodId alone; other fields may differ.
  auto inCatalogue = [&](const std::optional<pf::PetFeedFoodChoice>& food) {
    for (const pf::PetFeedFoodChoice& c : catalogue) {
      if (c.foodId == food->foodId) return true;
    }
    return false;
  };
  std::optional<pf::PetFeedFoodChoice> chosen =
      pf::selectFood(data, answer["primaryRecord"], answer["backupRecord"], paidAllowed);
  // Compares two truth values, so either mismatch fails: three foods and no choice, or no foods
  // and a choice. It holds for freeOnly answers too, so ruling out paid food must not leave a
  // non-empty catalogue without a choice.
  fuzz::check(chosen.has_value() == !catalogue.empty(),
              "a food chosen from an empty catalogue, or none from a full one");
  if (!chosen) return;
  fuzz::check(inCatalogue(chosen), "a food chosen outside the catalogue", std::to_string(chosen->foodId));
  // A backup may be missing even when the catalogue has foods, so only one that is present is
  // checked.
  std::optional<pf::PetFeedFoodChoice> backup =
      pf::backupFoodChoice(data, answer["backupRecord"], chosen->foodId, paidAllowed);
  if (backup)
    fuzz::check(inCatalogue(backup), "a backup food outside the catalogue", std::to_string(backup->foodId));
  (void)pf::closenessGainFromSubmitData(data, *chosen);
  (void)pf::estimatedActiveFeedWindowEndTsFromPreData(data, &*chosen);
  (void)pf::foodLabelForChoice(*chosen);
  (void)pf::displayNameForFoodChoice(*chosen);
}

// Runs the window readers with a food time of zero, a moderate one and the largest int64_t. With
// the last, adding it to any positive timestamp would overflow, so the readers have to handle that
// sum with care.
void feedWindows(const objc::Value& data) {
  objc::Value info = pf::feedInfoFromPreData(data);
  for (int64_t foodTime : {int64_t{0}, int64_t{3600}, INT64_MAX}) {
    (void)pf::isSelfFeedWindowActiveInPreData(data, foodTime);
    (void)pf::maxFeedWindowEndTsFromInfo(info, foodTime);
    (void)pf::remainingDurationLabelFromEndTs(pf::selfFeedWindowEndTsFromInfo(info, foodTime));
    (void)pf::peerFeedWindowEndTsFromInfo(info, foodTime);
    (void)pf::feedDurationDescriptionForFoodTime(foodTime);
  }
  (void)pf::estimatedActiveFeedWindowEndTsFromPreData(data, nullptr);
  (void)pf::isSelfFedTodayInPreData(data);
  (void)pf::skipReasonFromPreData(data);
}

// Lists taken from the answer are fed item by item to the readers that normally follow, so those
// see items the first readers let through as well as raw payloads.
void rewardsAndSparks(const objc::Value& data, const objc::Value& payload) {
  objc::Array items = pf::claimableBehaviorItemsFromData(data);
  for (const objc::Value& item : items)
    (void)pf::closenessAmountForBehaviorId(pf::intFromObject(item["behavior_id"]), data);
  (void)pf::defaultClaimBehaviorItemsFromPrimaryData(data, payload);
  (void)pf::claimSummaryTextFromResult(payload);
  (void)pf::conversationShortIdFromAchieveResponse(payload);
  // The token and the reward are read only from tasks that the claimable filter returned.
  for (const objc::Value& task : pf::sparkClaimableTasksFromAchieveData(data)) {
    (void)pf::sparkTokenFromAchieveTask(task);
    (void)pf::sparkExpectedRewardFromAchieveTask(task);
  }
  // Each reward is read together with the whole payload it came from; the 10 is the same for every
  // item.
  for (const objc::Value& item : pf::sparkTaskRewardsFromData(payload)) {
    (void)pf::sparkClaimDeltaFromTaskRewardResponse(payload, 10, item);
  }
  (void)pf::sparkSummaryTextFromResult(payload);
  (void)pf::sparkDisplayDotTextFromResult(payload);
  (void)pf::sparkResponseDiagString(payload);
}

// Takes a structured payload and the raw text side by side. The text is first parsed as a record
// line.
void records(const objc::Value& payload, std::string_view text) {
  objc::Value line = pf::legacyRecordItemFromLine(text);
  // The payload and the parsed line go through the same readers, so these must accept both shapes,
  // as well as the nil payload of the first call.
  for (const objc::Value& item : {payload, line}) {
    (void)pf::formattedDisplayBlockFromRecordItem(item);
    (void)pf::recordItemMatchesFriend(item, "1", "a");
    (void)pf::recordActionTypeForItem(item);
    (void)pf::sparkSummaryFromRecordItem(item);
  }
  (void)pf::friendNameFromDisplayMessage(text);
  (void)pf::friendlyDisplayMessageFromRawMessage(payload["message"], false);
  (void)pf::readFeedTarget(payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::process();
  std::string_view text = fuzz::text(data, size);
  // Done before the JSON is parsed, so input that is not JSON still reaches the readers that work
  // on plain text.
  records(objc::Value(), text);
  foundation::Result<objc::Value> answer = foundation::parseJson(text);
  if (!answer) return 0;
  objc::Value payload = pf::payloadFromBridgeResult(*answer);
  // When the bridge reader finds no payload, the answer itself is read as a loose dictionary, so
  // input without the bridge's wrapping still gets to the later readers.
  if (payload.isNil()) payload = pf::dictionaryFromLooseObject(*answer);
  int64_t code = pf::apiCodeFromPayload(payload);
  std::optional<std::string> message = pf::apiMessageFromPayload(payload);
  // A missing message is passed on as nil, which keeps it distinct from a message that is present
  // but empty.
  objc::Value messageValue = message ? objc::Value(*message) : objc::Value();
  (void)pf::petFeedFriendlyErrorDescriptionForCode(code, messageValue);
  (void)pf::shouldRetryWithBackupFoodForCode(code, messageValue);
  (void)pf::isSubmitCodeFeedingInProgress(code, messageValue);
  objc::Value body = pf::apiDataFromPayload(payload);
  // The readers below receive this body, so it is settled first that it is either nil or a
  // dictionary, whatever type the input put there.
  fuzz::check(body.isNil() || body.asDictionary(), "an answer's data that is no dictionary");
  // Gets the whole answer besides the body, because the records and the freeOnly flag are looked
  // up at its top level.
  foodChoice(body, *answer);
  feedWindows(body);
  rewardsAndSparks(body, payload);
  // The second pass repeats the text readers, this time with the payload from the answer in place
  // of nil.
  records(payload, text);
  return 0;
}
