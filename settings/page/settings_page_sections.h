// The settings page's six sections, in order: user information, daily messages, pet feed, share groups,
// data backup, about. Each row shows its detail as read now; a tap row opens its dialog, sheet or screen,
// a switch row stores its setting and keeps the row's isSwitchOn in step, and a refused change shows the
// stored value again. Handlers that change a row run `refresh`. Main queue only, checked
// (dispatch/queue_checker.h).
#pragma once

#include "platform/objc/value.h"
#include "settings/page/settings_page_model.h"

namespace tl {

// The section models (a missing host model class leaves its models out).
objc::Array buildSettingsPageSections(const SettingsRefresh& refresh);

// The about dialog's message.
std::string settingsAboutText();

}  // namespace tl

// The contact link the feedback row opens (a build setting).
extern const char* const kTalvoContactURL;
