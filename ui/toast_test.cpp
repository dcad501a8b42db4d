/*
 * Runs the toast queue on a simulated clock and reads the result from the window's labels, the
 * recorded animations and the announcements. Posting a toast shows nothing until the clock runs
 * the main queue, so the tests post first, then advance time, then look. Moving to a chosen moment
 * catches a toast on screen, while running until idle takes the whole queue through to its last
 * removal. The later tests check the look: the theme's effect on blur and text, and the icon for
 * each kind.
 */
#include "ui/toast.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/process.h"
#include "platform/uikit/animation.h"
#include "platform/uikit/application.h"
#include "platform/uikit/label.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view_driver.h"
#include "platform/uikit/visual_effect.h"
#include "simhost/theme_classes.h"

namespace {

// The texts of the toast labels the window shows now.
std::string shownText(const uikit::WindowRef& window) {
  std::string out;
  for (const uikit::ViewRef& v : uikit::allViews(window)) {
    // Texts are joined without a separator, so two toasts on screen together would read
    // "infosuccess" and fail a comparison with either one.
    if (auto label = std::dynamic_pointer_cast<uikit::UILabel>(v)) out += label->text;
  }
  return out;
}

class ToastTest : public ::testing::Test {
 protected:
  dispatch::SimulatedExecutor& clock() { return process.simulated(); }
  // Times in the tests count from the start of the test, whatever the simulated clock read at that
  // point.
  void advanceTo(double t) { clock().advanceTo(start + t); }
  platform::Process process;
  // Has to stay below process: its initialiser reads that process's clock, and members are built
  // in declaration order.
  double start = process.executor().timerNow();
};

TEST_F(ToastTest, QueuedToastsFollowEachOtherOnTheClock) {
  uikit::WindowRef window = uikit::installMainWindow();
  TalvoToast::showInfoToastWithMessage("info");
  TalvoToast::showSuccessToastWithMessage("success");
  TalvoToast::showErrorToastWithMessage("error");
  EXPECT_EQ(shownText(window), "") << "the hand-over to the main queue is asynchronous";

  struct Checkpoint {
    double time;
    const char* shown;
  };
  // A toast lasts its stay plus the 0.22 exit, and the next starts at once. Info ends at 1.6 +
  // 0.22 = 1.82, success at 1.82 + 2.22 = 4.04 and error at 4.04 + 2.22 = 6.26. The checkpoints
  // sit 5 ms either side of each change, so even a small gap or overlap shows.
  const Checkpoint timeline[] = {{0.0, "info"},    {1.815, "info"},  {1.825, "success"}, {4.035, "success"},
                                 {4.045, "error"}, {6.255, "error"}, {6.265, ""}};
  for (const Checkpoint& c : timeline) {
    advanceTo(c.time);
    EXPECT_EQ(shownText(window), c.shown) << "at " << c.time << " s";
  }
  EXPECT_FALSE(TalvoToast::sharedInstance().isShowingToast());
  EXPECT_TRUE(window->subviews().empty()) << "each overlay is removed with its card";
}

// Each toast announces itself once, as its card comes on screen, with the kind it shows; one that finds no
// key window shows nothing and announces nothing.
TEST_F(ToastTest, EachToastAnnouncesItselfAsItShows) {
  struct Heard {
    // onScreen is what the window showed at the moment of the announcement, which proves that the
    // card was already there.
    std::string kind, text, onScreen;
    bool operator==(const Heard&) const = default;
  };
  std::vector<Heard> heard;
  uikit::WindowRef window;
  // window is captured by reference: it is still null for the first toast and is the installed
  // window for the later ones.
  TalvoToast::setShownListener([&](const TalvoToast::Announcement& toast) {
    heard.push_back({toast.kind, toast.text, window ? shownText(window) : ""});
  });
  TalvoToast::showInfoToastWithMessage("unseen");
  clock().runUntilIdle();
  EXPECT_TRUE(heard.empty());

  // Installed only after the first toast has been dropped. "unseen" never turns up in the list
  // below, so a dropped toast is not held back until a window exists.
  window = uikit::installMainWindow();
  TalvoToast::showInfoToastWithMessage("a");
  TalvoToast::showSuccessToastWithMessage("b");
  TalvoToast::showErrorToastWithMessage("c");
  // A kind without a look of its own is announced as "info", the kind it is drawn as.
  TalvoToast::sharedInstance().addToastToQueue("d", "notice");
  TalvoToast::sharedInstance().addToastToQueue(std::nullopt, std::nullopt);
  EXPECT_TRUE(heard.empty()) << "not before the main queue shows it";
  clock().runUntilIdle();
  EXPECT_EQ(heard, (std::vector<Heard>{{"info", "a", "a"},
                                       {"success", "b", "b"},
                                       {"error", "c", "c"},
                                       {"info", "d", "d"},
                                       {"info", "", ""}}));

  TalvoToast::setShownListener(nullptr);
  TalvoToast::showInfoToastWithMessage("e");
  clock().runUntilIdle();
  EXPECT_EQ(heard.size(), 5u) << "the listener is removed";
}

TEST_F(ToastTest, ToastsFromAWorkerArriveInOrder) {
  uikit::WindowRef window = uikit::installMainWindow();
  // The worker's calls only post entries; the cards are still built on the main queue, which the
  // violation count at the end confirms.
  dispatch::async(dispatch::globalQueue(), [] {
    for (int i = 1; i <= 4; ++i) TalvoToast::showInfoToastWithMessage("t" + std::to_string(i));
  });
  std::vector<std::string> seen;
  // Four info toasts take 4 x 1.82 = 7.28 seconds, so ten seconds cover them all, and a step of
  // 0.05 is far too short to miss one.
  for (double t = 0; t < 10; t += 0.05) {
    advanceTo(t);
    std::string now = shownText(window);
    // Records a text only when it differs from the last one seen, which is why the four messages
    // must be distinct.
    if (!now.empty() && (seen.empty() || seen.back() != now)) seen.push_back(now);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"t1", "t2", "t3", "t4"}));
  EXPECT_EQ(uikit::mainThreadViolations(), 0);
}

