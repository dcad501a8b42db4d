/*
 * Registers the host's message-reading classes and answers them from the World's conversations
 * through one shared State. Most reads end in messagesOf or earliest, which turn World messages
 * into host objects by way of a cache per conversation, so that a message read twice is the same
 * object. The selectors differ mainly in order, in what a missing limit means and in whether the
 * limit is recorded. Lookups of conversation objects go to HostClasses instead.
 * TIMXOConversationManager must be registered before install(), because it is extended here and
 * not created.
 */
#include "simhost/message_store_classes.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/objc/class_builder.h"
#include "platform/objc/runtime.h"
#include "simhost/user_classes.h"

namespace simhost {

using objc::Args;
using objc::argument;
using objc::Sel;
using objc::Value;

namespace {

// A missing argument or one that is not a string becomes "", so the lookups need no nil check.
std::string textArgument(const Args& args, size_t index) {
  const std::string* text = argument(args, index).asString();
  return text ? *text : std::string();
}

// The World keeps messages oldest first. The order affects only how a result is arranged, not
// which messages a limit selects.
enum class Order { NewestFirst, OldestFirst };

}  // namespace

// objectsOf and both objectFor forms expect the mutex to be held by their caller. The other
// methods lock it themselves and must not be called with it held.
struct MessageStoreClasses::State {
  std::shared_ptr<World> world;
  // Empty until the constructor fills it; the methods then use it without a check.
  std::optional<HostClasses> conversations;  // a handle sharing the host classes' state
  // Mutable, like the object cache, because reads that are const still create and store objects.
  mutable std::mutex mutex;
  Value dataManager;
  Value cacheService;
  // A handed-out object with the id of the message it was made for.
  struct Made {
    std::string messageId;
    Value object;
  };
  // The objects handed out for one conversation, at their messages' positions, and the first and last
  // message ids they were checked against. Messages are appended, but a test may replace a chat's messages:
  // when the ends differ from the last read, each object is checked against its message again.
  struct Objects {
    std::vector<Made> made;
    std::string firstId;
    std::string lastId;
    // The number of messages at the last check. lastId belongs to position checkedCount - 1, which
    // does not move when messages are appended; 0 means nothing has been checked yet.
    size_t checkedCount = 0;
  };
  mutable std::unordered_map<std::string, Objects> objects;
  std::vector<std::pair<std::string, int64_t>> limits;

  // A missing limit is logged as -1, just like a real -1. The log does not show the fallback a
  // method uses: several read a missing limit as 0 and answer with no messages.
  void recordLimit(std::string_view selector, const Value& limit) {
    std::lock_guard lock(mutex);
    limits.emplace_back(std::string(selector), limit.asInt().value_or(-1));
  }

  // The objects handed out for a conversation, one place per message, each still its message's.
  std::vector<Made>& objectsOf(const Conversation& conversation) const {
    Objects& known = objects[conversation.id];
    const auto& messages = conversation.messages;
    // New places start out empty, and objects beyond the end are dropped when the chat has become
    // shorter.
    known.made.resize(messages.size());
    if (messages.empty()) return known.made;
    // Suppose messages 11, 12, 13 were checked and 14 is then appended: position 0 still holds 11
    // and position 2 still holds 13, so the old objects stay without a walk through the list. The
    // two count tests come first because they keep the index checkedCount - 1 within range.
    const bool appendedOnly = known.checkedCount <= messages.size() && known.checkedCount > 0 &&
                              messages.front().id == known.firstId &&
                              messages[known.checkedCount - 1].id == known.lastId;
    // Objects are compared by position. If 11 is removed from 11, 12, 13, then 12 and 13 each move
    // down one place, no longer match what was kept there, and get new objects on the next read.
    if (!appendedOnly) {
      for (size_t i = 0; i < messages.size(); ++i)
        if (known.made[i].messageId != messages[i].id) known.made[i] = Made{};
    }
    // Noted on both paths, so the next read compares with the list as it is now.
    known.firstId = messages.front().id;
    known.lastId = messages.back().id;
    known.checkedCount = messages.size();
    return known.made;
  }

  // The object of the conversation's message at `index`: made once, then the same object every time.
  Value objectFor(const Conversation& conversation, size_t index) const {
    // Meant for a single message. Loops fetch the list once and use the form below, which spares
    // them a check of the cache for every message.
    return objectFor(conversation, index, objectsOf(conversation));
  }

