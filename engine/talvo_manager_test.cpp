/*
 * Checks what creating the engine does to stored state: locks written before the first shared()
 * call are cleared at once, and the own user id appears only after one simulated second.
 */
#include "engine/talvo_manager.h"

#include <gtest/gtest.h>

#include "platform/dispatch/simulated_executor.h"
#include "platform/process.h"
#include "simhost/sim_host.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace {

TEST(TalvoManagerStart, ClearsStaleLocksAndReadsTheUserIdOneSecondLater) {
  platform::Process process;
  simhost::SimHost host;
  host.world().account().userId = 1001;
  TalvoSettingsStore& store = TalvoSettingsStore::sharedStore();
  store.setBoolForBucket(true, TalvoSettingsBucketTemplateProcessing, "processing_1001:2001_fp");
  store.setBool(true, TalvoSettingsKeyManagerProcessing);

  TalvoManager& manager = TalvoManager::shared();
  EXPECT_EQ(&manager, &TalvoManager::shared());
  EXPECT_FALSE(store.boolForBucket(TalvoSettingsBucketTemplateProcessing, "processing_1001:2001_fp"));
  // The default passed is true, so a false answer shows a stored value and not a missing key.
  EXPECT_FALSE(store.boolForKey(TalvoSettingsKeyManagerProcessing, true));
  EXPECT_FALSE(store.stringForKey(TalvoSettingsKeyMyUserId));
  process.simulated().advanceBy(1);
  EXPECT_EQ(store.stringForKey(TalvoSettingsKeyMyUserId), std::optional<std::string>("1001"));
  EXPECT_TRUE(manager.log().logFilePath());
}

}  // namespace
