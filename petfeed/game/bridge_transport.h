// The host's web bridge as the pet feed's transport: each request is a new BDXBridgeRequestMethod with a
// BDXBridgeRequestMethodParamModel, carrying the live context and network service the capture took from the
// host's own pet-game requests. Runs on the caller's thread; every host call guarded.
#pragma once

#include "petfeed/game/game_transport.h"

namespace tl::petfeed {

class LiveBridge;

// The payload of a bridge result: its "response" when that is a dictionary or the JSON text of one; nil
// otherwise.
objc::Value payloadFromBridgeResult(const objc::Value& result);

class BridgeTransport : public GameTransport {
 public:
  explicit BridgeTransport(LiveBridge& live) : live_(live) {}

  // Without the bridge classes, or when the parameter model cannot be filled, nothing is sent and `done`
  // gets nil at once.
  void post(const GameRequest& request, const PetFeedContext* context, Completion done) override;

 private:
  LiveBridge& live_;
};

}  // namespace tl::petfeed
