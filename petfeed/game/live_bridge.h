// The host's live bridge context and request method, captured from the host's own pet-game requests so that
// the plugin's requests go out the way the host's do. Process-wide (the service's class-level state): one
// lock guards the pair, held only for these reads and writes, never across a host call.
#pragma once

#include <mutex>
#include <utility>

#include "platform/objc/value.h"

namespace tl::petfeed {

class LiveBridge {
 public:
  struct Snapshot {
    objc::Value context;
    objc::Value requestMethod;
  };

  // Each non-nil argument replaces its slot; a nil one keeps what was captured before.
  void update(const objc::Value& context, const objc::Value& requestMethod);
  // One consistent copy of both.
  Snapshot snapshot() const;

 private:
  mutable std::mutex mutex_;
  objc::Value context_;        // guarded by mutex_
  objc::Value requestMethod_;  // guarded by mutex_
};

}  // namespace tl::petfeed
