// The rows of the settings page's pet-feed section ("自动喂食"), which the page builds in its place among
// its sections. Their handlers get the page's refresh callback.
#pragma once

#include "platform/objc/value.h"
#include "settings/settings_page_model.h"

// Appends the section's row models to `rows`.
void TLAppendPetFeedSettingsRows(objc::Array& rows, const tl::SettingsRefresh& refresh);
