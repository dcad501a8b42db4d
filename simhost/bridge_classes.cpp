#include "simhost/bridge_classes.h"

#include <mutex>

#include "platform/dispatch/dispatch.h"
#include "platform/objc/class_builder.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"

namespace simhost {

using objc::Args;
using objc::Sel;
using objc::Value;

struct BridgeClasses::State {
  explicit State(std::shared_ptr<World> w) : world(w), server(std::move(w)) {}
  std::shared_ptr<World> world;
  PetGameServer server;
  mutable std::mutex mutex;
  std::optional<int64_t> openPeer;
  Value chatContext;     // the open chat's bridge context
  Value networkService;  // the host's, made once

  // Serves the model's request and calls `handler` with the result, as the server says.
  void call(const Value& method, const Value& model, const Value& handler) {
    ServedRequest request;
    request.url = objc::valueForKey(model, "url").stringOr();
    request.method = objc::valueForKey(model, "method").stringOr();
    request.header = objc::valueForKey(model, "header");
    request.params = objc::valueForKey(model, "params");
    request.body = objc::valueForKey(model, "body");
    request.addCommonParams = objc::valueForKey(model, "addCommonParams").asBool().value_or(false);
    request.startedOnMainThread = dispatch::isMainThread();
    request.context = objc::valueForKey(method, "context");
    request.networkService = objc::valueForKey(method, "networkService");
    ServedReply reply = server.serve(std::move(request));
    if (reply.silent || !handler.asBlock()) return;
    Value result = objc::send(objc::send(objc::getClass("BDXBridgeResult"), "alloc"), "init");
    objc::setValueForKey(result, "response", reply.response);
    auto deliver = [handler, result] { handler.call({result, Value()}); };
    switch (server.answerThread()) {
      case AnswerThread::InsideTheCall:
        deliver();
        break;
      case AnswerThread::HostThread:
        dispatch::after(reply.delaySeconds, dispatch::globalQueue(), deliver);
        break;
      case AnswerThread::MainQueue:
        dispatch::after(reply.delaySeconds, dispatch::mainQueue(), deliver);
        break;
    }
  }

  Value newInstance(const char* className) {
    return objc::send(objc::send(objc::getClass(className), "alloc"), "init");
  }

  // One request of the pet widget, through the runtime (so replacements of the bridge see it).
  void widgetRequest(const std::string& path, int64_t shortId, const Value& context) {
    Value model = newInstance("BDXBridgeRequestMethodParamModel");
    std::string id = std::to_string(shortId);
    objc::setValueForKey(model, "url", Value(server.hosts().petGame + path));
    objc::setValueForKey(model, "method", Value("POST"));
    objc::setValueForKey(model, "addCommonParams", Value(true));
    objc::setValueForKey(model, "header", Value{{"Content-Type", "application/json"}});
    objc::setValueForKey(model, "params", Value{{"conversation_short_id", id}, {"enter_from", "chat"}});
    objc::setValueForKey(model, "body", Value{{"conversation_short_id", id}, {"enter_from", "chat"}});
    Value method = newInstance("BDXBridgeRequestMethod");
    objc::setValueForKey(method, "context", context);
    objc::setValueForKey(method, "networkService", networkService);
    objc::sendIfResponds(method, "callWithParamModel:completionHandler:", model,
                         Value(objc::Block([](const objc::Array&) { return Value(); })));
  }
};

BridgeClasses::BridgeClasses(std::shared_ptr<World> world)
    : state_(std::make_shared<State>(std::move(world))) {}

bool BridgeClasses::install() {
  std::shared_ptr<State> s = state_;
  bool ok = objc::ClassBuilder("BDXBridgeRequestMethodParamModel", "NSObject")
                .property("url")
                .property("method")
                .property("addCommonParams")
                .property("bodyType")
                .property("header")
                .property("params")
                .property("body")
                .build() != nullptr;
  ok &= objc::ClassBuilder("BDXBridgeResult", "NSObject").property("response").build() != nullptr;
  ok &= objc::ClassBuilder("BDXBridgeContext", "NSObject").build() != nullptr;
  ok &= objc::ClassBuilder("BDXBridgeNetworkService", "NSObject").build() != nullptr;
  ok &= objc::ClassBuilder("BDXBridgeRequestMethod", "NSObject")
            .property("context")
            .property("networkService")
            .method("callWithParamModel:completionHandler:", "v@:@@",
                    [s](const Value& self, Sel, Args& args) {
                      s->call(self, args.size() > 0 ? args[0] : Value(), args.size() > 1 ? args[1] : Value());
                      return Value();
                    })
            .build() != nullptr;
  return ok;
}

PetGameServer& BridgeClasses::server() {
  return state_->server;
}

PetGameHosts BridgeClasses::hosts() const {
  return state_->server.hosts();
}

void BridgeClasses::openChat(int64_t peerUid) {
  int64_t shortId = state_->world->conversationWith(peerUid).shortId;
  Value context;
  {
    std::lock_guard lock(state_->mutex);
    state_->openPeer = peerUid;
    if (state_->networkService.isNil())
      state_->networkService = state_->newInstance("BDXBridgeNetworkService");
    state_->chatContext = state_->newInstance("BDXBridgeContext");
    context = state_->chatContext;
  }
  state_->widgetRequest("/ttgame/social_pet/home/info", shortId, context);
  state_->widgetRequest("/ttgame/social_pet/feed/get", shortId, context);
}

void BridgeClasses::closeChat() {
  std::lock_guard lock(state_->mutex);
  state_->openPeer.reset();
  state_->chatContext = Value();
}

std::optional<int64_t> BridgeClasses::openChatPeer() const {
  std::lock_guard lock(state_->mutex);
  return state_->openPeer;
}

}  // namespace simhost
