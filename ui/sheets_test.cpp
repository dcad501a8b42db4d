/*
 * Shows action sheets, selection sheets and bottom alerts in a simulated host and checks them as a
 * person would meet them: by the dialogs open and the texts that can be tapped. A test builds a
 * fixture, may break one host class or method, makes the call, and then moves simulated time
 * forward so that dialogs can open or close. Faults have to be in place before the call under
 * test, because they decide which dialog, if any, comes up. Handlers append to local lists or
 * counters, so the checks also catch a handler that runs twice, too early or not at all.
 */
#include "ui/sheets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch/simulated_executor.h"
#include "platform/objc/class_builder.h"
#include "platform/objc/fault_injection.h"
#include "platform/objc/kvc.h"
#include "platform/process.h"
#include "platform/uikit/alert_controller.h"
#include "platform/uikit/application.h"
#include "platform/uikit/dialog_log.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view_driver.h"
#include "simhost/sheet_classes.h"

namespace {

// A phone showing a screen, with the host's sheet classes.
struct SheetFixture {
  // Declared first because members are built in declaration order and destroyed in reverse: the
  // process is there before the window and root are made, and is still there while they go.
  platform::Process process;
  uikit::WindowRef window = uikit::installMainWindow();
  uikit::ViewControllerRef root = uikit::make<uikit::UIViewController>();
  SheetFixture() {
    window->setRootViewController(root);
    // EXPECT, since the ASSERT macros return from the function and cannot be used in a
    // constructor. A failed install is reported and the test carries on.
    EXPECT_TRUE(simhost::SheetClasses().install());
  }
  // One simulated second, enough for the dialogs here to finish opening or closing. No real time
  // passes.
  void settle() { process.simulated().advanceBy(1); }
  // "kind title [buttons]" of each dialog open now.
  std::vector<std::string> shown() const {
    // One string per dialog, with the buttons in their listed order. A sheet titled T with one
    // action A reads "hostSheet T [A]", so one comparison covers the kind of dialog, its title and
    // its buttons.
    std::vector<std::string> out;
    for (const uikit::DialogAnnouncement& d : uikit::openDialogs()) {
      out.push_back(d.kind + " " + d.title);
      for (const std::string& b : d.buttons) out.back() += " [" + b + "]";
    }
    return out;
  }
  // Breaks one piece of the host in one of three ways: a null selector removes the whole class
  // (raise is then ignored), raise makes the method throw, and otherwise the method is removed.
  // The ASSERTs here return from this helper only, not from the test that called it.
  void fault(const char* className, const char* selector, bool raise) {
    objc::Class* cls = objc::getClass(className);
    ASSERT_TRUE(cls) << className;
    if (!selector) {
      ASSERT_TRUE(objc::faults::removeClass(className));
    } else if (raise) {
      // Tries the instance method first and the class method only if that fails, so a case names a
      // selector without saying which kind it is. The removal below works the same way.
      bool made =
          objc::faults::makeMethodRaise(cls, selector, "NSInternalInconsistencyException", "host fault") ||
          objc::faults::makeClassMethodRaise(cls, selector, "NSInternalInconsistencyException", "host fault");
      ASSERT_TRUE(made) << selector;
    } else {
      ASSERT_TRUE(objc::faults::removeMethod(cls, selector) || objc::faults::removeClassMethod(cls, selector))
          << selector;
    }
  }
};

// Only a missing row class leads to the platform sheet. Any other break that stops the host sheet
// must leave the screen empty rather than fall back, while a row key that raises costs just that
// key and the sheet still shows.
TEST(ActionSheet, TheHostSheetOrNothingAndThePlatformSheetOnlyWithoutTheRowClass) {
  struct Case {
    const char* name;
    // Null means no fault, as in the first case. With a class given, a null faultSelector removes
    // that class.
    const char* faultClass;
    const char* faultSelector;
    bool raise;
    // An empty list means that nothing may be presented at all.
    std::vector<std::string> shown;
  };
  const std::vector<std::string> host{"hostSheet 分组 [重命名] [删除]"};
  const Case cases[] = {
      {"every host class", nullptr, nullptr, false, host},
      {"no row class: the platform sheet",
       "AWESettingItemModel",
       nullptr,
       false,
       {"actionSheet 分组 [重命名] [删除] [取消]"}},
      {"no content sheet", "DUXContentSheet", nullptr, false, {}},
      {"no configuration class", "AWEPrivacySettingActionSheetConfig", nullptr, false, {}},
      {"no sheet view class", "AWEPrivacySettingActionSheet", nullptr, false, {}},
      {"the sheet view cannot be made", "AWEPrivacySettingActionSheet", "sheetWithConfig:", false, {}},
      {"making the sheet view raises", "AWEPrivacySettingActionSheet", "sheetWithConfig:", true, {}},
      {"the content sheet does not initialise",
       "DUXContentSheet",
       "initWithRootViewController:withTopType:withSheetAligment:",
       false,
       {}},
      {"showing raises", "DUXContentSheet", "showOnViewController:completion:", true, {}},
      {"a row key raises: the rest still set", "AWESettingItemModel", "setIsSelect:", true, host},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so a class removed or broken in one case is installed again for the
    // next.
    SheetFixture f;
    if (c.faultClass) f.fault(c.faultClass, c.faultSelector, c.raise);
    std::vector<std::string> ran;
    TalvoActionSheetView::showWithTitle(
        "分组",
        {TalvoSheetAction::actionWithTitle("重命名", [&] { ran.push_back("rename"); }),
         TalvoSheetAction::destructiveActionWithTitle("删除", [&] { ran.push_back("delete"); })},
        f.root);
    f.settle();
    EXPECT_EQ(f.shown(), c.shown);
    // With no sheet there is no row to tap, and front() on an empty result would be undefined, so
    // the case ends after checking that the root presents nothing.
    if (c.shown.empty()) {
      EXPECT_EQ(f.root->presentedViewController(), nullptr);
      continue;
    }
    // Taps the second action, so a handler list of just "delete" proves that rows and handlers are
    // paired correctly. The platform sheet goes through the same steps as the host sheet.
    ASSERT_TRUE(uikit::tap(uikit::tappableViewsWithText(f.window, "删除").front()));
    EXPECT_TRUE(ran.empty()) << "the handler waits until the sheet has closed";
    f.settle();
    EXPECT_EQ(ran, (std::vector<std::string>{"delete"}));
    EXPECT_TRUE(f.shown().empty());
  }
}

// With no title given the sheet is headed 选择. Unlike the action sheet, whose handler waits for the
// close, the choice is reported during the tap itself.
TEST(ActionSheet, TheSelectionSheetMarksTheChoiceReportsItAndCloses) {
  SheetFixture f;
  std::vector<std::string> chosen;
  TalvoActionSheetView::showSelectionWithTitle(
      std::nullopt, {"A", "B", "C"}, "B", [&](const std::string& option) { chosen.push_back(option); },
      f.root);
  f.settle();
  EXPECT_EQ(f.shown(), (std::vector<std::string>{"hostSheet 选择 [A] [B] [C]"}));
  auto button = [&](const char* title) {
    return std::dynamic_pointer_cast<uikit::UIButton>(uikit::tappableViewsWithText(f.window, title).front());
  };
  EXPECT_FALSE(button("A")->selected);
  EXPECT_TRUE(button("B")->selected);
  // Held across the tap so that the checks after it read these same three buttons. The mark must
  // move from B to C while A stays unmarked.
  std::shared_ptr<uikit::UIButton> a = button("A"), b = button("B"), c = button("C");
  ASSERT_TRUE(uikit::tap(c));
  EXPECT_EQ(chosen, (std::vector<std::string>{"C"}));
  EXPECT_FALSE(a->selected);
  EXPECT_FALSE(b->selected);
  EXPECT_TRUE(c->selected);
  // The marks were checked before time moved, while the sheet was still on its way out. Only now
  // is it expected to be gone.
  f.settle();
  EXPECT_TRUE(f.shown().empty()) << "the sheet closed";
  EXPECT_EQ(f.root->presentedViewController(), nullptr);
}

TEST(ActionSheet, AClosedHostSheetIsFreedAndItsCloseButtonCloses) {
  SheetFixture f;
  bool ran = false;
  TalvoActionSheetView::showWithTitle("T", {TalvoSheetAction::actionWithTitle("A", [&] { ran = true; })},
                                      f.root);
  f.settle();
  // Weak, so that the test does not itself keep alive the controller whose release it checks.
  std::weak_ptr<uikit::UIViewController> sheet = f.root->presentedViewController();
  ASSERT_FALSE(sheet.expired());
  uikit::ViewRef close = uikit::findViewWithText(f.window, "关闭");
  ASSERT_TRUE(close);
  std::weak_ptr<uikit::UIView> sheetView = close->superview();
  ASSERT_TRUE(uikit::tap(close));
  // This is the test's one strong reference into the sheet's views. It has to go before the expiry
  // checks, or the test could be what keeps them alive.
  close.reset();
  f.settle();
  // Leaving by the close button counts as no choice, so the action's handler must not run.
  EXPECT_FALSE(ran);
  EXPECT_TRUE(sheet.expired()) << "nothing of ours keeps the content sheet";
  EXPECT_TRUE(sheetView.expired()) << "nor the sheet with its rows";
}

TEST(ActionSheet, ThePlatformSheetListsTheActionsThenCancel) {
  SheetFixture f;
  // Set before the sheet is shown. On an iPad UIKit presents an action sheet as a popover and
  // raises if it has no anchor, which is why the source rectangle is checked below.
  uikit::setUserInterfaceIdiom(uikit::UserInterfaceIdiom::Pad);
  int chosen = 0;
  TalvoActionSheetView::showSystemActionsWithTitle(
      std::nullopt,
      {TalvoSheetAction::actionWithTitle("导出", [&] { ++chosen; }),
       TalvoSheetAction::destructiveActionWithTitle("清空", {})},
      f.root);
  // Read without settling first: the platform sheet is already the presented controller when the
  // call returns.
  auto sheet = std::dynamic_pointer_cast<uikit::UIAlertController>(f.root->presentedViewController());
  ASSERT_TRUE(sheet);
  std::vector<std::pair<std::string, uikit::AlertActionStyle>> actions;
  for (const auto& a : sheet->shownActions()) actions.emplace_back(a->title, a->style);
  // The caller's actions keep their order and styles, and a cancel action that the caller never
  // passed comes last.
  EXPECT_EQ(actions, (std::vector<std::pair<std::string, uikit::AlertActionStyle>>{
                         {"导出", uikit::AlertActionStyle::Default},
                         {"清空", uikit::AlertActionStyle::Destructive},
                         {"取消", uikit::AlertActionStyle::Cancel}}));
  EXPECT_EQ(sheet->popoverPresentationController()->sourceRect, uikit::makeRect(195, 422, 1, 1));
  f.settle();
  ASSERT_TRUE(uikit::tap(uikit::findViewWithText(f.window, "取消")));
  f.settle();
  EXPECT_EQ(chosen, 0);
  TalvoActionSheetView::showSystemActionsWithTitle("T", {}, f.root);
  TalvoActionSheetView::showWithTitle("T", {TalvoSheetAction::actionWithTitle("A", {})}, nullptr);
  EXPECT_EQ(f.root->presentedViewController(), nullptr) << "an empty list or no presenter shows nothing";
}

// Two ways out are buttons, tapped by their text; the other three are the host's own dismiss
// blocks, run by name. Just the right button may confirm.
TEST(BottomAlert, EveryWayOutButTheRightButtonCancels) {
  struct Case {
    // Either a button side or the name of the host block to run. The loop below tells them apart
    // by comparing with "left" and "right".
    const char* how;
    const char* expected;
  };
  const Case cases[] = {{"left", "cancel"},
                        {"right", "confirm"},
                        {"closeButtonClickedBlock", "cancel"},
                        {"slideDismissBlock", "cancel"},
                        {"tapDismissBlock", "cancel"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    SheetFixture f;
    std::vector<std::string> calls;
    // The null presenter is accepted here, unlike in the action sheet, and the alert still comes
    // up. The right button's text is missing, and the button then reads 确定.
    objc::Value alert = TalvoBottomAlertView::showAlertWithTitle(
        "补发", "确认补发今天的消息？", "", std::nullopt, [&] { calls.push_back("cancel"); },
        [&] { calls.push_back("confirm"); }, nullptr);
    ASSERT_FALSE(alert.isNil());
    f.settle();
    EXPECT_EQ(f.shown(), (std::vector<std::string>{"halfScreen 补发 [取消] [确定]"}));
    if (std::string(c.how) == "left" || std::string(c.how) == "right") {
      ASSERT_TRUE(
          uikit::tap(uikit::findViewWithText(f.window, std::string(c.how) == "left" ? "取消" : "确定")));
    } else {
      ASSERT_TRUE(simhost::halfScreenGesture(alert, c.how));
    }
    // Checked without settling, since the handlers run during the tap or gesture. Comparing the
    // whole list also fails if both handlers run or one runs twice.
    EXPECT_EQ(calls, (std::vector<std::string>{c.expected}));
  }
}

// In the first four cases the call answers nil. In the last the alert shows although one of its
// dismiss blocks could not be set.
TEST(BottomAlert, NothingShowsWhenTheHostCannot) {
  struct Case {
    const char* name;
    const char* faultSelector;  // on AFDPrivacyHalfScreenViewController; "" removes the class
    bool raise;
    bool presenterLeaving;
    bool shown;
  };
  const Case cases[] = {
      {"the class is missing", "", false, false, false},
      {"init answers nil", "init", false, false, false},
      {"it cannot present itself", "presentOnViewController:", false, false, false},
      {"the presenter is being dismissed", nullptr, false, true, false},
      {"a dismiss key raises: the later ones stay unset", "setSlideDismissBlock:", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SheetFixture f;
    if (c.faultSelector) {
      if (!*c.faultSelector) {
        f.fault("AFDPrivacyHalfScreenViewController", nullptr, false);
      } else if (std::string(c.faultSelector) == "init") {
        // In Objective-C a class without its own init still inherits one, so removing the method
        // would not give nil. An init that returns an empty Value is added instead; "@@:" encodes
        // an object result with the usual self and selector arguments.
        objc::ClassBuilder::extend(objc::getClass("AFDPrivacyHalfScreenViewController"))
            .method("init", "@@:", [](const objc::Value&, objc::Sel, objc::Args&) { return objc::Value(); })
            .build();
      } else {
        f.fault("AFDPrivacyHalfScreenViewController", c.faultSelector, c.raise);
      }
    }
    uikit::ViewControllerRef presenter = f.root;
    if (c.presenterLeaving) {
      presenter = uikit::make<uikit::UIViewController>();
      ASSERT_TRUE(f.root->presentViewController(presenter, true, {}));
      // Lets the presentation finish before the dismissal starts. There is no settle after the
      // dismissal, so the presenter is still on its way out when the alert is asked for.
      f.settle();
      presenter->dismissViewController(true, {});
    }
    int cancels = 0;
    objc::Value alert = TalvoBottomAlertView::showInfoWithTitle("说明", "内容", presenter);
    EXPECT_EQ(!alert.isNil(), c.shown);
    if (alert.isNil()) continue;
    f.settle();
    // Reached only in the raising case. A second alert, this time with a cancel handler, shows
    // where the setting of blocks stopped: the close block was set before the slide block raised
    // and cancels once, while the tap block after it was never set, so its gesture answers false.
    alert = TalvoBottomAlertView::showAlertWithTitle(
        "T", "M", "不了", "好", [&] { ++cancels; }, {}, nullptr);
    EXPECT_TRUE(simhost::halfScreenGesture(alert, "closeButtonClickedBlock"));
    EXPECT_FALSE(simhost::halfScreenGesture(alert, "tapDismissBlock"));
    EXPECT_EQ(cancels, 1);
  }
}

}  // namespace
