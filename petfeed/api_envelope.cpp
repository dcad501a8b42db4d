/*
 * Picks the status code, message and data out of an API reply whose field names vary. The code and
 * message readers try their keys in a fixed order and take the first usable value; the data reader
 * accepts only a dictionary.
 */
#include "petfeed/api_envelope.h"

#include <string_view>

#include "platform/foundation/ns_string.h"

namespace tl::petfeed {

namespace {

// Whether NSString's integerValue of `text` reads digits: white space, an optional sign, then a digit.
bool textHoldsInteger(std::string_view text) {
  // " -3x" passes and "ok" does not, which keeps a text without digits from being read as code 0.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

std::optional<int64_t> codeOf(const objc::Value& value) {
  if (value.isNumber() || value.kind() == objc::Value::Kind::Bool) return foundation::integerValue(value);
  if (const std::string* text = value.asString()) {
    if (textHoldsInteger(*text)) return foundation::integerValue(*text);
  }
  return std::nullopt;
}

}  // namespace

int64_t apiCodeFromPayload(const objc::Value& payload) {
  if (!payload.asDictionary()) return kNoCode;
  // Order is priority: a usable top-level code wins over a nested one.
  const objc::Value candidates[] = {payload["code"], payload["status_code"],
                                    payload["base_resp"]["status_code"], payload["BaseResp"]["StatusCode"]};
  for (const objc::Value& candidate : candidates) {
    // Tests for presence, not for non-zero: code 0 with status_code 5 gives 0.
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
