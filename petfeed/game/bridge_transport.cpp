/*
 * Sends a game request through the host's own bridge classes. It fills a parameter model, creates
 * a request method, gives that method the context and network service of one LiveBridge snapshot,
 * and calls it with a block. The block unwraps the host's result with payloadFromBridgeResult and
 * hands it to the completion. A once flag shared by the block and the failure path after the call
 * lets only the first of them complete the request.
 */
#include "petfeed/game/bridge_transport.h"

#include <memory>
#include <string>

#include "host/host_access.h"
#include "petfeed/game/live_bridge.h"
#include "petfeed/game/pet_feed_context.h"
#include "petfeed/loose_values.h"
#include "petfeed/pet_feed_log.h"
#include "platform/foundation/json.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/string_format.h"
#include "platform/objc/guarded.h"
#include "platform/objc/kvc.h"

namespace tl::petfeed {

namespace {

const char* yesNo(bool b) {
  return b ? "YES" : "NO";
}

// The model's fields in their two groups; false when either group failed (nothing may be sent then).
bool fillParamModel(const objc::Value& model, const GameRequest& request) {
  bool first = objc::guarded([&] {
    objc::setValueForKey(model, "url", objc::Value(request.url));
    objc::setValueForKey(model, "method", objc::Value("POST"));
    objc::setValueForKey(model, "addCommonParams", objc::Value(request.addCommonParams));
  });
  // A failure in the first group ends the filling here, so the second group is not tried on a
  // half-filled model.
  if (!first) return false;
  return objc::guarded([&] {
    objc::setValueForKey(model, "bodyType", objc::Value(0));
    objc::setValueForKey(model, "header", objc::Value{{"Content-Type", "application/json"}});
    objc::setValueForKey(model, "params", request.params);
    // A nil body is written as an empty dictionary, so a request without a body still posts {}.
    objc::setValueForKey(model, "body",
                         request.body.isNil() ? objc::Value(objc::Dictionary{}) : request.body);
  });
}

// The live network service of the captured request method, set on `method`; whether there was one.
bool carryNetworkService(const objc::Value& method, const objc::Value& captured) {
  // The captured method must have the getter and the new method the setter. If either is missing
  // the request still goes out, only without a carried service.
  if (captured.isNil() || !objc::respondsTo(captured, "networkService") ||
      !objc::respondsTo(method, "setNetworkService:")) {
    return false;
  }
  objc::Value service = host::valueForKeyOrNil(captured, "networkService");
  if (service.isNil()) return false;
  return objc::guarded([&] { objc::setValueForKey(method, "networkService", service); });
}

// Logs what a reward request carries, with the token reduced to its length. A missing task id or
// short id shows as "?", a missing token as length 0.
void logRewardRequest(const GameRequest& request, const PetFeedContext* context, bool liveContext,
                      bool liveNetwork) {
  std::optional<std::string> taskId = stringFromObject(request.body["task_id"]);
  const std::string* token = request.body["token"].asString();
  std::string shortId = context && !context->conversationShortId.empty() ? context->conversationShortId : "?";
  petFeedLog(foundation::formatv(
      "[PetFeed][Spark] POST task/reward live_ctx=%@ live_net=%@ addCommon=%@ task_id=%@ tokenLen=%ld "
      "shortId=%@",
      yesNo(liveContext), yesNo(liveNetwork), yesNo(request.addCommonParams), taskId.value_or("?"),
      static_cast<int64_t>(token ? foundation::length(*token) : 0), shortId));
}

}  // namespace

objc::Value payloadFromBridgeResult(const objc::Value& result) {
  if (result.isNil()) return {};
  objc::Value response = host::valueForKeyOrNil(result, "response");
  if (response.asDictionary()) return response;
  // A text that is not JSON, or is the JSON of an array, comes out of this as nil, so callers see
  // a dictionary or nothing.
  if (response.asString()) return dictionaryFromLooseObject(response);
  return {};
}

void BridgeTransport::post(const GameRequest& request, const PetFeedContext* context, Completion done) {
  objc::Class* modelClass = host::hostClass("BDXBridgeRequestMethodParamModel");
  objc::Class* methodClass = host::hostClass("BDXBridgeRequestMethod");
  if (!modelClass || !methodClass) {
    petFeedLog("[PetFeed] BDXBridge 类不可用");
    done({});
    return;
  }
  objc::Value model = objc::guarded([&] { return objc::send(objc::send(modelClass, "alloc"), "init"); });
  if (model.isNil() || !fillParamModel(model, request)) {
    done({});
    return;
  }
  // The context and the captured method are both read from this one local snapshot, so a capture
  // that arrives while the request is being built cannot change one of them halfway.
  LiveBridge::Snapshot live = live_.snapshot();
  objc::Value method = objc::guarded([&] { return objc::send(objc::send(methodClass, "alloc"), "init"); });
  // Before the first capture there is no context to carry; the request is still sent, with the
  // method's context left unset.
  if (!live.context.isNil()) {
    objc::guarded([&] { objc::setValueForKey(method, "context", live.context); });
  }
  bool liveNetwork = carryNetworkService(method, live.requestMethod);
  if (foundation::contains(request.url, "pet/task/reward")) {
    logRewardRequest(request, context, !live.context.isNil(), liveNetwork);
  }
  if (method.isNil() || !objc::respondsTo(method, "callWithParamModel:completionHandler:")) {
    done({});
    return;
  }
  // The host may call the handler more than once or never; the request's completion runs once at most.
  auto once = std::make_shared<std::once_flag>();
  // The completion moves into shared storage because the block, which can outlive this call, and
  // the failure path at the end both need it. `done` must not be used after this line.
  auto shared = std::make_shared<Completion>(std::move(done));
  objc::Block handler = [once, shared](const objc::Array& args) -> objc::Value {
    objc::Value payload = payloadFromBridgeResult(args.empty() ? objc::Value() : args[0]);
    std::call_once(*once, [&] { (*shared)(payload); });
    return {};
  };
  bool sent = objc::guarded([&] {
    objc::send(method, "callWithParamModel:completionHandler:", model, objc::Value(std::move(handler)));
  });
  // A failed call would leave the caller without an answer, so it gets nil here. If the host had
  // already run the handler before failing, the flag is set and this nil is dropped.
  if (!sent) std::call_once(*once, [&] { (*shared)({}); });
}

}  // namespace tl::petfeed
