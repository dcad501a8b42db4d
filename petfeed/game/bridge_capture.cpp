/*
 * Looks at each bridge call before it is made, passes a game request's context and method object
 * to the service's live bridge, and then calls the previous implementation whatever the look
 * found.
 */
#include "petfeed/game/bridge_capture.h"

#include "host/host_access.h"
#include "petfeed/pet_feed_service.h"
#include "platform/objc/guarded.h"

objc::Value TLHookedBridgeCallWithParamModel(const tl::host::HookSlot& previous, const objc::Value& self,
                                             objc::Sel cmd, objc::Args& args) {
  // A return inside the lambda ends only the capture, so a call with no url or a foreign url still
  // reaches callPrevious below.
  objc::guarded([&] {
    objc::Value model = args.empty() ? objc::Value() : args[0];
    const std::string* url = tl::host::valueForKeyOrNil(model, "url").asString();
    if (!url || url->empty()) return;
    tl::petfeed::PetFeedService& service = tl::petfeed::PetFeedService::shared();
    if (!service.api().hosts().isGameRequestUrl(*url)) return;
    service.liveBridge().update(tl::host::valueForKeyOrNil(self, "context"), self);
  });
  return previous.callPrevious(self, cmd, args);
}
