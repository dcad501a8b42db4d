// An id as text: how a value from the host, the settings file or the pet game reads as a user id, a short id
// or a conversation id.
//
// The same id arrives as a text from one source and as a number from another, so every reader takes both;
// they differ in what else counts. Each reader below is one rule, kept side by side so that a caller picks
// the rule its source needs by name. They differ on an empty or padded text, on zero and negative numbers, on
// fractions, and on whether a text is read for its digits. A boolean, nil, a collection or an object is never
// an id. A number's decimal text is its description: an integer exactly (64-bit ids included), a fraction as
// written.
#pragma once

#include <optional>
#include <string>

#include "platform/objc/value.h"

namespace tl::host {

// Host text: a non-empty text as it is, or a number's decimal text. The reading of an id the host or a stored
// target hands over (a contact's uid, a conversation's id, a video's id, a feed target's uid), and of any
// other host text (a name, a description).
std::optional<std::string> textOf(const objc::Value& value);

// A text as it is, an empty one included, or a number's decimal text: for a stored uid whose caller decides
// itself what an empty one means (the feed-target card's targets, the launch task's count, a share's
// conversation answers).
std::optional<std::string> idTextAsGiven(const objc::Value& value);

// A text trimmed of white space and line breaks when anything is left, or a number's decimal text: a picked
// friend's uid, which the bulk add turns into a configuration.
std::optional<std::string> trimmedIdText(const objc::Value& value);

// A non-empty text as it is, or an integer's decimal text; a fraction is no id: the uids a picker is opened
// with, compared with its records' uids.
std::optional<std::string> integerOrTextIdText(const objc::Value& value);

// A short id as the pet feed reads it (a target's preferred one, a conversation's shortID, the game's
// answers): a non-empty text as it is, or a number of at least 1 as its decimal text.
std::optional<std::string> shortIdText(const objc::Value& value);

}  // namespace tl::host

// A user id as the identity service and the message store give it: a number (truncated) or a text by the
// leading-digits rule ("123abc" is 123), counted only from 1, written as that integer's decimal text. The
// conversation manager's shortID is read by this rule too.
std::optional<std::string> TLUserIdText(const objc::Value& value);