  Value objectFor(const Conversation& conversation, size_t index, std::vector<Made>& made) const {
    // The fields are filled only when the object is made; later reads hand it out as it stands.
    // The index must lie within the conversation's messages.
    if (!made[index].object.isNil()) return made[index].object;
    const Message& message = conversation.messages[index];
    // Stored along with the object, since the next full check would otherwise see a mismatch and
    // drop it.
    made[index].messageId = message.id;
    Value& object = made[index].object;
    bool image = message.type == MessageType::Image;
    // Images get the subclass, so callers can tell them apart by class as well as by messageType.
    object = objc::createInstance(objc::getClass(image ? "TIMXOImageMessage" : "TIMXOMessage"));
    objc::ObjectRef o = object.asObject();
    // If creation gave nil, the place in the cache stays nil and the next read tries again.
    if (!o) return object;
    o->setIvar("_conversationID", Value(conversation.id));
    // The World's id is text and the host's is a 64-bit integer: "7301" becomes 7301, and text
    // with no leading number becomes 0.
    o->setIvar("_serverMessageID", Value(std::strtoll(message.id.c_str(), nullptr, 10)));
    o->setIvar("_sender", Value(message.sender));
    o->setIvar("_messageType", Value(static_cast<int64_t>(message.type)));
    o->setIvar("_content", Value(message.content));
    // Seconds become whole milliseconds and the rest is cut off: 1.5 gives 1500 and 1.2345 gives
    // 1234.
    o->setIvar("_serverCreatedAt", Value(static_cast<int64_t>(message.time * 1000.0)));
    // A sender the World does not find leaves the profile unset.
    if (const Friend* sender = world->findUser(message.sender))
      o->setIvar("_senderProfile", makeUserObject(*sender));
    return object;
  }

  // The newest `limit` messages of a conversation (all for a negative limit), in `order`.
  objc::Array messagesOf(const std::string& id, int64_t limit, Order order) const {
    std::lock_guard lock(mutex);
    objc::Array found;
    const Conversation* conversation = world->findConversation(id);
    if (!conversation) return found;
    const auto& all = conversation->messages;
    // With five messages, a limit of 2 gives a count of 2 and the loop below covers indexes 3 and
    // 4. A limit of 9 is cut to 5, 0 gives none, and a negative one gives all five.
    size_t count = limit < 0 ? all.size() : std::min(all.size(), static_cast<size_t>(limit));
    found.reserve(count);
    // Fetched once for the whole loop. The reference holds because objectFor fills existing places
    // and does not resize the list.
    std::vector<Made>& made = objectsOf(*conversation);
    for (size_t i = all.size() - count; i < all.size(); ++i)
      found.push_back(objectFor(*conversation, i, made));
    // Done after the selection, so a limit of 2 on messages 1 to 5 gives 5, 4 here and 4, 5 in the
    // other order.
    if (order == Order::NewestFirst) std::reverse(found.begin(), found.end());
    return found;
  }

  // Reads the World directly and creates no host objects. One message sent by the account is
  // enough; an unknown or empty conversation gives false.
  bool hasMessageFromAccount(const std::string& id) const {
    std::lock_guard lock(mutex);
    const Conversation* conversation = world->findConversation(id);
    if (!conversation) return false;
    return std::any_of(conversation->messages.begin(), conversation->messages.end(),
                       [&](const Message& m) { return m.sender == world->account().userId; });
  }

  objc::Array earliest(const std::string& id, int64_t limit) const {
    std::lock_guard lock(mutex);
    objc::Array found;
    const Conversation* conversation = world->findConversation(id);
    if (!conversation) return found;
    std::vector<Made>& made = objectsOf(*conversation);
    for (size_t i = 0; i < conversation->messages.size(); ++i) {
      // The comparison is signed, so a limit of 0 or below stops before the first message. That
      // differs from messagesOf, where a negative limit means all.
      if (static_cast<int64_t>(found.size()) >= limit) break;
      found.push_back(objectFor(*conversation, i, made));
    }
    return found;
  }

