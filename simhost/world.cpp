/*
 * Holds the simulated host's data in maps and hands out references into them, which stay valid as
 * entries are added because std::map does not move its nodes. Conversations are made on demand and
 * numbered from a running counter. There is no locking here, so callers on several threads must
 * bring their own.
 */
#include "simhost/world.h"

#include <algorithm>

namespace simhost {

namespace {
// Short conversation ids look like the host's: large positive numbers.
constexpr int64_t kFirstShortId = 7000000000000000001;
}  // namespace

World::World() : nextShortId_(kFirstShortId) {
  account_.userId = 1001;
  account_.deviceId = "70000000001";
  account_.appId = "1128";
}

std::string World::conversationId(int64_t a, int64_t b) {
  // Sorting the two ids gives both sides the same conversation: (2001, 1001) and (1001, 2001) both
  // yield "0:1:1001:2001".
  return "0:1:" + std::to_string(std::min(a, b)) + ":" + std::to_string(std::max(a, b));
}

Friend& World::addFriend(Friend f) {
  int64_t id = f.userId;
  // Replacing assigns into the existing entry, so a reference returned earlier for this id shows
  // the new data.
  return friends_.insert_or_assign(id, std::move(f)).first->second;
}

Friend& World::addUser(Friend user) {
  int64_t id = user.userId;
  return users_.insert_or_assign(id, std::move(user)).first->second;
}

const Friend* World::findUser(int64_t userId) const {
  // A friend hides another known user with the same id.
  if (const Friend* f = findFriend(userId)) return f;
  auto it = users_.find(userId);
  return it == users_.end() ? nullptr : &it->second;
}

const Friend* World::findUserByHandle(std::string_view handle) const {
  // An unset customId or secUid is an empty string, so without this an empty handle would match
  // the first person lacking either.
  if (handle.empty()) return nullptr;
  for (const auto* people : {&friends_, &users_}) {
    for (const auto& [id, user] : *people) {
      if (user.customId == handle || user.secUid == handle) return &user;
    }
  }
  return nullptr;
}

const Friend* World::findFriend(int64_t userId) const {
  auto it = friends_.find(userId);
  return it == friends_.end() ? nullptr : &it->second;
}

Conversation& World::conversationWith(int64_t peer) {
  // Uses the account's id at the time of the call; after the account changes, the same peer leads
  // to a different conversation.
  std::string id = conversationId(account_.userId, peer);
  auto it = conversations_.find(id);
  if (it != conversations_.end()) return it->second;
  Conversation made;
  made.id = id;
  made.shortId = nextShortId_++;
  made.firstUserId = std::min(account_.userId, peer);
  made.secondUserId = std::max(account_.userId, peer);
  idByShortId_[made.shortId] = id;
  return conversations_.emplace(id, std::move(made)).first->second;
}

const Conversation* World::findConversation(std::string_view id) const {
  auto it = conversations_.find(id);
  return it == conversations_.end() ? nullptr : &it->second;
}

const Conversation* World::findConversationByShortId(int64_t shortId) const {
  // The index entry counts only while the chat still carries that short id. If a chat's id was
  // changed to 5, looking up 5 misses the index and the walk finds it, while its old id no longer
  // leads to it.
  if (auto known = idByShortId_.find(shortId); known != idByShortId_.end()) {
    const Conversation* chat = findConversation(known->second);
    if (chat && chat->shortId == shortId) return chat;
  }
  for (const auto& [id, chat] : conversations_) {
    if (chat.shortId == shortId) return &chat;
  }
  return nullptr;
}

Conversation& World::addGroupChat(std::string id, std::string name, std::vector<int64_t> members) {
  // Adds an entry only for a new id; an existing one keeps its short id and messages. Both user
  // ids stay 0 in a new entry, which is what isGroup tests.
  auto [it, made] = conversations_.try_emplace(id);
  Conversation& group = it->second;
  if (made) {
    group.id = std::move(id);
    group.shortId = nextShortId_++;
    idByShortId_[group.shortId] = group.id;
  }
  group.groupName = std::move(name);
  group.members = std::move(members);
  return group;
}

const Message* World::addMessage(std::string_view conversationId, int64_t sender, MessageType type,
                                 objc::Dictionary content, double time) {
  auto it = conversations_.find(conversationId);
  if (it == conversations_.end()) return nullptr;
  // Message ids run on across all conversations, and an unknown conversation uses none up.
  Message message{std::to_string(nextMessageId_++), sender, type, std::move(content), time};
  it->second.messages.push_back(std::move(message));
  if (messageObserver) messageObserver(it->second, it->second.messages.back());
  return &it->second.messages.back();
}

}  // namespace simhost
