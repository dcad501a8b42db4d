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
  return MessageSenderTest(myUserId, mySecureUserId).isFromMe(message, determinable);
}

MessageSenderTest::MessageSenderTest(const std::optional<std::string>& myUserId,
                                     const std::optional<std::string>& mySecureUserId)
    : known_(myUserId && !myUserId->empty()), mySecureUserId_(mySecureUserId), sender_(objc::sel("sender")) {
  if (!known_) return;
  me_ = foundation::longLongValue(*myUserId);
  meText_ = std::to_string(me_);
}

std::optional<int64_t> MessageSenderTest::typedSender(const Value& message) {
  const objc::Method* method = sender_.methodFor(message);
  if (!method) return std::nullopt;
  if (method != senderMethod_) {
    // Its signature as methodSignature reads it: the type encoding, else the selector's colons.
    senderMethod_ = method;
    std::optional<objc::MethodSignature> signature = objc::MethodSignature::fromTypes(method->typeEncoding());
    if (!signature) signature = objc::MethodSignature::fromSelector(method->selector());
    senderTyped_ = signature->returnType() == "q";
  }
  if (!senderTyped_) return std::nullopt;
  // A host that raises tells nothing here; the later readings of the sender still may.
  return objc::guarded([&]() -> std::optional<int64_t> {
    objc::Args none;
    Value answer = method->invoke(message, none);
    if (answer.kind() == Value::Kind::Int) return *answer.asInt();  // what int64Of reads, without its detour
    return tl::host::int64Of(answer).value_or(0);
  });
}

bool MessageSenderTest::isFromMe(const Value& message, bool* determinable) {
  bool told = false;
  bool fromMe = false;
  auto answer = [&]() {
    if (determinable) *determinable = told;
    return told && fromMe;
  };
  if (message.isNil() || !known_) return answer();

  // 1. A `sender` method answering a 64-bit integer.
  if (me_ >= 1) {
    if (std::optional<int64_t> value = typedSender(message)) {
      told = *value >= 1;
      fromMe = *value == me_;
      return answer();
    }
  }
  // 2. The key "sender" holding a number.
  Value sender = tl::host::valueForKeyOrNil(message, "sender");
  if (sender.isNumber()) {
    int64_t value = tl::host::int64Of(sender).value_or(0);
    told = value >= 1 && me_ >= 1;
    fromMe = value == me_;
    return answer();
  }
  // 3. The key "securitySender": a secure id, comparable only with the own secure id.
  if (mySecureUserId_ && !mySecureUserId_->empty()) {
    const std::string* security = tl::host::valueForKeyOrNil(message, "securitySender").asString();
    if (security && !security->empty()) {
      told = true;
      fromMe = *security == *mySecureUserId_;
      return answer();
    }
  }
  // 4. The key "sender" holding another object: its description, when that is a decimal id (a user object's
  // "<IMUser: 0x...>" tells nothing, rather than "someone else").
  if (!sender.isNil() && me_ >= 1) {
    std::string text = sender.description();
    if (!text.empty() && tl::isAllDigits(text)) {
      told = true;
      fromMe = text == meText_;
    }
  }
  return answer();
}

namespace {

void prefetchObject(const Value& value) {
  // The object's first 512 bytes hold its class and the stored values the probes read.
  constexpr int kLines = 8;
  if (const objc::Object* object = value.objectPointer()) {
    const char* start = reinterpret_cast<const char*>(object);
    for (int line = 0; line < kLines; ++line) __builtin_prefetch(start + 64 * line);
  }
}

}  // namespace

void tl_prefetchMessageAhead(const objc::Array& messages, size_t index) {
  // Far enough ahead for the loads to land before the scan gets there; the first call starts them all.
  constexpr size_t kAhead = 8;
  if (index == 0)
    for (size_t i = 0; i < kAhead && i < messages.size(); ++i) prefetchObject(messages[i]);
  if (index + kAhead < messages.size()) prefetchObject(messages[index + kAhead]);
}

namespace {

// The message's content; nil for none or NSNull.
Value messageContent(const Value& message) {
  static const objc::Sel kContent = objc::sel("content");
  Value content = tl::host::answerOrNil(message, kContent);
  return objc::isNSNull(content) ? Value() : content;
}

// The value holding the text of a content: a dictionary's "text" string; for a string, the "text" string of
// the JSON object it holds, else the string itself. Null for anything else. It points into `content`, or into
// `parsed`, which keeps the JSON object read from a string.
const Value* textValueIn(const Value& content, Value& parsed) {
  static const std::string kText = "text";
  if (const objc::Dictionary* dictionary = content.asDictionary()) {
    auto it = dictionary->find(kText);
    return it != dictionary->end() && it->second.asString() ? &it->second : nullptr;
  }
  if (const std::string* text = content.asString()) {
    // Only a text holding a "{" can be a JSON object: most chat texts are not parsed at all.
    if (text->find('{') == std::string::npos) return &content;
    foundation::Result<Value> json = foundation::parseJson(*text);
    if (json.ok() && json->asDictionary()) {
      parsed = std::move(*json);
      auto it = parsed.asDictionary()->find(kText);
      if (it != parsed.asDictionary()->end() && it->second.asString()) return &it->second;
    }
    return &content;
  }
  return nullptr;
}

Value textOfContent(const Value& content) {
  Value parsed;
  const Value* text = textValueIn(content, parsed);
  return text ? *text : Value();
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

MessageTextReader::MessageTextReader() : content_(objc::sel("content")) {}

const std::string* MessageTextReader::text(const Value& message) {
  if (message.isNil()) return nullptr;
  content_held_ = content_(message);
  if (objc::isNSNull(content_held_)) return nullptr;
  const Value* text = textValueIn(content_held_, parsed_held_);
  return text ? text->asString() : nullptr;
}
