#include "simhost/share_classes.h"

#include "platform/foundation/ns_string.h"
#include "platform/objc/class_builder.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"

namespace simhost {

using objc::Args;
using objc::Sel;
using objc::Value;

struct ShareClasses::State {
  std::shared_ptr<World> world;
  HostClasses* classes = nullptr;

  // The id of the known one-to-one chat of the signed-in user with `peer`; nil when there is none.
  Value knownChatWith(int64_t peer) const {
    if (peer < 1) return {};
    std::string id = World::conversationId(world->account().userId, peer);
    return world->findConversation(id) ? Value(id) : Value();
  }
};

namespace {

int64_t userIdArgument(const Args& args, size_t i) {
  Value v = argument(args, i);
  if (const std::string* s = v.asString()) return foundation::longLongValue(*s);
  return v.asInt().value_or(0);
}

}  // namespace

ShareClasses::ShareClasses(std::shared_ptr<World> world, HostClasses& classes)
    : state_(std::make_shared<State>()) {
  state_->world = std::move(world);
  state_->classes = &classes;
}

bool ShareClasses::install() {
  std::shared_ptr<State> s = state_;
  bool ok = true;
  if (objc::Class* utility = objc::getClass("IESIMConversationUtility")) {
    ok &= objc::ClassBuilder::extend(utility)
              .classMethod("conversationIDFor1to1ChatWithPeerID:inInbox:", "@@:@q",
                           [s](const Value&, Sel, Args& args) {
                             if (argument(args, 1).asInt().value_or(0) != 0) return Value();
                             return s->knownChatWith(userIdArgument(args, 0));
                           })
              .build() != nullptr;
  }
  if (objc::Class* manager = objc::getClass("TIMXOConversationManager")) {
    ok &= objc::ClassBuilder::extend(manager)
              .method("conversationIdentifierWithOwnerID:spUid:", "@@:@@",
                      [s](const Value&, Sel, Args& args) {
                        if (userIdArgument(args, 0) != s->world->account().userId) return Value();
                        return s->knownChatWith(userIdArgument(args, 1));
                      })
              .method("conversationIDFor1to1ChatWithOtherUserID:inbox:", "@@:qq",
                      [s](const Value&, Sel, Args& args) {
                        if (argument(args, 1).asInt().value_or(0) != 0) return Value();
                        return s->knownChatWith(userIdArgument(args, 0));
                      })
              .build() != nullptr;
  }
  ok &= objc::ClassBuilder("AWEIMShareModel", "NSObject")
            .property("toSessionID", "@")
            .property("toUserID", "@")
            .property("name", "@")
            .property("avatarURL", "@")
            .property("type", "q")
            .property("isFriend", "B")
            .property("conversation", "@")
            .property("isCurrentUserAParticipant", "B")
            .property("isNormalGroup", "B")
            .property("isPublicGroup", "B")
            .property("isFansGroup", "B")
            .method("initWithIMConversation:", "@@:@",
                    [](const Value& self, Sel, Args& args) {
                      Value conversation = argument(args, 0);
                      if (conversation.isNil()) return Value();
                      objc::send(self, "setConversation:", conversation);
                      objc::send(self, "setToSessionID:", objc::valueForKey(conversation, "conversationID"));
                      return self;
                    })
            .build() != nullptr;
  return ok;
}

}  // namespace simhost
