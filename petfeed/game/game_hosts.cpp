/*
 * Loads the three base URLs from the settings and decides whether a URL is one of the game's
 * calls. Both jobs rest on hostNameOf, so a stored host and a request URL are held to the same
 * rules before they are used or compared.
 */
#include "petfeed/game/game_hosts.h"

#include <optional>
#include <span>

#include "platform/foundation/ns_string.h"
#include "platform/foundation/url.h"
#include "store/settings_store.h"

namespace tl::petfeed {

namespace {

// Path prefixes of the calls whose bridge context the capture takes, per host.
constexpr std::string_view kPetGamePaths[] = {"/ttgame/social_pet/"};
constexpr std::string_view kImGrowthPaths[] = {"/aweme/v1/im/growth/pet_elf_shop/",
                                               "/aweme/im/growth/pet/task/"};
constexpr std::string_view kAchievementPaths[] = {"/achievement/task/"};

// Gives the lowercased host plus any parsed port, such as "pet.test:8443", or nothing unless the
// URL is https, has a host and carries no user info.
std::optional<std::string> hostNameOf(std::string_view url) {
  std::optional<foundation::Url> parsed = foundation::parseUrl(url);
  if (!parsed || parsed->scheme != "https" || parsed->host.empty() || !parsed->userInfo.empty()) {
    return std::nullopt;
  }
  return foundation::lowercase(parsed->host) + (parsed->port ? ":" + std::to_string(*parsed->port) : "");
}

// Leaves `into` alone when the value is absent or unusable, which is how the default survives.
void readHost(TalvoSettingsStore& store, std::string_view key, std::string& into) {
  std::optional<std::string> stored = store.stringForKey(key);
  if (!stored || !hostNameOf(*stored)) return;
  std::string value = *stored;
  while (!value.empty() && value.back() == '/') value.pop_back();
  into = value;
}

bool onPaths(std::string_view url, std::string_view host, std::span<const std::string_view> prefixes) {
  std::optional<std::string> want = hostNameOf(host);
  std::optional<std::string> got = hostNameOf(url);
  // Whole names are compared, so a longer host that merely begins with the wanted one does not
  // match.
  if (!want || !got || *want != *got) return false;
  // `got` is set only when this URL parsed, so the result can be dereferenced.
  std::string path = foundation::parseUrl(url)->path;
  for (std::string_view prefix : prefixes) {
    // "/ttgame/social_pet/../../admin" has the right prefix but resolves to "/admin", hence the
    // refusal of "/..".
    if (foundation::hasPrefix(path, prefix) && path.find("/..") == std::string::npos) return true;
  }
  return false;
}

}  // namespace

PetGameHosts PetGameHosts::fromSettings(TalvoSettingsStore& store) {
  PetGameHosts hosts;
  readHost(store, kPetGameHostKey, hosts.petGameHost);
  readHost(store, kImGrowthHostKey, hosts.imGrowthHost);
  readHost(store, kAchievementHostKey, hosts.achievementHost);
  return hosts;
}

// Each host is paired with its own prefixes; a pet-game path on the IM-growth host is refused.
bool PetGameHosts::isGameRequestUrl(std::string_view url) const {
  return onPaths(url, petGameHost, kPetGamePaths) || onPaths(url, imGrowthHost, kImGrowthPaths) ||
         onPaths(url, achievementHost, kAchievementPaths);
}

}  // namespace tl::petfeed
