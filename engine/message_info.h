// Reading a host message for the send checks: who sent it (the own user, someone else, or cannot be told)
// and its information dictionary (creation time, content, text).
//
// Sender ids are compared exactly, as decimal 64-bit ids; a substring never counts. The host's
// "securitySender" is a secure user id, which never holds the numeric id: it tells the sender only when the
// own secure id is known, and is compared with that.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/host_access.h"
#include "platform/objc/method.h"
#include "platform/objc/value.h"

// Keys of the message information dictionary.
inline constexpr std::string_view TLMessageInfoCreatedAt = "createdAt";
inline constexpr std::string_view TLMessageInfoTimeString = "timeString";
inline constexpr std::string_view TLMessageInfoContent = "content";
inline constexpr std::string_view TLMessageInfoText = "text";

// Whether `message` comes from the own user `myUserId` (decimal id text). `determinable` (may be null) is set
// to whether the sender could be told at all. In order, the first that applies decides:
//   1. a `sender` method answering a 64-bit integer ("q"): a value >= 1 tells, equal to the own id is me;
//   2. the key "sender" holding a number: as 1;
//   3. the key "securitySender" holding a non-empty string, when `mySecureUserId` is known: equal is me;
//   4. the key "sender" holding another object: its description, compared exactly with the own id text;
//   5. otherwise not determinable.
// Nothing is decided without a message and a non-empty own id.
bool tl_isMessage(const objc::Value& message, const std::optional<std::string>& myUserId, bool* determinable,
                  const std::optional<std::string>& mySecureUserId = std::nullopt);

// tl_isMessage for the many messages of one chat scan: the own ids are read once, and the signature of a
// `sender` method once per method met rather than once per message; the method is found as a send finds it
// and called directly. Answers what tl_isMessage answers for the same ids. For one scan on one thread.
class MessageSenderTest {
 public:
  MessageSenderTest(const std::optional<std::string>& myUserId,
                    const std::optional<std::string>& mySecureUserId = std::nullopt);
  bool isFromMe(const objc::Value& message, bool* determinable);

 private:
  // What the message's `sender` method answers when it returns a 64-bit integer ("q"); nothing when it has
  // no such method or the host raises.
  std::optional<int64_t> typedSender(const objc::Value& message);

  bool known_;  // a non-empty own id
  int64_t me_ = 0;
  std::string meText_;  // the own id as decimal text, for a sender told by its description
  std::optional<std::string> mySecureUserId_;
  tl::host::RepeatedAnswer sender_;
  // The last `sender` method met, and whether it answers a 64-bit integer.
  const objc::Method* senderMethod_ = nullptr;
  bool senderTyped_ = false;
};

// extractMessageText for the many messages of one chat scan, without copying the text: the message's
// `content` method found as a send finds it and called once. For one scan on one thread.
class MessageTextReader {
 public:
  MessageTextReader();
  // The message's text, or null where it has none; valid until the next call.
  const std::string* text(const objc::Value& message);

 private:
  tl::host::RepeatedAnswer content_;
  objc::Value content_held_;  // the content the last text points into
  objc::Value parsed_held_;   // or the JSON object read from it
};

// Starts loading the host object a few places after `index` into the processor's cache: a scan reads the
// messages of a chat one after another, each of them cold, and would otherwise wait on memory for each.
void tl_prefetchMessageAhead(const objc::Array& messages, size_t index);

// The message information dictionary: "createdAt" (the first of serverCreatedAt, localCreatedAt, createdAt
// the message answers; a host time as a date) with "timeString" (formatTime: of it), "content" (the
// message's content), "text" (the content's "text" for a dictionary; for a string, the "text" of the JSON
// object it holds, else the string itself). Empty for nil.
objc::Dictionary extractMessageInfo(const objc::Value& message);
// The information's "text" alone (nothing where it would have none), without reading the creation time:
// what a scan of many messages for a text needs.
std::optional<std::string> extractMessageText(const objc::Value& message);

// "MM-dd HH:mm:ss" in the local time zone.
std::string formatTime(objc::Date date);

// A host time value as a date: a date as it stands; a positive number as seconds since 1970, or milliseconds
// when above 1e11. Nothing for anything else.
std::optional<objc::Date> tl_dateFromHostTime(const objc::Value& value);
