/*
 * Calls the host's own launch method first, then starts two independent pieces of work under
 * separate guards, so that a failure in the first does not keep the second from being scheduled.
 */
#include "plugin/launch_trigger.h"

#include "engine/talvo_manager.h"
#include "platform/objc/guarded.h"
#include "plugin/pet_feed_launch_task.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

objc::Value TLHookedDidFinishLaunching(const tl::host::HookSlot& previous, const objc::Value& self,
                                       objc::Sel cmd, objc::Args& args) {
  // Called outside the guards, so anything the host's method throws still reaches its caller.
  objc::Value result = previous.callPrevious(self, cmd, args);
  // Nothing of the plugin's own work may reach the host.
  objc::guarded([] {
    if (TalvoSettingsStore::sharedStore().boolForKey(TalvoSettingsKeyEnableTalvo, false)) {
      TalvoManager::shared().tl_scheduleAutoSendCheckWithRetry();
    }
  });
  objc::guarded([] { TLSchedulePetFeedLaunchTask(); });
  return result;
}
