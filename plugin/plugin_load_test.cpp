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
}

}  // namespace
