// The automatic round of a later launch on a daily day: the friends fed on every launch are fed, then the
// daily friends that claim on a relaunch have their rewards claimed; the round's summary is a record too.
#include <memory>

#include "petfeed/loose_values.h"
#include "petfeed/pet_feed_log.h"
#include "petfeed/pet_feed_service.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/string_format.h"

namespace tl::petfeed {

namespace {

// A phase's outcome; a phase that does not run counts as (NO, no message).
struct PhaseResult {
  bool success = false;
  std::string message;
};

struct AutoRound {
  objc::Array feedList, claimList;
  PhaseResult feed, claim;
  PetFeedService::RunCompletion completion;

  std::string summary() const {
    std::vector<std::string> parts;
    if (!feedList.empty() && !feed.message.empty()) parts.push_back(feed.message);
    if (!claimList.empty() && !claim.message.empty()) parts.push_back(claim.message);
    if (parts.empty()) return feed.success || claim.success ? "自动任务完成" : "自动任务失败";
    return foundation::join(parts, " · ");
  }
};

}  // namespace

void PetFeedService::runPostDailyAutoRoundWithCompletion(RunCompletion completion) {
  dispatch::async(workQueue_, [this, completion = std::move(completion)]() mutable {
    auto round = std::make_shared<AutoRound>();
    round->completion = std::move(completion);
    bool claimDue = shouldRunAutoClaimOnLaunch();
    for (const objc::Value& target : settings_.preferredFeedTargets()) {
      std::string uid = stringFromObject(target["uid"]).value_or("");
      if (settings_.effectiveFrequencyModeForPeerUid(uid) == kPetFeedModePerLaunch) {
        round->feedList.push_back(target);
      } else if (claimDue && settings_.effectiveClaimOnRelaunchForPeerUid(uid)) {
        round->claimList.push_back(target);
      }
    }
    // The round is the launch's own: every record of it is an automatic one, whatever batch ran before.
    if (round->feedList.empty() && round->claimList.empty()) {
      recordAndReport(records_, FeedRunRecordContext{"auto", "", "", false, {}}, false,
                      "今日无需再执行自动喂食/领奖", std::nullopt, std::nullopt,
                      reportTo(std::move(round->completion)));
      return;
    }
    petFeedLog(foundation::formatv("[PetFeed] 混合自动任务 feed=%ld claim=%ld",
                                   int64_t(round->feedList.size()), int64_t(round->claimList.size())));
    setCurrentTriggerSource("auto");

    // The summary is recorded on the work queue like every run's record, so no two records are written at
    // once.
    auto finish = [this, round] {
      dispatch::async(workQueue_, [this, round] {
        recordAndReport(records_, FeedRunRecordContext{"auto", "", "", false, {}},
                        round->feed.success || round->claim.success, round->summary(), std::nullopt,
                        std::nullopt, reportTo(std::move(round->completion)));
      });
    };
    // The claim phase starts on the work queue, since its prefetch blocks the queue it runs on.
    auto claimPhase = [this, round, finish] {
      dispatch::async(workQueue_, [this, round, finish] {
        if (round->claimList.empty()) return finish();
        claimCandidatesWithPrefetch(round->claimList, "auto", [round, finish](bool ok, std::string message) {
          round->claim = {ok, std::move(message)};
          finish();
        });
      });
    };
    if (round->feedList.empty()) return claimPhase();
    feedCandidatesWithPrefetch(round->feedList, "auto", [round, claimPhase](bool ok, std::string message) {
      round->feed = {ok, std::move(message)};
      claimPhase();
    });
  });
}

}  // namespace tl::petfeed
