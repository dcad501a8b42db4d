// TLTopViewController: the controller the settings page and its sheets and pickers present from.
#pragma once

#include "platform/uikit/view_controller.h"

// The key window's root of the first connected scene that has one, up its presented chain, then through
// tab bars (their selected controller) and navigation stacks (the visible controller, else the top one).
// Null when no scene has a key window with a root, or a container on the way holds nothing. Main queue only,
// checked.
uikit::ViewControllerRef TLTopViewController();

// The same key window's root up its presented chain only, without going into tab bars or navigation
// stacks: what the plugin's own overlays and sheets present from. Null as above. Main queue only, checked.
uikit::ViewControllerRef TLPresentedTopViewController();
