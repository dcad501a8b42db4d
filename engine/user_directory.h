// UserDirectory: who the signed-in user is, and how typed input (a user id, a pair of ids, a conversation id,
// an account handle, a Douyin id, a nickname) becomes a one-to-one conversation the host really holds, with
// a display name; the smart add of a configuration on top of that; the id rules other parts share.
//
// Lookups run on the global queue and answer exactly once on the main queue, except the immediate failures
// of the resolution (empty input, no own user id), which answer at once on the caller's thread. Host
// callbacks that never come are given up after kHostCallbackTimeoutSeconds, as "no such user".
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/chat_history.h"
#include "engine/config_list.h"
#include "engine/talvo_config.h"
#include "engine/talvo_error.h"
#include "platform/dispatch/weak_ptr.h"
#include "platform/objc/value.h"

class TalvoSettingsStore;

class UserDirectory {
 public:
  // (conversation key or user id, display name, error): a result or an error, never both.
  using LookupCompletion =
      std::function<void(std::optional<std::string>, std::optional<std::string>, std::optional<TalvoError>)>;
  // (added, error text).
  using AddCompletion = std::function<void(bool, std::optional<std::string>)>;

  static constexpr double kHostCallbackTimeoutSeconds = 20;
  // Messages looked at for a display name, newest first.
  static constexpr size_t kDisplayNameMessages = 10;

  UserDirectory(TalvoSettingsStore& store, ChatHistory& history, ConfigList& configs);

  // The host's signed-in user id, kept under "myUserId" (written only when it changed); the kept id when the
  // host gives none.
  std::optional<std::string> getMyUserId();
  // The conversation a configuration's userId is read from and sent to: as the chat reads resolve it, so a
  // bare user id is its one-to-one conversation with the own id. Nothing when it cannot be told.
  std::optional<std::string> tl_conversationIdForUserId(const std::optional<std::string>& userId);

  // Resolution of typed input into (conversation key, display name).
  void findAndValidateConversationIdForUser(const std::optional<std::string>& input,
                                            LookupCompletion completion);
  // A conversation with messages or local signals gives its key; otherwise -3.
  void validateSingleConversationId(const std::string& conversationId, LookupCompletion completion);
  // Checks every candidate at once; the first valid answer to arrive wins; none valid: -4.
  void validateConversationIds(const std::vector<std::string>& conversationIds, LookupCompletion completion);
  // The host's user database: by handle (or a numeric id) then by id, then the friend list.
  void findUserDirectly(const std::string& input, LookupCompletion completion);
  // The inbox user fetch for a numeric input, else the local contact list.
  void findUserInFriendList(const std::string& input, LookupCompletion completion);
  // The local contact list, on the calling thread (answers on the main queue).
  void continueSearchInFriendList(const std::string& input, LookupCompletion completion);
  // The first contact whose uid, customID, shortID, nickname, alias or contactName equals `input` exactly:
  // {"userId": uid, "displayName": the field that matched}.
  static std::optional<objc::Dictionary> searchUserInList(const objc::Array& contacts,
                                                          const std::optional<std::string>& input);
  // The peer's name from the newest messages that the peer sent (`peerUserId`; without one, any sender
  // other than the own user): sender profile nickname or alias, content userInfo nickname, key "nickname",
  // key "alias".
  std::optional<std::string> extractDisplayNameFromMessages(
      const objc::Array& messages, const std::optional<std::string>& peerUserId = {});

  // Resolves `input` and adds an enabled configuration for it with `message`, named by the resolved name,
  // else `username`, else the input.
  void smartAddConfigWithUserInput(const std::optional<std::string>& input,
                                   const std::optional<std::string>& username,
                                   const std::optional<std::string>& message, AddCompletion completion);

  // The configuration's userId names the account (exact components), or is a bare user id.
  static bool isConfigBelongsToCurrentUser(const TalvoConfig* config,
                                           const std::optional<std::string>& currentUserId);
  // The first configuration whose userId has `uid` as one of its components.
  TalvoConfigRef tl_firstConfigContainingUid(const std::optional<std::string>& uid);
  // The signed-in account's configurations for the friend `uid` (the peer their userId names for the
  // account), in list order; none without an own user id. Another account's configurations never count.
  std::vector<TalvoConfigRef> tl_configsForPeerOfCurrentUser(const std::optional<std::string>& uid);

 private:
  // Candidate validation with `fallbackName` (the peer's profile name) when the chat gives none.
  void validateCandidates(const std::vector<std::string>& conversationIds,
                          std::optional<std::string> fallbackName, LookupCompletion completion);
  // After the handle fetch answered (or was given up): the user it found, the id lookup, the friend list.
  void continueDirectLookup(const std::string& input, const objc::Value& user, const objc::Value& hostError,
                            const objc::Value& manager, LookupCompletion completion);
  // The local contact list's match of `input`, or nothing. Throws what the host raises.
  std::optional<objc::Dictionary> searchLocalContacts(const std::string& input);

  TalvoSettingsStore& store_;
  ChatHistory& history_;
  ConfigList& configs_;
  // The lookups on the global queue and the host's callbacks pin it; the main-queue steps between lookups do
  // nothing once it is gone. Last member: destroyed first.
  dispatch::WeakPtrFactory<UserDirectory> weak_{this};
};
