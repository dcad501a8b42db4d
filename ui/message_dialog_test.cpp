/*
 * Checks the message dialog's layout, text style, taps and announcements on a simulated phone. The
 * fixture replaces text measuring with a height the test sets, so each frame can be worked out by
 * hand. Layout and style are read from a dialog that is built but not shown; the tap tests show
 * one and let simulated time pass around its fades. Taps go through the window as a user's would,
 * while direct calls cover what a tap cannot reach, such as a tag with no row.
 */
#include "ui/message_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch/simulated_executor.h"
#include "platform/process.h"
#include "platform/uikit/application.h"
#include "platform/uikit/dialog_log.h"
#include "platform/uikit/text_measure.h"
#include "platform/uikit/view_driver.h"

namespace {

// A process with a key window, built in that order because members follow their declaration. The
// measurer reads the height through the fixture's address at each call, so it is set before the
// dialog is built.
struct MessageFixture {
  platform::Process process;
  uikit::WindowRef window = uikit::installMainWindow();
  double measured = 0;
  MessageFixture() {
    uikit::setTextMeasurer([this](std::string_view, const uikit::UIFont&, double w) {
      return uikit::Size{w, measured};
    });
  }
  void settle() { process.simulated().advanceBy(1); }
};

TEST(MessageDialog, TheCardGrowsWithTheMessageUpToAScrollingArea) {
  struct Case {
    double measured;
    int actions;
    double textHeight;
    bool scrolls;
    std::vector<double> rowYs;
    double confirmY;
    double cardHeight;
  };
  // The text area is the measured height plus 4, at most 260. For 100 and two rows: 54 + 104 + 12
  // = 170 for the first row, 44.5 more for the second, confirm at 259.5 and 53 below that the
  // card's end. 258 is the edge case: capped like 600, yet without scrolling because the text
  // itself fits.
  const Case cases[] = {
      {100, 2, 104, false, {170, 214.5}, 259.5, 312.5},
      {600, 0, 260, true, {}, 326.5, 379.5},
      {258, 0, 260, false, {}, 326.5, 379.5},
      {20, 0, 24, false, {}, 90.5, 24 + 119.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.measured);
    MessageFixture f;
    f.measured = c.measured;
    std::vector<TalvoDialogAction> actions;
    for (int i = 0; i < c.actions; ++i)
      actions.push_back(TalvoDialogAction::actionWithTitle("a" + std::to_string(i), {}));
    auto d = TalvoAboutDialogView::initWithTitle("T", "M", actions, std::nullopt);
    EXPECT_EQ(d->messageTextView->frame().size.height, c.textHeight);
    EXPECT_EQ(d->messageTextView->scrollEnabled, c.scrolls);
    EXPECT_EQ(d->messageTextView->showsVerticalScrollIndicator, c.scrolls);
    for (int i = 0; i < c.actions; ++i) {
      auto row = uikit::findViewWithText(d, "a" + std::to_string(i));
      ASSERT_TRUE(row);
      EXPECT_EQ(row->frame().origin.y, c.rowYs[static_cast<size_t>(i)]);
      EXPECT_EQ(row->tag, i);
    }
    EXPECT_EQ(d->confirmButton->frame().origin.y, c.confirmY);
    EXPECT_EQ(d->contentView->frame().size.height, c.cardHeight);
    // 422 is half of the 844-pt screen; unlike the input dialogs, this card is centred vertically.
    EXPECT_NEAR(d->contentView->frame().origin.y + c.cardHeight / 2, 422, 1e-9) << "centred";
    EXPECT_EQ(d->confirmTitle, "确定");
  }
}

TEST(MessageDialog, TheMessageIsCentredAndWrapsAtAnyCharacter) {
  MessageFixture f;
  // Both title and message are missing here; building must still give an attributed text, with an
  // empty string and the full paragraph style.
  auto d = TalvoAboutDialogView::initWithTitle(std::nullopt, std::nullopt, {}, "复制");
  const auto& text = d->messageTextView->attributedText;
  ASSERT_TRUE(text);
  EXPECT_EQ(text->string(), "") << "a nil message shows as empty";
  ASSERT_TRUE(text->paragraphStyle());
  EXPECT_EQ(*text->paragraphStyle(),
            (uikit::ParagraphStyle{uikit::TextAlignment::Center, uikit::LineBreakMode::CharWrapping}));
  EXPECT_FALSE(d->messageTextView->editable);
  EXPECT_TRUE(d->messageTextView->selectable);
  EXPECT_EQ(d->messageTextView->lineFragmentPadding, 0);
  EXPECT_EQ(d->confirmButton->currentTitle(), "复制");
}

TEST(MessageDialog, RowsRunEachTimeConfirmRunsOnce) {
  MessageFixture f;
  std::vector<std::string> calls;
  std::vector<std::string> announced;
  // Set before the dialog is shown, so that its appearance is recorded as well as its going.
  uikit::setDialogListener([&](bool shown, const uikit::DialogAnnouncement& a) {
    std::string line = (shown ? "shown " : "gone ") + a.title;
    for (const std::string& b : a.buttons) line += " [" + b + "]";
    announced.push_back(line);
  });
  auto d = TalvoAboutDialogView::showWithTitle(
      "我的 ID", "1001",
      {TalvoDialogAction::actionWithTitle("复制 ID", [&] { calls.push_back("copy"); }),
       TalvoDialogAction::actionWithTitle("无操作", {})},
      std::nullopt, [&] { calls.push_back("confirm"); });
  f.settle();
  ASSERT_TRUE(uikit::tap(uikit::findViewWithText(f.window, "复制 ID")));
  // The second tap on the same row must run the handler again. The row tapped after it has no
  // handler and must simply do nothing.
  ASSERT_TRUE(uikit::tap(uikit::findViewWithText(f.window, "复制 ID")));
  ASSERT_TRUE(uikit::tap(uikit::findViewWithText(f.window, "无操作")));
  // Two rows have tags 0 and 1, so 7 and -1 fall outside on either side and must be ignored.
  d->actionTapped(7);
  d->actionTapped(-1);
  EXPECT_EQ(d->window(), f.window) << "rows keep the dialog open";
  ASSERT_TRUE(uikit::tap(uikit::findViewWithText(f.window, "确定")));
  // Called while the fade-out is running, this must not add a second confirm to the calls.
  d->confirmTapped();
  EXPECT_EQ(d->window(), f.window) << "still fading out";
  f.settle();
  EXPECT_EQ(calls, (std::vector<std::string>{"copy", "copy", "confirm"}));
  EXPECT_EQ(d->window(), nullptr);
  // One line on showing and one on going, despite the extra confirm; the buttons come in card
  // order with the default confirm title last.
  EXPECT_EQ(announced, (std::vector<std::string>{"shown 我的 ID [复制 ID] [无操作] [确定]",
                                                 "gone 我的 ID [复制 ID] [无操作] [确定]"}));
}

TEST(MessageDialog, BackdropTapsEndEditingOnlyOutsideTheCard) {
  MessageFixture f;
  auto field = uikit::make<uikit::UITextField>();
  // The field belongs to the window, not to the dialog, so losing focus below shows that editing
  // ends beyond the dialog's own views.
  f.window->addSubview(field);
  auto d = TalvoAboutDialogView::showWithTitle("T", "M", std::nullopt, {});
  f.settle();
  ASSERT_TRUE(field->becomeFirstResponder());
  uikit::Rect card = d->contentView->frame();
  // 5 pt inside the card's corner, then 5 pt from the screen's corner: one point on each side of
  // the card's edge.
  EXPECT_TRUE(uikit::tapAt(f.window, {card.origin.x + 5, card.origin.y + 5}));
  EXPECT_TRUE(field->isFirstResponder()) << "inside the card nothing happens";
  EXPECT_TRUE(uikit::tapAt(f.window, {5, 5}));
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_EQ(d->window(), f.window);
}

TEST(MessageDialog, WithoutAKeyWindowNothingShows) {
  // No window is installed, yet showWithTitle still returns a dialog. It has no window, is not
  // listed as open, and its callback has not run.
  platform::Process p;
  bool confirmed = false;
  auto d = TalvoAboutDialogView::showWithTitle("T", "M", std::nullopt, [&] { confirmed = true; });
  p.simulated().advanceBy(1);
  EXPECT_EQ(d->window(), nullptr);
  EXPECT_FALSE(confirmed);
  EXPECT_TRUE(uikit::openDialogs().empty());
}

}  // namespace
