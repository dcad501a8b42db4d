/*
 * Answers the contact list and chat-day messages from the World's friends and keeps a log of the
 * list reads. install() puts the methods on the runtime classes, and their blocks hold the shared
 * State, so they keep working after the ContactListClasses object is gone. The list selectors all
 * go through State::contacts, which logs and answers in one step, while the day selectors go
 * through State::chatDaysOf. One mutex guards the log, the provider instance and the World lookups
 * made here, because messages may arrive on different threads. The class being extended has to be
 * registered before install() runs.
 */
#include "simhost/contact_list_classes.h"

#include <mutex>

#include "platform/dispatch/dispatch.h"
#include "platform/objc/class_builder.h"
#include "platform/objc/runtime.h"
#include "simhost/user_classes.h"

namespace simhost {

using objc::Args;
using objc::argument;
using objc::Sel;
using objc::Value;

struct ContactListClasses::State {
  std::shared_ptr<World> world;
  mutable std::mutex mutex;
  Value provider;
  std::vector<std::string> reads;

  // Records the read and answers the friends, or an empty list where the world says this read gives none.
  Value contacts(std::string_view selector, int64_t scene, int64_t limit, std::string record) {
    // The lock is held while contactListAnswers runs, so that callback must not call reads() or
    // send one of these messages: std::mutex is not recursive.
    std::lock_guard lock(mutex);
    // Logged before the World is asked, so a read that gets an empty list still shows up in
    // reads().
    reads.push_back(std::move(record));
    objc::Array list;
    if (world->contactListAnswers && !world->contactListAnswers(selector, scene, limit)) return Value(list);
    for (const auto& [id, f] : world->friends()) list.push_back(makeUserObject(f));
    return Value(std::move(list));
  }

  int64_t chatDaysOf(const Value& user) const {
    // The user is asked by message, so an object without a uid, or with one that is not text,
    // counts 0 days. Text that does not start with a number parses as 0 and is looked up as user
    // id 0.
    Value uid = objc::sendIfResponds(user, "uid");
    const std::string* text = uid.asString();
    if (!text) return 0;
    std::lock_guard lock(mutex);
    const Friend* f = world->findFriend(std::strtoll(text->c_str(), nullptr, 10));
    return f ? f->chatDays : 0;
  }
};

ContactListClasses::ContactListClasses(std::shared_ptr<World> world) : state_(std::make_shared<State>()) {
  state_->world = std::move(world);
}

std::vector<std::string> ContactListClasses::reads() const {
  std::lock_guard lock(state_->mutex);
  return state_->reads;
}

bool ContactListClasses::install() {
  std::shared_ptr<State> s = state_;
  // Reads an integer argument, with 0 for a missing or non-integer one. It serves for the limit
  // below as well as the scene.
  auto scene = [](Args& args, size_t i) { return argument(args, i).asInt().value_or(0); };
  bool ok = objc::ClassBuilder::extend(objc::getClass("AWEIMUserDBManager"))
                .method("localContactList", "@@:",
                        [s](const Value&, Sel, Args&) {
                          return s->contacts("localContactList", 0, 0, "localContactList");
                        })
                .method("localContactListWithReadScene:", "@@:q",
                        [s, scene](const Value&, Sel, Args& args) {
                          int64_t n = scene(args, 0);
                          return s->contacts("localContactListWithReadScene:", n, 0,
                                             "localContactListWithReadScene:" + std::to_string(n));
                        })
                .method("localContactListWithReadScene:completion:", "v@:q@?",
                        [s, scene](const Value&, Sel, Args& args) {
                          int64_t n = scene(args, 0);
                          // The list is taken, and the read logged, before the completion is
                          // looked at, so a call without a completion or in Never mode still
                          // counts as a read.
                          Value list =
                              s->contacts("localContactListWithReadScene:completion:", n, 0,
                                          "localContactListWithReadScene:completion:" + std::to_string(n));
                          Value completion = argument(args, 1);
                          CallbackMode mode;
                          {
                            // The mode is copied under the lock and used after it, so the lock is
                            // not held while blocks are queued.
                            std::lock_guard lock(s->mutex);
                            mode = s->world->contactListCallback;
                          }
                          if (!completion.asBlock() || mode == CallbackMode::Never) return Value();
                          int times = mode == CallbackMode::Twice ? 2 : 1;
                          // The completion is queued rather than called here. In Twice mode two
                          // separate blocks go to a concurrent queue, both with the same list.
                          for (int i = 0; i < times; ++i)
                            dispatch::async(dispatch::globalQueue(),
                                            [completion, list] { completion.call({list}); });
                          return Value();
                        })
                .method("fetchFriendAndFollowedUsersWithLimits:readScene:", "@@:qq",
                        [s, scene](const Value&, Sel, Args& args) {
                          // The limit comes first in the selector but second in the call to
                          // contacts(). It reaches the callback and the log and does not shorten
                          // the list: limit 50 with scene 2 is logged with the ending "50:2".
                          int64_t limit = scene(args, 0);
                          int64_t n = scene(args, 1);
                          return s->contacts("fetchFriendAndFollowedUsersWithLimits:readScene:", n, limit,
                                             "fetchFriendAndFollowedUsersWithLimits:readScene:" +
                                                 std::to_string(limit) + ":" + std::to_string(n));
                        })
                .build() != nullptr;

  // The peer user is argument 1 in both selectors, so one block serves both; the conversation and
  // the switch are not read.
  auto days = [s](const Value&, Sel, Args& args) { return Value(s->chatDaysOf(argument(args, 1))); };
  ok &= objc::ClassBuilder("AWEIMChatListConsecutiveChatDaysHintProvider", "NSObject")
            .classMethod("sharedInstance", "@@:",
                         [s](const Value&, Sel, Args&) {
                           // Checking and creating under one lock gives two threads that ask first
                           // at the same time the same provider.
                           std::lock_guard lock(s->mutex);
                           if (s->provider.isNil())
                             s->provider = objc::createInstance(
                                 objc::getClass("AWEIMChatListConsecutiveChatDaysHintProvider"));
                           return s->provider;
                         })
            .method("chatDaysOnConversation:peerUser:ignoreDisplaySwitch:", "q@:@@B", days)
            .method("chatDaysOnConversation:peerUser:", "q@:@@", days)
            .build() != nullptr;
  return ok;
}

}  // namespace simhost
