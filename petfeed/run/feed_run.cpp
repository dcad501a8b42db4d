/*
 * Takes one friend from the settings check to a single recorded and reported result. feed() runs a
 * fixed list of steps that pass their findings on through members: the preflight fills pre_, the
 * food choice food_, and the submits code_ and message_. A step that settles the matter calls
 * end(), directly or through claimOnly(), and the loop stops there. claim() is the short way that
 * only collects rewards. Both start with begin(), and the result is written to the records before
 * the callback is queued on the main queue.
 */
#include "petfeed/run/feed_run.h"

#include "petfeed/feed_targets.h"
#include "petfeed/game/api_envelope.h"
#include "petfeed/game/game_api.h"
#include "petfeed/loose_values.h"
#include "petfeed/pet_feed_log.h"
#include "petfeed/run/feed_answers.h"
#include "petfeed/run/feed_windows.h"
#include "petfeed/sparks/spark_claims.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/string_format.h"

namespace tl::petfeed {

namespace {

// Stands in when an answer carries no message, so the failure texts are not left without a
// description.
constexpr const char* kNoServerMessage = "系统内部错误";

std::string yesNo(bool b) {
  return b ? "YES" : "NO";
}

objc::Value messageOf(const objc::Value& payload) {
  return objc::Value(apiMessageFromPayload(payload).value_or(kNoServerMessage));
}

}  // namespace

std::optional<PetFeedFoodChoice> selectFoodFromPreflightData(PetFeedSettings& settings,
                                                             const objc::Value& data,
                                                             const std::string& peerUid) {
  return selectFood(data, settings.primaryFoodRecordForPeerUid(peerUid),
                    settings.backupFoodRecordForPeerUid(peerUid),
                    settings.effectiveAllowPaidForPeerUid(peerUid));
}

std::optional<PetFeedFoodChoice> backupFoodChoiceFromPreflightData(PetFeedSettings& settings,
                                                                   const objc::Value& data,
                                                                   const std::string& peerUid,
                                                                   int64_t excludingFoodId) {
  return backupFoodChoice(data, settings.backupFoodRecordForPeerUid(peerUid), excludingFoodId,
                          settings.effectiveAllowPaidForPeerUid(peerUid));
}

// Adapts a two-argument callback to Done by dropping the flag for an actual feed; an empty
// callback is allowed.
FeedRun::Done reportTo(std::function<void(bool success, std::string message)> completion) {
  return [completion = std::move(completion)](bool success, std::string message, bool) {
    if (completion) completion(success, std::move(message));
  };
}

// The record is written first because it decides whether this was an actual feed; that flag goes
// to both the caller and the callback, and a missing one counts as false. The callback runs later
// on the main queue, so on return it may not have been called yet.
bool recordAndReport(FeedRecords& records, const FeedRunRecordContext& record, bool success,
                     const std::string& message, const std::optional<std::string>& foodName,
                     std::optional<int64_t> sparksSpent, FeedRun::Done done,
                     const FeedRecords::AlongsideChanges& alongside) {
  objc::Value written = records.appendTodayDisplayRecord(record, success, objc::Value(message), foodName,
                                                         sparksSpent, alongside);
  bool actualFeed = written["is_actual_feed"].asBool().value_or(false);
  // Everything is captured by value or moved in, since the caller's strings may be gone when the
  // block runs.
  dispatch::async(dispatch::mainQueue(), [done = std::move(done), success, message, actualFeed] {
    if (done) done(success, message, actualFeed);
  });
  return actualFeed;
}

FeedRun::FeedRun(Parts parts, FeedRunRecordContext record, Done done)
    : parts_(parts), record_(std::move(record)), done_(std::move(done)) {}

// Only the first call counts, so a run is recorded and reported once. The fed-today mark is handed
// over as a change that goes along with the record. What the record needs, such as sparksSpent_,
// record_.sparkResult and fedTodayAtEnd_, must be set before this call.
void FeedRun::end(bool success, const std::string& message, const std::optional<std::string>& foodName) {
  if (ended_) return;
  ended_ = true;
  FeedRecords::AlongsideChanges alongside;
  if (fedTodayAtEnd_) {
    // The lambda reads this run's members, so it may be called only while the run is alive.
    alongside = [this](SettingsChanges& changes) {
      changes.emplace_back(TalvoSettingsBucketPetFeedToday,
                           parts_.windows.fedTodayBucketMarking(context_.conversationShortId));
    };
  }
  recordAndReport(parts_.records, record_, success, message, foodName, sparksSpent_, done_, alongside);
}

// Only raises a flag that end() turns into the stored mark; called after end() it would have no
// effect.
void FeedRun::markFedByLocalPolicy(const std::optional<objc::Value>& preData) {
  if (parts_.windows.marksFedByLocalPolicy(context_.peerUid, preData)) fedTodayAtEnd_ = true;
}

// Ends the run as a success even when the claim itself fails, in which case the text says so. The
// spark result is written into record_ before end() passes that record on.
void FeedRun::claimOnly(const objc::Value& primary, const objc::Value& fallback, const std::string& reason,
                        ClaimReason shown) {
  std::string text = parts_.rewards.runClaimOnlySideEffects(context_, primary, fallback, reason,
                                                            &record_.sparkResult, shown);
  end(true, text);
}

// The fallbacks are for display only: an empty short id shows as "?", while the lookups go on
// using the empty id itself.
void FeedRun::begin(PetFeedContext context) {
  context_ = std::move(context);
  name_ = context_.displayName.empty() ? context_.peerUid : context_.displayName;
  shortIdText_ = context_.conversationShortId.empty() ? "?" : context_.conversationShortId;
}

void FeedRun::feed(PetFeedContext context) {
  begin(std::move(context));
  // The order matters: windows are checked before a food is chosen, the paid retry comes before
  // the backup, and outcome() judges whichever answer stands last. outcome() ends the run on each
  // of its branches, so the loop does not run out without a result.
  for (Step step : {&FeedRun::policy, &FeedRun::ourWindowPerHome, &FeedRun::preflight,
                    &FeedRun::preflightAnswer, &FeedRun::ourWindowPerPreflight, &FeedRun::chooseFood,
                    &FeedRun::submit, &FeedRun::paidResubmit, &FeedRun::backupFood, &FeedRun::outcome}) {
    (this->*step)();
    if (ended_) return;
  }
}

// What the friend's settings and the local memory allow, logged before anything is asked of the game.
void FeedRun::policy() {
  const std::string& shortId = context_.conversationShortId;
  FeedWindows& windows = parts_.windows;
  allowPaid_ = parts_.settings.effectiveAllowPaidForPeerUid(context_.peerUid);
  // Only noted here. preflight() acts on it, so the prewarm is still sent and its home data is at
  // hand for the claim.
  localBlock_ = windows.isFeedBlockedByLocalPolicyForShortId(shortId, context_.peerUid);
  int64_t expiry = windows.feedWindowExpiryForShortId(shortId);
  int64_t now = nowSeconds();
  petFeedLog(
      foundation::formatv("[PetFeed] 目标 %@ shortId=%@ conv=%@", name_, shortId, context_.conversationId));
  // No stored expiry prints 0 seconds left, but a past one prints a negative number: expiry 1000
  // at time 1060 shows -60.
  petFeedLog(foundation::formatv(
      "[PetFeed][Policy] allowPaid=%@ windowActive=%@ expiry=%lld(剩余%llds) localFedBlocked=%@",
      yesNo(allowPaid_), yesNo(windows.isFeedWindowActiveForShortId(shortId)), expiry,
      expiry > 0 ? expiry - now : 0, yesNo(localBlock_)));
}

// The prewarm; when its home answer shows our window running, the run only claims.
void FeedRun::ourWindowPerHome() {
  objc::Value payload = parts_.api.prewarmFeedSceneForContext(context_);
  // Kept beyond this step, because later claims use the home data as primary or fallback source.
  home_ = apiDataFromPayload(payload);
  // No food is chosen yet, so the default eating time stands in for the real one.
  if (!isSelfFeedWindowActiveInPreData(home_, kDefaultFoodTimeSeconds)) return;
  parts_.windows.syncFeedWindowExpiryFromPreData(home_, context_.conversationShortId,
                                                 apiCodeFromPayload(payload));
  claimOnly(home_, objc::Value(), skipReasonFromPreData(home_));
}

// The preflight (feed/get); under a local block it is only the stale window's question.
void FeedRun::preflight() {
  // staleWindow() either ends the run or leaves an answer in prePayload_, so the next step can
  // rely on having one.
  if (localBlock_) return staleWindow();
  prePayload_ = parts_.api.preflightFeedGetWithContext(context_);
  // Only a missing answer ends the run here; one with an error code is left to preflightAnswer().
  if (prePayload_.isNil())
    end(false, foundation::formatv("「%@」feed/get无响应 shortId=%@", name_, shortIdText_));
}

// Our remembered window forbids feeding. With allow-paid the game is asked whether it still runs: a window
// the game no longer shows is erased and the run goes on to feed; an error answer keeps the memory and the
// run fails with it. Otherwise the run only claims.
void FeedRun::staleWindow() {
  const std::string& shortId = context_.conversationShortId;
  if (allowPaid_) {
    objc::Value answer = parts_.api.preflightFeedGetWithContext(context_);
    if (!answer.isNil() && apiCodeFromPayload(answer) != 0) {
      // Handing the error on lets preflightAnswer() end the run with its code and message, without
      // touching the stored window.
      prePayload_ = answer;
      return;
    }
    if (!answer.isNil() && !parts_.windows.shouldSkipBecauseAlreadyFed(apiDataFromPayload(answer), shortId)) {
      petFeedLog(foundation::formatv(
          "[PetFeed][AllowPaid] 本地窗口活跃但服务端无活跃窗口，清除假记录继续喂食 shortId=%@", shortId));
      // Storing 0 erases the window. staleCleared_ then tells the payment decision, for the main
      // food and the backup alike, that this happened.
      parts_.windows.storeFeedWindowExpiry(0, shortId);
      staleCleared_ = true;
      prePayload_ = answer;
      return;
    }
  }
  petFeedLog("[PetFeed] 本地窗口活跃 → 跳过喂食，仅领取奖励");
  // Reached without allow-paid, when the game gave no answer, or when its answer confirms the
  // window.
  claimOnly(home_, objc::Value(),
            parts_.windows.localPolicyBlockedReasonForShortId(shortId, context_.peerUid));
}

// The preflight's code, and today's free chance: a free chance the game offers again clears today's flag.
void FeedRun::preflightAnswer() {
  const std::string& shortId = context_.conversationShortId;
  if (int64_t code = apiCodeFromPayload(prePayload_); code != 0) {
    objc::Value message = messageOf(prePayload_);
    petFeedLog(
        foundation::formatv("[PetFeed] feed/get 失败 code=%ld msg=%@ shortId=%@", code, message, shortId));
    return end(false, petFeedDisplayFailMessageForFriend(name_, code, message, std::nullopt));
  }
  pre_ = apiDataFromPayload(prePayload_);
  freeChance_ = havePostFreeChanceInData(pre_);
  if (freeChance_ && parts_.windows.hasFedTodayForShortId(shortId)) {
    petFeedLog(
        foundation::formatv("[PetFeed] have_post_free=YES 但本地标记今日已喂 → 清除 shortId=%@", shortId));
    // The game's offer outweighs the local mark; were the mark kept, it would go on saying fed
    // today although a free feed is open.
    parts_.windows.clearFedTodayForShortId(shortId);
  }
}

// When the preflight shows our window running, the run remembers it and only claims.
void FeedRun::ourWindowPerPreflight() {
  const std::string& shortId = context_.conversationShortId;
  FeedWindows& windows = parts_.windows;
  if (!windows.shouldSkipBecauseAlreadyFed(pre_, shortId)) return;
  // Code 0 is certain here, because preflightAnswer() has ended the run on any other.
  windows.syncFeedWindowExpiryFromPreData(pre_, shortId, 0);
  // Has to precede claimOnly(), which ends the run and with it the chance to store the mark.
  markFedByLocalPolicy(pre_);
  claimOnly(pre_, home_, skipReasonFromPreData(pre_));
}

// The food and how it is paid; a priced food that nothing may pay for leaves the run only claiming.
void FeedRun::chooseFood() {
  std::optional<PetFeedFoodChoice> selected =
      selectFoodFromPreflightData(parts_.settings, pre_, context_.peerUid);
  // An id below 1 is treated like no food at all, so it is not submitted.
  if (!selected || selected->foodId < 1)
    return end(false, foundation::formatv("「%@」未找到可用食物 shortId=%@", name_, shortIdText_));
  food_ = *selected;
  // Settles how food_ is paid for, which submit() and paidResubmit() depend on. ClaimOnly means
  // that nothing may pay for it, and the run stops before any submit.
  if (parts_.windows.configurePaymentModeForFood(&food_, pre_, freeChance_, staleCleared_,
                                                 context_.peerUid) == PaymentDecision::ClaimOnly) {
    return claimOnly(pre_, home_, kNoFreeChanceNoPaidReason, ClaimReason::AlwaysShown);
  }
  label_ = foodLabelForChoice(food_);
}

void FeedRun::submit() {
  submit_ = parts_.api.submitFeedWithContext(context_, food_);
  if (submit_.isNil())
    return end(false, foundation::formatv("「%@」feed无响应 [%@] shortId=%@", name_, label_, shortIdText_));
  // code_ and message_ describe the latest answer taken; the retries and outcome() decide by them
  // alone.
  code_ = apiCodeFromPayload(submit_);
  message_ = messageOf(submit_);
}

void FeedRun::takeSubmitAnswer(const objc::Value& answer) {
  submit_ = answer;
  code_ = apiCodeFromPayload(answer);
  // An answer without a message leaves the earlier text in place instead of the general one that
  // messageOf() would give.
  if (std::optional<std::string> message = apiMessageFromPayload(answer)) message_ = objc::Value(*message);
}

// A free feed refused with allow-paid on goes again, paid with sparks (and stays paid without an answer).
void FeedRun::paidResubmit() {
  // Needs all three: the refusal code, permission to pay, and a feed that was sent as free. A paid
  // feed that is refused does not go again.
  if (code_ != kSubmitCodeRefused || !allowPaid_ || !food_.usePostFree) return;
  petFeedLog(foundation::formatv("[PetFeed][AllowPaid] 免费提交300003，改试火星付费 food_id=%ld price=%ld",
                                 food_.foodId, food_.foodPrice));
  // Switched before the second submit so that it goes out as paid. Without an answer code_ stays
  // 300003 and the food stays paid, which is how refused() tells a failed paid feed from a refused
  // free one.
  food_.usePostFree = false;
  // Keeps backupFood() from counting on the free chance the game has just turned down.
  freeChanceRefused_ = true;
  objc::Value again = parts_.api.submitFeedWithContext(context_, food_);
  if (!again.isNil()) takeSubmitAnswer(again);
}

// A refusal that a backup food may get past: the backup goes once, and becomes the food when the game takes
// it.
void FeedRun::backupFood() {
  // Looks at the answer standing after any paid retry, so a paid attempt that failed can still
  // lead to the backup.
  if (code_ == 0 || !shouldRetryWithBackupFoodForCode(code_, message_)) return;
  // The refused food's id is passed along so that the backup is a different food.
  std::optional<PetFeedFoodChoice> backup =
      backupFoodChoiceFromPreflightData(parts_.settings, pre_, context_.peerUid, food_.foodId);
  // The backup's payment is decided for the backup itself (a free chance the game refused above no longer
  // counts): without allow-paid a priced backup is never submitted unless the free chance pays for it.
  if (!backup || backup->foodId < 1 ||
      parts_.windows.configurePaymentModeForFood(&*backup, pre_, freeChance_ && !freeChanceRefused_,
                                                 staleCleared_,
                                                 context_.peerUid) == PaymentDecision::ClaimOnly) {
    // code_ and message_ are untouched, so outcome() judges the main food's refusal.
    return;
  }
  std::string backupLabel = foodLabelForChoice(*backup);
  petFeedLog(foundation::formatv("[PetFeed] 主食物失败，尝试备选 [%@]", backupLabel));
  objc::Value answer = parts_.api.submitFeedWithContext(context_, *backup);
  if (answer.isNil()) return;
  takeSubmitAnswer(answer);
  if (code_ == 0) {
    // Food and label change only on success, so that fed() reports the cost, gain and name of what
    // was actually eaten.
    food_ = *backup;
    label_ = backupLabel;
  }
}

void FeedRun::outcome() {
  if (code_ == 0) return fed();
  // Comes before the eating check, because 300003 has its own handling whatever its message says.
  if (code_ == kSubmitCodeRefused) return refused();
  if (isSubmitCodeFeedingInProgress(code_, message_)) return eating();
  petFeedLog(foundation::formatv("[PetFeed] submit 失败 code=%ld msg=%@ food=%@ shortId=%@", code_, message_,
                                 label_, shortIdText_));
  end(false, petFeedDisplayFailMessageForFriend(name_, code_, message_, food_.foodName));
}

// The game took the feed: the rewards, the local memory, the text of what it cost and gained, the after-feed
// message.
void FeedRun::fed() {
  const std::string& shortId = context_.conversationShortId;
  objc::Value data = apiDataFromPayload(submit_);
  // Runs before the text is built, since the claim and spark summaries come from its result, and
  // before end(), since it fills the record's spark result.
  objc::Value post = parts_.rewards.runPostFeedSideEffects(context_, data, &record_.sparkResult);
  markFedByLocalPolicy();
  if (allowPaid_) parts_.windows.recordFeedWindowExpiryFromSubmitData(data, pre_, &food_, shortId);
  // A free feed shows "免费", a price of 30 shows "消耗30火星", and a paid food with no price shows
  // nothing.
  std::string cost = food_.usePostFree      ? " · 免费"
                     : food_.foodPrice >= 1 ? foundation::formatv(" · 消耗%ld火星", food_.foodPrice)
                                            : "";
  std::string rewards;
  if (int64_t gain = closenessGainFromSubmitData(data, food_); gain >= 1) {
    rewards += foundation::formatv(" · +%ld亲密度", gain);
  }
  if (std::string claim = claimSummaryTextFromResult(post); !claim.empty()) rewards += " · " + claim;
  if (post["spark_result"].asDictionary()) {
    if (std::string spark = sparkSummaryTextFromResult(post["spark_result"]); !spark.empty()) {
      rewards += " · " + spark;
    }
  }
  std::string foodName = displayNameForFoodChoice(food_);
  std::string text = foundation::formatv(
      "已喂「%@」%@%@%@%@%@", name_, foodName, cost,
      foundation::formatv(" · 进食%@", feedDurationDescriptionForFoodTime(food_.foodTime)),
      parts_.windows.feedWindowSideSummaryFromPreData(data, food_.foodTime, std::string_view(shortId)),
      rewards);
  petFeedLog(foundation::formatv("[PetFeed] 成功 %@", text));
  // Must be set before end(), which passes it to the record; a free feed is recorded as 0 even
  // when the food has a price.
  sparksSpent_ = food_.usePostFree ? 0 : food_.foodPrice;
  // Sent before end() so that a note about a withheld or failed message can still join the
  // reported text. The success line logged above does not contain it.
  std::string note = parts_.rewards.sendFriendMsg(context_.peerUid, context_.displayName,
                                                  context_.conversationId, "after_feed_msg");
  if (!note.empty()) text += " · " + note;
  end(true, text, foodName);
}

// Free feeding refused, or our window still running: remembered, then claim-only, unless a paid feed was
// refused with no window running.
void FeedRun::refused() {
  const std::string& shortId = context_.conversationShortId;
  // Judged from the preflight data taken before the submit; the game is not asked again.
  int64_t windowEnd = estimatedActiveFeedWindowEndTsFromPreData(pre_, &food_);
  int64_t now = nowSeconds();
  bool running = now < windowEnd;
  if (allowPaid_ && running) {
    parts_.windows.storeFeedWindowExpiry(windowEnd, shortId);
    petFeedLog(foundation::formatv("[PetFeed][AllowPaid] 300003且窗口仍活跃 end_ts=%lld(剩余%llds)",
                                   windowEnd, windowEnd - now));
  } else if (!allowPaid_) {
    markFedByLocalPolicy(pre_);
  } else {
    petFeedLog("[PetFeed][AllowPaid] 300003但无活跃窗口，不写入本地窗口缓存");
  }
  // The window is over and the feed was to be paid, so there is nothing to wait for and the run
  // fails. With allow-paid the food can still be free here only when the refusal came from the
  // backup; that case goes on to claiming.
  if (allowPaid_ && !running && !food_.usePostFree) {
    return end(false,
               foundation::formatv("「%@」火星续喂失败 代码300003（服务端窗口=无/已过期）[%@] shortId=%@",
                                   name_, label_, shortIdText_));
  }
  claimOnly(pre_, objc::Value(),
            running ? "服务端食物窗口活跃(300003)，改为领取奖励" : "服务端拒绝喂食(300003)，改为领取奖励");
}

// The pet is still eating: the game is asked again for its windows, which the local memory takes (with
// allow-paid, our end or an estimate of it), then claim-only.
void FeedRun::eating() {
  const std::string& shortId = context_.conversationShortId;
  petFeedLog(foundation::formatv("[PetFeed] submit %ld(%@) → 进食中，跳过喂食仅领奖", code_, message_));
  objc::Value fresh = parts_.api.preflightFeedGetWithContext(context_);
  bool freshData = apiDataFromPayload(fresh).asDictionary() != nullptr;
  // Without usable fresh data the preflight's is used, and its code is known to be 0.
  objc::Value data = freshData ? apiDataFromPayload(fresh) : pre_;
  // An error answer that carries data shows no window of the game's: it neither erases nor sets one.
  int64_t dataCode = freshData ? apiCodeFromPayload(fresh) : 0;
  int64_t foodTime = food_.foodTime >= 1 ? food_.foodTime : kDefaultFoodTimeSeconds;
  // Runs before the allow-paid branch, so an end time stored there replaces what this call wrote.
  parts_.windows.syncFeedWindowExpiryFromPreData(data, shortId, dataCode);
  if (allowPaid_ && dataCode == 0) {
    int64_t now = nowSeconds();
    // Our own end time is preferred, then the wider estimate. If neither lies ahead but the data
    // says we fed today, a full eating time from now is assumed: at 1000 with 3600 seconds, the
    // window ends at 4600.
    int64_t ours = selfFeedWindowEndTsFromInfo(feedInfoFromPreData(data), foodTime);
    int64_t both = estimatedActiveFeedWindowEndTsFromPreData(data, &food_);
    if (ours > now) {
      parts_.windows.storeFeedWindowExpiry(ours, shortId);
    } else if (both > now) {
      parts_.windows.storeFeedWindowExpiry(both, shortId);
    } else if (isSelfFedTodayInPreData(data)) {
      petFeedLog(
          foundation::formatv("[PetFeed][AllowPaid] 300001窗口未同步，估算我方 end_ts=%lld", now + foodTime));
      parts_.windows.storeFeedWindowExpiry(now + foodTime, shortId);
    }
  }
  claimOnly(data, home_,
            code_ == kSubmitCodeEating ? "喂养中(300001)，改为领取奖励" : "喂养中，改为领取奖励");
}

// Submits no feed and checks no local block. The prewarm's answer is not used; the preflight alone
// supplies the claimable items and the window to remember.
void FeedRun::claim(PetFeedContext context) {
  begin(std::move(context));
  petFeedLog(foundation::formatv("[PetFeed] 仅领奖 %@ shortId=%@", name_, context_.conversationShortId));
  parts_.api.prewarmFeedSceneForContext(context_);
  objc::Value payload = parts_.api.preflightFeedGetWithContext(context_);
  if (payload.isNil()) return end(false, foundation::formatv("「%@」feed/get无响应", name_));
  if (int64_t code = apiCodeFromPayload(payload); code != 0)
    return end(false, petFeedDisplayFailMessageForFriend(name_, code, messageOf(payload), std::nullopt));
  objc::Value data = apiDataFromPayload(payload);
  // Synced before the claim, so the remembered window is up to date even though this run feeds
  // nothing.
  parts_.windows.syncFeedWindowExpiryFromPreData(data, context_.conversationShortId, 0);
  claimOnly(data, objc::Value(), "仅领取奖励");
}

}  // namespace tl::petfeed
