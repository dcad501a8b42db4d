// Driving what a window shows, for tests and the main command: a text dump of the view tree, finding
// views by text or tag, tapping, long-pressing, typing and picking as a user would.
//
// A touch goes to the first of these from the touched view upwards: an enabled gesture recogniser of the
// kind, a control (an enabled control takes a tap before any recogniser above it, as UIKit's controls do),
// a table row (selected unless a tap recogniser above it keeps the touch). Views are found without hit
// testing by frame: screens here lay out by recorded constraints, which nothing solves.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/uikit/image.h"
#include "platform/uikit/text_input.h"
#include "platform/uikit/view.h"
#include "platform/uikit/view_controller.h"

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

// Whether a person sees the view: it and every view up the chain not hidden and with alpha 0.01 or more.
bool isShown(const UIView& view);
// Whether a user could touch the view: shown, every view up the chain taking touches, and, for a
// control, enabled.
bool isTappable(const UIView& view);
// The views showing exactly `text` that a user could tap, frontmost first (later in the drawing order
// is in front); a view inside another that shows the same text (a button's title label) is not counted
// again.
std::vector<ViewRef> tappableViewsWithText(const ViewRef& root, std::string_view text);

// Taps the view (at its centre). False when not tappable or nothing took the tap.
bool tap(const ViewRef& view);
// Taps at a point of the window: hit testing picks the view; false when nothing took the touch.
bool tapAt(const ViewRef& window, Point point);
// A long press on the view: its nearest long-press recogniser gets Began then Ended.
bool longPress(const ViewRef& view);

// A swipe across the table row the view sits in: the row shows its delete button when its table lets it be
// deleted; false when the view is in no row or the row cannot be deleted.
bool swipeToDelete(const ViewRef& view);

// Types into a text field, text view or search bar (replacing its text), first making it the first
// responder as the user's tap into it does; false when it cannot be touched or refuses.
bool typeText(const ViewRef& input, const std::string& text);
// The return key on the window's first responder (a text field): false when there is none.
bool pressReturn(const ViewRef& window);
// The text input whose text or placeholder is `text`, tappable, frontmost; null when none.
ViewRef findTextInput(const ViewRef& root, std::string_view text);

// The picker the window's controllers present at the top of their chain, or null.
ViewControllerRef openPicker(const ViewRef& window);
// Picks on the open picker: files for a document picker, an image for an image picker. False when no
// picker of that kind is open or it already answered.
bool pickFiles(const ViewRef& window, const std::vector<std::string>& paths);
bool pickImage(const ViewRef& window, const ImageRef& image);
bool cancelPicker(const ViewRef& window);

}  // namespace uikit
