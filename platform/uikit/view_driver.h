// Driving what a window shows, for tests and the main command: a text dump of the view tree, finding
// views by text or tag, tapping and typing as a user would.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/uikit/text_input.h"
#include "platform/uikit/view.h"

namespace uikit {

// One line a view, indented two spaces a level: the runtime class, the frame, then the tag, the text in
// quotes, the states ("hidden", "alpha 0.5", "no touches", "disabled", ...).
std::string dumpTree(const ViewRef& root);

// Every view of the tree, depth first, the root first.
std::vector<ViewRef> allViews(const ViewRef& root);
// The first view (depth first) whose displayText is `text`; null when none.
ViewRef findViewWithText(const ViewRef& root, std::string_view text);
// The first view whose displayText contains `text`.
ViewRef findViewContainingText(const ViewRef& root, std::string_view text);

// Whether a user could touch the view: it and every view up the chain shown (not hidden, alpha 0.01 or
// more) and taking touches, and, for a control, enabled.
bool isTappable(const UIView& view);
// Taps the view: the nearest control from it upwards handles the tap. False when not tappable or no
// control was there.
bool tap(const ViewRef& view);
// Taps at a point of the window: hit testing picks the view; false when nothing took the touch.
bool tapAt(const ViewRef& window, Point point);
// Types into a text field (replacing its text); false when the field cannot be touched.
bool typeText(const TextFieldRef& field, const std::string& text);

}  // namespace uikit
