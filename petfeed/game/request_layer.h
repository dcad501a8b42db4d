// The pet feed's request layer: one asynchronous JSON POST through the transport, and a synchronous POST on
// it that waits at most 8 s (timer time) on the caller's thread, as a rule the pet-feed work queue.
//
// The synchronous wait works whichever thread the answer comes on: the transport's own, the main queue, or
// inside the call before the wait begins. An answer after the wait ended is dropped.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "petfeed/game/game_transport.h"
#include "platform/objc/value.h"

namespace tl::petfeed {

struct PetFeedContext;

// The query parameters every call carries (texts); values below 1 left out.
objc::Dictionary queryParamsForContext(const PetFeedContext& context);

class PetFeedRequests {
 public:
  static constexpr double kSyncWaitSeconds = 8;

  explicit PetFeedRequests(GameTransport& transport) : transport_(transport) {}

  // Sends to `url` with `params` (a dictionary; otherwise the context's query parameters), `body` (nil: {})
  // and the common-parameters flag (nil: YES; otherwise its boolean value). `completion` gets the payload or
  // nil, on whatever thread the transport answers.
  void asyncPOST(const std::string& url, const objc::Value& params, const objc::Value& body,
                 const PetFeedContext* context, const objc::Value& addCommonParams,
                 GameTransport::Completion completion);
  // Waits for the answer at most 8 s; nil on timeout (logged with the elapsed milliseconds). With
  // onMainThread the request is started on the main queue (inline when the caller is on the main thread).
  objc::Value syncPOST(const std::string& url, const objc::Value& params, const objc::Value& body,
                       const PetFeedContext* context, const objc::Value& addCommonParams, bool onMainThread);
  objc::Value syncPOST(const std::string& url, const objc::Value& params, const objc::Value& body,
                       const PetFeedContext* context) {
    return syncPOST(url, params, body, context, objc::Value(), false);
  }
  objc::Value syncPOST(const std::string& url, const objc::Value& body, const PetFeedContext* context) {
    return syncPOST(url, objc::Value(), body, context);
  }

 private:
  GameTransport& transport_;
};

}  // namespace tl::petfeed
