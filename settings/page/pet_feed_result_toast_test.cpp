#include "settings/page/pet_feed_result_toast.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/process.h"
#include "platform/uikit/application.h"
#include "platform/uikit/label.h"
#include "platform/uikit/layer.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view_driver.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"
#include "ui/toast.h"

namespace {

// "<kind> <text>" of the toast the window shows (its kind from its status icon's colour), "" for none.
std::string shownToast(const uikit::WindowRef& window) {
  for (const uikit::ViewRef& view : uikit::allViews(window)) {
    auto label = std::dynamic_pointer_cast<uikit::UILabel>(view);
    if (!label || !label->superview()) continue;
    for (const uikit::ViewRef& sibling : label->superview()->subviews()) {
      if (sibling->layer()->sublayers().empty()) continue;
      auto disc = std::dynamic_pointer_cast<uikit::CAShapeLayer>(sibling->layer()->sublayers().front());
      if (!disc || !disc->fillColor) continue;
      for (const char* kind : {"success", "error"}) {
        if (TalvoToast::tl_colorForType(kind, false)->sameAs(*disc->fillColor)) return kind + (" " + label->text);
      }
    }
  }
  return "";
}

TEST(PetFeedResultToast, ShowsTheOutcomeOnlyWhenSwitchedOn) {
  struct Case {
    const char* label;
    bool enabled;
    bool success;
    const char* message;
    const char* shown;
  } cases[] = {
      {"off by default", false, true, "1人成功喂食", ""},
      {"success", true, true, "0人进食中，1人成功喂食", "success 0人进食中，1人成功喂食"},
      {"failure without a message", true, false, "", "error 自动喂食失败"},
      {"success without a message", true, true, "", "success 自动喂食完成"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    platform::Process process;
    uikit::WindowRef window = uikit::installMainWindow();
    if (c.enabled) TalvoSettingsStore::sharedStore().setBool(true, TalvoSettingsKeyPetFeedToastEnabled);
    // From the queue a run's completion may come on.
    dispatch::async(dispatch::globalQueue(), [&] { TLShowPetFeedResultToast(c.success, c.message); });
    process.simulated().advanceBy(0.5);
    EXPECT_EQ(shownToast(window), c.shown);
  }
}

}  // namespace
