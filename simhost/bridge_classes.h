// The host's web bridge, the pet game's server behind it, and the host's pet widget:
//
//   BDXBridgeRequestMethodParamModel  url, method, addCommonParams, bodyType, header, params, body
//   BDXBridgeRequestMethod            context, networkService (-networkService, -setNetworkService:),
//                                     -callWithParamModel:completionHandler: (the handler gets a
//                                     BDXBridgeResult whose "response" holds the answer, on the server's
//                                     answer thread)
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

// The host app's three web hosts.
struct PetGameHosts {
  std::string petGame = "https://pet-game.talvo.invalid";
  std::string imGrowth = "https://im-growth.talvo.invalid";
  std::string achievement = "https://achievement.talvo.invalid";
};

class BridgeClasses {
 public:
  explicit BridgeClasses(std::shared_ptr<World> world);

  // Registers the classes in the current runtime; false when a name was taken.
  bool install();

  PetGameServer& server();
  PetGameHosts& hosts();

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
