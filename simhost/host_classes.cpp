/*
 * Registers stand-alone runtime classes for the tracker, the SDK instance, the conversation
 * manager and the app delegate, with answers drawn from a World. The method blocks capture the
 * shared State by value, so it lives as long as they do, even after the HostClasses object is
 * destroyed. Singletons and conversation objects are made on first request and kept in State,
 * which gives callers the same object on repeated requests. A mutex guards these slots, the
 * conversation cache and the launch count.
 */
#include "simhost/host_classes.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/objc/class_builder.h"

namespace simhost {

using objc::Args;
using objc::Sel;
using objc::Value;

// Shared by the classes' implementations, which the runtime keeps as long as it lives.
struct HostClasses::State {
  std::shared_ptr<World> world;
  // Not recursive: instanceIn and conversationObject take it themselves, so they must not be
  // called with it held.
  mutable std::mutex mutex;
  Value trackerProxy;
  Value sdkInstance;
  Value sharedManager;
  mutable std::map<std::string, Value> conversations;  // handed-out objects, by id
  int launches = 0;

  // The lazily made instance of `className` kept in `slot`.
  Value instanceIn(Value& slot, std::string_view className) {
    // The test and the creation share one lock, so two first callers on different threads get one
    // instance. The slot must be a member of this State for the lock to cover it.
    std::lock_guard lock(mutex);
    if (slot.isNil()) slot = objc::createInstance(objc::getClass(className));
    return slot;
  }

  Value conversationObject(const std::string& id) const {
    std::lock_guard lock(mutex);
    const Conversation* conversation = world->findConversation(id);
    // Returns before the cache is touched, so an unknown id leaves no entry, and a conversation
    // added to the World later is found on the next request.
    if (!conversation) return {};
    // operator[] adds a nil entry for a new id, and the reference lets the object made below land
    // directly in the cache.
    Value& object = conversations[id];
    if (object.isNil()) {
      object = objc::createInstance(objc::getClass("AWEIMMessageConversation"));
      if (objc::ObjectRef o = object.asObject()) {
        // Written straight to the underscored ivars behind the two properties. This happens only
        // at creation, so a later change of the short id in the World does not reach an object
        // already handed out.
        o->setIvar("_conversationID", Value(conversation->id));
        o->setIvar("_shortID", Value(conversation->shortId));
      }
    }
    return object;
  }
};

HostClasses::HostClasses(std::shared_ptr<World> world) : state_(std::make_shared<State>()) {
  state_->world = std::move(world);
}

int HostClasses::didFinishLaunchingCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->launches;
}

Value HostClasses::conversationObject(const std::string& id) const {
  return state_->conversationObject(id);
}

bool HostClasses::install() {
  std::shared_ptr<State> s = state_;
  bool ok = true;

  // &= does not short-circuit, so a class that fails to register does not stop the ones after it;
  // the failure still shows in the result.
  ok &=
      objc::ClassBuilder("TTTrackerProxy", "NSObject")
          .classMethod(
              "sharedProxy", "@@:",
              [s](const Value&, Sel, Args&) { return s->instanceIn(s->trackerProxy, "TTTrackerProxy"); })
          .method("userID",
                  "@@:", [s](const Value&, Sel, Args&) { return Value(s->world->account().userId); })
          .method("deviceID",
                  "@@:", [s](const Value&, Sel, Args&) { return Value(s->world->account().deviceId); })
          .method("appId", "@@:", [s](const Value&, Sel, Args&) { return Value(s->world->account().appId); })
          .build() != nullptr;

  ok &= objc::ClassBuilder("TIMXSDKInstance", "NSObject").build() != nullptr;
  ok &= objc::ClassBuilder("TIMXSDKInstancesManager", "NSObject")
            .classMethod(
                "iesim_TIMXSDKInstance", "@@:",
                [s](const Value&, Sel, Args&) { return s->instanceIn(s->sdkInstance, "TIMXSDKInstance"); })
            .build() != nullptr;

  ok &= objc::ClassBuilder("AWEIMMessageConversation", "NSObject")
            .property("conversationID", "@")
            .property("shortID", "q")
            .build() != nullptr;

  ok &= objc::ClassBuilder("TIMXOConversationManager", "NSObject")
            .property("rootObject", "@")
            .method("initWithRootObject:", "@@:@",
                    [](const Value& self, Sel, Args& args) {
                      // A call without an argument stores nil as the root object. Returning self
                      // follows the convention for init methods.
                      if (objc::ObjectRef o = self.asObject())
                        o->setIvar("_rootObject", args.empty() ? Value() : args[0]);
                      return self;
                    })
            .classMethod("sharedInstance", "@@:",
                         [s](const Value&, Sel, Args&) {
                           return s->instanceIn(s->sharedManager, "TIMXOConversationManager");
                         })
            .method("fetchConversationsWithIdentifiers:", "@@:@",
                    [s](const Value&, Sel, Args& args) {
                      objc::Dictionary found;
                      const objc::Array* ids = args.empty() ? nullptr : args[0].asArray();
                      // An argument that is missing or not an array gives an empty dictionary
                      // rather than nil.
                      if (!ids) return Value(std::move(found));
                      for (const Value& id : *ids) {
                        const std::string* text = id.asString();
                        if (!text) continue;
                        Value conversation = s->conversationObject(*text);
                        // Ids that are unknown or not text are left out rather than mapped to nil,
                        // and repeats collapse into one key: asking for "a", "x", "a" with only
                        // "a" known gives one entry.
                        if (!conversation.isNil()) found[*text] = conversation;
                      }
                      return Value(std::move(found));
                    })
            .build() != nullptr;

  ok &= objc::ClassBuilder("AppDelegate", "NSObject")
            .method("application:didFinishLaunchingWithOptions:", "B@:@@",
                    [s](const Value&, Sel, Args&) {
                      // didFinishLaunchingCount() reads the counter under the same lock, possibly
                      // from another thread.
                      std::lock_guard lock(s->mutex);
                      ++s->launches;
                      return Value(true);
                    })
            .build() != nullptr;
  return ok;
}

}  // namespace simhost