// Both entries must be dropped and the flag cleared; otherwise a toast posted after a window
// appears would wait forever.
TEST_F(ToastTest, WithoutAKeyWindowTheQueueDrains) {
  TalvoToast::showInfoToastWithMessage("a");
  TalvoToast::showErrorToastWithMessage("b");
  clock().runUntilIdle();
  EXPECT_FALSE(TalvoToast::sharedInstance().isShowingToast());
  EXPECT_TRUE(TalvoToast::sharedInstance().toastQueue().empty());
  EXPECT_TRUE(uikit::recordedAnimations().empty()) << "nothing was shown";
}

TEST_F(ToastTest, TouchesFallThroughTheOverlay) {
  uikit::WindowRef window = uikit::installMainWindow();
  auto button = uikit::make<uikit::UIButton>();
  // Spans x 0 to 390 and y 100 to 220, so the tap at (195, 150) lands inside it, beneath the
  // overlay that covers the whole window.
  button->setFrame(uikit::makeRect(0, 100, 390, 120));
  int taps = 0;
  button->addAction(uikit::kControlEventTouchUpInside, [&] { ++taps; });
  window->addSubview(button);
  TalvoToast::showInfoToastWithMessage("over the button");
  // After the 0.28 entrance and well before the exit at 1.6, so the toast is certainly up when the
  // tap comes.
  advanceTo(0.5);
  ASSERT_EQ(shownText(window), "over the button");
  EXPECT_TRUE(uikit::tapAt(window, {195, 150}));
  EXPECT_EQ(taps, 1);
}

TEST_F(ToastTest, EntranceAndExitAnimations) {
  uikit::installMainWindow();
  TalvoToast::showSuccessToastWithMessage("ok");
  clock().runUntilIdle();
  std::vector<uikit::AnimationRecord> records = uikit::recordedAnimations();
  // One toast makes exactly two animations, the spring entrance and the plain exit.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].kind, uikit::AnimationRecord::Kind::Spring);
  EXPECT_DOUBLE_EQ(records[0].duration, 0.28);
  EXPECT_DOUBLE_EQ(records[0].damping, 0.82);
  EXPECT_DOUBLE_EQ(records[0].velocity, 0.6);
  EXPECT_EQ(records[1].kind, uikit::AnimationRecord::Kind::Plain);
  EXPECT_DOUBLE_EQ(records[1].duration, 0.22);
  // The stay of 2.0 runs from the start of the entrance, so the two start times differ by that
  // amount and not by 2.28.
  EXPECT_NEAR(records[1].startTime - records[0].startTime, 2.0, 1e-9);
}

