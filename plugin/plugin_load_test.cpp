/*
 * Loads the plugin into a simulated host and checks the loader's list of installed entries against
 * what the host offers. The tests cover a launch followed by a second load, a host without the
 * launch method, and the share and comment panel tables entry by entry. Entries are matched as
 * text: class name, a space, then the selector.
 */
#include "plugin/plugin_load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/process.h"
#include "plugin/hook_tables.h"
#include "simhost/sim_host.h"

namespace {

// The launch test requires this exact text to be present, which keeps the absence test from
// passing through a mere misspelling.
const std::string kLaunchEntry = "AppDelegate application:didFinishLaunchingWithOptions:";

bool contains(const std::vector<std::string>& entries, const std::string& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

TEST(PluginLoad, TheSimulatedHostLaunchesWithThePlugin) {
  platform::Process process;
  simhost::SimHost host;
  EXPECT_TRUE(host.launch(TLPluginLoad));
  EXPECT_EQ(host.classes().didFinishLaunchingCount(), 1);
  std::vector<std::string> installed = TLPluginInstalledEntries();
  EXPECT_TRUE(contains(installed, kLaunchEntry));
  // Loading again installs nothing twice.
  TLPluginLoad();
  // Compares the whole lists, so a repeated entry or a changed order fails as well.
  EXPECT_EQ(TLPluginInstalledEntries(), installed);
}

TEST(PluginLoad, WhatTheHostLacksIsNotRecordedAsInstalled) {
  platform::Process process;
  simhost::SimHost host;
  // Only the method is removed and the class stays, so this covers a missing selector, not a
  // missing class.
  ASSERT_TRUE(host.removeMethod("AppDelegate", "application:didFinishLaunchingWithOptions:"));
  TLPluginLoad();
  EXPECT_FALSE(contains(TLPluginInstalledEntries(), kLaunchEntry));
}

}  // namespace

namespace {

TEST(PluginLoad, EveryEntryOfTheShareAndCommentPanelTablesReachesTheSimulatedHost) {
  platform::Process process;
  simhost::SimHost host;
  TLPluginLoad();
  std::vector<std::string> installed = TLPluginInstalledEntries();
  for (auto table : {tl::host::sharePanelHookTable(), tl::host::commentPanelHookTable()}) {
    for (const tl::host::HookEntry& entry : table) {
      std::string name = std::string(entry.className) + " " + std::string(entry.selector);
      EXPECT_TRUE(contains(installed, name)) << name;
    }
  }
}

}  // namespace
