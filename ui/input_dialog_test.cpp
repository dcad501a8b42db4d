/*
 * Checks the one-field and the form dialog on a simulated phone, from the layout fixed at build
 * time to the last reference going away. A fixture supplies the process, a key window and a text
 * measurer whose height the test picks, so frames come out as exact numbers. A shown dialog is
 * driven by taps, typing and the return key, or by calling its inner operations directly.
 * Simulated time moves only when a test advances it, so the state between a tap and the end of the
 * fade-out can be examined too.
 */
#include "ui/input_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/notification_center.h"
#include "platform/process.h"
#include "platform/uikit/application.h"
#include "platform/uikit/keyboard.h"
#include "platform/uikit/text_measure.h"
#include "platform/uikit/view_driver.h"

namespace {

// A phone with a key window; messages measure as the test says.
struct DialogFixture {
  // Members are built in the order they are declared, so the process exists before the window is
  // installed.
  platform::Process process;
  uikit::WindowRef window = uikit::installMainWindow();
  double measured = 0;
  DialogFixture() {
    // The lambda keeps this fixture's address and reads the height when it is called, so a test
    // sets measured before it builds a dialog.
    uikit::setTextMeasurer([this](std::string_view, const uikit::UIFont&, double w) {
      return uikit::Size{w, measured};
    });
  }
  // Enough simulated time for a fade to end; afterwards a closed dialog has no window.
  void settle() { process.simulated().advanceBy(1); }
  // The placeholders f0, f1 and so on are also how a test finds an empty field to type into.
  std::vector<TalvoFormFieldSpec> fieldsOf(int n) {
    std::vector<TalvoFormFieldSpec> out;
    for (int i = 0; i < n; ++i) {
      out.push_back(TalvoFormFieldSpec::fieldWithPlaceholder("f" + std::to_string(i), std::nullopt,
                                                             uikit::KeyboardType::NumberPad));
    }
    return out;
  }
};

TEST(InputDialog, TheCardIsLaidOutFromItsMessageAndFields) {
  struct Case {
    const char* name;
    int fields;  // 0: the one-field dialog
    const char* message;
    double measured;
    std::vector<double> fieldYs;
    double cardHeight;
  };
  // The first field sits at 64 and each further one 48 lower, which makes the card 48 taller: 180,
  // 228, 276. A message pushes everything below it down by its height rounded up: 33.4 gives 64 +
  // 34 = 98 for the field and 180 + 34 = 214 for the card. The empty message in the third case
  // takes no room.
  const Case cases[] = {
      {"one field, no message", 0, nullptr, 0, {64}, 180},
      {"one field, message of 33.4", 0, "two lines", 33.4, {98}, 214},
      {"form of two", 2, "", 0, {64, 112}, 228},
      {"form of three", 3, nullptr, 0, {64, 112, 160}, 276},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogFixture f;
    f.measured = c.measured;
    std::optional<std::string> message = c.message ? std::optional<std::string>(c.message) : std::nullopt;
    std::shared_ptr<TalvoInputDialog> dialog;
    std::vector<uikit::TextFieldRef> fields;
    if (c.fields == 0) {
      auto one = TalvoCustomInputView::initWithTitle("T", message, std::nullopt, "", std::nullopt);
      fields = {one->inputTextField};
      EXPECT_EQ(one->inputTextField->placeholder, "请输入内容");
      EXPECT_EQ(one->inputTextField->returnKeyType, uikit::ReturnKeyType::Done);
      dialog = one;
    } else {
      auto form = TalvoFormInputView::initWithTitle("T", message, f.fieldsOf(c.fields), "保存");
      fields = form->inputFields;
      // The key's label matches what return does: Next moves on, Done in the last field confirms.
      EXPECT_EQ(form->inputFields.front()->returnKeyType, uikit::ReturnKeyType::Next);
      EXPECT_EQ(form->inputFields.back()->returnKeyType, uikit::ReturnKeyType::Done);
      EXPECT_EQ(form->inputFields.back()->keyboardType, uikit::KeyboardType::NumberPad);
      dialog = form;
    }
    ASSERT_EQ(fields.size(), c.fieldYs.size());
    for (size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(fields[i]->frame().origin.y, c.fieldYs[i]);
    if (c.measured > 0) {
      EXPECT_EQ(dialog->messageLabel->frame().size.height, 34);
    }
    EXPECT_EQ(dialog->messageLabel == nullptr, !c.message || !*c.message);
    EXPECT_EQ(dialog->restingFrame.size.height, c.cardHeight);
    // (390 - 300) / 2 across. Down the screen it is the card's middle, not its top, that lies at a
    // third of the height.
    EXPECT_EQ(dialog->restingFrame.origin.x, 45);
    EXPECT_NEAR(dialog->restingFrame.origin.y + c.cardHeight / 2, 844.0 / 3, 1e-9);
    // The button row is placed from the card's bottom edge: 180 - 55.5 = 124.5 on the smallest
    // card, lower on taller ones.
    EXPECT_EQ(dialog->cancelButton->frame().origin.y, c.cardHeight - 55.5);
    EXPECT_EQ(dialog->confirmButton->currentTitle(), c.fields == 0 ? "确定" : "保存");
  }
}

// Where the card goes when the keyboard comes up: 20 above the keyboard when it would cover it, never
// closer than 8 to the safe area's top (47 on this phone), and back when it goes down.
TEST(InputDialog, TheCardKeepsClearOfTheKeyboardAndTheTopEdge) {
  struct Case {
    const char* name;
    double screenHeight;
    int fields;
    double measured;
    double keyboard;
    double expectedY;  // the card's top with the keyboard up
  };
  // First case: the 276-pt card rests from 84.33 to 360.33 with 306.67 below it; keyboard and
  // margin need 311, so it rises 4.33 to 80. A keyboard of 200 needs only 220. Third: 447 high,
  // resting at 57.83 with 339.17 below, it would rise 16.83 to 41 but is held at 55. Fourth: it
  // rests at -65.67, already above that limit, and must not be pushed down to it.
  const Case cases[] = {
      {"667 pt, three fields, keyboard 291: up 4.33", 667, 3, 0, 291,
       667.0 / 3 - 138 - (291 + 20 - (667 - (667.0 / 3 + 138)))},
      {"667 pt, three fields, keyboard 200: stays", 667, 3, 0, 200, 667.0 / 3 - 138},
      {"a tall card stops 8 below the safe area", 844, 3, 171, 336, 47 + 8},
      {"a card already above that line stays", 667, 3, 300, 336, 667.0 / 3 - (276 + 300) / 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogFixture f;
    // The resting frame is fixed while the dialog is built, so the screen and window get their
    // size first.
    uikit::UIScreen::mainScreen()->bounds = uikit::makeRect(0, 0, 390, c.screenHeight);
    f.window->setFrame(uikit::UIScreen::mainScreen()->bounds);
    f.measured = c.measured;
    // Set before show(), because the first field takes focus by itself and brings the keyboard up.
    uikit::setKeyboardHeight(c.keyboard);
    auto form =
        TalvoFormInputView::initWithTitle("T", c.measured > 0 ? "long" : "", f.fieldsOf(c.fields), "");
    ASSERT_TRUE(form->show());
    f.settle();
    EXPECT_TRUE(form->inputFields.front()->isFirstResponder()) << "the first field takes typing once shown";
    EXPECT_NEAR(form->contentView->frame().origin.y, c.expectedY, 1e-9);
    f.window->endEditing(true);
    EXPECT_EQ(form->contentView->frame(), form->restingFrame);
  }
}

TEST(InputDialog, ConfirmAndCancelHandBackOnceBeforeTheDialogGoes) {
  DialogFixture f;
  std::vector<std::string> calls;
  auto one = TalvoCustomInputView::initWithTitle("名称", std::nullopt, "旧名", std::nullopt, std::nullopt);
  // Noting whether the dialog still has a window shows that the callback runs before it is
  // removed.
  one->onConfirm = [&](const std::string& text) {
    calls.push_back("confirm " + text + (one->window() ? " (on screen)" : ""));
  };
  one->onCancel = [&] { calls.push_back("cancel"); };
  ASSERT_TRUE(one->show());
  f.settle();
  // Clearing the field shows that confirm reports the current text, not the default, and that
  // empty text is accepted.
  ASSERT_TRUE(uikit::typeText(uikit::findTextInput(f.window, "旧名"), ""));
  ASSERT_TRUE(uikit::tap(uikit::findViewWithText(f.window, "确定")));
  EXPECT_FALSE(uikit::tap(uikit::findViewWithText(f.window, "取消"))) << "the closing dialog takes no touch";
  // The fade-out is still running. Direct calls bypass touch handling, so these prove that the
  // dialog itself refuses a second result.
  one->confirmTapped();
  one->cancelTapped();
  one->dismiss();
  f.settle();
  EXPECT_EQ(calls, (std::vector<std::string>{"confirm  (on screen)"}));
  EXPECT_EQ(one->window(), nullptr);

  auto two =
      TalvoCustomInputView::initWithTitle("名称", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  two->onCancel = [&] { calls.push_back("cancel"); };
  ASSERT_TRUE(two->show());
  // Here cancel comes first, with no time passed since show(); the confirm after it is dropped.
  two->cancelTapped();
  two->confirmTapped();
  EXPECT_EQ(calls.back(), "cancel");
  EXPECT_EQ(calls.size(), 2u);
}

TEST(InputDialog, TheFormMovesFromFieldToFieldThenConfirmsEveryText) {
  DialogFixture f;
  std::vector<std::vector<std::string>> results;
  auto form = TalvoFormInputView::initWithTitle("时间", "小时和分钟", f.fieldsOf(3), "确定");
  form->onConfirm = [&](const std::vector<std::string>& texts) { results.push_back(texts); };
  ASSERT_TRUE(form->show());
  f.settle();
  ASSERT_TRUE(uikit::typeText(uikit::findTextInput(f.window, "f0"), "22"));
  ASSERT_TRUE(uikit::pressReturn(f.window));
  EXPECT_TRUE(form->inputFields[1]->isFirstResponder());
  // The second field is left blank to check that it keeps its place in the result as an empty
  // string.
  ASSERT_TRUE(uikit::pressReturn(f.window));
  ASSERT_TRUE(uikit::typeText(uikit::findTextInput(f.window, "f2"), "30"));
  EXPECT_TRUE(results.empty());
  ASSERT_TRUE(uikit::pressReturn(f.window));
  EXPECT_EQ(results, (std::vector<std::vector<std::string>>{{"22", "", "30"}}));
  uikit::tap(uikit::findViewWithText(f.window, "确定"));
  f.settle();
  EXPECT_EQ(results.size(), 1u);

  // Cancel reports nothing.
  auto other = TalvoFormInputView::initWithTitle("x", std::nullopt, f.fieldsOf(2), std::nullopt);
  other->onConfirm = [&](const std::vector<std::string>& texts) { results.push_back(texts); };
  ASSERT_TRUE(other->show());
  other->cancelTapped();
  f.settle();
  EXPECT_EQ(results.size(), 1u);
}

TEST(InputDialog, TapsOnlyEndEditingAndAClosedDialogHearsNoKeyboard) {
  DialogFixture f;
  foundation::NotificationCenter& center = foundation::NotificationCenter::defaultCenter();
  // Counted before the dialog exists, so an observer it leaves behind shows up as a difference.
  size_t observersBefore = center.observerCount();
  std::weak_ptr<TalvoCustomInputView> gone;
  {
    // The only strong reference in the test ends with this block; from then on the dialog lives
    // because it is shown.
    auto one =
        TalvoCustomInputView::initWithTitle("标题", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    gone = one;
    ASSERT_TRUE(one->show());
  }
  f.settle();
  auto one = gone.lock();
  ASSERT_TRUE(one);
  EXPECT_TRUE(uikit::isKeyboardShown());
  EXPECT_TRUE(uikit::tap(uikit::findViewWithText(f.window, "标题"))) << "a tap on the card";
  EXPECT_FALSE(uikit::isKeyboardShown());
  EXPECT_EQ(one->window(), f.window) << "taps never close the dialog";
  one->inputTextField->becomeFirstResponder();
  EXPECT_TRUE(uikit::tapAt(f.window, {5, 5})) << "a tap on the backdrop";
  EXPECT_FALSE(uikit::isKeyboardShown());

  // The observer count is compared before time advances: observers must go at closing, not when
  // the fade ends.
  one->cancelTapped();
  EXPECT_EQ(center.observerCount(), observersBefore) << "keyboard observers go when the dialog closes";
  f.settle();
  // Drops the reference locked above. A dialog that outlived this would be held by something else,
  // such as a callback that captured it.
  one.reset();
  EXPECT_TRUE(gone.expired()) << "nothing holds a closed dialog";
}

TEST(InputDialog, WithoutAKeyWindowNothingShows) {
  // A bare process with no window installed. A dialog that never appeared must not report a
  // cancellation either.
  platform::Process p;
  auto one = TalvoCustomInputView::initWithTitle("T", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  bool called = false;
  one->onCancel = [&] { called = true; };
  EXPECT_FALSE(one->show());
  p.simulated().advanceBy(1);
  EXPECT_FALSE(called);
  EXPECT_EQ(one->window(), nullptr);
}

}  // namespace
