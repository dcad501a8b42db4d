// Conversation ids and the small id rules every part of the engine shares.
//
// A one-to-one conversation id is "0:1:<id>:<id>"; its key is the id without the leading "0:1:", and a
// configuration's userId is a key, a bare user id, or a whole conversation id. Whether an id names a user is
// decided here alone, by comparing its ":"-separated components exactly (never by substring).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tl {

inline constexpr std::string_view kOneToOnePrefix = "0:1:";

// Nothing for nothing; an id beginning with "0:1:" unchanged; an id holding ":" with "0:1:" put in front;
// anything else (a bare user id) unchanged.
std::optional<std::string> buildConversationIdFromUserId(const std::optional<std::string>& userId);

// "0:1:<first>:<second>".
std::string oneToOneConversationId(std::string_view first, std::string_view second);
// The two orders of a one-to-one conversation between `myUserId` and `peerUserId`, own id first.
std::vector<std::string> oneToOneConversationIdCandidates(std::string_view myUserId,
                                                          std::string_view peerUserId);

// The id without one leading "0:1:" (unchanged without it).
std::string conversationKeyFromId(std::string_view conversationId);

// The user-id components of a conversation id, key or bare user id: the key split at ":".
std::vector<std::string> conversationComponents(std::string_view id);
// True when one component of `id` is exactly `userId` (never for an empty userId).
bool conversationIdHasUser(std::string_view id, std::string_view userId);
// The component of a two-party id that is not `myUserId`; a bare id is the peer itself. Nothing when the id
// does not name `myUserId` and another user.
std::optional<std::string> peerUserIdInConversation(std::string_view id, std::string_view myUserId);

// No character outside the decimal digits (any Unicode decimal digit counts); the empty text counts too.
bool isAllDigits(std::string_view text);

// Whether a configuration's userId belongs to the account `myUserId`: it names the account as one of its
// components, or it is a bare user id (all digits), which belongs to every account.
bool userIdBelongsToAccount(std::string_view userId, std::string_view myUserId);
// The friend a configuration's userId stands for under the account `myUserId`: the other component of an id
// that names the account, or a bare user id that is not the account's own. Nothing for an id that belongs to
// another account.
std::optional<std::string> peerUserIdForAccount(std::string_view userId, std::string_view myUserId);

// "未获取到ID" for nothing or ""; parts three and four of "0:1:a:b[...]" joined by ":"; anything else as it
// stands.
std::string tl_copyableConversationIdFromRawId(const std::optional<std::string>& rawId);

}  // namespace tl
