// What the settings screens' tests start from: the friends' world (a process in Shanghai at noon, the host's
// account 1001, the engine) with the main window, whose root is an empty screen the panels present from,
// and a person's hands on it.
#pragma once

#include <string>
#include <vector>

#include "friends/friends_testing.h"
#include "platform/uikit/application.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/view_driver.h"
#include "platform/uikit/window_driver.h"
#include "settings/configs/talvo_setting_view.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace settings_testing {

struct Screens : friends_testing::Friends {
  explicit Screens(bool agreed = true) : window(uikit::installMainWindow()) {
    window->setRootViewController(uikit::make<uikit::UIViewController>());
    if (agreed) TalvoSettingsStore::sharedStore().setBool(true, TalvoSettingsKeyAgreementAccepted);
    TalvoManager::shared();
    sim().runDueTasks();
  }

  // Lets what is due in the next `seconds` run (the fades of the dialogs and panels).
  void wait(double seconds = 0.5) { sim().advanceBy(seconds); }
  bool shows(const std::string& text) { return screen.shows(text); }
  // Taps as a person does (uikit::WindowDriver), then lets the screens settle.
  bool tap(const std::string& text, size_t index = 0) {
    bool tapped = screen.tap(text, index);
    wait();
    return tapped;
  }
  bool type(const std::string& into, const std::string& text) { return screen.type(into, text); }
  // The configuration panels in the window, frontmost last.
  std::vector<std::shared_ptr<TalvoSettingView>> panels() {
    std::vector<std::shared_ptr<TalvoSettingView>> out;
    for (const uikit::ViewRef& v : window->subviews())
      if (auto panel = std::dynamic_pointer_cast<TalvoSettingView>(v)) out.push_back(panel);
    return out;
  }
  bool agreed() {
    return TalvoSettingsStore::sharedStore().boolForKey(TalvoSettingsKeyAgreementAccepted, false);
  }

  uikit::WindowRef window;
  uikit::WindowDriver screen{window, sim()};
};

}  // namespace settings_testing
