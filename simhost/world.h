// simhost::World: the state behind the simulated host app: the signed-in account, friends and the other
// users of its database, one-to-one conversations and their messages. Plain data; the host classes read and
// change it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/objc/value.h"

namespace simhost {

struct Account {
  int64_t userId = 0;
  std::string deviceId;
  std::string appId;
};

struct Friend {
  int64_t followStatusValue() const { return followStatus.value_or(mutualFollow ? 2 : 1); }
  int64_t followerStatusValue() const { return followerStatus.value_or(mutualFollow ? 1 : 0); }

  int64_t userId = 0;
  std::string nickname;
  std::string remark;  // the alias the account gave this friend; empty when none
  int64_t shortId = 0;
  std::string avatarUrl;
  bool mutualFollow = false;
  // The host's follow statuses of this contact; unset: 2 and 1 for a mutual follow, else 1 and 0.
  std::optional<int64_t> followStatus;
  std::optional<int64_t> followerStatus;
  int chatDays = 0;         // consecutive chat days, as the host's streak hint provider counts them
  std::string customId;     // the Douyin id the user chose (a handle); empty when none
  std::string secUid;       // the secure user id the host's handle fetch also answers to
  std::string contactName;  // the name in the phone's address book; empty when none
};

// How the host answers an asynchronous fetch: on a host thread (the global queue), never, or twice.
enum class CallbackMode { OnHostQueue, Never, Twice };

enum class MessageType : int { Text = 7, Image = 27 };

struct Message {
  std::string id;
  int64_t sender = 0;
  MessageType type = MessageType::Text;
  objc::Dictionary content;
  double time = 0;  // seconds since 1970
};

struct Conversation {
  std::string id;  // "0:1:<smaller user id>:<larger user id>"; a group chat's id has no ":"
  int64_t shortId = 0;
  int64_t firstUserId = 0;  // both 0 in a group chat
  int64_t secondUserId = 0;
  std::string groupName;         // a group chat's name
  std::vector<int64_t> members;  // a group chat's members besides the account; empty for a one-to-one chat
  bool isGroup() const { return firstUserId == 0 && secondUserId == 0; }
  std::deque<Message> messages;  // a deque: a message stays where it is as others arrive
};

class World {
 public:
  World();

  // The one-to-one conversation id of two users: "0:1:<a>:<b>", the smaller id first.
  static std::string conversationId(int64_t a, int64_t b);

  Account& account() { return account_; }
  const Account& account() const { return account_; }

  // Adds or replaces the friend with this user id.
  Friend& addFriend(Friend f);
  const Friend* findFriend(int64_t userId) const;
  const std::map<int64_t, Friend>& friends() const { return friends_; }

  // Users the host's database knows besides the friends (a stranger fetched once, say). Friends are in the
  // database too; only friends are in the local contact list.
  Friend& addUser(Friend user);
  // A friend or other known user by id.
  const Friend* findUser(int64_t userId) const;
  // The user whose customId or secUid is exactly `handle`.
  const Friend* findUserByHandle(std::string_view handle) const;

  // How the user database's handle fetch and the inbox user fetch call back.
  CallbackMode userFetchCallback = CallbackMode::OnHostQueue;
  CallbackMode inboxFetchCallback = CallbackMode::OnHostQueue;
  // How the user database's asynchronous contact list read calls back.
  CallbackMode contactListCallback = CallbackMode::OnHostQueue;
  // Which of the user database's contact list reads answer the friends (the others answer an empty list):
  // the selector, its read scene and its limit (0 where the read has none). Unset: every read answers.
  std::function<bool(std::string_view selector, int64_t scene, int64_t limit)> contactListAnswers;

  // The account's conversation with `peer`, made (with the next short id) when there is none.
  Conversation& conversationWith(int64_t peer);
  const Conversation* findConversation(std::string_view id) const;
  // The conversation with this short id, or null.
  const Conversation* findConversationByShortId(int64_t shortId) const;
  // Adds (or replaces the name and members of) the group chat with this id (one without ":").
  Conversation& addGroupChat(std::string id, std::string name, std::vector<int64_t> members);
  const std::map<std::string, Conversation, std::less<>>& conversations() const { return conversations_; }

  // Appends a message to an existing conversation, giving it the next message id; the pointer stays valid as
  // long as the world. Null for an unknown conversation.
  const Message* addMessage(std::string_view conversationId, int64_t sender, MessageType type,
                            objc::Dictionary content, double time);

  // How long the host's image view takes to load an avatar URL (seconds); unset: kAvatarLoadSeconds.
  static constexpr double kAvatarLoadSeconds = 0.3;
  std::function<double(const std::string& url)> avatarLoadSeconds;

  // Called after each message joins a conversation (for observers such as the main command's transcript).
  std::function<void(const Conversation&, const Message&)> messageObserver;

 private:
  Account account_;
  std::map<int64_t, Friend> friends_;
  std::map<int64_t, Friend> users_;
  std::map<std::string, Conversation, std::less<>> conversations_;
  // The id of each conversation by the short id it was given: the game server looks a chat up by its short id
  // on every request. A short id changed since (a scenario may set its own) is found by a walk instead.
  std::map<int64_t, std::string> idByShortId_;
  int64_t nextShortId_;
  int64_t nextMessageId_ = 1;
};

}  // namespace simhost
