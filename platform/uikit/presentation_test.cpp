/*
 * Tests the simulated screen as a user would meet it: gestures, action sheets, pickers and text
 * measuring. The screen tests build a process with a window and a root controller, act through the
 * view driver and compare what the callbacks recorded. Presentations and dismissals complete on
 * simulated time, so a result that depends on one is checked after settle().
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch/simulated_executor.h"
#include "platform/process.h"
#include "platform/uikit/alert_controller.h"
#include "platform/uikit/application.h"
#include "platform/uikit/dialog_log.h"
#include "platform/uikit/gesture.h"
#include "platform/uikit/pickers.h"
#include "platform/uikit/text_measure.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/view_driver.h"

namespace {

// Appends whole pieces, so a character of several bytes, such as a CJK one, stays intact.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

struct Screen {
  // Declared first, so the process exists before the window and controller are made and is
  // destroyed after them.
  platform::Process process;
  uikit::WindowRef window = uikit::installMainWindow();
  uikit::ViewControllerRef root = uikit::make<uikit::UIViewController>();
  Screen() { window->setRootViewController(root); }
  // Moves the simulated clock on far enough for the 0.25 s default animations and their
  // completions to run.
  void settle() { process.simulated().advanceBy(1); }
};

TEST(Gestures, TheInnermostTakerWinsAndReportsWhereTheTouchWas) {
  Screen s;
  auto card = uikit::make<uikit::UIView>();
  // In window coordinates the card spans x 40 to 340 and y 100 to 300. The button fills its bottom
  // 50 points, and the title lies at x 60 to 320, y 120 to 144.
  card->setFrame(uikit::makeRect(40, 100, 300, 200));
  auto button = uikit::UIButton::withType(uikit::UIButton::Type::System);
  button->setTitle("OK");
  button->setFrame(uikit::makeRect(0, 150, 300, 50));
  int buttonTaps = 0;
  button->addAction(uikit::kControlEventTouchUpInside, [&] { ++buttonTaps; });
  auto title = uikit::make<uikit::UILabel>();
  title->text = "Title";
  title->setFrame(uikit::makeRect(20, 20, 260, 24));
  card->addSubview(title);
  card->addSubview(button);
  s.window->addSubview(card);
  auto onCard = uikit::make<uikit::UITapGestureRecognizer>();
  std::vector<uikit::Point> cardTaps;
  // Reports positions in the card's own coordinates, which is what the expected numbers below are
  // in.
  onCard->addAction([&](uikit::UIGestureRecognizer& r) { cardTaps.push_back(r.locationInView(card)); });
  card->addGestureRecognizer(onCard);
  auto press = uikit::make<uikit::UILongPressGestureRecognizer>();
  std::vector<uikit::GestureState> pressStates;
  press->addAction([&](uikit::UIGestureRecognizer& r) { pressStates.push_back(r.state); });
  card->addGestureRecognizer(press);

  // Labels let touches through, so a tap on the title reaches the card's recogniser.
  EXPECT_TRUE(uikit::tap(uikit::findViewWithText(s.window, "Title")));
  ASSERT_EQ(cardTaps.size(), 1u);
  // The tap lands in the middle of the title: 20 + 260 / 2 = 150 across and 20 + 24 / 2 = 32 down.
  EXPECT_EQ(cardTaps[0].x, 150);
  EXPECT_EQ(cardTaps[0].y, 32);
  EXPECT_TRUE(uikit::tap(uikit::findViewWithText(s.window, "OK")));
  EXPECT_EQ(buttonTaps, 1) << "a control inside takes its tap before the card's recogniser";
  // Still one: the button's tap did not also count as a tap on the card.
  EXPECT_EQ(cardTaps.size(), 1u);
  // This point is above the title and clear of the button, so it hits the bare card. Less the
  // card's origin of 40, 100 it is 20, 10.
  EXPECT_TRUE(uikit::tapAt(s.window, {60, 110}));
  EXPECT_EQ(cardTaps.size(), 2u);
  EXPECT_EQ(cardTaps[1].x, 20);

  EXPECT_TRUE(uikit::longPress(uikit::findViewWithText(s.window, "Title")));
  // One long press calls the action twice, at its start and at its end.
  EXPECT_EQ(pressStates,
            (std::vector<uikit::GestureState>{uikit::GestureState::Began, uikit::GestureState::Ended}));
  press->enabled = false;
  // The disabled recogniser was the only one for long presses, so nothing takes this one.
  EXPECT_FALSE(uikit::longPress(title));
  EXPECT_EQ(onCard->view(), card);
  card->removeGestureRecognizer(onCard);
  // Removal also clears the recogniser's link back to the view.
  EXPECT_EQ(onCard->view(), nullptr);
}

TEST(AlertController, AnActionRunsOnceAfterTheSheetHasGone) {
  Screen s;
  std::vector<std::string> ran;
  auto sheet = uikit::UIAlertController::alertControllerWithTitle("Pick", "",
                                                                  uikit::AlertControllerStyle::ActionSheet);
  auto record = [&](uikit::UIAlertAction& a) { ran.push_back(a.title); };
  // Added first on purpose of the order check below, which expects it last. It has no handler, and
  // a null one is accepted.
  sheet->addAction(uikit::UIAlertAction::actionWithTitle("取消", uikit::AlertActionStyle::Cancel, nullptr));
  sheet->addAction(
      uikit::UIAlertAction::actionWithTitle("Delete", uikit::AlertActionStyle::Destructive, record));
  sheet->addAction(uikit::UIAlertAction::actionWithTitle("Keep", uikit::AlertActionStyle::Default, record));
  std::vector<std::string> shown;
  for (const auto& a : sheet->shownActions()) shown.push_back(a->title);
  EXPECT_EQ(shown, (std::vector<std::string>{"Delete", "Keep", "取消"})) << "the cancel action comes last";
  EXPECT_EQ(sheet->popoverPresentationController(), nullptr) << "no popover on a phone";

  std::vector<std::string> announced;
  // Flattens each announcement into one line with the buttons in display order. The shown
  // parameter hides the outer vector of the same name.
  uikit::setDialogListener([&](bool shown, const uikit::DialogAnnouncement& d) {
    std::string line = (shown ? "shown " : "gone ") + d.kind + " " + d.title;
    for (const std::string& b : d.buttons) line += " [" + b + "]";
    announced.push_back(line);
  });
  ASSERT_TRUE(s.root->presentViewController(sheet, true, {}));
  s.settle();
  EXPECT_EQ(announced, (std::vector<std::string>{"shown actionSheet Pick [Delete] [Keep] [取消]"}));
  EXPECT_TRUE(uikit::tap(uikit::findViewWithText(s.window, "Keep")));
  EXPECT_TRUE(ran.empty()) << "the handler waits for the dismissal";
  // Holds if the second tap is refused, and also if it is taken but no handler has run yet. The
  // check after settle() then proves that only "Keep" ran.
  EXPECT_FALSE(uikit::tap(uikit::findViewWithText(s.window, "Delete")) && !ran.empty());
  s.settle();
  EXPECT_EQ(ran, (std::vector<std::string>{"Keep"}));
  EXPECT_EQ(s.root->presentedViewController(), nullptr);
  // The closing announcement repeats the kind, title and buttons of the opening one.
  EXPECT_EQ(announced.back(), "gone actionSheet Pick [Delete] [Keep] [取消]");
  EXPECT_TRUE(uikit::openDialogs().empty());

  uikit::setUserInterfaceIdiom(uikit::UserInterfaceIdiom::Pad);
  // The same sheet returned null earlier, so the answer follows the idiom at the time of the call
  // and not at creation.
  EXPECT_NE(sheet->popoverPresentationController(), nullptr);
  auto alert =
      uikit::UIAlertController::alertControllerWithTitle("T", "M", uikit::AlertControllerStyle::Alert);
  EXPECT_EQ(alert->popoverPresentationController(), nullptr) << "an alert never has one";
}

// Logs picks and cancels in one list. The flag starts false, so it means something only together
// with a logged call, which shows that the delegate was reached.
struct DocumentDelegate : uikit::UIDocumentPickerDelegate {
  std::vector<std::string> calls;
  bool pickerStillPresented = false;
  void documentPickerDidPickDocumentsAtURLs(uikit::UIDocumentPickerViewController& picker,
                                            const std::vector<std::string>& urls) override {
    pickerStillPresented = picker.presentingViewController() != nullptr;
    for (const std::string& u : urls) calls.push_back(u);
  }
  void documentPickerWasCancelled(uikit::UIDocumentPickerViewController&) override {
    calls.push_back("cancel");
  }
};

// Logs the width of the received image as evidence that the right one arrived, or "none" if the
// value is not an image.
struct ImageDelegate : uikit::UIImagePickerControllerDelegate {
  std::vector<std::string> calls;
  void imagePickerControllerDidFinishPickingMediaWithInfo(uikit::UIImagePickerController& picker,
                                                          const objc::Dictionary& info) override {
    auto image = uikit::as<uikit::UIImage>(info.at(uikit::kImagePickerControllerOriginalImage));
    calls.push_back(image ? std::to_string(image->pixelWidth()) : "none");
    // The inherited answer dismisses the picker. Without this call it would stay up and the later
    // check for no presented controller would fail.
    uikit::UIImagePickerControllerDelegate::imagePickerControllerDidFinishPickingMediaWithInfo(picker, info);
  }
};

TEST(Pickers, TheDriverPicksOrCancelsForTheUser) {
  Screen s;
  // With nothing presented, the driver finds no picker and the pick is refused.
  EXPECT_EQ(uikit::openPicker(s.window), nullptr);
  EXPECT_FALSE(uikit::pickFiles(s.window, {"/tmp/a.json"}));

  auto documents = uikit::UIDocumentPickerViewController::forOpeningContentTypes({"public.json"}, true);
  // The test has to hold the delegate, because the picker keeps only a weak reference to it.
  auto docDelegate = std::make_shared<DocumentDelegate>();
  documents->setDelegate(docDelegate);
  ASSERT_TRUE(s.root->presentViewController(documents, true, {}));
  // A refusal for the wrong kind does not use up the picker's single answer: the file pick that
  // follows succeeds.
  EXPECT_FALSE(uikit::pickImage(s.window, uikit::UIImage::filled(4, 4, *uikit::UIColor::white(1, 1))))
      << "wrong kind";
  EXPECT_TRUE(uikit::pickFiles(s.window, {"/tmp/my backup.json"}));
  EXPECT_FALSE(uikit::pickFiles(s.window, {"/tmp/again.json"})) << "a picker answers once";
  s.settle();
  // The path arrives as a file URL with its space encoded, and the refused second pick leaves no
  // trace.
  EXPECT_EQ(docDelegate->calls, (std::vector<std::string>{"file:///tmp/my%20backup.json"}));
  EXPECT_FALSE(docDelegate->pickerStillPresented) << "the document picker closes before it tells";

  auto images = uikit::make<uikit::UIImagePickerController>();
  auto imageDelegate = std::make_shared<ImageDelegate>();
  images->setDelegate(imageDelegate);
  ASSERT_TRUE(s.root->presentViewController(images, true, {}));
  s.settle();
  EXPECT_TRUE(uikit::pickImage(s.window, uikit::UIImage::filled(8, 6, *uikit::UIColor::white(1, 1))));
  s.settle();
  // The width of the 8 by 6 image, logged once.
  EXPECT_EQ(imageDelegate->calls, (std::vector<std::string>{"8"}));
  EXPECT_EQ(s.root->presentedViewController(), nullptr);

  // A picker whose delegate has gone still closes on cancel, and tells nobody.
  auto orphan = uikit::UIDocumentPickerViewController::forOpeningContentTypes({}, true);
  {
    // The only owner of this delegate, which is therefore destroyed at the end of the block.
    auto shortLived = std::make_shared<DocumentDelegate>();
    orphan->setDelegate(shortLived);
  }
  ASSERT_TRUE(s.root->presentViewController(orphan, false, {}));
  s.settle();
  // The cancel counts as answered even though there is nobody to tell.
  EXPECT_TRUE(uikit::cancelPicker(s.window));
  s.settle();
  EXPECT_EQ(s.root->presentedViewController(), nullptr);
}

TEST(TextMeasure, WrapsLikeTheSystemFontCloselyEnough) {
  platform::Process p;
  auto font = uikit::UIFont::systemFont(13);
  // Expected heights are multiples of this value, so the cases do not depend on the font's exact
  // metrics.
  double line = uikit::lineHeight(*font);
  unsigned multi = uikit::kStringDrawingUsesLineFragmentOrigin | uikit::kStringDrawingUsesFontLeading;
  struct Case {
    const char* name;
    std::string text;
    unsigned options;
    int lines;
  };
  // The width limit is 260 throughout. A CJK character is as wide as the font size, so 20 of them
  // take 20 * 13 = 260 and just fit, while 21 need 273 and wrap. In "a\nb\n\nc" the empty third
  // line counts too, which makes four.
  const Case cases[] = {
      {"empty", "", multi, 0},
      {"short", "Hello", multi, 1},
      {"20 CJK characters at 13 pt fill 260 pt", repeat("好", 20), multi, 1},
      {"21 CJK characters wrap", repeat("好", 21), multi, 2},
      {"words wrap at spaces", "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda", multi, 2},
      {"line breaks count", "a\nb\n\nc", multi, 4},
      {"one line without line fragments", "a\nb", 0, 1},
      {"a word longer than the line breaks", std::string(50, 'x'), multi, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The height limit is far beyond any case, so only the width decides the number of lines.
    uikit::Size size = uikit::boundingRectWithSize(c.text, {260, 1e6}, c.options, font);
    EXPECT_NEAR(size.height, c.lines * line, 1e-9);
    // With options 0 the text stays on one line and may exceed the limit, so the bound is set too
    // high to matter.
    EXPECT_LE(size.width, c.options ? 260 : 1e9);
  }
  // A replacement measurer takes over the result: its height of 33.4 comes back unchanged.
  uikit::setTextMeasurer([](std::string_view, const uikit::UIFont&, double width) {
    return uikit::Size{width, 33.4};
  });
  EXPECT_EQ(uikit::boundingRectWithSize("anything", {260, 1e6}, multi, font).height, 33.4);
  // An empty function brings the built-in measuring back, and "anything" is one ordinary line high
  // again.
  uikit::setTextMeasurer({});
  EXPECT_NEAR(uikit::boundingRectWithSize("anything", {260, 1e6}, multi, font).height, line, 1e-9);
}

}  // namespace
