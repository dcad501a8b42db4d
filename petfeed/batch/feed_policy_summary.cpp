/*
 * Sorts the feed targets by the frequency that holds for each friend and turns the groups into
 * lines of text. One pass fills two groups by effective mode and two narrower ones for friends
 * whose own setting names that mode. Which lines appear then depends on which groups are empty.
 * The text is built anew from the settings on each call.
 */
#include "petfeed/batch/feed_policy_summary.h"

#include "petfeed/feed_targets.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/string_format.h"

namespace tl::petfeed {

std::string joinedFriendNamesForPolicySummary(const std::vector<std::string>& names) {
  // Five names a to e give "5 人（a、b、c…）". The short form needs at least five names, so begin() + 3
  // stays inside the list.
  if (names.size() <= 4) return foundation::join(names, "、");
  return foundation::formatv("%ld 人（%@…）", int64_t(names.size()),
                             foundation::join({names.begin(), names.begin() + 3}, "、"));
}

std::string feedPolicySummaryText(PetFeedSettings& settings) {
  const bool globalPerLaunch = settings.petFeedFrequencyMode() == kPetFeedModePerLaunch;
  objc::Array targets = settings.preferredFeedTargets();
  std::vector<std::string> daily, perLaunch, dailyOverrides, perLaunchOverrides;
  for (const objc::Value& target : targets) {
    std::optional<PetFeedTarget> t = readFeedTarget(target);
    if (!t) continue;
    // A missing, non-string or empty name falls back to the uid, so no entry shows up blank.
    const std::string* stored = target["displayName"].asString();
    std::string name = stored && !stored->empty() ? *stored : t->uid;
    const std::string* own = settings.friendFoodConfigForPeerUid(t->uid)["frequency_mode"].asString();
    if (settings.effectiveFrequencyModeForPeerUid(t->uid) == kPetFeedModePerLaunch) {
      perLaunch.push_back(name);
      // A friend whose own mode equals the global default is still listed as having a separate
      // setting.
      if (own && *own == kPetFeedModePerLaunch) perLaunchOverrides.push_back(name);
    } else {
      daily.push_back(name);
      if (own && *own == kPetFeedModeDaily) dailyOverrides.push_back(name);
    }
  }
  std::vector<std::string> lines{
      foundation::formatv("▸ 全局默认：%@", globalPerLaunch ? "每次重启抖音" : "每日一次"),
      foundation::formatv("▸ 已启用好友：%ld 人", int64_t(targets.size())),
  };
  if (!dailyOverrides.empty())
    lines.push_back(
        foundation::formatv("▸ 单独「每日一次」：%@", joinedFriendNamesForPolicySummary(dailyOverrides)));
  if (!perLaunchOverrides.empty())
    lines.push_back(
        foundation::formatv("▸ 单独「每次重启」：%@", joinedFriendNamesForPolicySummary(perLaunchOverrides)));
  if (dailyOverrides.empty() && perLaunchOverrides.empty() && !targets.empty())
    lines.push_back("▸ 所有好友跟随全局默认");
  // The split is shown when both modes have friends, for example 2 daily and 1 per launch.
  if (!daily.empty() && !perLaunch.empty())
    lines.push_back(foundation::formatv("▸ 今日生效：每日 %ld 人 · 每次重启 %ld 人", int64_t(daily.size()),
                                        int64_t(perLaunch.size())));
  lines.push_back("▸ 每日一次 → 今日首次启动自动喂食，之后重启自动领奖");
  lines.push_back("▸ 每次重启 → 每次启动都会尝试自动喂食");
  return foundation::join(lines, "\n");
}

}  // namespace tl::petfeed
