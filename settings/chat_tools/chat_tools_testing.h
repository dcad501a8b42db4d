// What the tests of the plugin's chat tools start from: the engine in a simulated host (the account 1001 and
// the friends 2001 to 2003) with a key window, the given hook entries installed, and a person's hands on the
// screen.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_testing.h"
#include "host/hook_registry.h"
#include "platform/uikit/application.h"
#include "platform/uikit/dialog_log.h"
#include "platform/uikit/label.h"
#include "platform/uikit/pasteboard.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/view_driver.h"
#include "platform/uikit/window_driver.h"

namespace chat_tools_testing {

struct ChatToolsWorld {
  // `beforeHooks` breaks the host before the hooks go in, as a host update would.
  explicit ChatToolsWorld(std::span<const tl::host::HookEntry> hooks,
                          const std::function<void(simhost::SimHost&)>& beforeHooks = {}) {
    window->setRootViewController(root);
    if (beforeHooks) beforeHooks(engine.host);
    tl::host::installHookTable(hooks, tl::host::HookSlots::current());
  }

  simhost::SimHost& host() { return engine.host; }
  // Lets what is due run (dialogs fade in, toasts appear).
  void settle(double seconds = 0.5) { engine.sim().advanceBy(seconds); }

  // Taps the frontmost view showing exactly `text`; fails the test when there is none.
  void tap(std::string_view text) {
    ASSERT_TRUE(screen.tap(text)) << "nothing to tap shows " << text;
    settle();
  }
  bool shows(std::string_view text) { return screen.shows(text); }
  void type(std::string_view field, const std::string& text) {
    ASSERT_TRUE(screen.type(field, text)) << "no field " << field;
  }
  // Every label text the window shows now (toasts included), joined by "|".
  std::string labels() {
    std::string out;
    for (const uikit::ViewRef& v : uikit::allViews(window)) {
      auto label = std::dynamic_pointer_cast<uikit::UILabel>(v);
      if (label && uikit::isShown(*label)) out += label->text + "|";
    }
    return out;
  }
  bool showsSoon(std::string_view text, double seconds = 10) { return screen.showsSoon(text, seconds); }
  std::vector<uikit::DialogAnnouncement> dialogs() { return uikit::openDialogs(); }
  std::string pasteboard() { return uikit::UIPasteboard::generalPasteboard()->string.value_or(""); }

  engine_testing::SimulatedEngine engine;
  uikit::WindowRef window = uikit::installMainWindow();
  uikit::ViewControllerRef root = uikit::make<uikit::UIViewController>();
  uikit::WindowDriver screen{window, engine.sim()};
};

}  // namespace chat_tools_testing
