// MutualFriends: the process's mutual-friends service over the daily message engine: the directory of
// mutual follows, the bulk add of picked friends and the hand-over from the picker, with its 2 s timer.
//
// It joins the engine's creation (registered at load with registerWithEngine): the hand-over timer then
// starts as the engine is made, whichever thread makes it. Every screen that picks friends reaches it
// through shared().
#pragma once

#include <memory>

#include "engine/talvo_manager.h"
#include "friends/bulk_add.h"
#include "friends/mutual_friends_directory.h"
#include "friends/pending_selection.h"

class MutualFriends {
 public:
  // The current process's service (creating the engine first when it does not exist yet).
  static MutualFriends& shared();
  // Makes the service part of the engine's creation in this process: it is made, and its timer started,
  // right after the engine's stale locks are cleared. Call it at load; calling it again changes nothing.
  static void registerWithEngine();

  explicit MutualFriends(TalvoManager& engine);
  MutualFriends(const MutualFriends&) = delete;
  MutualFriends& operator=(const MutualFriends&) = delete;

  MutualFriendsDirectory& directory() { return directory_; }
  MutualFriendsBulkAdd& bulkAdd() { return bulkAdd_; }
  PendingMutualFriendsSelection& pendingSelection() { return pending_; }

  // The engine's operations the mutual friends use, by their names.
  void getAllMutualFriendsWithCompletion(MutualFriendsDirectory::Completion completion) {
    directory_.getAllMutualFriendsWithCompletion(std::move(completion));
  }
  bool isUserAlreadyConfigured(const std::optional<std::string>& uid) {
    return directory_.isUserAlreadyConfigured(uid);
  }
  void addSelectedFriendsConfigs(const objc::Array& records, const std::optional<std::string>& defaultMessage,
                                 MutualFriendsBulkAdd::Completion completion) {
    bulkAdd_.addSelectedFriendsConfigs(records, defaultMessage, std::move(completion));
  }
  void startPendingDataTimer() { pending_.startPendingDataTimer(); }
  void consumePendingMutualFriendsSelectionIfNeeded() {
    pending_.consumePendingMutualFriendsSelectionIfNeeded();
  }

 private:
  // The service of this process for `engine`, made on first use.
  static MutualFriends& sharedFor(TalvoManager& engine);

  MutualFriendsDirectory directory_;
  MutualFriendsBulkAdd bulkAdd_;
  PendingMutualFriendsSelection pending_;
};
