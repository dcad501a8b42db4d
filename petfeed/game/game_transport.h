// The one way the pet feed's web calls leave the plugin: a JSON POST that answers a payload (the game's JSON
// object) or nil (no way to send, no answer, an answer that is no JSON object).
//
// Two implementations: the host's web bridge (bridge_transport.h), and in tests a scripted one. Request
// building and answer reading above this interface never touch the host.
#pragma once

#include <functional>
#include <string>

#include "platform/objc/value.h"

namespace tl::petfeed {

struct PetFeedContext;

struct GameRequest {
  std::string url;
  objc::Value params;  // the query: a dictionary of texts
  objc::Value body;    // a JSON-able dictionary
  bool addCommonParams = true;
};

class GameTransport {
 public:
  using Completion = std::function<void(objc::Value payload)>;
  virtual ~GameTransport() = default;
  // Starts the request and calls `done` exactly once, on any thread, possibly before returning. `context` is
  // the run's (may be null).
  virtual void post(const GameRequest& request, const PetFeedContext* context, Completion done) = 0;
};

}  // namespace tl::petfeed
