// The kit's views and dialogs belong to the main queue: each way work enters them checks it, so a call from
// another queue is reported (and counted) as it happens, and the same call on the main queue is not.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/process.h"
#include "platform/uikit/application.h"
#include "platform/uikit/label.h"
#include "ui/glass_ui.h"
#include "ui/input_dialog.h"
#include "ui/message_dialog.h"
#include "ui/sheets.h"
#include "ui/toast.h"

namespace {

TEST(MainQueueRule, EachEntryOfTheKitReportsACallFromAnotherQueue) {
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"message dialog", [] { TalvoAboutDialogView::showWithTitle("t", "m", "好", nullptr); }},
      {"input dialog",
       [] {
         TalvoCustomInputView::initWithTitle("t", std::nullopt, std::nullopt, std::nullopt, "好")->show();
       }},
      {"action sheet", [] { TalvoActionSheetView::showSystemActionsWithTitle("t", {}, nullptr); }},
      {"bottom alert", [] { TalvoBottomAlertView::showInfoWithTitle("t", "m", nullptr); }},
      {"styling", [] { TalvoGlassUI::styleTitleLabel(uikit::make<uikit::UILabel>()); }},
      {"key window", [] { TalvoGlassUI::keyWindow(); }},
      {"toast queue", [] { TalvoToast::sharedInstance().processToastQueue(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Process process;
    uikit::installMainWindow();
    dispatch::Executor& executor = process.executor();
    c.call();
    dispatch::async(dispatch::mainQueue(), c.call);
    process.simulated().advanceBy(1);
    EXPECT_EQ(executor.offQueueCount(), 0u) << "on the main queue";
    dispatch::async(dispatch::globalQueue(), c.call);
    process.simulated().advanceBy(1);
    EXPECT_GE(executor.offQueueCount(), 1u) << "from the global queue";
  }
}

}  // namespace
