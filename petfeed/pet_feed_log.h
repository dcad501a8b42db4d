// The pet feed's two log channels: `log:` writes "[PetFeed] <text>" to the system log (the texts given mostly
// carry their own tag, so such lines show it twice); the verbose channel writes nothing. Tokens are never
// given to either.
#pragma once

#include <string>
#include <string_view>

#include "platform/objc/value.h"

namespace tl::petfeed {

void petFeedLog(std::string_view text);
inline void petFeedLogVerbose(std::string_view) {}

// A printable text of any value for the logs: "(null)" for nil, a text unchanged, a dictionary or array as
// pretty-printed JSON (its description when it holds what JSON cannot), anything else its description, or
// "(object)" when that is empty.
std::string jsonString(const objc::Value& value);

}  // namespace tl::petfeed
