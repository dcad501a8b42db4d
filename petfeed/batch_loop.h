// The state a batch carries from one friend's step to the next: its targets, its trigger source, where it
// is and what it counted. Each batch owns its own; nothing of it lives on the service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "petfeed/feed_targets.h"
#include "petfeed/pet_feed_service.h"

namespace tl::petfeed {

struct BatchLoop {
  objc::Array targets;
  std::string source;
  size_t index = 0;
  int64_t successCount = 0, failCount = 0;
  PetFeedService::RunCompletion completion;

  // The target at the index, after passing over the targets without a uid (each counts as a failure, with
  // no run); nothing once the list is done.
  std::optional<PetFeedTarget> nextTarget() {
    for (; index < targets.size(); ++index, ++failCount) {
      std::optional<PetFeedTarget> target = readFeedTarget(targets[index]);
      if (target && !target->uid.empty()) return target;
    }
    return std::nullopt;
  }
};

}  // namespace tl::petfeed
