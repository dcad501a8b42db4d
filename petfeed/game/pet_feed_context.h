// PetFeedContext: the request context of one friend's run, carried by every pet-game call. Built once per run
// (context_builder.h); only the feed preflight changes it afterwards (its version). Never shared between
// runs.
#pragma once

#include <optional>
#include <string>

namespace tl::petfeed {

inline constexpr const char* kDefaultScmVersion = "1.0.0.4040";
inline constexpr const char* kDefaultAid = "1128";

struct PetFeedContext {
  std::string conversationShortId;  // decimal text; a context is never handed out without one
  std::string conversationId;       // "0:1:<id>:<id>"
  std::string userId;               // the signed-in user
  std::optional<std::string> deviceId;
  std::string aid = kDefaultAid;
  std::string scmVersion = kDefaultScmVersion;
  std::string peerUid;
  std::string displayName;
};

}  // namespace tl::petfeed
