/*
 * Launches a simulated host with the plugin loaded and counts the messages that leave the account,
 * with the feature on, with it off, and with no app delegate class to hook. Each case builds its
 * own process and host, stores the configuration before the launch, and then moves simulated time
 * forward so that delayed work has run before the count.
 */
#include "plugin/launch_trigger.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/talvo_manager.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/date_time.h"
#include "platform/process.h"
#include "plugin/plugin_load.h"
#include "simhost/sim_host.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace {

constexpr int64_t kMe = 1001;
constexpr int64_t kFriend = 2001;

// A morning in Shanghai with one friend and a text configuration for them, stored before the launch.
struct Launch {
  Launch() : process(options()) {
    host.world().account().userId = kMe;
    simhost::Friend f;
    f.userId = kFriend;
    f.nickname = "小明";
    host.world().addFriend(f);
    host.world().conversationWith(kFriend);
  }
  static platform::ProcessOptions options() {
    platform::ProcessOptions o;
    o.timeZone = "Asia/Shanghai";
    o.wallClockStart = foundation::dateFromComponents(2027, 3, 10, 8, 0, 0, o.timeZone).secondsSince1970;
    return o;
  }
  // The configuration goes in with the feature still off, so that adding it sends nothing by itself.
  void configure(bool enabled) {
    TalvoManager::shared().configs().addTalvoConfig(
        TalvoConfig::configWithUserId("1001:2001", "小明", "早安", true));
    TalvoSettingsStore::sharedStore().setBool(enabled, TalvoSettingsKeyEnableTalvo);
  }
  size_t messagesFromMe() {
    size_t n = 0;
    const simhost::Conversation* c =
        host.world().findConversation(simhost::World::conversationId(kMe, kFriend));
    // The constructor has already made this conversation, so the lookup result is used directly;
    // each comparison adds 0 or 1.
    for (const simhost::Message& m : c->messages) n += m.sender == kMe;
    return n;
  }
  // Declared before the host, so it is built first and destroyed last.
  platform::Process process;
  simhost::SimHost host;
};

TEST(LaunchTrigger, TheLaunchStartsTheDailyCheckWhenTheFeatureIsOn) {
  struct Case {
    const char* name;
    bool enabled;
    size_t sent;
  } cases[] = {{"on", true, 1}, {"off", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Launch l;
    l.configure(c.enabled);
    EXPECT_TRUE(l.host.launch(TLPluginLoad));  // the host's own answer comes back unchanged
    EXPECT_EQ(l.host.classes().didFinishLaunchingCount(), 1);
    // 60 s also passes the pet feed's 12 s delay, but its switch was not set here, so that task
    // starts no round.
    l.process.simulated().advanceBy(60);
    EXPECT_EQ(l.messagesFromMe(), c.sent);
  }
}

TEST(LaunchTrigger, AHostWithoutAnAppDelegateLoadsThePluginAndStartsNothing) {
  Launch l;
  l.configure(true);
  // With the class gone the launch hook has nothing to attach to, so even an enabled configuration
  // must send nothing.
  ASSERT_TRUE(l.host.removeClass("AppDelegate"));
  EXPECT_FALSE(l.host.launch(TLPluginLoad));
  l.process.simulated().advanceBy(60);
  EXPECT_EQ(l.messagesFromMe(), 0u);
}

}  // namespace
