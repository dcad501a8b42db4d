/*
 * Registers the host's user classes and answers their calls from the World. A lookup finds a
 * Friend under the lock and copies it into a new AWEIMUser; the asynchronous fetches then count
 * themselves, read the callback mode and hand the user to the global queue. The mutex is not
 * recursive, so each method takes it in separate short steps and has released it before calling a
 * completion. The methods share ownership of the State, which keeps it and the World alive for as
 * long as they exist.
 */
#include "simhost/user_classes.h"

#include <map>
#include <mutex>

#include "platform/dispatch/dispatch.h"
#include "platform/objc/class_builder.h"
#include "platform/objc/runtime.h"

namespace simhost {

using objc::Args;
using objc::argument;
using objc::Sel;
using objc::Value;

namespace {

// Calls `completion` with (user, error) as `mode` says: once on the global queue, twice there, or never.
void callBack(CallbackMode mode, const Value& completion, Value user, Value error) {
  // A completion that is not a block is treated like Never, so callers need not check it first.
  if (!completion.asBlock() || mode == CallbackMode::Never) return;
  int times = mode == CallbackMode::Twice ? 2 : 1;
  for (int i = 0; i < times; ++i) {
    // Each call is queued on its own, and the block holds its own copies because the fetch method
    // has returned by then. In the Twice mode both calls pass the same user object.
    dispatch::async(dispatch::globalQueue(), [completion, user, error] { completion.call({user, error}); });
  }
}

}  // namespace

// Writes the instance variables directly. Empty texts are left unset and not stored as "", so a
// reader sees a missing value. Ids become text while the follow statuses stay numbers: user 2001
// without a mutual follow gets _uid "2001", _followStatus 1 and _followerStatus 0, unless the
// world sets the statuses itself.
Value makeUserObject(const Friend& user) {
  Value object = objc::createInstance(objc::getClass("AWEIMUser"));
  objc::ObjectRef o = object.asObject();
  if (!o) return {};
  o->setIvar("_uid", Value(std::to_string(user.userId)));
  o->setIvar("_nickname", Value(user.nickname));
  if (!user.remark.empty()) o->setIvar("_alias", Value(user.remark));
  if (!user.customId.empty()) o->setIvar("_customID", Value(user.customId));
  // Zero is the default and means no short id; a negative value is skipped as well.
  if (user.shortId > 0) o->setIvar("_shortID", Value(std::to_string(user.shortId)));
  if (!user.contactName.empty()) o->setIvar("_contactName", Value(user.contactName));
  if (!user.secUid.empty()) o->setIvar("_secUid", Value(user.secUid));
  o->setIvar("_followStatus", Value(user.followStatusValue()));
  o->setIvar("_followerStatus", Value(user.followerStatusValue()));
  if (!user.avatarUrl.empty()) o->setIvar("_avatarSmallStrUrl", Value(user.avatarUrl));
  return object;
}

struct UserClasses::State {
  std::shared_ptr<World> world;
  mutable std::mutex mutex;
  Value database;
  Value serviceCenter;
  std::map<std::string, Value, std::less<>> services;
  int userFetches = 0;
  int inboxFetches = 0;

  // Makes the object on first use and then keeps returning it; the lock stops two threads from
  // making two. If creation gives nil the slot stays nil and the next call tries again. The slot
  // must belong to this State, and creating the object must not call back into it, as the lock is
  // held.
  Value instanceIn(Value& slot, std::string_view className) {
    std::lock_guard lock(mutex);
    if (slot.isNil()) slot = objc::createInstance(objc::getClass(className));
    return slot;
  }

  // The user object for a world user, or nil.
  Value userById(int64_t id) const {
    // The pointer leads into the World's own map, so the copy into a new object is finished before
    // the lock is released.
    std::lock_guard lock(mutex);
    const Friend* user = world->findUser(id);
    return user ? makeUserObject(*user) : Value();
  }
  Value userByHandle(std::string_view handle) const {
    std::lock_guard lock(mutex);
    const Friend* user = world->findUserByHandle(handle);
    return user ? makeUserObject(*user) : Value();
  }
};

UserClasses::UserClasses(std::shared_ptr<World> world) : state_(std::make_shared<State>()) {
  state_->world = std::move(world);
}

// A second registration under the same name replaces the first, and the next getService: answers
// the new one.
void UserClasses::registerService(std::string_view protocolName, Value service) {
  std::lock_guard lock(state_->mutex);
  state_->services.insert_or_assign(std::string(protocolName), std::move(service));
}

int UserClasses::userFetchCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->userFetches;
}

