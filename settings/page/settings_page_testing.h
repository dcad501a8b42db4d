// The settings page's tests start from a simulated host with the page's three replacements installed and
// a navigation stack on the key window.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/engine_testing.h"
#include "host/hook_registry.h"
#include "platform/objc/kvc.h"
#include "platform/uikit/application.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/dialog_log.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view_driver.h"
#include "platform/uikit/window_driver.h"
#include "settings/page/native_settings_page.h"
#include "settings/page/settings_page_hooks.h"
#include "simhost/settings_classes.h"

namespace settings_testing {

inline const tl::host::HookEntry kPageHooks[] = {
    tl::host::hook("AWESettingBaseViewController", "useCardUIStyle", &TLHookedUseCardUIStyle),
    tl::host::hook("AWESettingBaseViewController", "viewModel", &TLHookedSettingViewModel),
    tl::host::hook("AWESettingsViewModel", "sectionDataArray", &TLHookedSectionDataArray),
};

struct PageFixture {
  engine_testing::SimulatedEngine engine;
  uikit::WindowRef window = uikit::installMainWindow();
  uikit::WindowDriver screen{window, engine.sim()};
  std::shared_ptr<uikit::UINavigationController> nav =
      uikit::UINavigationController::withRoot(uikit::make<uikit::UIViewController>());
  TalvoSettingsStore& store = TalvoSettingsStore::sharedStore();
  std::vector<std::string> dialogs;  // the titles of the dialogs and sheets shown

  PageFixture() {
    tl::host::installHookTable(kPageHooks, tl::host::HookSlots::current());
    window->setRootViewController(nav);
    uikit::setDialogListener([this](bool shown, const uikit::DialogAnnouncement& d) {
      if (shown) dialogs.push_back(d.title);
    });
  }
  ~PageFixture() { uikit::setDialogListener({}); }

  void settle() { engine.sim().advanceBy(1); }
  // Opens a page from the top of the stack and answers its controller.
  objc::Value openPage() {
    TLBuildAndPushNativeSettingsPage(nullptr);
    settle();
    return uikit::toValue(nav->topViewController());
  }
  // The row model of the open page (or host list) with that identifier; nil when none.
  objc::Value row(const std::string& identifier) {
    for (const objc::Value& section : sections()) {
      objc::Value items = objc::valueForKey(section, "itemArray");
      if (const objc::Array* rows = items.asArray()) {
        for (const objc::Value& r : *rows) {
          if (objc::valueForKey(r, "identifier") == objc::Value(identifier)) return r;
        }
      }
    }
    return {};
  }
  objc::Array sections() {
    objc::Value model = objc::send(uikit::toValue(nav->topViewController()), "viewModel");
    objc::Value sections = objc::send(model, "sectionDataArray");
    const objc::Array* list = sections.asArray();
    return list ? *list : objc::Array{};
  }
  // The shown switch of the row showing `title`; null when none.
  uikit::SwitchRef rowSwitch(const std::string& title) {
    for (const uikit::ViewRef& v : uikit::tappableViewsWithText(window, title)) {
      uikit::ViewRef cell = v;
      while (cell && !std::dynamic_pointer_cast<uikit::UITableViewCell>(cell)) cell = cell->superview();
      if (!cell) continue;
      for (const uikit::ViewRef& s : uikit::allViews(cell)) {
        if (auto toggle = std::dynamic_pointer_cast<uikit::UISwitch>(s)) return toggle;
      }
    }
    return nullptr;
  }
  bool tapText(const std::string& text) {
    bool took = screen.tap(text);
    settle();
    return took;
  }
  // Has the open page's table show its models again.
  void reload() {
    objc::Value table = objc::send(uikit::toValue(nav->topViewController()), "tableView");
    objc::send(table, "reloadData");
  }
};

}  // namespace settings_testing
