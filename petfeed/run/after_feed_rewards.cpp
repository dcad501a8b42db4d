/*
 * Collects what a finished run can still gain and sends the friend a text after a feed. Both claim
 * paths trigger the drop reward first, then claim closeness behaviours one request at a time, then
 * call the spark seam; a fed run also acknowledges the visual feedback in between. The claim
 * counts travel as a dictionary, which the summary reader turns into display text. The friend's
 * message is separate: it is checked against the no-send window and handed to the main queue,
 * while the calling thread waits for the outcome.
 */
#include "petfeed/run/after_feed_rewards.h"

#include <atomic>
#include <memory>

#include "engine/message_templates.h"
#include "engine/talvo_config.h"
#include "engine/talvo_manager.h"
#include "petfeed/feed_targets.h"
#include "petfeed/game/api_envelope.h"
#include "petfeed/game/game_api.h"
#include "petfeed/game/request_layer.h"
#include "petfeed/loose_values.h"
#include "petfeed/pet_feed_log.h"
#include "petfeed/run/feed_windows.h"
#include "petfeed/sparks/spark_claims.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/string_format.h"

namespace tl::petfeed {

namespace {

constexpr double kMessageSendWaitSeconds = 8.0;

// Null when the field is missing or no array; both callers take that as nothing listed.
const objc::Array* behaviorList(const objc::Value& data) {
  return data["closeness"]["behavior_closeness"].asArray();
}

objc::Value behaviorItem(const objc::Value& id, int64_t amount) {
  return objc::Value{{"behavior_id", id}, {"amount", amount}};
}

std::string withoutSuffix(std::string text, std::string_view suffix) {
  // Cuts the suffix once at most and returns other text unchanged.
  if (foundation::hasSuffix(text, suffix)) text.erase(text.size() - suffix.size());
  return text;
}

// The engine's one-off text send: the template resolved for the friend's name, sent once through the host;
// neither the daily marks nor a fallback are touched.
bool sendThroughEngine(const std::string& conversationId, const std::string& name, const std::string& text) {
  TalvoConfigRef config = TalvoConfig::configWithUserId(conversationId, name, text, true);
  std::string resolved =
      MessageTemplates::tl_resolvedMessageForConfig(*config, std::nullopt, config->sequenceStart());
  // A template that resolves to nothing is not sent, and sendFriendMsg then reports it as a failed
  // send.
  if (resolved.empty()) return false;
  return TalvoManager::shared().textSender().tl_sendTextForConfig(*config, resolved);
}

// Runs the send on the main queue and waits at most kMessageSendWaitSeconds for its outcome. A send the main
// queue has not started by then is dropped and counts as failed, so no text goes out after the run has said
// it did not.
bool sendOnMain(const AfterFeedRewards::MessageSend& send, const std::string& conversation,
                const std::string& name, const std::string& text) {
  // Already on the main thread, the send has to run directly: waiting here for a queued block
  // would hold up the very thread that should run it.
  if (dispatch::isMainThread()) return send(conversation, name, text);
  // Both sides try to move the state away from kPending, and just one can succeed. Either the main
  // queue starts the send or the waiting run drops it, so a dropped send cannot start later.
  enum : int { kPending, kStarted, kDropped };
  struct Outcome {
    std::atomic<int> state{kPending};
    std::atomic<bool> sent{false};
    dispatch::Semaphore done{0};
  };
  // Shared, because the queued block may run after this function has returned and still has to
  // read the state. The block copies the send and its texts for the same reason.
  auto outcome = std::make_shared<Outcome>();
  dispatch::async(dispatch::mainQueue(), [outcome, send, conversation, name, text] {
    int pending = kPending;
    if (!outcome->state.compare_exchange_strong(pending, kStarted)) return;
    // Stored before the signal, so that the woken thread reads the real outcome.
    outcome->sent = send(conversation, name, text);
    outcome->done.signal();
  });
  if (!outcome->done.wait(kMessageSendWaitSeconds)) {
    int pending = kPending;
    if (outcome->state.compare_exchange_strong(pending, kDropped)) return false;
    outcome->done.wait(kMessageSendWaitSeconds);  // under way on the main queue: its outcome is near
  }
  return outcome->sent;
}

}  // namespace

// Keeps dictionaries that are marked claimable and have an id of at least 1, the first entry
// winning for a repeated id. Ids 5, 5 and 0, all claimable, give a single item for 5, so no
// behaviour is claimed twice in a run.
objc::Array claimableBehaviorItemsFromData(const objc::Value& data) {
  objc::Array items;
  const objc::Array* list = behaviorList(data);
  if (!list) return items;
  std::vector<int64_t> taken;
  for (const auto& element : *list) {
    if (!element.asDictionary() || !looseBool(element["is_claimable"])) continue;
    int64_t id = intFromObject(element["behavior_id"]);
    if (id < 1 || std::find(taken.begin(), taken.end(), id) != taken.end()) continue;
    taken.push_back(id);
    items.push_back(behaviorItem(id, intFromObject(element["amount"])));
  }
  return items;
}

// Takes the first entry with this id whether or not it is claimable; 0 stands for both an unlisted
// behaviour and one without an amount.
int64_t closenessAmountForBehaviorId(int64_t behaviorId, const objc::Value& data) {
  const objc::Array* list = behaviorList(data);
  if (!list) return 0;
  for (const auto& element : *list) {
    if (element.asDictionary() && intFromObject(element["behavior_id"]) == behaviorId) {
      return intFromObject(element["amount"]);
    }
  }
  return 0;
}

objc::Array defaultClaimBehaviorItemsFromPrimaryData(const objc::Value& primary,
                                                     const objc::Value& fallback) {
  // The default behaviour is claimed even when neither answer lists it, then with amount 0. If the
  // primary data gives 0 and the fallback 3, the item carries 3.
  int64_t amount = closenessAmountForBehaviorId(kDefaultClaimBehaviorId, primary);
  if (amount < 1) amount = closenessAmountForBehaviorId(kDefaultClaimBehaviorId, fallback);
  return {behaviorItem(kDefaultClaimBehaviorId, amount)};
}

std::string claimSummaryTextFromResult(const objc::Value& result) {
  // A fresh gain hides the rest: 4 claimed and one already taken reads "领奖+4". With nothing
  // claimed, one already taken, no already amount and a total of 3, it reads "奖励+3已领". Failures
  // alone give an empty text.
  int64_t claimed = intFromObject(result["claimed_amount"]);
  if (claimed >= 1) return foundation::formatv("领奖+%ld", claimed);
  if (intFromObject(result["already_claimed_count"]) < 1) return "";
  int64_t already = intFromObject(result["already_claimed_amount"]);
  int64_t amount = already > 0 ? already : intFromObject(result["total_claimable_amount"]);
  return amount < 1 ? "奖励已领" : foundation::formatv("奖励+%ld已领", amount);
}

std::string messageConversationIdForPeerUid(std::string_view uid, std::string_view preferredConversationId,
                                            const std::optional<std::string>& ownUserId) {
  // A preferred id that already has the full form is kept. Otherwise it is built from both users,
  // so own id "7" and uid "9" give "0:1:7:9". Without an own id the preferred id is used as it is,
  // or the bare uid if that is empty.
  if (foundation::hasPrefix(preferredConversationId, "0:1:")) return std::string(preferredConversationId);
  if (ownUserId && !ownUserId->empty() && !uid.empty())
    return foundation::formatv("0:1:%@:%@", *ownUserId, uid);
  return std::string(preferredConversationId.empty() ? uid : preferredConversationId);
}

AfterFeedRewards::AfterFeedRewards(PetFeedRequests& requests, PetGameApi& api, FeedWindows& windows,
                                   PetFeedSettings& settings, Seams seams)
    : requests_(requests), api_(api), windows_(windows), settings_(settings), seams_(std::move(seams)) {
  // These two seams get defaults because sendFriendMsg calls them unchecked; sparkClaim and
  // ownUserId may stay empty and are tested before use.
  if (!seams_.messageSend) seams_.messageSend = sendThroughEngine;
  if (!seams_.noSendWindow)
    seams_.noSendWindow = [] { return TalvoManager::shared().isInNoSendTimePeriod(); };
}

void AfterFeedRewards::sendDropReward(const PetFeedContext& context) {
  // The answer is ignored, so a refused drop reward does not stop the claims that follow.
  requests_.syncPOST(
      api_.petGameUrl("/material/trigger_drop_reward"),
      objc::Value(baseBodyForContext(context, objc::Value{{"source", "feed_single_complete"}})), &context);
}

objc::Value AfterFeedRewards::claimBehaviorItems(const objc::Array& items, const PetFeedContext& context) {
  // Suppose amounts 0, 5 and 2, answered by success, already claimed with 3 listed, and an error.
  // The result is 1 claimed, one already claimed worth 3, a total of 7 and one fail code.
  int64_t claimed = 0, alreadyCount = 0, alreadyAmount = 0, total = 0;
  objc::Array failCodes;
  for (const auto& item : items) {
    int64_t amount = intFromObject(item["amount"]);
    objc::Value answer = requests_.syncPOST(
        api_.petGameUrl("/closeness/claim"),
        objc::Value(baseBodyForContext(context, objc::Value{{"behavior_id", item["behavior_id"]}})),
        &context);
    // An answer that is no dictionary gets its own code instead of being parsed for one.
    int64_t code = answer.asDictionary() ? apiCodeFromPayload(answer) : kNoAnswerCode;
    if (code == 0) {
      // A successful claim of unknown amount counts as 1; otherwise the summary would show no
      // gain.
      claimed += amount < 1 ? 1 : amount;
    } else if (isClaimedBeforeCode(code)) {
      ++alreadyCount;
      // The amount listed in this answer is preferred over the one the item brought along, which
      // may be 0 for the default behaviour.
      int64_t listed =
          closenessAmountForBehaviorId(intFromObject(item["behavior_id"]), apiDataFromPayload(answer));
      if (listed < 1) listed = amount;
      alreadyAmount += listed < 0 ? 0 : listed;
    } else {
      failCodes.push_back(code);
    }
    // Added whatever the answer was, so the total also covers failed claims.
    total += amount < 0 ? 0 : amount;
  }
  return objc::Value{{"claimed_amount", claimed},
                     {"already_claimed_count", alreadyCount},
                     {"already_claimed_amount", alreadyAmount},
                     {"total_claimable_amount", total},
                     {"fail_codes", objc::Value(failCodes)}};
}

objc::Value AfterFeedRewards::runPostFeedSideEffects(const PetFeedContext& context,
                                                     const objc::Value& submitData, objc::Value* sparkOut) {
  sendDropReward(context);
  objc::Value responseId = submitData["visual_feedback"]["response_id"];
  // The acknowledgement needs the id from the submit answer and is skipped without one.
  if (submitData["visual_feedback"].asDictionary() && !isAbsent(responseId)) {
    requests_.syncPOST(api_.petGameUrl("/feed/ConsumeFeedVisualFeedbackAdvancedResp"),
                       objc::Value(baseBodyForContext(context, objc::Value{{"response_id", responseId}})),
                       &context);
  }
  objc::Array items = claimableBehaviorItemsFromData(submitData);
  // A fed run has only the submit answer to go by, hence the nil fallback.
  if (items.empty()) items = defaultClaimBehaviorItemsFromPrimaryData(submitData, objc::Value());
  objc::Value claim = claimBehaviorItems(items, context);
  objc::Value spark =
      seams_.sparkClaim ? seams_.sparkClaim(context, submitData, objc::Value()) : objc::Value();
  // claimBehaviorItems builds a dictionary on every path, even for no items, so the pointer can be
  // dereferenced here.
  objc::Dictionary result = *claim.asDictionary();
  // An empty spark result is left out of the dictionary, while sparkOut receives it as it came.
  if (spark.count() > 0) result["spark_result"] = spark;
  if (sparkOut) *sparkOut = spark;
  return objc::Value(result);
}

std::string AfterFeedRewards::runClaimOnlySideEffects(const PetFeedContext& context,
                                                      const objc::Value& primaryData,
                                                      const objc::Value& fallbackData,
                                                      std::string_view reason, objc::Value* sparkOut,
                                                      ClaimReason shown) {
  sendDropReward(context);
  // The fallback data is consulted only when the primary lists nothing claimable, and the default
  // behaviour only when both come up empty. The two lists are not merged.
  objc::Array items = claimableBehaviorItemsFromData(primaryData);
  if (items.empty()) items = claimableBehaviorItemsFromData(fallbackData);
  if (items.empty()) items = defaultClaimBehaviorItemsFromPrimaryData(primaryData, fallbackData);
  objc::Value claim = claimBehaviorItems(items, context);
  objc::Value spark =
      seams_.sparkClaim ? seams_.sparkClaim(context, primaryData, fallbackData) : objc::Value();
  if (sparkOut) *sparkOut = spark;

  std::string name = !context.displayName.empty() ? context.displayName
                     : !context.peerUid.empty()   ? context.peerUid
                                                  : "该好友";
  std::string window = windows_.eatingWindowDisplayTextFromPreData(primaryData, context.conversationShortId);
  if (window.empty())
    window = windows_.eatingWindowDisplayTextFromPreData(fallbackData, context.conversationShortId);
  std::string claimDot = claimDisplayDotTextFromResult(claim, claimSummaryTextFromResult(claim));
  std::string sparkDot = sparkDisplayDotTextFromResult(spark);
  // With a window the reason gives way unless the caller asked for AlwaysShown, which puts the
  // reason before the window. Without a window both modes give the same text.
  if (!window.empty() && shown == ClaimReason::InPlaceOfWindow)
    return foundation::formatv("「%@」%@%@%@", name, window, claimDot, sparkDot);
  std::string middle = reason.empty() ? "今日已喂" : std::string(reason);
  // Cuts the remark that the run only claims: "今日已喂，仅领取奖励" becomes "今日已喂". The inner call goes
  // first, so a text ending in both remarks, the 仅领取奖励 one last, loses both.
  middle = withoutSuffix(withoutSuffix(middle, "，改为领取奖励"), "，仅领取奖励");
  return foundation::formatv("「%@」 · %@%@%@%@", name, middle, window, claimDot, sparkDot);
}

std::string AfterFeedRewards::sendFriendMsg(const std::string& uid, const std::string& displayName,
                                            const std::string& conversationId, std::string_view configKey) {
  // An empty answer means that there is nothing to note, not that a text went out: a missing uid
  // or an unset message ends here the same way as a successful send.
  if (uid.empty()) return "";
  std::optional<std::string> text = settings_.afterFeedMessageForPeerUid(uid);
  if (!text || text->empty()) return "";
  std::optional<std::string> own = seams_.ownUserId ? seams_.ownUserId() : std::nullopt;
  std::string conversation = messageConversationIdForPeerUid(uid, conversationId, own);
  std::string name = displayName.empty() ? uid : displayName;
  // Checked before anything is queued. A message held back here is not kept for later; the
  // returned note is all the run learns of it.
  if (seams_.noSendWindow()) {
    petFeedLog(foundation::formatv("[PetFeed] 免打扰时段，未发喂食后消息 %@ conv=%@ [%@]", name, conversation,
                                   std::string(configKey)));
    return "免打扰时段未发喂食后消息";
  }
  std::string shownConversation = conversation.empty() ? std::string("?") : conversation;
  // False covers a refused send, an empty resolved text and a send dropped after the wait, and the
  // note is the same for all of them.
  if (!sendOnMain(seams_.messageSend, conversation, name, *text)) {
    petFeedLog(foundation::formatv("[PetFeed] 喂食后发消息失败 %@ conv=%@ [%@]", name, shownConversation,
                                   std::string(configKey)));
    return "喂食后消息发送失败";
  }
  petFeedLog(foundation::formatv("[PetFeed] 喂食后发消息 %@ conv=%@ [%@]", name, shownConversation,
                                 std::string(configKey)));
  return "";
}

}  // namespace tl::petfeed
