// PendingMutualFriendsSelection: the hand-over of a friend selection from the picker to the bulk add. The
// picker stores a keyed archive of the picked records under "pendingMutualFriendsData"; a repeating 2 s
// timer on the main queue (and the configuration list, when the picker announces a stored selection) asks
// for it to be consumed.
//
// The first consumption that reads the key removes it, valid or not. A valid selection (a non-empty list)
// marks the consumer busy until the bulk add has answered, so a tick or a call in between does nothing.
// The answer shows as a toast: "成功添加 %ld 个好友配置" with "MutualFriendsAddedSuccessfully" {"count"}, or
// the add's error text with "MutualFriendsDidCancel". Data that does not decode to a list of records
// (decoded with Foundation value classes only) is dropped with the toast "好友数据无效或已损坏，请重新选择".
#pragma once

#include <mutex>

#include "engine/text_sender.h"
#include "friends/bulk_add.h"
#include "platform/dispatch/dispatch.h"
#include "platform/objc/value.h"

class TalvoSettingsStore;

inline constexpr std::string_view TLMutualFriendsDataStoredNotification = "MutualFriendsDataStored";
inline constexpr std::string_view TLMutualFriendsDidCancelNotification = "MutualFriendsDidCancel";
inline constexpr std::string_view TLMutualFriendsAddedSuccessfullyNotification =
    "MutualFriendsAddedSuccessfully";

class PendingMutualFriendsSelection {
 public:
  static constexpr double kTimerIntervalSeconds = 2.0;

  PendingMutualFriendsSelection(TalvoSettingsStore& store, MutualFriendsBulkAdd& bulkAdd);
  ~PendingMutualFriendsSelection();
  PendingMutualFriendsSelection(const PendingMutualFriendsSelection&) = delete;
  PendingMutualFriendsSelection& operator=(const PendingMutualFriendsSelection&) = delete;

  void setToastSink(TalvoToastSink sink);

  // (Re)starts the repeating timer on the main queue, whichever thread asks.
  void startPendingDataTimer();
  void checkPendingMutualFriendsData();
  void consumePendingMutualFriendsSelectionIfNeeded();

  bool isTimerRunning() const;
  bool isBusy() const;

  // The picked records a hand-over holds: a non-empty list, or nothing.
  static std::optional<objc::Array> decodeSelection(const objc::Value& data);

 private:
  void toast(TalvoToastKind kind, const std::string& text);

  TalvoSettingsStore& store_;
  MutualFriendsBulkAdd& bulkAdd_;
  mutable std::mutex mutex_;  // guards busy_, the hand-over read and the timer
  bool busy_ = false;         // tl_mutualFriendsConsumeBusy
  dispatch::TimerRef timer_;  // pendingDataTimer
  TalvoToastSink toastSink_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};
