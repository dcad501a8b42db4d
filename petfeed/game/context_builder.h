// Building a friend's PetFeedContext from the signed-in user, the host's identity (user defaults, the
// tracker) and the host's conversation of the two users. Every host call guarded; runs on the caller's thread
// (the work queue).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "petfeed/game/pet_feed_context.h"
#include "platform/objc/value.h"

namespace tl::petfeed {

// The host's conversation object whose id is exactly `conversationId`; nil when the host knows none. An
// answer naming another conversation is never taken for it.
objc::Value conversationForConversationID(const std::string& conversationId);

// The host's TTTrackerProxy shared proxy, or nil.
objc::Value trackerProxy();

class ContextBuilder {
 public:
  using OwnUserId = std::function<std::optional<std::string>()>;
  explicit ContextBuilder(OwnUserId ownUserId) : ownUserId_(std::move(ownUserId)) {}

  std::optional<std::string> ownUserId() const { return ownUserId_ ? ownUserId_() : std::nullopt; }

  // Nil without an own user id, or when no short id can be found for the friend.
  std::optional<PetFeedContext> buildContextForPeerUid(
      const std::string& peerUid, const std::string& displayName,
      const std::optional<std::string>& preferredShortId,
      const std::optional<std::string>& preferredConversationId);

 private:
  OwnUserId ownUserId_;
};

}  // namespace tl::petfeed
