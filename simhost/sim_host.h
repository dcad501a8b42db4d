// simhost::SimHost: the simulated host app. It owns the world, registers the host classes in the current
// runtime, and launches: it loads the plugin, then tells its app delegate that launching finished. Its fault
// helpers break the host by name, as a host update would.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/objc/value.h"
#include "simhost/bridge_classes.h"
#include "simhost/chat_classes.h"
#include "simhost/contact_list_classes.h"
#include "simhost/feed_classes.h"
#include "simhost/host_classes.h"
#include "simhost/image_view_classes.h"
#include "simhost/media_send_classes.h"
#include "simhost/message_store_classes.h"
#include "simhost/message_tab_classes.h"
#include "simhost/sender_classes.h"
#include "simhost/settings_classes.h"
#include "simhost/share_classes.h"
#include "simhost/sheet_classes.h"
#include "simhost/streak_classes.h"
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
  // The host's image view (BDImageView) and the avatar loads asked of it.
  const ImageViewClasses& imageViews() const { return imageViews_; }
  // The host's theme manager (light at first).
  ThemeClasses& theme() { return theme_; }
  // The media-send classes of the image send, with their faults and records.
  MediaSendClasses& mediaSend() { return mediaSend_; }
  // The text sender and the "QIXXSendMessage" observer, with their faults and records.
  SenderClasses& senders() { return senders_; }
  // The web bridge with the pet game's server behind it, and the chat screen's pet widget.
  BridgeClasses& bridge() { return bridge_; }
  // The streak data classes and the native spark service, answering from the pet game's spark tasks.
  StreakClasses& streaks() { return streaks_; }
  // The share-and-forward classes.
  ShareClasses& shares() { return shares_; }
  // The chat screen: the open chat, sending a text in it, a bubble's long-press menu.
  ChatClasses& chats() { return chats_; }
  // The video feed, its share panel and the comment long-press panel.
  FeedClasses& feed() { return feed_; }
  // The message tab, its "+" button and the popover of actions.
  MessageTabClasses& messageTab() { return messageTab_; }

  // Runs `pluginLoader` (the plugin's TLPluginLoad; may be empty), then sends
  // application:didFinishLaunchingWithOptions: to a new AppDelegate. Answers the delegate's answer (false
  // when there is no AppDelegate or it lacks the method).
  bool launch(const std::function<void()>& pluginLoader);
  // The app delegate of the last launch; nil before.
  const objc::Value& appDelegate() const { return appDelegate_; }

  // The URL schemes the app can open (canOpenURL:): the host's own "snssdk1128" links and the web, unless a
  // scenario says otherwise. Replaces the whole list.
  static const std::vector<std::string>& defaultOpenableSchemes();
  void setOpenableSchemes(const std::vector<std::string>& schemes);

  // Whether the class is one of the host's own (registered by this host, not by the platform).
  bool isHostClass(std::string_view className) const;
  // The names of the host's own classes, sorted.
  std::vector<std::string> hostClassNames() const { return {hostClasses_.begin(), hostClasses_.end()}; }

  // --- Faults. Each answers false when there was nothing to break.
  bool removeClass(std::string_view className);
  bool removeMethod(std::string_view className, std::string_view selector);
  bool removeClassMethod(std::string_view className, std::string_view selector);
  // Messages raise an objc::Exception named "NSInternalInconsistencyException".
  bool makeMethodRaise(std::string_view className, std::string_view selector);
  bool makeClassMethodRaise(std::string_view className, std::string_view selector);
  // Every method of the host class raises: instance and class methods, its own and those it inherits from
  // other host classes (not the platform's, such as alloc and init). Answers how many it broke.
  int makeEveryMethodRaise(std::string_view className);
  // The class stops answering `key` by key-value coding (its accessors and stored property go).
  bool removeKey(std::string_view className, std::string_view key);

 private:
  std::shared_ptr<World> world_;
  HostClasses classes_;
  MessageStoreClasses messageStores_;
  UserClasses users_;
  ContactListClasses contactLists_{world_};
  ImageViewClasses imageViews_{world_};
  ThemeClasses theme_;
  MediaSendClasses mediaSend_{world_};
  SenderClasses senders_{world_};
  BridgeClasses bridge_{world_};
  StreakClasses streaks_{bridge_.server()};
  ShareClasses shares_{world_, classes_};
  FeedClasses feed_{world_, shares_};
  SheetClasses sheets_;
  SettingsClasses settings_;
  ChatClasses chats_{world_, classes_};
  MessageTabClasses messageTab_;
  objc::Value appDelegate_;
  std::set<std::string, std::less<>> hostClasses_;
  std::vector<std::string> openableSchemes_;
};

}  // namespace simhost
