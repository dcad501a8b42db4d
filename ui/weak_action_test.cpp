/*
 * Checks that actions built by weakAction reach a live screen and go quiet once the screen or its
 * control is destroyed. One test binds five actions to a single screen, fires each and compares
 * the log the screen kept. It then destroys the toggle, and after it the screen, firing the
 * actions again after each step.
 */
#include "ui/weak_action.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/gesture.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view.h"
#include "ui/kit_object.h"

namespace {

// A screen (held by the runtime as a plain view) that writes down what its actions were told.
struct Screen : uikit::UIView {
  static constexpr const char* kClassName = "WeakActionTestScreen";
  std::vector<std::string> heard;
  void tapped() { heard.push_back("tapped"); }
  void typed(const std::string& text) { heard.push_back("typed " + text); }
  void switched(const uikit::UISwitch& control) { heard.push_back(control.on ? "on" : "off"); }
  void pressed(const uikit::ButtonRef& button) { heard.push_back("pressed " + button->currentTitle()); }
};

TEST(WeakAction, CallsTheScreenWhileItLivesWithWhatTheMemberTakes) {
  platform::Process process;
  auto screen = makeKitObject<Screen>(uikit::UIView::kClassName);
  // Typed as the base, so weakAction must cast back down to Screen before it can call the member.
  uikit::ViewRef held = screen;  // as the runtime holds it
  auto button = uikit::UIButton::withType(uikit::UIButton::Type::System);
  button->setTitle("保存");
  auto toggle = uikit::make<uikit::UISwitch>();
  toggle->on = true;

  std::function<void()> tap = weakAction(held, &Screen::tapped);
  // The recogniser passed in is dropped, because tapped takes no parameters.
  std::function<void(uikit::UIGestureRecognizer&)> recognised = weakAction(held, &Screen::tapped);
  std::function<void(const std::string&)> type = weakAction(held, &Screen::typed);
  // pressed takes the shared pointer itself, while switched below takes a reference, so the two
  // cover both ways of handing over the control.
  std::function<void()> press = weakAction(held, &Screen::pressed, button);
  std::function<void()> flip = weakAction(held, &Screen::switched, toggle);
  uikit::UITapGestureRecognizer recogniser;
  tap();
  recognised(recogniser);
  type("早安");
  press();
  flip();
  EXPECT_EQ(screen->heard,
            (std::vector<std::string>{"tapped", "tapped", "typed 早安", "pressed 保存", "on"}));

  toggle.reset();
  flip();
  EXPECT_EQ(screen->heard.size(), 5u) << "nothing once the control is gone";

  std::weak_ptr<Screen> gone = screen;
  // Both screen and held own the object, so both must be reset before it can expire.
  screen.reset();
  held.reset();
  EXPECT_TRUE(gone.expired()) << "the actions do not keep the screen alive";
  // The log died with the screen, so these calls pass simply by returning without touching it.
  tap();
  recognised(recogniser);
  type("晚安");
  press();
}

}  // namespace
