/*
 * Schedules one delayed task per process and, when it runs, chooses between two pet-feed rounds.
 * The task checks the app's state, the main switch and the enabled targets before it asks the
 * service what is due. A due daily feed takes precedence and ends the decision; the mixed round of
 * claims and per-launch friends starts only when that feed is not due. Both rounds report through
 * a completion that logs the outcome and passes it to the toast.
 */
#include "plugin/pet_feed_launch_task.h"

#include <string>

#include "engine/talvo_manager.h"
#include "host/id_text.h"
#include "petfeed/pet_feed_service.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/string_format.h"
#include "platform/objc/guarded.h"
#include "platform/process.h"
#include "platform/uikit/application.h"
#include "settings/page/pet_feed_result_toast.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace {

constexpr double kLaunchTaskDelaySeconds = 12.0;

// The process's once-predicate of the task.
struct PetFeedLaunchOnce {
  // Held by the process object and not as a static, so a process created later, as in the tests,
  // can schedule the task again.
  dispatch::OnceToken token;
};

void writeLog(const std::string& text) {
  TalvoManager::shared().log().writeLog(text);
}

const char* yesNo(bool b) {
  return b ? "YES" : "NO";
}

// The application's state is UIKit's, read on the main queue; a failure to read it counts as active.
bool applicationIsActive() {
  // Changed only when the application object exists; a null application or a throw inside the
  // guard leaves it true.
  bool active = true;
  // The call waits for the block, which keeps the reference to the local valid. The task therefore
  // has to run on a queue other than the main one.
  dispatch::sync(dispatch::mainQueue(), [&active] {
    objc::guarded([&active] {
      uikit::ApplicationRef app = uikit::UIApplication::sharedApplication();
      if (app) active = app->applicationState == uikit::UIApplication::State::Active;
    });
  });
  return active;
}

// Targets whose own record does not switch them off: an "enabled" number (or boolean) that reads NO; a
// missing record or "enabled" counts as on.
int64_t enabledTargetCount(const objc::Array& targets, const objc::Value& friendConfigs) {
  int64_t count = 0;
  for (const objc::Value& target : targets) {
    std::optional<std::string> uid = tl::host::idTextAsGiven(target["uid"]);
    // Records are looked up by the uid as text, so a numeric 2001 finds the record "2001". A
    // target without a usable uid gets an empty record and counts as enabled.
    objc::Value record = uid ? friendConfigs[*uid] : objc::Value();
    objc::Value on = record.asDictionary() ? record["enabled"] : objc::Value();
    bool numeric = on.isNumber() || on.kind() == objc::Value::Kind::Bool;
    // Only a number or boolean can switch a target off: false or 0 is left out, while a text value
    // is not numeric and still counts.
    if (!numeric || foundation::boolValue(on)) ++count;
  }
  return count;
}

}  // namespace

void TLSchedulePetFeedLaunchTask() {
  platform::Process::current()
      .singleton<PetFeedLaunchOnce>([] { return std::make_unique<PetFeedLaunchOnce>(); })
      .token.run([] {
        dispatch::after(kLaunchTaskDelaySeconds, dispatch::globalQueue(), [] { TLRunPetFeedLaunchTask(); });
      });
}

void TLRunPetFeedLaunchTask() {
  if (!applicationIsActive()) return;
  TalvoSettingsStore& store = TalvoSettingsStore::sharedStore();
  if (!store.boolForKey(TalvoSettingsKeyPetFeedEnabled, false)) {
    writeLog("[PetFeed] 启动自动喂食跳过：总开关关闭");
    return;
  }
  std::string mode = store.stringForKey(TalvoSettingsKeyPetFeedFrequencyMode).value_or("");
  objc::Value targets = store.arrayForKey(TalvoSettingsKeyPetFeedPreferredFriends);
  objc::Value configs = store.dictionaryForKey(TalvoSettingsKeyPetFeedFriendConfigs);
  const objc::Array* list = targets.asArray();
  int64_t enabled = list ? enabledTargetCount(*list, configs) : 0;
  if (enabled == 0) {
    writeLog("[PetFeed] 启动自动喂食跳过：未选择喂食好友");
    return;
  }
  // Used for the log line only; the service is not handed this value.
  if (mode.empty()) mode = "daily";

  tl::petfeed::PetFeedService& service = tl::petfeed::PetFeedService::shared();
  bool feedDue = service.shouldRunAutoFeedOnLaunch();
  bool claimDue = service.shouldRunAutoClaimOnLaunch();
  bool perLaunchDue = service.shouldRunPerLaunchFriendsAutoFeedOnLaunch();
  if (!feedDue && !claimDue && !perLaunchDue) {
    writeLog("[PetFeed] 启动自动喂食跳过：今日已执行且无重启领奖/单独频率任务");
    return;
  }
  if (feedDue) {
    writeLog(foundation::formatv("[PetFeed] 启动自动喂食触发 mode=%@ targets=%ld", mode, enabled));
    // The round marks the day it was due on; one that ends after midnight leaves the new day's feed due.
    std::string dueDay = tl::petfeed::PetFeedService::petFeedTodayDateString();
    service.feedFirstFlameFriendWithCompletion(
        [&service, dueDay](bool success, std::string message) {
          // A round due on the 10th that ends just after midnight compares the 11th with the 10th
          // and writes no mark.
          if (tl::petfeed::PetFeedService::petFeedTodayDateString() == dueDay)
            service.markAutoFeedRanForToday();
          writeLog(
              foundation::formatv("[PetFeed] 启动自动喂食完成 success=%@ msg=%@", yesNo(success), message));
          TLShowPetFeedResultToast(success, message);
        },
        "auto");
    return;
  }
  writeLog(foundation::formatv("[PetFeed] 启动混合任务 claim=%@ perLaunch=%@ targets=%ld", yesNo(claimDue),
                               yesNo(perLaunchDue), enabled));
  service.runPostDailyAutoRoundWithCompletion([](bool success, std::string message) {
    writeLog(foundation::formatv("[PetFeed] 启动混合任务完成 success=%@ msg=%@", yesNo(success), message));
    TLShowPetFeedResultToast(success, message);
  });
}
