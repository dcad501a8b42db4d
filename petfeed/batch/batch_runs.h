// The batches the launch and the page start: every enabled target fed in turn, and the automatic round of a
// later launch on a daily day (the friends fed on every launch, then claims for the daily friends that claim
// on a relaunch). Also the tests the launch asks, and the trigger source of the latest batch, which a run
// started on its own is recorded with. Each batch is a FeedBatch; an ending before any run is recorded like a
// run's.
#pragma once

#include <mutex>
#include <string>

#include "petfeed/batch/feed_batch.h"

class TalvoSettingsStore;

namespace tl::petfeed {

class FeedRecords;
class PetFeedSettings;

// Today's local day "yyyyMMdd", or "".
std::string petFeedTodayDateString();

class BatchRuns {
 public:
  using Completion = FeedBatch::Completion;

  struct Dependencies {
    TalvoSettingsStore& store;
    PetFeedSettings& settings;
    FeedRecords& records;
    FeedBatch::Dependencies batch;  // its work queue is where every batch is set up
  };

  explicit BatchRuns(Dependencies dependencies) : dependencies_(std::move(dependencies)) {}

  // Feeds every enabled target in turn; every record of the batch carries `triggerSource` ("auto" or
  // "manual"; "" counts as manual), given with the call so that two batches started at once never mix their
  // labels. Returns at once; the completion gets the batch's summary on the main queue.
  void feedFirstFlameFriendWithCompletion(Completion completion, std::string triggerSource);
  // The automatic round of a later launch on a daily day; its summary is recorded too. Returns at once.
  void runPostDailyAutoRoundWithCompletion(Completion completion);

  // The source of the latest batch (any thread).
  std::string currentTriggerSource() const;

  // The launch tests; each reads the settings afresh.
  bool shouldRunAutoFeedOnLaunch();
  void markAutoFeedRanForToday();
  bool shouldRunAutoClaimOnLaunch();
  bool shouldRunPerLaunchFriendsAutoFeedOnLaunch();

 private:
  void setCurrentTriggerSource(std::string source);
  // Records an ending that comes before any run, and reports it on the main queue.
  void recordEnding(const std::string& source, bool success, const std::string& message,
                    Completion completion);

  Dependencies dependencies_;
  mutable std::mutex triggerMutex_;
  std::string currentTriggerSource_;  // guarded by triggerMutex_
};

}  // namespace tl::petfeed
