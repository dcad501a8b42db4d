// Batch runs: every enabled target fed in turn, one run after the other, and the tests the launch asks.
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

constexpr double kAfterFeedSeconds = 1.5;
constexpr double kAfterClaimSeconds = 0.3;

std::string today() {
  return foundation::compactDayString(foundation::now());
}

}  // namespace

struct PetFeedService::FeedLoop {
  objc::Array targets;
  size_t index = 0;
  int64_t successCount = 0, failCount = 0, actualFeedCount = 0, claimOnlyCount = 0;
  std::optional<std::string> lastSuccessMsg;
  RunCompletion completion;
};

void PetFeedService::feedFirstFlameFriendWithCompletion(RunCompletion completion) {
  std::string source = nextTriggerSource.empty() ? "manual" : nextTriggerSource;
  nextTriggerSource.clear();
  currentTriggerSource = source;
  dispatch::async(workQueue_, [this, source, completion = std::move(completion)]() mutable {
    objc::Array targets = settings_.preferredFeedTargets();
    if (targets.empty()) {
      finishOnMain(FeedRunRecordContext{source, "", "", false, {}}, std::move(completion), false,
                   "未选择喂食对象");
      return;
    }
    petFeedLog(
        foundation::formatv("[PetFeed] 开始喂食 targets=%ld source=%@", int64_t(targets.size()), source));
    sparkBatchPrefetchActive = true;
    auto loop = std::make_shared<FeedLoop>();
    loop->targets = std::move(targets);
    loop->completion = [this, completion = std::move(completion)](bool success, std::string message) {
      dispatch::async(workQueue_, [this] { sparkBatchPrefetchActive = false; });
      if (completion) completion(success, std::move(message));
    };
    tryFeedCandidates(loop);
  });
}

void PetFeedService::tryFeedCandidates(std::shared_ptr<FeedLoop> loop) {
  while (loop->index < loop->targets.size()) {
    std::optional<PetFeedTarget> target = readFeedTarget(loop->targets[loop->index]);
    if (target && !target->uid.empty()) break;
    ++loop->index;
    ++loop->failCount;
  }
  if (loop->index >= loop->targets.size()) {
    std::string message;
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
  PetFeedTarget target = *readFeedTarget(loop->targets[loop->index]);
  petFeedLog(foundation::formatv("[PetFeed] 候选[%lu/%lu] %@", uint64_t(loop->index + 1),
                                 uint64_t(loop->targets.size()),
                                 target.displayName.empty() ? target.uid : target.displayName));
  feedPeerUid(target.uid, target.displayName, target.preferredShortId, target.preferredConversationId,
              [this, loop](bool success, std::string message) {
                double wait = kAfterFeedSeconds;
                if (success) {
                  ++loop->successCount;
                  if (lastResultWasActualFeed) {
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

bool PetFeedService::shouldRunAutoFeedOnLaunch() {
  if (settings_.petFeedFrequencyMode() == kPetFeedModePerLaunch) return true;
  std::string day = today();
  if (day.empty()) return false;
  return store_.stringForKey(TalvoSettingsKeyPetFeedLastAutoRunDay).value_or("") != day;
}

void PetFeedService::markAutoFeedRanForToday() {
  std::string day = today();
  if (settings_.petFeedFrequencyMode() == kPetFeedModePerLaunch || day.empty()) return;
  store_.setString(day, TalvoSettingsKeyPetFeedLastAutoRunDay);
}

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

}  // namespace tl::petfeed
