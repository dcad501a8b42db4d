// The screens a scenario opens directly, because no host screen leads to them yet; each is replaced by
// the host's own way there once it exists.
#include "cli/screen_step.h"
#include "engine/talvo_manager.h"
#include "friends/mutual_friends.h"
#include "friends/mutual_friends_selection_view.h"
#include "petfeed/feed_targets.h"
#include "petfeed/screens/pet_feed_friend_config_view.h"
#include "platform/uikit/application.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"
#include "settings/backup/settings_backup.h"
#include "settings/configs/config_detail_view.h"
#include "settings/page/pet_feed_section.h"
#include "sharegroups/share_group_list_view.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"
#include "ui/toast.h"

namespace cli {
namespace {

// The settings page presents from the host's top screen; until the host's screens exist, an empty screen
// stands in as the key window's root.
void withHostRootScreen(const std::function<void()>& open) {
  uikit::WindowRef window = uikit::UIApplication::sharedApplication()->keyWindow();
  if (window && !window->rootViewController())
    window->setRootViewController(uikit::make<uikit::UIViewController>());
  open();
}

// The per-friend settings of the first stored feed target (as a tap on its row on the card opens them).
void openPetFeedFriendConfig() {
  objc::Value targets =
      TalvoSettingsStore::sharedStore().arrayForKey(TalvoSettingsKeyPetFeedPreferredFriends);
  const objc::Array* list = targets.asArray();
  if (!list) return;
  for (const objc::Value& element : *list) {
    if (std::optional<tl::petfeed::PetFeedTarget> target = tl::petfeed::readFeedTarget(element)) {
      PetFeedFriendConfigDetailView::showWithUid(target->uid, target->displayName, nullptr);
      return;
    }
  }
}

}  // namespace

const std::map<std::string, std::function<void()>, std::less<>>& screenEntries() {
  static const std::map<std::string, std::function<void()>, std::less<>> kEntries = {
      // The settings page's backup and restore actions.
      {"settingsBackupExport", [] { withHostRootScreen(TLExportSettingsBackup); }},
      {"settingsBackupImport", [] { withHostRootScreen(TLShowSettingsBackupImportPicker); }},
      // The settings page's share-group row.
      {"shareGroupList", [] { withHostRootScreen([] { ShareGroupListView::show(); }); }},
      // The pet feed's screens, as the settings page's pet-feed section opens them (the card and the log are
      // also reached through the page, one friend's settings through the card's row).
      {"petFeedSettingsCard", [] { withHostRootScreen([] { tl::showPetFeedSettingsCard(nullptr); }); }},
      {"petFeedFriendConfig", [] { withHostRootScreen(openPetFeedFriendConfig); }},
      {"petFeedTodayLog", [] { withHostRootScreen(tl::showPetFeedTodayLog); }},
      // The configuration list's "add mutual friends": the directory, then the picker in store mode.
      {"mutualFriendsPicker",
       [] {
         MutualFriends::shared().getAllMutualFriendsWithCompletion(
             [](std::optional<objc::Array> records, std::optional<TalvoError> error) {
               if (records) {
                 MutualFriendsSelectionView::presentWithFriends(*records);
               } else if (error) {
                 TalvoToast::showErrorToastWithMessage(error->localizedDescription());
               }
             });
       }},
  };
  return kEntries;
}

const std::map<std::string, std::function<bool(const std::string&)>, std::less<>>&
screenEntriesOnSomething() {
  static const std::map<std::string, std::function<bool(const std::string&)>, std::less<>> kEntries = {
      // The configuration list's edit action: the message editor of the configuration with that user id.
      {"configDetail",
       [](const std::string& userId) {
         for (const TalvoConfigRef& config : TalvoManager::shared().configs().getAllConfigs()) {
           if (config->userId() != userId) continue;
           bool shown = false;
           withHostRootScreen([&] { shown = TalvoConfigDetailView::showWithConfig(config, {}) != nullptr; });
           return shown;
         }
         return false;
       }},
  };
  return kEntries;
}

}  // namespace cli
