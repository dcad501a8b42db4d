// The pet feed's two log channels: `log:` writes "[PetFeed] <text>" to the system log (the texts given mostly
// carry their own tag, so such lines show it twice); the verbose channel writes nothing. Tokens are never
// given to either.
#pragma once

#include <string_view>

namespace tl::petfeed {

void petFeedLog(std::string_view text);
inline void petFeedLogVerbose(std::string_view) {}

}  // namespace tl::petfeed
