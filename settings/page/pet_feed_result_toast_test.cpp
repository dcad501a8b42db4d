/*
 * Runs the result toast through a table of outcomes, each with a simulated process of its own, and
 * compares the logged toasts with the expected ones.
 */
#include "settings/page/pet_feed_result_toast.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/process.h"
#include "platform/uikit/application.h"
#include "platform/uikit/uikit.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"
#include "ui/toast_testing.h"

namespace {

TEST(PetFeedResultToast, ShowsTheOutcomeOnlyWhenSwitchedOn) {
  struct Case {
    const char* label;
    bool enabled;
    bool success;
    const char* message;
    // Each entry is the toast's kind, a space and its text; an empty list means that no toast may
    // appear.
    std::vector<std::string> shown;
  } cases[] = {
      {"off by default", false, true, "1人成功喂食", {}},
      {"success", true, true, "0人进食中，1人成功喂食", {"success 0人进食中，1人成功喂食"}},
      {"failure without a message", true, false, "", {"error 自动喂食失败"}},
      {"success without a message", true, true, "", {"success 自动喂食完成"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    platform::Process process;
    uikit::installMainWindow();
    ui_testing::ToastLog toasts;
    // The first case leaves the key unstored, so it checks the default as well as the switch.
    if (c.enabled) TalvoSettingsStore::sharedStore().setBool(true, TalvoSettingsKeyPetFeedToastEnabled);
    // From the queue a run's completion may come on.
    dispatch::async(dispatch::globalQueue(), [&] { TLShowPetFeedResultToast(c.success, c.message); });
    // Gives both hops, to the global queue and on to the main queue, time to run while the locals
    // captured by reference are still alive.
    process.simulated().advanceBy(0.5);
    EXPECT_EQ(toasts.kindsAndTexts(), c.shown);
  }
}

}  // namespace
