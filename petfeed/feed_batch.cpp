// Batch runs: every enabled target fed in turn, one run after the other, and the tests the launch asks.
#include "petfeed/batch_loop.h"
#include "petfeed/feed_policy_summary.h"
#include "petfeed/feed_records.h"
#include "petfeed/loose_values.h"
#include "petfeed/pet_feed_log.h"
#include "petfeed/pet_feed_service.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/string_format.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace tl::petfeed {

namespace {

// Pause after a run that fed and after one that failed.
constexpr double kAfterFeedSeconds = 1.5;
// Shorter pause after a run that succeeded without feeding.
constexpr double kAfterClaimSeconds = 0.3;

std::string today() {
  return PetFeedService::petFeedTodayDateString();
}

}  // namespace

// The two counts split successCount: each successful run raises exactly one of them, so together
// they equal it.
struct PetFeedService::FeedLoop : BatchLoop {
  int64_t actualFeedCount = 0, claimOnlyCount = 0;
  std::optional<std::string> lastSuccessMsg;
};

// markAutoFeedRanForToday stores this string and shouldRunAutoFeedOnLaunch compares it for
// equality, so both have to take the day from here in the same format.
std::string PetFeedService::petFeedTodayDateString() {
  return foundation::compactDayString(foundation::now());
}

// Feeds all preferred targets in turn, not just one. An empty trigger source becomes "manual", and
// the batch carries its own copy, so a later change on the service does not reach its runs.
void PetFeedService::feedFirstFlameFriendWithCompletion(RunCompletion completion, std::string triggerSource) {
  std::string source = triggerSource.empty() ? "manual" : std::move(triggerSource);
  setCurrentTriggerSource(source);
  dispatch::async(workQueue_, [this, source, completion = std::move(completion)]() mutable {
    objc::Array targets = settings_.preferredFeedTargets();
    if (targets.empty()) {
      // With no target no run will start, so the failure is recorded and reported here.
      recordAndReport(records_, FeedRunRecordContext{source, "", "", false, {}}, false, "未选择喂食对象",
                      std::nullopt, std::nullopt, reportTo(std::move(completion)));
      return;
    }
    petFeedLog(
        foundation::formatv("[PetFeed] 开始喂食 targets=%ld source=%@", int64_t(targets.size()), source));
    feedCandidatesWithPrefetch(std::move(targets), source, std::move(completion));
  });
}

void PetFeedService::feedCandidatesWithPrefetch(objc::Array targets, std::string source, RunCompletion done) {
  auto loop = std::make_shared<FeedLoop>();
  // The returned completion wraps done and also lowers the prefetch depth again, so the batch has
  // to finish through it; calling done directly would leave the depth raised.
  loop->completion = beginBatchPrefetch(targets, std::move(done));
  loop->targets = std::move(targets);
  loop->source = std::move(source);
  tryFeedCandidates(loop);
}

// One step: start the next run, or report once the list is done. The first step comes straight
// after the prefetch, the later ones from the main queue after a pause. The counters need no lock,
// because a step begins after the previous run has reported.
void PetFeedService::tryFeedCandidates(std::shared_ptr<FeedLoop> loop) {
  std::optional<PetFeedTarget> target = loop->nextTarget();
  if (!target) {
    std::string message;
    // Each target ends up as a success or a failure, so a sum of zero means the list was empty.
    if (loop->successCount + loop->failCount == 0) {
      message = "所有喂食对象均不可喂食（可能火花消失/孵化中/今日已喂）";
    } else {
      message =
          foundation::formatv("%ld人进食中，%ld人成功喂食", loop->claimOnlyCount, loop->actualFeedCount);
      if (loop->failCount >= 1) message += foundation::formatv("，%ld人失败", loop->failCount);
    }
    bool success = loop->successCount >= 1;
    dispatch::async(dispatch::mainQueue(), [loop, success, message] {
      if (loop->completion) loop->completion(success, message);
    });
    return;
  }
  // The position counts skipped targets too: if the first of three has no uid, the first run logs
  // as [2/3].
  petFeedLog(foundation::formatv("[PetFeed] 候选[%lu/%lu] %@", uint64_t(loop->index + 1),
                                 uint64_t(loop->targets.size()),
                                 target->displayName.empty() ? target->uid : target->displayName));
  // Whether the run fed comes with its own report, never from what a later run has left on the service.
  startRun(*target, loop->source, RunKind::Feed,
           [this, loop](bool success, std::string message, bool actualFeed) {
             // Starts from the long pause and is shortened just for a claim: a feed, a failure and
             // a claim in a row wait 1.5, 1.5 and 0.3 s.
             double wait = kAfterFeedSeconds;
             if (success) {
               ++loop->successCount;
               if (actualFeed) {
                 ++loop->actualFeedCount;
               } else {
                 ++loop->claimOnlyCount;
                 wait = kAfterClaimSeconds;
               }
               loop->lastSuccessMsg = message;
             } else {
               ++loop->failCount;
             }
             ++loop->index;
             dispatch::after(wait, dispatch::mainQueue(), [this, loop] { tryFeedCandidates(loop); });
           });
}

// With the global mode per launch the answer is yes each time; otherwise it is yes until today's
// day has been stored. Without a readable day it is no, since such a feed could not be marked as
// done either.
bool PetFeedService::shouldRunAutoFeedOnLaunch() {
  if (settings_.petFeedFrequencyMode() == kPetFeedModePerLaunch) return true;
  std::string day = today();
  if (day.empty()) return false;
  // A day that was never stored reads as "", which differs from today, so the first launch feeds.
  return store_.stringForKey(TalvoSettingsKeyPetFeedLastAutoRunDay).value_or("") != day;
}

// Per-launch mode writes nothing, so a feed under that mode does not use up the day's automatic
// feed for daily mode.
void PetFeedService::markAutoFeedRanForToday() {
  std::string day = today();
  if (settings_.petFeedFrequencyMode() == kPetFeedModePerLaunch || day.empty()) return;
  store_.setString(day, TalvoSettingsKeyPetFeedLastAutoRunDay);
}

// Yes only when shouldRunAutoFeedOnLaunch says no, so one launch does not get both answers. A
// single friend who is on daily mode and has claiming on relaunch is enough.
bool PetFeedService::shouldRunAutoClaimOnLaunch() {
  if (settings_.petFeedFrequencyMode() != kPetFeedModeDaily || shouldRunAutoFeedOnLaunch()) return false;
  for (const auto& t : settings_.preferredFeedTargets()) {
    std::string uid = stringFromObject(t["uid"]).value_or("");
    if (settings_.effectiveFrequencyModeForPeerUid(uid) == kPetFeedModeDaily &&
        settings_.effectiveClaimOnRelaunchForPeerUid(uid)) {
      return true;
    }
  }
  return false;
}

// Covers friends with a per-launch mode of their own under a daily default, once the daily feed is
// no longer due. It can hold together with shouldRunAutoClaimOnLaunch, for different friends.
bool PetFeedService::shouldRunPerLaunchFriendsAutoFeedOnLaunch() {
  if (settings_.petFeedFrequencyMode() != kPetFeedModeDaily || shouldRunAutoFeedOnLaunch()) return false;
  for (const auto& t : settings_.preferredFeedTargets()) {
    if (settings_.effectiveFrequencyModeForPeerUid(stringFromObject(t["uid"]).value_or("")) ==
        kPetFeedModePerLaunch) {
      return true;
    }
  }
  return false;
}

std::string PetFeedService::todayFeedPolicySummaryText() {
  return feedPolicySummaryText(settings_);
}

}  // namespace tl::petfeed
