// The world the share-group tests start from: a process in Shanghai at noon whose host has the account 1001
// and the friends 2001 to 2003, each with a one-to-one chat the host knows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_testing.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/objc/value.h"
#include "platform/process.h"
#include "platform/uikit/application.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/view_driver.h"
#include "platform/uikit/window_driver.h"
#include "simhost/sim_host.h"
#include "store/settings_store.h"
#include "ui/toast_testing.h"

namespace sharegroups_testing {

inline constexpr int64_t kMe = 1001;

inline std::string chatId(int64_t peer) {
  return simhost::World::conversationId(kMe, peer);
}

inline objc::Value member(std::string uid, std::string name = {}, std::string session = {}) {
  objc::Dictionary d{{"uid", objc::Value(std::move(uid))}};
  if (!name.empty()) d["displayName"] = objc::Value(std::move(name));
  if (!session.empty()) d["toSessionID"] = objc::Value(std::move(session));
  return objc::Value(std::move(d));
}

struct ShareWorld {
  ShareWorld() : process(engine_testing::shanghaiAt(2027, 3, 10, 12, 0, 0)) {
    host.world().account().userId = kMe;
    for (int64_t peer : {2001, 2002, 2003}) {
      simhost::Friend f;
      f.userId = peer;
      f.nickname = "friend" + std::to_string(peer);
      f.mutualFollow = true;
      host.world().addFriend(f);
      host.world().conversationWith(peer);
    }
  }

  TalvoSettingsStore& store() { return TalvoSettingsStore::sharedStore(); }

  platform::Process process;
  simhost::SimHost host;
};

// A phone showing the host's screen: the share world, a key window with a root controller, and its toasts.
struct ScreenWorld : ShareWorld {
  ScreenWorld() { window->setRootViewController(root); }

  bool tapText(const std::string& text) { return screen.tap(text); }
  bool shows(const std::string& text) { return screen.shows(text); }
  void settle(double seconds = 1) { process.simulated().advanceBy(seconds); }

  uikit::WindowRef window = uikit::installMainWindow();
  uikit::ViewControllerRef root = uikit::make<uikit::UIViewController>();
  uikit::WindowDriver screen{window, process.simulated()};
  ui_testing::ToastLog toasts;  // the toasts that appear, in order
};

}  // namespace sharegroups_testing
