/*
 * Reads the result code, the message and the data out of a game answer's dictionary. The three
 * readers do not depend on each other and keep no state. Each looks in fixed places in a fixed
 * order and, when nothing fits, returns its own empty answer (kNoCode, nullopt or nil) instead of
 * failing.
 */
#include "petfeed/game/api_envelope.h"

#include <string>
#include <string_view>

#include "platform/foundation/ns_string.h"

namespace tl::petfeed {

namespace {

// Whether `text`, trimmed of white space, is a whole decimal integer: an optional sign, then digits only.
bool textIsWholeInteger(std::string_view text) {
  std::string trimmed = foundation::trimWhitespaceAndNewlines(text);
  std::string_view digits = trimmed;
  // At most one sign is dropped, so "+-5" still fails at the '-' and a lone "-" is left empty and
  // refused.
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  if (digits.empty()) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<int64_t> codeOf(const objc::Value& value) {
  if (value.isNumber() || value.kind() == objc::Value::Kind::Bool) return foundation::integerValue(value);
  if (const std::string* text = value.asString()) {
    if (textIsWholeInteger(*text)) return foundation::integerValue(*text);
  }
  return std::nullopt;
}

}  // namespace

int64_t apiCodeFromPayload(const objc::Value& payload) {
  if (!payload.asDictionary()) return kNoCode;
  const objc::Value candidates[] = {payload["code"], payload["status_code"],
                                    payload["base_resp"]["status_code"], payload["BaseResp"]["StatusCode"]};
  // An unreadable candidate does not end the search: with "code" as "0 failed" and "status_code"
  // as 5, the first gives nullopt and the result is 5.
  for (const objc::Value& candidate : candidates) {
    if (std::optional<int64_t> code = codeOf(candidate)) return *code;
  }
  return kNoCode;
}

std::optional<std::string> apiMessageFromPayload(const objc::Value& payload) {
  for (std::string_view key : {"message", "status_msg", "status_message"}) {
    const std::string* text = payload[key].asString();
    if (text && !text->empty()) return *text;
  }
  return std::nullopt;
}

objc::Value apiDataFromPayload(const objc::Value& payload) {
  objc::Value data = payload["data"];
  return data.asDictionary() ? data : objc::Value();
}

}  // namespace tl::petfeed
