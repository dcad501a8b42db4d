#include "engine/message_info.h"

#include <cmath>
#include <string_view>

#include "engine/conversation_ids.h"
#include "host/host_access.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/json.h"
#include "platform/foundation/ns_string.h"
#include "platform/objc/guarded.h"
#include "platform/objc/invocation.h"
#include "platform/objc/runtime.h"

using objc::Value;

namespace {

// A host number above this is milliseconds since 1970; at or below it, seconds.
constexpr double kMillisecondsThreshold = 1e11;

// The value of the message's `sender` method when it answers a 64-bit integer ("q"), through an
// invocation; nothing when there is no such method or the host raises.
std::optional<int64_t> typedSenderValue(const Value& message) {
  return objc::guarded([&]() -> std::optional<int64_t> {
    static const objc::Sel kSender = objc::sel("sender");
    std::optional<objc::Invocation> invocation = objc::Invocation::make(message, kSender);
    if (!invocation || invocation->signature().returnType() != "q") return std::nullopt;
    invocation->invokeWithTarget(message);
    return tl::host::int64Of(invocation->returnValue()).value_or(0);
  });
}

}  // namespace

std::optional<objc::Date> tl_dateFromHostTime(const Value& value) {
  if (auto date = value.asDate()) return date;
  if (!value.isNumber()) return std::nullopt;
  double seconds = *value.asDouble();
  if (!std::isfinite(seconds) || seconds <= 0) return std::nullopt;
  if (seconds > kMillisecondsThreshold) seconds /= 1000.0;
  return objc::Date{seconds};
}

bool tl_isMessage(const Value& message, const std::optional<std::string>& myUserId, bool* determinable,
                  const std::optional<std::string>& mySecureUserId) {
  bool told = false;
  bool fromMe = false;
  auto answer = [&]() {
    if (determinable) *determinable = told;
    return told && fromMe;
  };
  if (message.isNil() || !myUserId || myUserId->empty()) return answer();
  const int64_t me = foundation::longLongValue(*myUserId);

  // 1. A `sender` method answering a 64-bit integer.
  if (me >= 1) {
    if (std::optional<int64_t> value = typedSenderValue(message)) {
      told = *value >= 1;
      fromMe = *value == me;
      return answer();
    }
  }
  // 2. The key "sender" holding a number.
  Value sender = tl::host::valueForKeyOrNil(message, "sender");
  if (sender.isNumber()) {
    int64_t value = tl::host::int64Of(sender).value_or(0);
    told = value >= 1 && me >= 1;
    fromMe = value == me;
    return answer();
  }
  // 3. The key "securitySender": a secure id, comparable only with the own secure id.
  if (mySecureUserId && !mySecureUserId->empty()) {
    const std::string* security = tl::host::valueForKeyOrNil(message, "securitySender").asString();
    if (security && !security->empty()) {
      told = true;
      fromMe = *security == *mySecureUserId;
      return answer();
    }
  }
  // 4. The key "sender" holding another object: its description, when that is a decimal id (a user object's
  // "<IMUser: 0x...>" tells nothing, rather than "someone else").
  if (!sender.isNil() && me >= 1) {
    std::string text = sender.description();
    if (!text.empty() && tl::isAllDigits(text)) {
      told = true;
      fromMe = text == std::to_string(me);
    }
  }
  return answer();
}

namespace {

// The message's content; nil for none or NSNull.
Value messageContent(const Value& message) {
  static const objc::Sel kContent = objc::sel("content");
  Value content = tl::host::answerOrNil(message, kContent);
  return objc::isNSNull(content) ? Value() : content;
}

// The text a content holds: a dictionary's "text" string; for a string, the "text" string of the JSON object
// it holds, else the string itself. Nil for anything else.
Value textOfContent(const Value& content) {
  if (content.asDictionary()) {
    Value text = content["text"];
    return text.asString() ? text : Value();
  }
  if (const std::string* text = content.asString()) {
    foundation::Result<Value> parsed = foundation::parseJson(*text);
    Value inner = parsed.ok() && parsed->asDictionary() ? (*parsed)["text"] : Value();
    return inner.asString() ? inner : content;
  }
  return {};
}

}  // namespace

std::string formatTime(objc::Date date) {
  static const foundation::DateFormatter formatter("MM-dd HH:mm:ss");
  return formatter.format(date);
}

objc::Dictionary extractMessageInfo(const Value& message) {
  objc::Dictionary info;
  if (message.isNil()) return info;
  for (std::string_view selector : {"serverCreatedAt", "localCreatedAt", "createdAt"}) {
    Value created = tl::host::answerOrNil(message, selector);
    if (created.isNil()) continue;
    if (std::optional<objc::Date> date = tl_dateFromHostTime(created)) {
      info[std::string(TLMessageInfoCreatedAt)] = Value(*date);
      info[std::string(TLMessageInfoTimeString)] = Value(formatTime(*date));
    } else {
      info[std::string(TLMessageInfoCreatedAt)] = created;
    }
    break;
  }
  Value content = messageContent(message);
  if (content.isNil()) return info;
  info[std::string(TLMessageInfoContent)] = content;
  if (Value text = textOfContent(content); !text.isNil()) info[std::string(TLMessageInfoText)] = text;
  return info;
}

std::optional<std::string> extractMessageText(const Value& message) {
  if (message.isNil()) return std::nullopt;
  Value text = textOfContent(messageContent(message));
  if (const std::string* s = text.asString()) return *s;
  return std::nullopt;
}
