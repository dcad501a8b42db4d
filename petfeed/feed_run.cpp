/*
 * Takes one friend's run from its start to its report: a feed, a claim in place of a feed, or a
 * failure. startRun prepares the run, moves to the work queue, takes the busy flag, resolves the
 * chat and calls the body. runFeed, the body feedPeerUid passes, weighs the local window memory
 * against the server's answers, picks and submits a food, and retries where the code allows. Its
 * exits either end the run directly or go through claimOnly. The free functions read codes and
 * messages and word the results. The running friend is mirrored on service fields until the run is
 * over.
 */
#include "petfeed/feed_run.h"
#include "petfeed/feed_run_state.h"

#include <exception>

#include "petfeed/after_feed_rewards.h"
#include "petfeed/api_envelope.h"
#include "petfeed/feed_windows.h"
#include "petfeed/loose_values.h"
#include "petfeed/pet_feed_log.h"
#include "petfeed/pet_feed_service.h"
#include "petfeed/spark_claims.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/string_format.h"

namespace tl::petfeed {

namespace {

std::string messageText(const objc::Value& message) {
  return message.stringOr("");
}

std::string yesNo(bool b) {
  return b ? "YES" : "NO";
}

}  // namespace

// Refusal and success are ruled out before the text is read, so a message that happens to contain
// the words cannot turn either into a feed in progress.
bool isSubmitCodeFeedingInProgress(int64_t code, const objc::Value& message) {
  if (code == kSubmitCodeEating) return true;
  if (code == kSubmitCodeRefused || code == 0) return false;
  return foundation::contains(messageText(message), "喂养中");
}

// 996001 is ruled out first: a message such as "火星余额不足" would otherwise match the words below and
// cause another submit. The three codes after it retry whatever the message says; other codes
// depend on the text.
bool shouldRetryWithBackupFoodForCode(int64_t code, const objc::Value& message) {
  if (code == 996001) return false;
  if (code == 101008 || code == 101012 || code == 996004) return true;
  std::string text = messageText(message);
  for (std::string_view word : {"余额", "不足", "不可用", "参数错误"}) {
    if (foundation::contains(text, word)) return true;
  }
  return false;
}

// The two fixed wordings win over the server's message. A message of nothing but whitespace counts
// as none, so code 5 then gives "喂食失败（5）".
std::string petFeedFriendlyErrorDescriptionForCode(int64_t code, const objc::Value& serverMessage) {
  if (code == 994008) return "小火人不存在";
  if (code == 996001) return "火星余额不足";
  std::string trimmed = foundation::trimWhitespaceAndNewlines(messageText(serverMessage));
  return trimmed.empty() ? foundation::formatv("喂食失败（%ld）", code) : trimmed;
}

// For friend A, code 996001 and food B the text is "「A」火星余额不足 · 食物:B"; without a food name the
// last part is dropped.
std::string petFeedDisplayFailMessageForFriend(std::string_view name, int64_t code,
                                               const objc::Value& serverMessage,
                                               const std::optional<std::string>& foodName) {
  std::string who = name.empty() ? "该好友" : std::string(name);
  std::string description = petFeedFriendlyErrorDescriptionForCode(code, serverMessage);
  if (foodName && !foodName->empty())
    return foundation::formatv("「%@」%@ · 食物:%@", who, description, *foodName);
  return foundation::formatv("「%@」%@", who, description);
}

// Looks for the gain in falling order of directness: a positive total in the answer, then the sum
// of the listed parts, then the gain the chosen food promises.
int64_t closenessGainFromSubmitData(const objc::Value& submitData, const PetFeedFoodChoice& food) {
  objc::Value closeness = submitData["closeness"];
  if (closeness.asDictionary()) {
    for (std::string_view key : {"add_closeness", "delta_closeness", "gain_closeness", "closeness_add"}) {
      // A zero or negative value does not end the search; the next key is tried.
      if (int64_t v = intFromObject(closeness[key]); v > 0) return v;
    }
    int64_t sum = 0;
    if (const objc::Array* list = closeness["behavior_closeness"].asArray()) {
      for (const auto& item : *list) {
        if (!item.asDictionary()) continue;
        int64_t v = intFromObject(
            firstPresentValue(item, {"closeness", "value", "add_closeness", "reward_closeness"}));
        // Negative parts count as zero, so 5, -2 and 3 give 8, not 6.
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

// The run is shared between this call and the queued block, which keeps it alive until the body
// has finished. A missing uid ends it right here, before the queue and without touching the busy
// flag.
void PetFeedService::startRun(const PetFeedTarget& target, std::optional<std::string> source,
                              bool claimIntent, RunBody body, RunDone done) {
  auto run = std::make_shared<FeedRun>();
  run->target = target;
  run->record = {source.value_or(currentTriggerSource()),
                 target.uid,
                 target.displayName.empty() ? target.uid : target.displayName,
                 claimIntent,
                 {}};
  run->done = std::move(done);
  if (target.uid.empty()) {
    run->end(*this, false, "好友 UID 为空");
    return;
  }
  dispatch::async(workQueue_, [this, run, givenSource = source.has_value(), claimIntent, body] {
    // A run that finds another under way fails at once instead of waiting. It returns before the
    // fields below are set, so those of the active run stay as they are.
    if (busy) {
      run->end(*this, false, "喂食任务进行中，请稍后再试");
      return;
    }
    busy = true;
    // Without a given source the service's value is read again here, since it may have changed
    // while the block waited in the queue.
    if (!givenSource) run->record.triggerSource = currentTriggerSource();
    currentFeedFriendUid = run->target.uid;
    currentFeedFriendName = run->record.friendName;
    currentRecordIsClaimIntent = claimIntent;
    // Nothing may escape this block: an exception would skip the resets below and leave busy set,
    // and later runs would all be turned away.
    try {
      const PetFeedTarget& t = run->target;
      std::optional<PetFeedContext> built =
          buildContextForPeerUid(t.uid, t.displayName, t.preferredShortId, t.preferredConversationId);
      if (built) {
        run->context = *built;
        run->name = built->displayName.empty() ? built->peerUid : built->displayName;
        (this->*body)(*run);
      } else {
        run->end(*this, false, "无法解析会话（请确认与该好友有过单聊）");
      }
    } catch (const std::exception& e) {
      petFeedLog(foundation::formatv("[PetFeed] 喂食异常 %@", std::string(e.what())));
    } catch (...) {
      petFeedLog("[PetFeed] 喂食异常");
    }
    // A body that raised has not ended yet: it ends here, so whoever waits for it goes on.
    run->end(*this, false, "喂食异常");
    lastResultWasActualFeed = run->actualFeed;
    currentRecordIsClaimIntent = false;
    lastSparkResultForRecord = objc::Value();
    currentFeedFriendUid.clear();
    currentFeedFriendName.clear();
    // Cleared last, once the fields of this run have been reset, so a following run does not have
    // its own values wiped.
    busy = false;
  });
}

// Adapts a two-argument completion to a run's report by dropping the flag for an actual feed; an
// empty completion is accepted.
PetFeedService::RunDone PetFeedService::reportTo(RunCompletion completion) {
  return [completion = std::move(completion)](bool success, std::string message, bool) {
    if (completion) completion(success, std::move(message));
  };
}

// Passes no source, so the run takes the service's current one, and marks the record as a feed
// rather than a claim.
void PetFeedService::feedPeerUid(const std::string& peerUid, const std::string& displayName,
                                 const std::optional<std::string>& preferredShortId,
                                 const std::optional<std::string>& preferredConversationId,
                                 RunCompletion completion) {
  startRun(PetFeedTarget{peerUid, displayName, preferredShortId, preferredConversationId}, std::nullopt,
           false, &PetFeedService::runFeed, reportTo(std::move(completion)));
}

// Ends the run as a success although nothing was fed. The spark result goes into the record first,
// so it is there when the run ends.
void PetFeedService::claimOnly(FeedRun& run, const objc::Value& primary, const objc::Value& fallback,
                               const std::string& reason, ClaimReason shown) {
  std::string text = rewards_.runClaimOnlySideEffects(run.context, primary, fallback, reason,
                                                      &run.record.sparkResult, shown);
  run.end(*this, true, text);
}

// Each path through here ends the run once, directly or through claimOnly, and returns. The order
// matters: the checks that can rule out a feed come before the submit, and local memory is
// corrected from the server's answers along the way.
void PetFeedService::runFeed(FeedRun& run) {
  PetFeedContext& ctx = run.context;
  const std::string& shortId = ctx.conversationShortId;
  run.shortIdText = shortId.empty() ? "?" : shortId;
  const std::string& name = run.name;

  bool allowPaid = settings_.effectiveAllowPaidForPeerUid(ctx.peerUid);
  bool localBlock = windows_.isFeedBlockedByLocalPolicyForShortId(shortId, ctx.peerUid);
  int64_t expiry = windows_.feedWindowExpiryForShortId(shortId);
  int64_t now = nowSeconds();
  petFeedLog(foundation::formatv("[PetFeed] 目标 %@ shortId=%@ conv=%@", name, shortId, ctx.conversationId));
  petFeedLog(foundation::formatv(
      "[PetFeed][Policy] allowPaid=%@ windowActive=%@ expiry=%lld(剩余%llds) localFedBlocked=%@",
      yesNo(allowPaid), yesNo(windows_.isFeedWindowActiveForShortId(shortId)), expiry,
      expiry > 0 ? expiry - now : 0, yesNo(localBlock)));

  objc::Value homePayload = api_.prewarmFeedSceneForContext(ctx);
  objc::Value home = apiDataFromPayload(homePayload);
  // The home data already shows our own window running, so the run claims without a preflight. No
  // food has been chosen yet, hence the default food time.
  if (isSelfFeedWindowActiveInPreData(home, kDefaultFoodTimeSeconds)) {
    windows_.syncFeedWindowExpiryFromPreData(home, shortId, apiCodeFromPayload(homePayload));
    return claimOnly(run, home, objc::Value(), skipReasonFromPreData(home));
  }

  objc::Value prePayload;
  bool staleCleared = false;
  // A local block is final without allow-paid. With it the server is asked: no answer or an active
  // window leads to a claim, an error code is kept and fails the run below, and an answer without
  // an active window clears the local memory and lets the feed go on.
  if (localBlock) {
    if (allowPaid) {
      objc::Value answer = api_.preflightFeedGetWithContext(ctx);
      if (!answer.isNil() && apiCodeFromPayload(answer) != 0) {
        // An error answer shows nothing of the game's windows: the local memory stays, the run fails with it.
        prePayload = answer;
      } else if (!answer.isNil() &&
                 !windows_.shouldSkipBecauseAlreadyFed(apiDataFromPayload(answer), shortId)) {
        petFeedLog(foundation::formatv(
            "[PetFeed][AllowPaid] 本地窗口活跃但服务端无活跃窗口，清除假记录继续喂食 shortId=%@", shortId));
        // Zero stands for no window. staleCleared also goes into the payment decision further
        // down.
        windows_.storeFeedWindowExpiry(0, shortId);
        staleCleared = true;
        prePayload = answer;
      }
    }
    // An error answer has filled prePayload and so passes this by, to be reported with its own
    // code below.
    if (!staleCleared && prePayload.isNil()) {
      petFeedLog("[PetFeed] 本地窗口活跃 → 跳过喂食，仅领取奖励");
      return claimOnly(run, home, objc::Value(),
                       windows_.localPolicyBlockedReasonForShortId(shortId, ctx.peerUid));
    }
  } else {
    prePayload = api_.preflightFeedGetWithContext(ctx);
    if (prePayload.isNil()) {
      return run.end(*this, false,
                     foundation::formatv("「%@」feed/get无响应 shortId=%@", name, run.shortIdText));
    }
  }

  int64_t preCode = apiCodeFromPayload(prePayload);
  if (preCode != 0) {
    objc::Value msg(apiMessageFromPayload(prePayload).value_or("系统内部错误"));
    petFeedLog(
        foundation::formatv("[PetFeed] feed/get 失败 code=%ld msg=%@ shortId=%@", preCode, msg, shortId));
    return run.end(*this, false, petFeedDisplayFailMessageForFriend(name, preCode, msg, std::nullopt));
  }
  objc::Value pre = apiDataFromPayload(prePayload);
  bool freeChance = havePostFreeChanceInData(pre);
  // A free chance offered by the server outweighs the local mark for today, which is removed
  // before the skip check below.
  if (freeChance && windows_.hasFedTodayForShortId(shortId)) {
    petFeedLog(
        foundation::formatv("[PetFeed] have_post_free=YES 但本地标记今日已喂 → 清除 shortId=%@", shortId));
    windows_.clearFedTodayForShortId(shortId);
  }
  // The server's data says the friend is fed, so window and mark are brought in line with it
  // before the claim, and a later run can be stopped by local policy.
  if (windows_.shouldSkipBecauseAlreadyFed(pre, shortId)) {
    windows_.syncFeedWindowExpiryFromPreData(pre, shortId, 0);
    windows_.markFedByLocalPolicyForShortId(shortId, ctx.peerUid, pre);
    return claimOnly(run, pre, home, skipReasonFromPreData(pre));
  }

  std::optional<PetFeedFoodChoice> selected = selectFoodFromPreflightData(pre, ctx);
  if (!selected || selected->foodId < 1) {
    return run.end(*this, false,
                   foundation::formatv("「%@」未找到可用食物 shortId=%@", name, run.shortIdText));
  }
  PetFeedFoodChoice food = *selected;
  // Gets the food by pointer because the decision is written into it: usePostFree is read below
  // for the paid repeat, the cost text and the sparks spent.
  if (windows_.configurePaymentModeForFood(&food, pre, freeChance, staleCleared, ctx.peerUid) ==
      PaymentDecision::ClaimOnly) {
    return claimOnly(run, pre, home, kNoFreeChanceNoPaidReason, ClaimReason::AlwaysShown);
  }
  std::string label = foodLabelForChoice(food);

  objc::Value submit = api_.submitFeedWithContext(ctx, food);
  if (submit.isNil()) {
    return run.end(*this, false,
                   foundation::formatv("「%@」feed无响应 [%@] shortId=%@", name, label, run.shortIdText));
  }
  int64_t code = apiCodeFromPayload(submit);
  objc::Value msg(apiMessageFromPayload(submit).value_or("系统内部错误"));
  // Replaces answer and code together, so they belong to the same submit. The message changes only
  // if the new answer carries one.
  auto take = [&](const objc::Value& answer) {
    submit = answer;
    code = apiCodeFromPayload(answer);
    if (auto m = apiMessageFromPayload(answer)) msg = objc::Value(*m);
  };
  bool freeChanceRefused = false;
  // The free chance was refused, so the same food is submitted once more as paid, which needs
  // allow-paid. If that gets no answer, the refusal stands and is handled further down.
  if (code == kSubmitCodeRefused && allowPaid && food.usePostFree) {
    petFeedLog(foundation::formatv("[PetFeed][AllowPaid] 免费提交300003，改试火星付费 food_id=%ld price=%ld",
                                   food.foodId, food.foodPrice));
    food.usePostFree = false;
    freeChanceRefused = true;
    objc::Value again = api_.submitFeedWithContext(ctx, food);
    if (!again.isNil()) take(again);
  }
  if (code != 0 && shouldRetryWithBackupFoodForCode(code, msg)) {
    // The id of the food already tried is passed along so that the choice can leave it out.
    std::optional<PetFeedFoodChoice> backup = backupFoodChoiceFromPreflightData(pre, ctx, food.foodId);
    // The backup's payment is decided for the backup itself (a free chance the game refused above no longer
    // counts): without allow-paid a priced backup is never submitted unless the free chance pays for it.
    if (backup && backup->foodId >= 1 &&
        windows_.configurePaymentModeForFood(&*backup, pre, freeChance && !freeChanceRefused, staleCleared,
                                             ctx.peerUid) != PaymentDecision::ClaimOnly) {
      std::string backupLabel = foodLabelForChoice(*backup);
      petFeedLog(foundation::formatv("[PetFeed] 主食物失败，尝试备选 [%@]", backupLabel));
      objc::Value answer = api_.submitFeedWithContext(ctx, *backup);
      if (!answer.isNil()) {
        take(answer);
        // Food and label switch to the backup only once it was accepted, because the cost,
        // closeness and name in the success text come from them.
        if (code == 0) {
          food = *backup;
          label = backupLabel;
        }
      }
    }
  }

  // From here on code belongs to the last submit that was answered: the first one, the paid repeat
  // or the backup.
  if (code == 0) {
    objc::Value data = apiDataFromPayload(submit);
    objc::Value post = rewards_.runPostFeedSideEffects(ctx, data, &run.record.sparkResult);
    windows_.markFedByLocalPolicyForShortId(shortId, ctx.peerUid);
    if (allowPaid) windows_.recordFeedWindowExpiryFromSubmitData(data, pre, &food, shortId);
    // A free feed shows no price even if the food has one; a paid food of price 5 adds " · 消耗5火星",
    // and a price below 1 adds nothing.
    std::string cost = food.usePostFree      ? " · 免费"
                       : food.foodPrice >= 1 ? foundation::formatv(" · 消耗%ld火星", food.foodPrice)
                                             : "";
    std::string rewards;
    if (int64_t gain = closenessGainFromSubmitData(data, food); gain >= 1) {
      rewards += foundation::formatv(" · +%ld亲密度", gain);
    }
    if (std::string claim = claimSummaryTextFromResult(post); !claim.empty()) rewards += " · " + claim;
    if (post["spark_result"].asDictionary()) {
      if (std::string spark = sparkSummaryTextFromResult(post["spark_result"]); !spark.empty()) {
        rewards += " · " + spark;
      }
    }
    std::string foodName = displayNameForFoodChoice(food);
    std::string text = foundation::formatv(
        "已喂「%@」%@%@%@%@%@", name, foodName, cost,
        foundation::formatv(" · 进食%@", feedDurationDescriptionForFoodTime(food.foodTime)),
        windows_.feedWindowSideSummaryFromPreData(data, food.foodTime, std::string_view(shortId)), rewards);
    petFeedLog(foundation::formatv("[PetFeed] 成功 %@", text));
    // Set before the run ends, so the amount is in place for whatever end does with the run.
    run.sparksSpent = food.usePostFree ? 0 : food.foodPrice;
    std::string note =
        rewards_.sendFriendMsg(ctx.peerUid, ctx.displayName, ctx.conversationId, "after_feed_msg");
    if (!note.empty()) text += " · " + note;
    // Of the successful ends this one alone passes a food name; claimOnly leaves it out.
    return run.end(*this, true, text, foodName);
  }
  // With allow-paid a window still running is remembered, and without one nothing is stored, so
  // local memory does not block the next attempt. Without allow-paid the friend is marked as fed
  // in either case. If now is 1000 and the end 1600, the window is running with 600 s left.
  if (code == kSubmitCodeRefused) {
    int64_t end = estimatedActiveFeedWindowEndTsFromPreData(pre, &food);
    int64_t t = nowSeconds();
    bool running = t < end;
    if (allowPaid && running) {
      windows_.storeFeedWindowExpiry(end, shortId);
      petFeedLog(foundation::formatv("[PetFeed][AllowPaid] 300003且窗口仍活跃 end_ts=%lld(剩余%llds)", end,
                                     end - t));
    } else if (!allowPaid) {
      windows_.markFedByLocalPolicyForShortId(shortId, ctx.peerUid, pre);
    } else {
      petFeedLog("[PetFeed][AllowPaid] 300003但无活跃窗口，不写入本地窗口缓存");
    }
    // A paid submit refused with no window running is a failure of its own; the other refusals
    // become a claim.
    if (allowPaid && !running && !food.usePostFree) {
      return run.end(
          *this, false,
          foundation::formatv("「%@」火星续喂失败 代码300003（服务端窗口=无/已过期）[%@] shortId=%@", name,
                              label, run.shortIdText));
    }
    return claimOnly(
        run, pre, objc::Value(),
        running ? "服务端食物窗口活跃(300003)，改为领取奖励" : "服务端拒绝喂食(300003)，改为领取奖励");
  }
  if (isSubmitCodeFeedingInProgress(code, msg)) {
    petFeedLog(foundation::formatv("[PetFeed] submit %ld(%@) → 进食中，跳过喂食仅领奖", code, msg));
    // pre was read before the submit and may lack the window that stopped it, so the data is
    // fetched again. If nothing usable comes back, pre serves instead.
    objc::Value fresh = api_.preflightFeedGetWithContext(ctx);
    bool freshData = apiDataFromPayload(fresh).asDictionary() != nullptr;
    objc::Value data = freshData ? apiDataFromPayload(fresh) : pre;
    // An error answer that carries data shows no window of the game's: it neither erases nor sets one.
    int64_t dataCode = freshData ? apiCodeFromPayload(fresh) : 0;
    int64_t foodTime = food.foodTime >= 1 ? food.foodTime : kDefaultFoodTimeSeconds;
    windows_.syncFeedWindowExpiryFromPreData(data, shortId, dataCode);
    // Takes the first end that lies in the future: our own window's, then the estimate from the
    // whole data. If neither does but we fed today, the end is guessed as now plus the food time,
    // so 1000 and 600 give 1600.
    if (allowPaid && dataCode == 0) {
      int64_t t = nowSeconds();
      int64_t ours = selfFeedWindowEndTsFromInfo(feedInfoFromPreData(data), foodTime);
      int64_t both = estimatedActiveFeedWindowEndTsFromPreData(data, &food);
      if (ours > t) {
        windows_.storeFeedWindowExpiry(ours, shortId);
      } else if (both > t) {
        windows_.storeFeedWindowExpiry(both, shortId);
      } else if (isSelfFedTodayInPreData(data)) {
        petFeedLog(
            foundation::formatv("[PetFeed][AllowPaid] 300001窗口未同步，估算我方 end_ts=%lld", t + foodTime));
        windows_.storeFeedWindowExpiry(t + foodTime, shortId);
      }
    }
    return claimOnly(run, data, home,
                     code == kSubmitCodeEating ? "喂养中(300001)，改为领取奖励" : "喂养中，改为领取奖励");
  }
  // Codes that are neither success, refusal nor a feed in progress end here as a failure, after
  // any retry has had its turn.
  petFeedLog(foundation::formatv("[PetFeed] submit 失败 code=%ld msg=%@ food=%@ shortId=%@", code, msg, label,
                                 run.shortIdText));
  run.end(*this, false, petFeedDisplayFailMessageForFriend(name, code, msg, food.foodName));
}

}  // namespace tl::petfeed