int UserClasses::inboxFetchCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->inboxFetches;
}

bool UserClasses::install() {
  std::shared_ptr<State> s = state_;
  bool ok = true;

  // These names must match the variables makeUserObject fills: uid is read from _uid, alias from
  // _alias. Renaming one side alone would leave the property unset.
  ok &= objc::ClassBuilder("AWEIMUser", "NSObject")
            .property("uid")
            .property("nickname")
            .property("customID")
            .property("shortID")
            .property("alias")
            .property("contactName")
            .property("secUid")
            .property("followStatus", "q")
            .property("followerStatus", "q")
            .property("avatarSmallStrUrl")
            .property("avatarStrUrls")
            .property("avatarURL")
            .build() != nullptr;

  ok &= objc::ClassBuilder("AWEIMUserDBManager", "NSObject")
            .classMethod(
                "sharedInstance", "@@:",
                [s](const Value&, Sel, Args&) { return s->instanceIn(s->database, "AWEIMUserDBManager"); })
            .method("fetchUserWithSecUid:completion:", "v@:@@?",
                    [s](const Value&, Sel, Args& args) {
                      const std::string* handle = argument(args, 0).asString();
                      // Takes and releases the lock itself, so it has to stay outside the locked
                      // block below; locking a std::mutex twice on one thread is undefined. A
                      // handle that is not text gives a nil user, but the fetch is still counted
                      // and called back.
                      Value user = handle ? s->userByHandle(*handle) : Value();
                      CallbackMode mode;
                      {
                        std::lock_guard lock(s->mutex);
                        ++s->userFetches;
                        mode = s->world->userFetchCallback;
                      }
                      // An unknown user is not reported as an error: the completion gets nil for
                      // both.
                      callBack(mode, argument(args, 1), user, Value());
                      return Value();
                    })
            .method("userWithId:", "@@:@",
                    [s](const Value&, Sel, Args& args) {
                      const std::string* id = argument(args, 0).asString();
                      // Missing, non-text and empty ids answer nil at once. Other text is parsed
                      // as decimal, so "2001" finds user 2001, and text without leading digits is
                      // looked up as id 0.
                      if (!id || id->empty()) return Value();
                      return s->userById(std::strtoll(id->c_str(), nullptr, 10));
                    })
            .build() != nullptr;

  ok &= objc::ClassBuilder("TIMXUserManager", "NSObject")
            .classMethod("fetchUserInfoInInbox:userID:complete:", "v@:qq@?",
                         [s](const Value&, Sel, Args& args) {
                           // The inbox argument before it is not read. An id that is not an
                           // integer is looked up as 0.
                           int64_t id = argument(args, 1).asInt().value_or(0);
                           Value user = s->userById(id);
                           CallbackMode mode;
                           {
                             std::lock_guard lock(s->mutex);
                             ++s->inboxFetches;
                             mode = s->world->inboxFetchCallback;
                           }
                           callBack(mode, argument(args, 2), user, Value());
                           return Value();
                         })
            .build() != nullptr;

  ok &= objc::ClassBuilder("HTSServiceCenter", "NSObject")
            .classMethod(
                "defaultCenter", "@@:",
                [s](const Value&, Sel, Args&) { return s->instanceIn(s->serviceCenter, "HTSServiceCenter"); })
            .method("getService:", "@@:@",
                    [s](const Value&, Sel, Args& args) {
                      // A protocol by name, or the service's class, whose name is the protocol's.
                      const std::string* text = argument(args, 0).asString();
                      objc::Class* cls = objc::asClass(argument(args, 0));
                      // Text wins over a class; an argument that is neither leaves the name empty,
                      // which answers nil below.
                      std::string name = text ? *text : cls ? cls->name() : std::string();
                      std::lock_guard lock(s->mutex);
                      if (name.empty()) return Value();
                      auto it = s->services.find(name);
                      return it == s->services.end() ? Value() : it->second;
                    })
            .build() != nullptr;
  return ok;
}

}  // namespace simhost
