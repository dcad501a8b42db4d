// The rows of the settings page's pet-feed section ("自动喂食"), which the page builds in its place among
// its sections: the feature's switch (on only after the typed phrase), the feed-target card, the default
// frequency, the default after-feed reply (switch and text), the result toasts' switch, a run started by
// hand, and today's record log. Their details are read when the page is built; each handler gets the
// page's refresh callback and reaches its row model weakly (the model holds the handler). Main thread,
// except the start of a run by hand (the global queue).
#pragma once

#include <string>

#include "platform/objc/value.h"
#include "settings/page/settings_page_model.h"

class TalvoSettingsStore;

// Appends the section's row models to `rows`.
void TLAppendPetFeedSettingsRows(objc::Array& rows, const tl::SettingsRefresh& refresh);

namespace tl {

// The details the rows show for the stored settings.
std::string petFeedTargetsDetail(TalvoSettingsStore& store);
std::string petFeedFrequencyDetail(TalvoSettingsStore& store);
std::string petFeedDefaultReplyDetail(TalvoSettingsStore& store);
std::string petFeedTodayRecordsDetail();

// Starts a feed batch by hand (the confirmed "手动触发喂食") on the global queue; its result toast and the
// page's refresh follow on the main queue.
void startPetFeedRunByHand(const SettingsRefresh& refresh);
// Opens the feed-target card over the top screen; `closed` runs once it has closed.
void showPetFeedSettingsCard(std::function<void()> closed);
// Pushes today's record log onto the top screen's navigation, or presents it in a new one.
void showPetFeedTodayLog();

}  // namespace tl
