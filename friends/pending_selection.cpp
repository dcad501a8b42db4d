/*
 * Takes a friend selection that was left in the settings store and turns it into a bulk add, then
 * reports how that went. Timer ticks and direct calls both end in the consume step, which reads,
 * decodes and clears the stored data and sets busy_ while holding the mutex. The add itself starts
 * after the lock is released. Its completion clears busy_ and then sends one toast and one
 * notification.
 */
#include "friends/pending_selection.h"

#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/notification_center.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

using objc::Value;

namespace {
constexpr std::string_view kDamagedHandOverText = "好友数据无效或已损坏，请重新选择";
constexpr std::string_view kNothingAddedText = "未能添加好友配置";
}  // namespace

PendingMutualFriendsSelection::PendingMutualFriendsSelection(TalvoSettingsStore& store,
                                                             MutualFriendsBulkAdd& bulkAdd)
    : store_(store), bulkAdd_(bulkAdd) {}

PendingMutualFriendsSelection::~PendingMutualFriendsSelection() {
  std::lock_guard lock(mutex_);
  if (timer_) timer_->invalidate();
}

void PendingMutualFriendsSelection::setToastSink(TalvoToastSink sink) {
  std::lock_guard lock(mutex_);
  toastSink_ = std::move(sink);
}

void PendingMutualFriendsSelection::startPendingDataTimer() {
  // The block captures a raw this, so it also carries a weak reference to life_. Once the object
  // is destroyed the reference has expired and a late tick does nothing.
  std::weak_ptr<int> alive = life_;
  std::lock_guard lock(mutex_);
  // The old timer is stopped before its reference is overwritten, so starting twice leaves one
  // ticking timer.
  if (timer_) timer_->invalidate();
  // On the main queue: a timer made on the run loop of a worker thread would never fire.
  timer_ = dispatch::scheduleRepeatingTimer(kTimerIntervalSeconds, dispatch::mainQueue(), [this, alive] {
    if (alive.lock()) checkPendingMutualFriendsData();
  });
}

bool PendingMutualFriendsSelection::isTimerRunning() const {
  std::lock_guard lock(mutex_);
  return timer_ && timer_->isValid();
}

bool PendingMutualFriendsSelection::isBusy() const {
  std::lock_guard lock(mutex_);
  return busy_;
}

void PendingMutualFriendsSelection::checkPendingMutualFriendsData() {
  consumePendingMutualFriendsSelectionIfNeeded();
}

// Gives nothing when the value is not data, the archive does not read, the root is not an array,
// or the array is empty. The elements are not examined here, so an array of strings would pass.
std::optional<objc::Array> PendingMutualFriendsSelection::decodeSelection(const Value& data) {
  const objc::Data* bytes = data.asData();
  if (!bytes) return std::nullopt;
  foundation::Result<Value> root =
      foundation::KeyedUnarchiver::unarchive(*bytes, {"NSArray", "NSDictionary", "NSString", "NSNumber"});
  if (!root.ok()) return std::nullopt;
  const objc::Array* list = root.value().asArray();
  if (!list || list->empty()) return std::nullopt;
  return *list;
}

void PendingMutualFriendsSelection::consumePendingMutualFriendsSelectionIfNeeded() {
  std::optional<objc::Array> selection;
  {
    std::lock_guard lock(mutex_);
    // Returning before the read leaves a newer selection under its key, where a later tick finds
    // it.
    if (busy_) return;
    Value data = store_.dataForKey(TalvoSettingsKeyPendingMutualFriends);
    if (data.isNil()) return;
    selection = decodeSelection(data);
    // Cleared even when decoding failed; otherwise the same damaged data would raise the toast at
    // every tick.
    store_.setData(Value(), TalvoSettingsKeyPendingMutualFriends);
    // Set under the same lock as the read, so two callers cannot both start an add.
    if (selection) busy_ = true;
  }
  // toast() locks mutex_ itself, and std::mutex is not recursive, so this has to wait until the
  // scope above has closed.
  if (!selection) return toast(TalvoToastKind::Error, std::string(kDamagedHandOverText));

  std::weak_ptr<int> alive = life_;
  // Called without the lock, because the completion takes it and may run before this call returns.
  bulkAdd_.addSelectedFriendsConfigs(
      *selection, std::nullopt, [this, alive](int64_t added, std::optional<TalvoError> error) {
        if (!alive.lock()) return;
        {
          std::lock_guard lock(mutex_);
          // Cleared before the toast and the notification, so an observer that asks for another
          // consumption is not turned away.
          busy_ = false;
        }
        foundation::NotificationCenter& center = foundation::NotificationCenter::defaultCenter();
        // One added friend is enough for success: with added at 2 and an error present, the toast
        // reports 2 and the error text is not shown.
        if (added >= 1) {
          toast(TalvoToastKind::Success, "成功添加 " + std::to_string(added) + " 个好友配置");
          center.post(std::string(TLMutualFriendsAddedSuccessfullyNotification), Value(),
                      {{"count", Value(added)}});
          return;
        }
        std::string text = error ? error->localizedDescription() : std::string();
        toast(TalvoToastKind::Error, text.empty() ? std::string(kNothingAddedText) : text);
        center.post(std::string(TLMutualFriendsDidCancelNotification));
      });
}

// Copies the sink under the lock and calls it outside, so the sink may call back into this object.
// With no sink set the message is dropped.
void PendingMutualFriendsSelection::toast(TalvoToastKind kind, const std::string& text) {
  TalvoToastSink sink;
  {
    std::lock_guard lock(mutex_);
    sink = toastSink_;
  }
  if (sink) sink(kind, text);
}
