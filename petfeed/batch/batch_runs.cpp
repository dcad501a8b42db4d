/*
 * Picks targets from the settings, hands them to FeedBatch on the work queue, and answers from the
 * settings and one stored day whether a launch has feeding or claiming to do. A mixed round passes
 * through one shared AutoRound: the feed batch leaves its result there and starts the claim phase,
 * the claim batch leaves its own, and a last work-queue job records the summary and hands on the
 * completion. The queued jobs hold a plain `this`, so the object has to outlive them. No batch
 * here stores the day; the launch code has to call markAutoFeedRanForToday itself.
 */
#include "petfeed/batch/batch_runs.h"

#include <memory>
#include <vector>

#include "petfeed/loose_values.h"
#include "petfeed/pet_feed_log.h"
#include "petfeed/records/feed_records.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/string_format.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace tl::petfeed {

namespace {

// A phase's outcome; a phase that does not run counts as (NO, no message).
struct PhaseResult {
  bool success = false;
  std::string message;
};

// The mixed round's two lists and what each phase reported.
struct AutoRound {
  // A target lands in at most one list, since the claim test is the else branch of the feed test.
  objc::Array feedList, claimList;
  PhaseResult feed, claim;
  BatchRuns::Completion completion;

  // Only phases that had targets contribute, so a round without claims reports the feed batch's
  // text alone. The fixed texts are for a round in which no phase left a message.
  std::string summary() const {
    std::vector<std::string> parts;
    if (!feedList.empty() && !feed.message.empty()) parts.push_back(feed.message);
    if (!claimList.empty() && !claim.message.empty()) parts.push_back(claim.message);
    if (parts.empty()) return feed.success || claim.success ? "自动任务完成" : "自动任务失败";
    return foundation::join(parts, " · ");
  }
};

}  // namespace

std::string petFeedTodayDateString() {
  return foundation::compactDayString(foundation::now());
}

// Returns a copy made under the lock, because another thread may replace the string right after.
std::string BatchRuns::currentTriggerSource() const {
  std::lock_guard<std::mutex> lock(triggerMutex_);
  return currentTriggerSource_;
}

void BatchRuns::setCurrentTriggerSource(std::string source) {
  std::lock_guard<std::mutex> lock(triggerMutex_);
  currentTriggerSource_ = std::move(source);
}

// Serves endings before any run and also the mixed round's closing summary; neither belongs to one
// friend, so the record carries no friend uid.
void BatchRuns::recordEnding(const std::string& source, bool success, const std::string& message,
                             Completion completion) {
  recordAndReport(dependencies_.records, FeedRunRecordContext{source, "", "", false, {}}, success, message,
                  std::nullopt, std::nullopt, reportTo(std::move(completion)));
}

void BatchRuns::feedFirstFlameFriendWithCompletion(Completion completion, std::string triggerSource) {
  std::string source = triggerSource.empty() ? "manual" : std::move(triggerSource);
  // Set at once on the caller's thread, before the job runs. A second call may replace it
  // meanwhile, which is why the batch uses its captured `source` instead.
  setCurrentTriggerSource(source);
  dispatch::async(dependencies_.batch.workQueue, [this, source,
                                                  completion = std::move(completion)]() mutable {
    // Read inside the job, so a settings change made before the job runs still counts.
    objc::Array targets = dependencies_.settings.preferredFeedTargets();
    if (targets.empty()) return recordEnding(source, false, "未选择喂食对象", std::move(completion));
    petFeedLog(
        foundation::formatv("[PetFeed] 开始喂食 targets=%ld source=%@", int64_t(targets.size()), source));
    FeedBatch::start(dependencies_.batch, RunKind::Feed, std::move(targets), source, std::move(completion));
  });
}

