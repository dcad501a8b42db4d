/*
 * Checks view controller transitions, JPEG images, touch delivery and the view tree of the
 * headless UIKit. A new Process is made before any UIKit object, so classes, windows and logs
 * start fresh, and replaced methods do not leak into the next test. Transitions run on that
 * process's simulated executor: they finish when a test advances the clock or runs it until idle,
 * so the state in between can be checked without waiting.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/bytes_testing.h"
#include "platform/foundation/system_log.h"
#include "platform/objc/class_builder.h"
#include "platform/process.h"
#include "platform/uikit/application.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/image.h"
#include "platform/uikit/label.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/view_driver.h"

namespace {

TEST(ViewController, AppearanceReplacementCatchesSubclassCallingSuper) {
  platform::Process p;
  uikit::ensureInstalled();
  std::vector<std::string> calls;
  objc::Class* hostClass =
      objc::ClassBuilder("AWEHostViewController", "UIViewController")
          .method("viewWillAppear:", "v@:B",
                  [&](const objc::Value& self, objc::Sel cmd, objc::Args& a) {
                    calls.push_back("host");
                    // sendSuper takes the class that defines this method, not the class of `self`,
                    // because the search starts at that class's superclass. With the class of
                    // `self`, a further subclass would come back here endlessly.
                    return objc::sendSuper(objc::getClass("AWEHostViewController"), self, cmd, a);
                  })
          .build();
  ASSERT_NE(hostClass, nullptr);
  objc::Method* base =
      objc::getInstanceMethod(objc::getClass("UIViewController"), objc::sel("viewWillAppear:"));
  // The replacement captures this by reference and reads it when a message arrives, by which time
  // setImplementation has returned the earlier implementation into it.
  objc::Imp previous;
  previous = objc::setImplementation(base, [&](const objc::Value& self, objc::Sel cmd, objc::Args& a) {
    calls.push_back("replacement");
    return previous(self, cmd, a);
  });

  uikit::WindowRef window = uikit::installMainWindow();
  auto root = uikit::make<uikit::UIViewController>();
  window->setRootViewController(root);
  // Installing the root controller can run the replaced viewWillAppear: too, so the log is emptied
  // before the presentation under test.
  calls.clear();
  auto presented = uikit::as<uikit::UIViewController>(objc::createInstance(hostClass));
  ASSERT_TRUE(presented);
  // Inside viewDidAppear: the controller still answers that it is being presented, as in UIKit.
  bool presentingInDidAppear = false;
  // The instance already exists when its class gains this method. It still takes effect, because a
  // message is looked up when it is sent.
  objc::ClassBuilder::extend(hostClass)
      .method("viewDidAppear:", "v@:B",
              [&](const objc::Value& self, objc::Sel cmd, objc::Args& a) {
                presentingInDidAppear = presented->isBeingPresented();
                return objc::sendSuper(hostClass, self, cmd, a);
              })
      .build();
  bool done = false;
  ASSERT_TRUE(root->presentViewController(presented, true, [&] { done = true; }));
  // viewWillAppear: has run by the time presentViewController returns: first the host's override,
  // then the replacement through its super call. The completion waits for the transition.
  EXPECT_EQ(calls, (std::vector<std::string>{"host", "replacement"}));
  EXPECT_TRUE(presented->isBeingPresented());
  // Moving the clock by the whole duration runs viewDidAppear: and the completion; the
  // being-presented state is cleared after viewDidAppear:, not before.
  p.simulated().advanceBy(uikit::kTransitionDuration);
  EXPECT_TRUE(done);
  EXPECT_TRUE(presentingInDidAppear);
  EXPECT_FALSE(presented->isBeingPresented());
  EXPECT_EQ(root->presentedViewController(), presented);
}

TEST(Image, JpegRoundTrip) {
  platform::Process p;
  auto image = uikit::UIImage::filled(16, 8, *uikit::UIColor::rgb255(200, 40, 90));
  std::optional<objc::Data> jpeg = uikit::UIImageJPEGRepresentation(*image, 0.9);
  ASSERT_TRUE(jpeg);
  ASSERT_GE(jpeg->size(), 4u);
  // A JPEG stream opens with the start-of-image marker FF D8.
  EXPECT_EQ((*jpeg)[0], 0xFF);
  EXPECT_EQ((*jpeg)[1], 0xD8);
  auto decoded = uikit::UIImage::imageWithData(*jpeg);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixelWidth(), 16);
  EXPECT_EQ(decoded->pixelHeight(), 8);
  auto px = decoded->pixelAt(5, 5);
  // JPEG is lossy, so each channel may be off by 6: red passes from 194 to 206.
  EXPECT_NEAR(px[0], 200, 6);
  EXPECT_NEAR(px[1], 40, 6);
  EXPECT_NEAR(px[2], 90, 6);
  EXPECT_EQ(uikit::UIImage::imageWithData(objc::Data{1, 2, 3, 4, 5}), nullptr) << "not a JPEG";
  EXPECT_FALSE(uikit::UIImageJPEGRepresentation(*uikit::UIImage::systemImageNamed("star"), 1)) << "no pixels";
}

// A tiny JPEG may declare a huge picture: it is refused from its header, before its pixels are allocated.
TEST(Image, JpegOverThePixelBudgetIsRefusedBeforeDecoding) {
  platform::Process p;
  // 65500 x 65500 pixels declared in about 100 bytes.
  objc::Data huge = foundation::testing::fromHex(
      "ffd8ffdb00430001010101010101010101010101010101010101010101010101010101010101010101010101010101010101"
      "010101010101010101010101010101010101010101ffc0000b08ffdcffdc01011100ffda0008010100003f0000000000ffd9");
  // 65500 x 65500 is about 4.29 billion pixels, some 17 GB at four bytes each.
  EXPECT_EQ(uikit::UIImage::imageWithData(huge), nullptr);
  // A failed decode would return null as well; the log line shows that the size was the reason.
  EXPECT_TRUE(foundation::SystemLog::current().contains("refused a JPEG of 65500x65500 pixels"));

  auto image = uikit::UIImage::filled(64, 48, *uikit::UIColor::rgb255(1, 2, 3));
  std::optional<objc::Data> jpeg = uikit::UIImageJPEGRepresentation(*image, 0.5);
  ASSERT_TRUE(jpeg);
  EXPECT_TRUE(uikit::UIImage::imageWithData(*jpeg)) << "an ordinary picture still decodes";
}

// A tap reaches a button only when it and every view above it is shown and takes touches.
TEST(Inspection, TapHonoursStateUpTheChain) {
  struct Case {
    const char* name;
    bool containerHidden, containerTouches, buttonEnabled;
    double containerAlpha;
    bool tapped;
  };
  // Each row after "plain" changes one condition, so a failure names the check that broke.
  const Case cases[] = {
      {"plain", false, true, true, 1, true},
      {"container hidden", true, true, true, 1, false},
      {"container no touches", false, false, true, 1, false},
      {"button disabled", false, true, false, 1, false},
      {"container transparent", false, true, true, 0, false},
  };
  for (const Case& c : cases) {
    // A process per row keeps windows and button actions from carrying over.
    platform::Process p;
    uikit::WindowRef window = uikit::installMainWindow();
    auto container = uikit::make<uikit::UIView>();
    container->setFrame(uikit::makeRect(0, 0, 200, 200));
    container->hidden = c.containerHidden;
    container->userInteractionEnabled = c.containerTouches;
    container->alpha = c.containerAlpha;
    auto button = uikit::make<uikit::UIButton>();
    button->setFrame(uikit::makeRect(10, 10, 100, 40));
    button->setTitle("Go");
    button->enabled = c.buttonEnabled;
    int taps = 0;
    button->addAction(uikit::kControlEventTouchUpInside, [&] { ++taps; });
    container->addSubview(button);
    window->addSubview(container);
    // The two calls come from opposite ends: tap starts at the button and must look at the views
    // above it, while tapAt starts at the window and hit tests downwards. Both have to agree, so
    // the action runs twice or not at all. The point (20, 20) lies inside the button, which covers
    // (10, 10) to (110, 50).
    EXPECT_EQ(uikit::tap(uikit::findViewWithText(window, "Go")), c.tapped) << c.name;
    EXPECT_EQ(uikit::tapAt(window, {20, 20}), c.tapped) << c.name;
    EXPECT_EQ(taps, c.tapped ? 2 : 0) << c.name;
  }
}

TEST(Inspection, ALabelOverAButtonLetsTheTapThrough) {
  platform::Process p;
  uikit::WindowRef window = uikit::installMainWindow();
  auto button = uikit::make<uikit::UIButton>();
  button->setFrame(uikit::makeRect(10, 10, 100, 40));
  int taps = 0;
  button->addAction(uikit::kControlEventTouchUpInside, [&] { ++taps; });
  auto badge = uikit::make<uikit::UILabel>();
  badge->setFrame(uikit::makeRect(10, 10, 100, 40));
  badge->text = "3";
  window->addSubview(button);
  // Added last with the button's frame, the label is in front and is asked first. The tap gets
  // through because a label takes no touches by default.
  window->addSubview(badge);
  EXPECT_TRUE(uikit::tapAt(window, {20, 20}));
  EXPECT_EQ(taps, 1);
}

TEST(View, TagLookupAndOrdering) {
  platform::Process p;
  auto root = uikit::make<uikit::UIView>();
  auto a = uikit::make<uikit::UIView>(), b = uikit::make<uikit::UIView>(),
       deep = uikit::make<uikit::UIView>();
  deep->tag = 7;
  b->tag = 7;
  a->addSubview(deep);
  root->addSubview(a);
  root->addSubview(b);
  // Both `deep` and `b` carry tag 7. `b` is nearer the root, but the whole subtree of `a` is
  // searched first.
  EXPECT_EQ(root->viewWithTag(7), deep) << "depth first, in subview order";
  // `b` is already a child, so this moves it. Had it been listed twice, the size after its removal
  // below would not be 1.
  root->insertSubview(b, 0);
  EXPECT_EQ(root->subviews().front(), b);
  EXPECT_EQ(root->viewWithTag(7), b);
  b->removeFromSuperview();
  EXPECT_EQ(root->subviews().size(), 1u);
  EXPECT_EQ(b->superview(), nullptr);
}

TEST(ViewController, AScreenInAPresentedNavigationDismissesTheNavigation) {
  platform::Process process;
  uikit::WindowRef window = uikit::installMainWindow();
  auto root = uikit::make<uikit::UIViewController>();
  window->setRootViewController(root);
  auto screen = uikit::make<uikit::UIViewController>();
  auto navigation = uikit::UINavigationController::withRoot(screen);
  ASSERT_TRUE(root->presentViewController(navigation, false, nullptr));
  // Lets the presentation settle, so that the dismissal below starts from a finished state.
  process.simulated().runUntilIdle();
  bool done = false;
  // The screen itself was not presented; the navigation controller holding it was, so the request
  // has to travel up to that one.
  screen->dismissViewController(true, [&] { done = true; });
  EXPECT_TRUE(navigation->isBeingDismissed());
  process.simulated().advanceBy(uikit::kTransitionDuration);
  EXPECT_TRUE(done);
  EXPECT_FALSE(root->presentedViewController());
  EXPECT_FALSE(navigation->view()->window());

  // A screen that nothing presents, in no container, dismisses nothing.
  auto alone = uikit::make<uikit::UIViewController>();
  // `done` is still true from above and this completion would set it to false, so finding it true
  // shows that the completion never ran.
  alone->dismissViewController(false, [&] { done = false; });
  process.simulated().runUntilIdle();
  EXPECT_TRUE(done);
}

}  // namespace
