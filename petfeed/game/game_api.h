// The pet game's web API as the feed run uses it: the base body every call carries, the seven-step prewarm of
// the feed scene, the feed preflight ("feed/get") with its version fallback, and the feed submit. Each call
// is a synchronous POST (request_layer.h) on the caller's thread, blocking it up to 8 s.
#pragma once

#include <string>
#include <string_view>

#include "petfeed/game/game_hosts.h"
#include "petfeed/game/pet_feed_context.h"
#include "petfeed/game/request_layer.h"
#include "petfeed/run/food_catalogue.h"
#include "platform/objc/value.h"

namespace tl::petfeed {

// The base body: the query's keys with "aid", "user_id" and "device_id" as integer numbers, then `extra`
// (may be nil) replacing what it names.
objc::Dictionary baseBodyForContext(const PetFeedContext& context, const objc::Value& extra);
// The feed body of `food`: "food_price" 0 when the free chance pays.
objc::Dictionary feedBodyForContext(const PetFeedContext& context, const PetFeedFoodChoice& food);

class PetGameApi {
 public:
  PetGameApi(PetFeedRequests& requests, PetGameHosts hosts) : requests_(requests), hosts_(std::move(hosts)) {}

  const PetGameHosts& hosts() const { return hosts_; }
  void setHosts(PetGameHosts hosts) { hosts_ = std::move(hosts); }
  std::string petGameUrl(std::string_view path) const { return hosts_.petGameBaseUrl() + std::string(path); }

  // The seven prewarm calls in order, best effort; the home answer (whatever its code) or nil.
  objc::Value prewarmFeedSceneForContext(const PetFeedContext& context);
  // feed/get, trying the context's version and the known ones, each with the full body and then the minimal
  // one. The first answer of code 0, else the last answer, else nil; the context keeps the version used last.
  objc::Value preflightFeedGetWithContext(PetFeedContext& context);
  objc::Value submitFeedWithContext(const PetFeedContext& context, const PetFeedFoodChoice& food);

 private:
  PetFeedRequests& requests_;
  PetGameHosts hosts_;
};

}  // namespace tl::petfeed
