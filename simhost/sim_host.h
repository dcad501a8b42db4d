// simhost::SimHost: the simulated host app. It owns the world, registers the host classes in the current
// runtime, and launches: it loads the plugin, then tells its app delegate that launching finished. Its fault
// helpers break the host by name, as a host update would.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/objc/value.h"
#include "simhost/bridge_classes.h"
#include "simhost/contact_list_classes.h"
#include "simhost/host_classes.h"
#include "simhost/media_send_classes.h"
#include "simhost/message_store_classes.h"
#include "simhost/sender_classes.h"
#include "simhost/theme_classes.h"
#include "simhost/user_classes.h"
#include "simhost/world.h"

namespace simhost {

class SimHost {
 public:
  // Registers the host classes in the current runtime (the current process's).
  SimHost();
  SimHost(const SimHost&) = delete;
  SimHost& operator=(const SimHost&) = delete;

  World& world() { return *world_; }
  const HostClasses& classes() const { return classes_; }
  const MessageStoreClasses& messageStores() const { return messageStores_; }
  UserClasses& users() { return users_; }
  // The user database's contact list reads and the chat-streak days provider.
  const ContactListClasses& contactLists() const { return contactLists_; }
  // The host's theme manager (light at first).
  ThemeClasses& theme() { return theme_; }
  // The media-send classes of the image send, with their faults and records.
  MediaSendClasses& mediaSend() { return mediaSend_; }
  // The text sender and the "QIXXSendMessage" observer, with their faults and records.
  SenderClasses& senders() { return senders_; }
  // The web bridge with the pet game's server behind it, and the chat screen's pet widget.
  BridgeClasses& bridge() { return bridge_; }

  // Runs `pluginLoader` (the plugin's TLPluginLoad; may be empty), then sends
  // application:didFinishLaunchingWithOptions: to a new AppDelegate. Answers the delegate's answer (false
  // when there is no AppDelegate or it lacks the method).
  bool launch(const std::function<void()>& pluginLoader);
  // The app delegate of the last launch; nil before.
  const objc::Value& appDelegate() const { return appDelegate_; }

  // --- Faults. Each answers false when there was nothing to break.
  bool removeClass(std::string_view className);
  bool removeMethod(std::string_view className, std::string_view selector);
  bool removeClassMethod(std::string_view className, std::string_view selector);
  // Messages raise an objc::Exception named "NSInternalInconsistencyException".
  bool makeMethodRaise(std::string_view className, std::string_view selector);
  bool makeClassMethodRaise(std::string_view className, std::string_view selector);
  // The class stops answering `key` by key-value coding (its accessors and stored property go).
  bool removeKey(std::string_view className, std::string_view key);

 private:
  std::shared_ptr<World> world_;
  HostClasses classes_;
  MessageStoreClasses messageStores_;
  UserClasses users_;
  ContactListClasses contactLists_{world_};
  ThemeClasses theme_;
  MediaSendClasses mediaSend_{world_};
  SenderClasses senders_{world_};
  BridgeClasses bridge_{world_};
  objc::Value appDelegate_;
};

}  // namespace simhost
