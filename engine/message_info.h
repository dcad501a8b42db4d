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