// The look follows the host theme only; without an answer the toast is light whatever the screen shows.
TEST(ToastLook, FollowsTheHostThemeOnly) {
  using Shared = simhost::ThemeManagerShape::Shared;
  struct Case {
    const char* name;
    bool installTheme;
    simhost::ThemeManagerShape shape;
    bool lightTheme;
    long blurStyle;
    const char* textColor;
  };
  const Case cases[] = {
      {"no theme class", false, {}, true, uikit::kBlurStyleLight, "white(0.15)"},
      {"class answers dark",
       true,
       {true, Shared::None, false, false},
       false,
       uikit::kBlurStyleDark,
       "white(0.92)"},
      {"shared manager dark",
       true,
       {false, Shared::SharedManager, true, false},
       false,
       uikit::kBlurStyleDark,
       "white(0.92)"},
      {"no answer",
       true,
       {false, Shared::NilSharedManager, true, false},
       false,
       uikit::kBlurStyleLight,
       "white(0.15)"},
      {"raising", true, {true, Shared::None, false, true}, false, uikit::kBlurStyleLight, "white(0.15)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Process p;
    // Dark in every case, so a light result shows that the toast does not follow the screen's own
    // style.
    uikit::UIScreen::mainScreen()->userInterfaceStyle = uikit::UserInterfaceStyle::Dark;
    simhost::ThemeClasses theme(c.shape);
    if (c.installTheme) {
      ASSERT_TRUE(theme.install());
    }
    // The last two cases set a dark theme that the host cannot report, so light there comes from
    // the missing answer and not from the theme.
    theme.setLightTheme(c.lightTheme);
    uikit::WindowRef window = uikit::installMainWindow();
    TalvoToast::showInfoToastWithMessage("x");
    // Runs the posted hand-over and stops there. Running until idle would carry the toast through
    // to its removal and leave no views to inspect.
    p.simulated().runDueTasks();
    std::shared_ptr<uikit::UIBlurEffect> blur;
    uikit::LabelRef label;
    for (const uikit::ViewRef& v : uikit::allViews(window)) {
      if (auto e = std::dynamic_pointer_cast<uikit::UIVisualEffectView>(v)) {
        blur = std::dynamic_pointer_cast<uikit::UIBlurEffect>(e->effect);
      }
      if (auto l = std::dynamic_pointer_cast<uikit::UILabel>(v)) label = l;
    }
    ASSERT_TRUE(blur && label);
    EXPECT_EQ(blur->style, c.blurStyle);
    EXPECT_EQ(uikit::describe(label->textColor), c.textColor);
  }
}

// Calls the static colour and icon helpers directly, with no toast shown. The "other" row must
// match the "info" row in every column.
TEST_F(ToastTest, StatusIconByKind) {
  struct Case {
    const char* kind;
    const char* lightAccent;
    const char* darkAccent;
    const char* path;
    double lineWidth;
  };
  const Case cases[] = {
      {"success", "rgb(11,195,139)", "rgb(48,209,151)", "M 7.5 15 L 13.5 21 L 22.5 9", 2.2},
      {"error", "rgb(255,59,48)", "rgb(255,105,97)", "M 9.6 9.6 L 20.4 20.4 M 20.4 9.6 L 9.6 20.4", 2.2},
      {"info", "rgb(0,122,255)", "rgb(100,181,255)", "M 15 6.6 L 15 16.8 M 15 21.6 L 15 22.2", 2.5},
      {"other", "rgb(0,122,255)", "rgb(100,181,255)", "M 15 6.6 L 15 16.8 M 15 21.6 L 15 22.2", 2.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(uikit::describe(TalvoToast::tl_colorForType(c.kind, false)), c.lightAccent);
    EXPECT_EQ(uikit::describe(TalvoToast::tl_colorForType(c.kind, true)), c.darkAccent);
    auto icon = uikit::make<uikit::UIView>();
    TalvoToast::tl_addStatusIconToView(icon, c.kind, TalvoToast::tl_colorForType(c.kind, false));
    // The order matters as well as the count: the disc comes first and the mark second, so the
    // mark is drawn over it.
    ASSERT_EQ(icon->layer()->sublayers().size(), 2u);
    auto disc = std::dynamic_pointer_cast<uikit::CAShapeLayer>(icon->layer()->sublayers()[0]);
    auto mark = std::dynamic_pointer_cast<uikit::CAShapeLayer>(icon->layer()->sublayers()[1]);
    ASSERT_TRUE(disc && mark);
    EXPECT_EQ(disc->path.description(), "O 0 0 30 30");
    EXPECT_EQ(mark->path.description(), c.path);
    EXPECT_DOUBLE_EQ(mark->lineWidth, c.lineWidth);
    EXPECT_EQ(mark->fillColor, nullptr);
    EXPECT_EQ(mark->lineCap, uikit::kLineCapRound);
  }
}

}  // namespace
