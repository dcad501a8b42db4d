// The world the pet-feed screens' tests start from: the friends' world (a process in Shanghai at noon, the
// host's account 1001, the engine and the mutual-friends service) with a key window whose root screen
// presents the screens; helpers to read and touch the window and the stored pet-feed settings.
#pragma once

#include <string>
#include <vector>

#include "friends/friends_testing.h"
#include "platform/foundation/json.h"
#include "platform/uikit/application.h"
#include "platform/uikit/label.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/view_driver.h"
#include "platform/uikit/window_driver.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace screens_testing {

// A value from JSON the test writes itself.
inline objc::Value json(std::string_view text) {
  return foundation::parseJson(text).value();
}

struct Screens : friends_testing::Friends {
  Screens() {
    window->setRootViewController(root);
    sim().runUntilIdle();
  }

  TalvoSettingsStore& store() { return TalvoSettingsStore::sharedStore(); }
  // Lets the virtual clock run a while (animations, toasts going by, host answers).
  void settle(double seconds = 1) { sim().advanceBy(seconds); }

  bool tapText(const std::string& text, size_t index = 0) { return screen.tap(text, index); }
  bool shows(const std::string& text) { return screen.shows(text); }
  objc::Value targets() { return store().arrayForKey(TalvoSettingsKeyPetFeedPreferredFriends); }
  objc::Value configs() { return store().dictionaryForKey(TalvoSettingsKeyPetFeedFriendConfigs); }

  uikit::WindowRef window = uikit::installMainWindow();
  uikit::ViewControllerRef root = uikit::make<uikit::UIViewController>();
  uikit::WindowDriver screen{window, sim()};
};

}  // namespace screens_testing