void BatchRuns::runPostDailyAutoRoundWithCompletion(Completion completion) {
  const dispatch::QueueRef& workQueue = dependencies_.batch.workQueue;
  dispatch::async(workQueue, [this, workQueue, completion = std::move(completion)]() mutable {
    PetFeedSettings& settings = dependencies_.settings;
    // Shared, because the phases report long after this job has returned.
    auto round = std::make_shared<AutoRound>();
    round->completion = std::move(completion);
    // Asked once for the whole round. It is NO while today's feed is still due, yet the per-launch
    // friends below are fed regardless of it.
    bool claimDue = shouldRunAutoClaimOnLaunch();
    for (const objc::Value& target : settings.preferredFeedTargets()) {
      std::string uid = stringFromObject(target["uid"]).value_or("");
      if (settings.effectiveFrequencyModeForPeerUid(uid) == kPetFeedModePerLaunch) {
        round->feedList.push_back(target);
      } else if (claimDue && settings.effectiveClaimOnRelaunchForPeerUid(uid)) {
        round->claimList.push_back(target);
      }
    }
    // The round is the launch's own: every record of it is an automatic one, whatever batch ran before.
    if (round->feedList.empty() && round->claimList.empty())
      return recordEnding("auto", false, "今日无需再执行自动喂食/领奖", std::move(round->completion));
    petFeedLog(foundation::formatv("[PetFeed] 混合自动任务 feed=%ld claim=%ld",
                                   int64_t(round->feedList.size()), int64_t(round->claimList.size())));
    // Set only once there is work, so a round with nothing to do leaves the latest batch's source
    // as it was.
    setCurrentTriggerSource("auto");

    // The summary is recorded on the work queue like every run's record, so no two records are written at
    // once.
    auto finish = [this, workQueue, round] {
      dispatch::async(workQueue, [this, round] {
        // One successful phase makes the round a success. The summary does not read the
        // completion, so moving that out in the same call is harmless in either order of
        // evaluation.
        recordEnding("auto", round->feed.success || round->claim.success, round->summary(),
                     std::move(round->completion));
      });
    };
    // The claim phase starts on the work queue, since its prefetch blocks the queue it runs on.
    auto claimPhase = [this, workQueue, round, finish] {
      dispatch::async(workQueue, [this, round, finish] {
        if (round->claimList.empty()) return finish();
        FeedBatch::start(dependencies_.batch, RunKind::ClaimOnly, round->claimList, "auto",
                         [round, finish](bool ok, std::string message) {
                           round->claim = {ok, std::move(message)};
                           finish();
                         });
      });
    };
    if (round->feedList.empty()) return claimPhase();
    FeedBatch::start(dependencies_.batch, RunKind::Feed, round->feedList, "auto",
                     [round, claimPhase](bool ok, std::string message) {
                       round->feed = {ok, std::move(message)};
                       claimPhase();
                     });
  });
}

// Compares day strings: with "20270309" stored, a launch on 20270310 gets YES, and NO once that
// day is marked. An empty day gets NO, as it would otherwise differ from every stored day.
bool BatchRuns::shouldRunAutoFeedOnLaunch() {
  if (dependencies_.settings.petFeedFrequencyMode() == kPetFeedModePerLaunch) return true;
  std::string day = petFeedTodayDateString();
  if (day.empty()) return false;
  return dependencies_.store.stringForKey(TalvoSettingsKeyPetFeedLastAutoRunDay).value_or("") != day;
}

// Writes nothing in the global per-launch mode, so the day stored earlier still decides after a
// change back to daily.
void BatchRuns::markAutoFeedRanForToday() {
  std::string day = petFeedTodayDateString();
  if (dependencies_.settings.petFeedFrequencyMode() == kPetFeedModePerLaunch || day.empty()) return;
  dependencies_.store.setString(day, TalvoSettingsKeyPetFeedLastAutoRunDay);
}

// Needs the global daily mode, today's feed already marked, and at least one daily friend that
// claims on a relaunch. The mixed round uses it as the gate for its claim list.
bool BatchRuns::shouldRunAutoClaimOnLaunch() {
  PetFeedSettings& settings = dependencies_.settings;
  if (settings.petFeedFrequencyMode() != kPetFeedModeDaily || shouldRunAutoFeedOnLaunch()) return false;
  for (const auto& t : settings.preferredFeedTargets()) {
    std::string uid = stringFromObject(t["uid"]).value_or("");
    if (settings.effectiveFrequencyModeForPeerUid(uid) == kPetFeedModeDaily &&
        settings.effectiveClaimOnRelaunchForPeerUid(uid)) {
      return true;
    }
  }
  return false;
}

// Same gate as the claim test, but looks for a friend whose own mode overrides the global daily
// one.
bool BatchRuns::shouldRunPerLaunchFriendsAutoFeedOnLaunch() {
  PetFeedSettings& settings = dependencies_.settings;
  if (settings.petFeedFrequencyMode() != kPetFeedModeDaily || shouldRunAutoFeedOnLaunch()) return false;
  for (const auto& t : settings.preferredFeedTargets()) {
    if (settings.effectiveFrequencyModeForPeerUid(stringFromObject(t["uid"]).value_or("")) ==
        kPetFeedModePerLaunch) {
      return true;
    }
  }
  return false;
}

}  // namespace tl::petfeed
