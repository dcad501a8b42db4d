/*
 * Pure string functions that turn conversation ids into keys, components and peers, and decide
 * which account an id belongs to. Most questions take one path: strip the prefix, split the rest
 * at ":", then compare whole components, so a full id and its key give the same result. No state
 * is kept, so calls need no order.
 */
#include "engine/conversation_ids.h"

#include <algorithm>

#include "platform/foundation/ns_string.h"

namespace tl {

namespace {

constexpr std::string_view kNoIdText = "未获取到ID";

bool startsWithPrefix(std::string_view id) {
  // substr clamps its count, so an id shorter than the prefix compares unequal instead of
  // throwing.
  return id.substr(0, kOneToOnePrefix.size()) == kOneToOnePrefix;
}

}  // namespace

std::optional<std::string> buildConversationIdFromUserId(const std::optional<std::string>& userId) {
  if (!userId) return std::nullopt;
  if (startsWithPrefix(*userId)) return *userId;
  // The prefix test must come first: "0:1:11:22" holds colons too and would get a second prefix
  // here.
  if (userId->find(':') != std::string::npos) return std::string(kOneToOnePrefix) + *userId;
  return *userId;
}

std::string oneToOneConversationId(std::string_view first, std::string_view second) {
  std::string id(kOneToOnePrefix);
  id.append(first).append(":").append(second);
  return id;
}

std::vector<std::string> oneToOneConversationIdCandidates(std::string_view myUserId,
                                                          std::string_view peerUserId) {
  return {oneToOneConversationId(myUserId, peerUserId), oneToOneConversationId(peerUserId, myUserId)};
}

std::string conversationKeyFromId(std::string_view conversationId) {
  if (startsWithPrefix(conversationId)) conversationId.remove_prefix(kOneToOnePrefix.size());
  return std::string(conversationId);
}

std::vector<std::string> conversationComponents(std::string_view id) {
  std::string key = conversationKeyFromId(id);
  if (key.empty()) return {};
  return foundation::split(key, ":");
}

bool conversationIdHasUser(std::string_view id, std::string_view userId) {
  if (userId.empty()) return false;
  for (const std::string& component : conversationComponents(id)) {
    if (component == userId) return true;
  }
  return false;
}

std::optional<std::string> peerUserIdInConversation(std::string_view id, std::string_view myUserId) {
  std::vector<std::string> parts = conversationComponents(id);
  if (parts.size() == 1 && !parts[0].empty() && parts[0] != myUserId) return parts[0];
  if (parts.size() != 2) return std::nullopt;
  // The second comparison with myUserId matters for "42:42" under 42, which names no other party.
  if (parts[0] == myUserId && !parts[1].empty() && parts[1] != myUserId) return parts[1];
  if (parts[1] == myUserId && !parts[0].empty() && parts[0] != myUserId) return parts[0];
  return std::nullopt;
}

bool isAllDigits(std::string_view text) {
  // The digits of a decimal user id, 0-9 only; nothing else, not even a trailing line break.
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool userIdBelongsToAccount(std::string_view userId, std::string_view myUserId) {
  if (userId.empty() || myUserId.empty()) return false;
  if (conversationIdHasUser(userId, myUserId)) return true;
  return isAllDigits(userId);
}

std::optional<std::string> peerUserIdForAccount(std::string_view userId, std::string_view myUserId) {
  // Without this check a lone non-numeric id such as "abc" would be taken as a peer, since
  // peerUserIdInConversation accepts a single component other than the account's.
  if (!userIdBelongsToAccount(userId, myUserId)) return std::nullopt;
  return peerUserIdInConversation(userId, myUserId);
}

std::string tl_copyableConversationIdFromRawId(const std::optional<std::string>& rawId) {
  if (!rawId || rawId->empty()) return std::string(kNoIdText);
  std::vector<std::string> parts = foundation::split(*rawId, ":");
  // The prefix is still in the split text, so "0:1:11:22" gives 0, 1, 11, 22 and the ids sit at
  // indexes 2 and 3; the size test guards those reads.
  if (parts.size() < 4 || !startsWithPrefix(*rawId)) return *rawId;
  return parts[2] + ":" + parts[3];
}

}  // namespace tl
