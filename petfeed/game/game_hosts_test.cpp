/*
 * Covers how stored hosts replace the defaults and which URLs isGameRequestUrl accepts. The first
 * test goes through the settings store, while the second sets the hosts directly.
 */
#include "petfeed/game/game_hosts.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "store/settings_store.h"

namespace {

using tl::petfeed::PetGameHosts;

// process_ is declared first so that it exists before the shared store is fetched.
class GameHostsTest : public ::testing::Test {
 protected:
  platform::Process process_;
  TalvoSettingsStore& store_ = TalvoSettingsStore::sharedStore();
};

TEST_F(GameHostsTest, HostsAreSettingsWithDefaults) {
  // Read before anything is stored, so this sees the built-in host.
  PetGameHosts defaults = PetGameHosts::fromSettings(store_);
  EXPECT_EQ(defaults.petGameBaseUrl(), "https://pet-game.talvo.invalid/ttgame/social_pet");
  // The trailing slash must go, or the base URL would contain "//ttgame".
  store_.setString("https://pet.test/", tl::petfeed::kPetGameHostKey);
  store_.setString("http://im.test", tl::petfeed::kImGrowthHostKey);  // not https: ignored
  PetGameHosts stored = PetGameHosts::fromSettings(store_);
  EXPECT_EQ(stored.petGameBaseUrl(), "https://pet.test/ttgame/social_pet");
  EXPECT_EQ(stored.imGrowthHost, tl::petfeed::kDefaultImGrowthHost);
}

// Only https calls to one of the three hosts, on a game path, hand over the bridge context.
TEST_F(GameHostsTest, WhatTheBridgeCaptureAccepts) {
  // None of these hosts has a port, so a URL has to match on the bare name.
  PetGameHosts hosts;
  hosts.petGameHost = "https://pet.test";
  hosts.imGrowthHost = "https://im.test";
  hosts.achievementHost = "https://ach.test";
  // The accepted rows include an uppercase host and a query string, neither of which affects the
  // match. The refused ones cover the scheme, another host, a game URL hidden in a query, a longer
  // host name, user info, a path outside the prefixes, a game path on the wrong host, a climbing
  // path and text that is no URL.
  struct Case {
    const char* url;
    bool accepted;
  } cases[] = {
      {"https://pet.test/ttgame/social_pet/home/info", true},
      {"https://PET.test/ttgame/social_pet/feed/get?x=1", true},
      {"https://im.test/aweme/v1/im/growth/pet_elf_shop/wallet", true},
      {"https://im.test/aweme/im/growth/pet/task/reward", true},
      {"https://ach.test/achievement/task/entrance/guide", true},
      {"http://pet.test/ttgame/social_pet/home/info", false},
      {"https://evil.test/ttgame/social_pet/home/info", false},
      {"https://evil.test/page?next=https://pet.test/ttgame/social_pet/", false},
      {"https://pet.test.evil.test/ttgame/social_pet/home/info", false},
      {"https://user@pet.test/ttgame/social_pet/home/info", false},
      {"https://pet.test/other/pet_elf", false},
      {"https://im.test/ttgame/social_pet/home/info", false},
      {"https://pet.test/ttgame/social_pet/../../admin", false},
      {"not a url", false},
  };
  for (const Case& c : cases) {
    // Names the URL in a failure, since the expectation alone shows just true or false.
    SCOPED_TRACE(c.url);
    EXPECT_EQ(hosts.isGameRequestUrl(c.url), c.accepted);
  }
}

}  // namespace
