// The plugin's settings page: a host settings screen (AWESettingBaseViewController) with a host view model
// (AWESettingsViewModel) of the page's six sections, so that it looks and behaves like the host's own
// settings. The controller is made with alloc/init; its view model is attached to it under kViewModelKey
// and handed out by the replaced `viewModel` getter (settings/page/settings_page_hooks.h). Main queue only,
// checked (dispatch/queue_checker.h).
#pragma once

#include "platform/uikit/view_controller.h"

// The association key of a page's view model: a pointer-sized global holding its own address.
extern const void* const kViewModelKey;

// Opens the page from the top view controller once the user agreement is accepted; shows the agreement
// otherwise.
void TLPushTalvoNativeSettingsPage();

// Builds a page and shows it from `presenter` (the top view controller when null; nothing when there is
// none): pushed onto the presenter's navigation controller (or an ancestor's), else presented full screen
// in a navigation controller of its own. Nothing when the host lacks one of its settings classes.
void TLBuildAndPushNativeSettingsPage(const uikit::ViewControllerRef& presenter);
