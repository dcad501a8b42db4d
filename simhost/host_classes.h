// The simulated host's classes, registered in the current runtime under the host's names and backed by a
// World:
//   TTTrackerProxy            +sharedProxy; userID (a number), deviceID, appId (text)
//   TIMXSDKInstancesManager   +iesim_TIMXSDKInstance -> the SDK instance (a TIMXSDKInstance)
//   TIMXOConversationManager  -initWithRootObject:, +sharedInstance,
//                             -fetchConversationsWithIdentifiers: -> {conversation id: conversation}
//   AWEIMMessageConversation  conversationID, shortID (a number)
//   AppDelegate               -application:didFinishLaunchingWithOptions: ("B@:@@", answers YES)
#pragma once

#include <memory>

#include "platform/objc/value.h"
#include "simhost/world.h"

namespace simhost {

class HostClasses {
 public:
  explicit HostClasses(std::shared_ptr<World> world);

  // Registers the classes in the current runtime; false when a name was taken already.
  bool install();

  // How many times the app delegate's didFinishLaunching ran.
  int didFinishLaunchingCount() const;
  // The conversation object the host hands out for `id` (the same object every time); nil for an unknown id.
  objc::Value conversationObject(const std::string& id) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace simhost
