/*
 * Writes and copies the pair under one lock, so a snapshot never sees an update half done, though
 * its values may come from different updates.
 */
#include "petfeed/game/live_bridge.h"

namespace tl::petfeed {

void LiveBridge::update(const objc::Value& context, const objc::Value& requestMethod) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!context.isNil()) context_ = context;
  if (!requestMethod.isNil()) requestMethod_ = requestMethod;
}

LiveBridge::Snapshot LiveBridge::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return Snapshot{context_, requestMethod_};
}

}  // namespace tl::petfeed
