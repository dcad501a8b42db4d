#include "plugin/plugin_load.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "simhost/sim_host.h"

namespace {

TEST(PluginLoad, TheSimulatedHostLaunchesWithThePlugin) {
  platform::Process process;
  simhost::SimHost host;
  EXPECT_TRUE(host.launch(TLPluginLoad));
  EXPECT_EQ(host.classes().didFinishLaunchingCount(), 1);
  EXPECT_EQ(TLPluginInstalledEntries(),
            std::vector<std::string>{"AppDelegate application:didFinishLaunchingWithOptions:"});
  // Loading again installs nothing twice.
  TLPluginLoad();
  EXPECT_EQ(TLPluginInstalledEntries().size(), 1u);
}

TEST(PluginLoad, WhatTheHostLacksIsNotRecordedAsInstalled) {
  platform::Process process;
  simhost::SimHost host;
  ASSERT_TRUE(host.removeMethod("AppDelegate", "application:didFinishLaunchingWithOptions:"));
  TLPluginLoad();
  EXPECT_TRUE(TLPluginInstalledEntries().empty());
}

}  // namespace
