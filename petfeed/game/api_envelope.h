// The envelope of every pet-game answer: its result code, message and data, wherever the answer puts them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/objc/value.h"

namespace tl::petfeed {

// The code of an answer that never came (no bridge, no answer in time, not a JSON object).
inline constexpr int64_t kNoAnswerCode = -9999;
// The code of an answer that names none.
inline constexpr int64_t kNoCode = -1;
// "不可用": a feed tries its backup food on it, a spark task's claim counts it as claimed before.
inline constexpr int64_t kCodeUnavailable = 996004;
// Whether a claim's code (a behaviour's closeness, a spark task) says its reward was claimed before.
inline bool isClaimedBeforeCode(int64_t code) {
  return code == 996501 || code == 996502;
}

// The first of "code", "status_code", "base_resp"."status_code", "BaseResp"."StatusCode" that reads as an
// integer: a number (a boolean as 0 or 1), or a text that is a whole decimal integer once trimmed of white
// space ("007" is 7, " -5 " is -5). Any other text ("0x2710", "0 failed", "1e3", "") is no code, so it never
// reads as success, and the next place is tried. No code anywhere, or no payload: -1. Every answer of the
// game (feed, rewards, closeness) is read by this one rule.
int64_t apiCodeFromPayload(const objc::Value& payload);
// The first of "message", "status_msg", "status_message" that is a non-empty text.
std::optional<std::string> apiMessageFromPayload(const objc::Value& payload);
// "data" when it is a dictionary; nil otherwise.
objc::Value apiDataFromPayload(const objc::Value& payload);

}  // namespace tl::petfeed
