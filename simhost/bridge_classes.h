// The host's web bridge, the pet game's server behind it, and the host's pet widget:
//
//   BDXBridgeRequestMethodParamModel  url, method, addCommonParams, bodyType, header, params, body
//   BDXBridgeRequestMethod            context, networkService (-networkService, -setNetworkService:),
//                                     -callWithParamModel:completionHandler: (the handler gets a
//                                     BDXBridgeResult whose "response" holds the answer, on the server's
//                                     answer thread; a request to no host of the game fails at once: a
//                                     result without response)
//   BDXBridgeContext, BDXBridgeNetworkService  what the host's own requests carry
//
// Opening a chat with a friend loads the host's pet widget, which makes the host's own pet-game requests
// (home/info, then feed/get) through the bridge with the chat's context, as the app does.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/objc/value.h"
#include "simhost/pet_game_server.h"
#include "simhost/world.h"

namespace simhost {

class BridgeClasses {
 public:
  explicit BridgeClasses(std::shared_ptr<World> world);

  // Registers the classes in the current runtime; false when a name was taken.
  bool install();

  // The game's server, and the host app's three web hosts it answers at.
  PetGameServer& server();
  PetGameHosts hosts() const;

  // Opens the chat with `peerUid` (its conversation made when there is none) and loads the pet widget;
  // closes the chat open before.
  void openChat(int64_t peerUid);
  void closeChat();
  std::optional<int64_t> openChatPeer() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace simhost
