/*
 * Registers the two classes a text send goes through and keeps a record of what they were given. A
 * model files the keys it accepts as ivars and in an ordered list; the sender reads those back,
 * answers nil to what does not fit, notes the send and writes the message into the World as the
 * delivery mode says. Notifications are only recorded. The method blocks and the observer share
 * one State through a shared_ptr, and its mutex guards the sends and the posts.
 */
#include "simhost/sender_classes.h"

#include <mutex>
#include <set>

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/notification_center.h"
#include "platform/objc/class_builder.h"
#include "platform/objc/exception.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"

namespace simhost {

using objc::Args;
using objc::argument;
using objc::Sel;
using objc::Value;

namespace {

constexpr std::string_view kNotificationName = "QIXXSendMessage";

// The keys a model was given, kept on the model itself.
constexpr std::string_view kConversationIvar = "_conversationId";
constexpr std::string_view kKeysIvar = "_tlRecordedKeys";

}  // namespace

struct SenderClasses::State {
  std::shared_ptr<World> world;
  mutable std::mutex mutex;
  FaultSettings<SenderFaults> faults;
  std::vector<TextSend> sends;
  std::vector<objc::Dictionary> posts;
  foundation::ObserverToken observer;

  // Locks the mutex itself, so a caller must not hold it: one thread cannot take a std::mutex
  // twice. The conversation is looked up again because a late delivery runs some time after
  // sendMessage: checked it.
  void deliver(const std::string& conversationId, const std::string& text) {
    std::lock_guard lock(mutex);
    if (!world->findConversation(conversationId)) return;
    world->addMessage(conversationId, world->account().userId, MessageType::Text, {{"text", Value(text)}},
                      foundation::now().secondsSince1970);
  }
};

SenderClasses::SenderClasses(std::shared_ptr<World> world) : state_(std::make_shared<State>()) {
  state_->world = std::move(world);
}

// Removes only the observer. The registered methods keep their own hold on the State, so it stays
// valid for them after this object is gone.
SenderClasses::~SenderClasses() {
  if (state_->observer.valid()) {
    if (foundation::NotificationCenter* center = foundation::NotificationCenter::defaultCenterOrNull())
      center->removeObserver(state_->observer);
  }
}

bool SenderClasses::install() {
  std::shared_ptr<State> s = state_;
  bool ok = true;
  {
    objc::ClassBuilder b("IESIMSendMessageModel", "NSObject");
    b.method("initWithConversationId:", "@@:@", [](const Value& self, Sel, Args& args) -> Value {
      if (objc::ObjectRef o = self.asObject()) {
        o->setIvar(kConversationIvar, argument(args, 0));
        o->setIvar(kKeysIvar, Value(objc::Array{}));
      }
      return self;
    });
    b.method("setValue:forUndefinedKey:", "v@:@@", [s](const Value& self, Sel, Args& args) -> Value {
      std::string key = argument(args, 1).stringOr();
      // Checked before anything is stored, so a rejected key shows up neither in the record nor as
      // an ivar.
      if (s->faults.read([&](const SenderFaults& f) { return f.rejectedModelKeys.count(key) > 0; }))
        objc::raiseUndefinedKey(self, key, true);
      if (objc::ObjectRef o = self.asObject()) {
        objc::Array keys;
        if (const objc::Array* held = o->ivar(kKeysIvar).asArray()) keys = *held;
        // A key set twice gives two entries here, while its ivar below holds just the last value.
        keys.push_back(Value::array({Value(key), argument(args, 0)}));
        o->setIvar(kKeysIvar, Value(std::move(keys)));
        // The underscore is what ties this to sendMessage:, which reads the ivars: a key
        // messageType is stored as _messageType, and a key conversationId replaces the id given at
        // init.
        o->setIvar("_" + key, argument(args, 0));
      }
      return {};
    });
    b.method("valueForUndefinedKey:", "@@:@", [](const Value& self, Sel, Args& args) -> Value {
      objc::ObjectRef o = self.asObject();
      return o ? o->ivar("_" + argument(args, 0).stringOr()) : Value();
    });
    ok &= b.build() != nullptr;
  }
  {
    objc::ClassBuilder b("IESIMMessageSender", "NSObject");
    b.method("sendMessage:", "@@:@", [s](const Value&, Sel, Args& args) -> Value {
      Value model = argument(args, 0);
      objc::ObjectRef o = model.asObject();
      if (!o || !objc::isKindOf(model, "IESIMSendMessageModel")) return {};
      TextSend send;
      send.conversationId = o->ivar(kConversationIvar).stringOr();
      if (const objc::Array* keys = o->ivar(kKeysIvar).asArray()) {
        for (const Value& pair : *keys) {
          const objc::Array* kv = pair.asArray();
          if (kv && kv->size() == 2) send.keys.emplace_back(kv->at(0).stringOr(), kv->at(1));
        }
      }
      if (o->ivar("_messageType").asInt() != int64_t{7}) return {};
      const objc::Dictionary* content = o->ivar("_messageContentDict").asDictionary();
      // The empty iterator is never compared, since the condition below tests content first.
      auto text = content ? content->find("text") : objc::Dictionary::const_iterator{};
      if (!content || text == content->end() || !text->second.asString()) return {};
      send.text = *text->second.asString();
      // One copy serves the whole send, so the mode and its delay belong together even if a test
      // changes the settings meanwhile.
      const SenderFaults faults = s->faults.get();
      if (faults.sendAnswersNil) return {};
      {
        // The block ends before the switch so that the mutex is free again when deliver takes it.
        // Recording comes after the last check, so a refused model leaves no entry.
        std::lock_guard lock(s->mutex);
        if (!s->world->findConversation(send.conversationId)) return {};
        s->sends.push_back(send);
      }
      const double late = faults.lateSeconds;
      switch (faults.deliveryMode) {
        case TextDeliveryMode::Immediate:
          s->deliver(send.conversationId, send.text);
          break;
        case TextDeliveryMode::Twice:
          s->deliver(send.conversationId, send.text);
          s->deliver(send.conversationId, send.text);
          break;
        case TextDeliveryMode::Late:
          // The block owns the State and copies of both strings, because it runs after this method
          // has returned.
          dispatch::after(late, dispatch::mainQueue(),
                          [s, id = send.conversationId, text = send.text] { s->deliver(id, text); });
          break;
        case TextDeliveryMode::Never:
          break;
      }
      return model;
    });
    ok &= b.build() != nullptr;
  }
  if (foundation::NotificationCenter* center = foundation::NotificationCenter::defaultCenterOrNull()) {
    state_->observer =
        center->addObserver(std::string(kNotificationName), nullptr, [s](const foundation::Notification& n) {
          std::lock_guard lock(s->mutex);
          s->posts.push_back(n.userInfo);
        });
  }
  return ok;
}

FaultSettings<SenderFaults>& SenderClasses::faults() {
  return state_->faults;
}

std::vector<TextSend> SenderClasses::sends() const {
  std::lock_guard lock(state_->mutex);
  return state_->sends;
}

std::vector<objc::Dictionary> SenderClasses::notificationPosts() const {
  std::lock_guard lock(state_->mutex);
  return state_->posts;
}

}  // namespace simhost
