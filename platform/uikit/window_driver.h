// WindowDriver: a person at a window, as the tests of the screens drive one: what they see, what they tap,
// what they type. What "shows" and "tap" mean for every screen's tests is said here once, over the view
// driver (view_driver.h); how long a screen needs to settle after a touch is the test's to say.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/dispatch/simulated_executor.h"
#include "platform/uikit/view.h"

namespace uikit {

class WindowDriver {
 public:
  WindowDriver(ViewRef window, dispatch::SimulatedExecutor& clock)
      : window_(std::move(window)), clock_(clock) {}

  // Whether a person sees exactly `text`: a shown view of the window (it and everything it sits in neither
  // hidden nor transparent) whose text it is.
  bool shows(std::string_view text) const;
  // Whether a person sees `text` within `seconds` of the clock, looking every tenth of a second (a toast
  // waiting its turn).
  bool showsSoon(std::string_view text, double seconds) const;
  // Taps the frontmost view showing exactly `text` that a person can touch (the `index`-th from the front);
  // false when there is none or nothing takes the tap.
  bool tap(std::string_view text, size_t index = 0) const;
  // Types into the field a person can touch whose text or placeholder is `field`; false when there is none
  // or it refuses.
  bool type(std::string_view field, const std::string& text) const;

 private:
  ViewRef window_;
  dispatch::SimulatedExecutor& clock_;
};

}  // namespace uikit
