// The three web hosts the pet feed calls, settings of the plugin: the pet-game base URL (host followed by
// "/ttgame/social_pet"), the IM-growth host and the achievement host. Read from the settings store under
// the keys below, with built-in defaults when absent; only the paths are fixed in code.
#pragma once

#include <string>
#include <string_view>

class TalvoSettingsStore;

namespace tl::petfeed {

inline constexpr std::string_view kPetGameHostKey = "petGameHost";
inline constexpr std::string_view kImGrowthHostKey = "petGameImGrowthHost";
inline constexpr std::string_view kAchievementHostKey = "petGameAchievementHost";

inline constexpr std::string_view kDefaultPetGameHost = "https://pet-game.talvo.invalid";
inline constexpr std::string_view kDefaultImGrowthHost = "https://im-growth.talvo.invalid";
inline constexpr std::string_view kDefaultAchievementHost = "https://achievement.talvo.invalid";

// The pet game's path prefix under its host.
inline constexpr std::string_view kPetGameBasePath = "/ttgame/social_pet";

struct PetGameHosts {
  std::string petGameHost{kDefaultPetGameHost};  // "https://host", no trailing slash
  std::string imGrowthHost{kDefaultImGrowthHost};
  std::string achievementHost{kDefaultAchievementHost};

  std::string petGameBaseUrl() const { return petGameHost + std::string(kPetGameBasePath); }

  // The stored hosts (a stored value that is no https URL with a host is ignored).
  static PetGameHosts fromSettings(TalvoSettingsStore& store);
  // Whether `url` is an https request to one of the three hosts on a path of the game's calls: what the
  // bridge capture accepts.
  bool isGameRequestUrl(std::string_view url) const;
};

}  // namespace tl::petfeed
