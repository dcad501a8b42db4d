// One friend's run as it goes: what it was asked, its context, its own record context and its one ending.
// Shared by the feed run and the claim-only run; a run is never seen by another.
#pragma once

#include <optional>
#include <string>

#include "petfeed/pet_feed_service.h"
#include "platform/dispatch/dispatch.h"

namespace tl::petfeed {

struct PetFeedService::FeedRun {
  FeedRunRecordContext record;
  RunDone done;
  PetFeedTarget target;
  PetFeedContext context;
  std::string name, shortIdText;
  bool ended = false;
  bool actualFeed = false;
  std::optional<int64_t> sparksSpent;  // set once the game accepted a feed

  // The run's one ending: its record, then its report on the main queue.
  void end(PetFeedService& service, bool success, const std::string& message,
           const std::optional<std::string>& food = std::nullopt) {
    if (ended) return;
    ended = true;
    actualFeed = service.recordRun(record, success, message, food, sparksSpent);
    dispatch::async(dispatch::mainQueue(), [done = done, success, message, fed = actualFeed] {
      if (done) done(success, message, fed);
    });
  }
};

}  // namespace tl::petfeed