  // A conversation without messages still counts as known.
  bool knows(const std::string& id) const {
    std::lock_guard lock(mutex);
    return world->findConversation(id) != nullptr;
  }
};

MessageStoreClasses::MessageStoreClasses(std::shared_ptr<World> world, const HostClasses& conversations)
    : state_(std::make_shared<State>()) {
  state_->world = std::move(world);
  state_->conversations = conversations;
}

// Goes through the same cache as the host's own methods, so the result is the very object they
// hand out for that message, created now if none has read it yet. An unknown conversation or
// message gives nil.
Value MessageStoreClasses::messageObject(const std::string& conversationId,
                                         const std::string& messageId) const {
  std::lock_guard lock(state_->mutex);
  const Conversation* conversation = state_->world->findConversation(conversationId);
  if (!conversation) return {};
  for (size_t i = 0; i < conversation->messages.size(); ++i) {
    if (conversation->messages[i].id == messageId) return state_->objectFor(*conversation, i);
  }
  return {};
}

// Lists calls in order, but only from methods that use recordLimit. Reads without a limit, such as
// messagesForConversation:, do not appear, and neither does the selector for the earliest
// messages.
std::vector<std::pair<std::string, int64_t>> MessageStoreClasses::limitsAsked() const {
  std::lock_guard lock(state_->mutex);
  return state_->limits;
}

// Every class is attempted even after one has failed, because &= does not short-circuit; the
// answer is true only if all of them were built.
bool MessageStoreClasses::install() {
  std::shared_ptr<State> s = state_;
  bool ok = true;

  ok &= objc::ClassBuilder("TIMXOMessage", "NSObject")
            .property("conversationID")
            .property("serverMessageID", "q")
            .property("sender", "q")
            .property("messageType", "q")
            .property("content")
            .property("localExt")
            .property("serverCreatedAt")
            .property("senderProfile")
            .build() != nullptr;
  // Comes after TIMXOMessage because it names that class as its superclass, from which it takes
  // its properties.
  ok &= objc::ClassBuilder("TIMXOImageMessage", "TIMXOMessage").build() != nullptr;

  ok &= objc::ClassBuilder("TIMXOMessageManager", "NSObject")
            .property("rootObject")
            .method("initWithRootObject:", "@@:@",
                    [](const Value& self, Sel, Args& args) {
                      if (objc::ObjectRef o = self.asObject()) o->setIvar("_rootObject", argument(args, 0));
                      return self;
                    })
            .method("messagesInConversation:excludeMessageTypes:limit:", "@@:@@q",
                    [s](const Value&, Sel cmd, Args& args) {
                      // The limit is the third argument. The excluded types before it are not
                      // applied, so messages of every type are returned and count towards the
                      // limit.
                      s->recordLimit(cmd.name(), argument(args, 2));
                      return Value(s->messagesOf(textArgument(args, 0), argument(args, 2).asInt().value_or(0),
                                                 Order::NewestFirst));
                    })
            .method("hasSendMessagesInConversation:excludeMessageTypes:", "B@:@@",
                    [s](const Value&, Sel, Args& args) {
                      // Here too the excluded types are not applied.
                      return Value(s->hasMessageFromAccount(textArgument(args, 0)));
                    })
            .method("earliestMessagesInConversationWithIdentifier:limit:", "@@:@q",
                    [s](const Value&, Sel, Args& args) {
                      // Answers oldest first, starting from the beginning of the chat. A missing
                      // limit becomes 0 and gives an empty array.
                      return Value(s->earliest(textArgument(args, 0), argument(args, 1).asInt().value_or(0)));
                    })
            .build() != nullptr;

  // Instances hold only a conversation id and a limit. The messages are read from the World on
  // each request, so one that arrives after the initialiser ran is still included.
  ok &= objc::ClassBuilder("ECOMTIMOMessagesInConversationDataSource", "NSObject")
            .property("conversationID")
            .property("limit", "q")
            .method("initWithInitialLocationLatestMessageForConversationID:options:", "@@:@@",
                    [s](const Value& self, Sel cmd, Args& args) {
                      Value limit = argument(args, 1)["limit"];
                      s->recordLimit(cmd.name(), limit);
                      if (objc::ObjectRef o = self.asObject()) {
                        o->setIvar("_conversationID", argument(args, 0));
                        // Options without a "limit" end up as -1, which messagesOf takes to mean
                        // all messages.
                        o->setIvar("_limit", Value(limit.asInt().value_or(-1)));
                      }
                      return self;
                    })
            .method("initWithInitialLocationLatestMessageForConversationID:", "@@:@",
                    [](const Value& self, Sel, Args& args) {
                      if (objc::ObjectRef o = self.asObject()) {
                        o->setIvar("_conversationID", argument(args, 0));
                        // The same "all messages" value as above, but nothing is recorded, because
                        // the caller gave no limit.
                        o->setIvar("_limit", Value(int64_t{-1}));
                      }
                      return self;
                    })
            .method("currentMessagesAll", "@@:",
                    [s](const Value& self, Sel, Args&) {
                      objc::ObjectRef o = self.asObject();
                      if (!o) return Value();
                      // The limit keeps the newest messages and the order puts the oldest of those
                      // first. An instance whose limit was never set reads them all.
                      return Value(s->messagesOf(o->ivar("_conversationID").stringOr(),
                                                 o->ivar("_limit").asInt().value_or(-1), Order::OldestFirst));
                    })
            .method("currentMessagesFiltered", "@@:",
                    [s](const Value& self, Sel, Args&) {
                      objc::ObjectRef o = self.asObject();
                      if (!o) return Value();
                      // Reads exactly as currentMessagesAll does, so both selectors give the same
                      // messages and the same objects.
                      return Value(s->messagesOf(o->ivar("_conversationID").stringOr(),
                                                 o->ivar("_limit").asInt().value_or(-1), Order::OldestFirst));
                    })
            .build() != nullptr;

  ok &= objc::ClassBuilder("IESIMConversationDataManager", "NSObject")
            .classMethod("sharedInstance", "@@:",
                         [s](const Value&, Sel, Args&) {
                           // Makes concurrent first calls agree on one instance, which State then
                           // keeps. The lock is held during creation, so an initialiser that
                           // called back into State would block.
                           std::lock_guard lock(s->mutex);
                           if (s->dataManager.isNil())
                             s->dataManager =
                                 objc::createInstance(objc::getClass("IESIMConversationDataManager"));
                           return s->dataManager;
                         })
            .method("getMessagesInConversation:limit:", "@@:@q",
                    [s](const Value&, Sel cmd, Args& args) {
                      // Newest first, and a missing limit becomes 0 and gives an empty array.
                      s->recordLimit(cmd.name(), argument(args, 1));
                      return Value(s->messagesOf(textArgument(args, 0), argument(args, 1).asInt().value_or(0),
                                                 Order::NewestFirst));
                    })
            .method("messagesForConversation:", "@@:@",
                    [s](const Value&, Sel, Args& args) {
                      // The -1 asks for the whole conversation, here oldest first.
                      return Value(s->messagesOf(textArgument(args, 0), -1, Order::OldestFirst));
                    })
            .build() != nullptr;

  // If the class is absent, install() answers false, but the classes after this block are still
  // built.
  objc::Class* conversationManager = objc::getClass("TIMXOConversationManager");
  ok &= conversationManager != nullptr;
  if (conversationManager) {
    ok &=
        objc::ClassBuilder::extend(conversationManager)
            .method("getMessagesForConversation:limit:", "@@:@q",
                    [s](const Value&, Sel cmd, Args& args) {
                      s->recordLimit(cmd.name(), argument(args, 1));
                      // Selects the same messages as getMessagesInConversation:limit: but orders
                      // them the other way: a limit of 2 on messages 1 to 5 gives 4, 5 here and 5,
                      // 4 there.
                      return Value(s->messagesOf(textArgument(args, 0), argument(args, 1).asInt().value_or(0),
                                                 Order::OldestFirst));
                    })
            .method("conversationExitsInDB:", "B@:@",
                    [s](const Value&, Sel, Args& args) { return Value(s->knows(textArgument(args, 0))); })
            .build() != nullptr;
  }

  ok &= objc::ClassBuilder("IESIMConversationUtility", "NSObject")
            .classMethod("conversationForIdentifier:", "@@:@",
                         [s](const Value&, Sel, Args& args) {
                           // Takes no lock of State's: the handle is set in the constructor and
                           // not changed afterwards.
                           return s->conversations->conversationObject(textArgument(args, 0));
                         })
            .build() != nullptr;

  ok &= objc::ClassBuilder("TIMXConversationORMCacheServiceIMPL", "NSObject")
            .classMethod("sharedInstance", "@@:",
                         [s](const Value&, Sel, Args&) {
                           // Follows the same pattern as the data manager above, including
                           // creation under the lock.
                           std::lock_guard lock(s->mutex);
                           if (s->cacheService.isNil())
                             s->cacheService =
                                 objc::createInstance(objc::getClass("TIMXConversationORMCacheServiceIMPL"));
                           return s->cacheService;
                         })
            .method("conversationWithIdentifier_QueryFromCache:", "@@:@",
                    [s](const Value&, Sel, Args& args) {
                      // Uses the same lookup as conversationForIdentifier:, so no separate cache
                      // has to be kept in step with the World.
                      return s->conversations->conversationObject(textArgument(args, 0));
                    })
            .build() != nullptr;
  return ok;
}

}  // namespace simhost
