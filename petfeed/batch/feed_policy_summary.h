// The summary of today's feeding policy the record screen shows: the global frequency, who follows it and
// who has their own, and what each frequency does at a launch.
#pragma once

#include <string>
#include <vector>

namespace tl::petfeed {

class PetFeedSettings;

// "" for none; up to four names joined by "、"; more as "<n> 人（<first three>…）".
std::string joinedFriendNamesForPolicySummary(const std::vector<std::string>& names);
// One line per fact ("▸ …"), joined by line breaks.
std::string feedPolicySummaryText(PetFeedSettings& settings);

}  // namespace tl::petfeed
