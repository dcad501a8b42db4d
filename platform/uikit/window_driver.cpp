#include "platform/uikit/window_driver.h"

#include <vector>

#include "platform/uikit/view_driver.h"

namespace uikit {

bool WindowDriver::shows(std::string_view text) const {
  for (const ViewRef& view : allViews(window_)) {
    if (view->displayText() == text && isShown(*view)) return true;
  }
  return false;
}

bool WindowDriver::showsSoon(std::string_view text, double seconds) const {
  for (double waited = 0; waited <= seconds; waited += 0.1) {
    if (shows(text)) return true;
    clock_.advanceBy(0.1);
  }
  return false;
}

bool WindowDriver::tap(std::string_view text, size_t index) const {
  std::vector<ViewRef> found = tappableViewsWithText(window_, text);
  return index < found.size() && uikit::tap(found[index]);
}

bool WindowDriver::type(std::string_view field, const std::string& text) const {
  ViewRef input = findTextInput(window_, field);
  return input && typeText(input, text);
}

}  // namespace uikit
