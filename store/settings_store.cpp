#include "store/settings_store.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/foundation/date_time.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/system_log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/process.h"

namespace {

constexpr const char* kQueueLabel = "com.talvo.settings.store";

// A setting moved from the user defaults of earlier versions: the new key takes the old key's value.
struct MigratedKey {
  std::string_view newKey;
  std::string_view oldKey;
  bool flag;  // stored as a boolean of the old value's reading
};

constexpr MigratedKey kMigratedKeys[] = {
    {TalvoSettingsKeyEnableTalvo, "QIXXEnableTalvo", true},
    {TalvoSettingsKeyConfigsArchivedData, "TalvoConfigs", false},
    {TalvoSettingsKeySentUserIds, "TalvoSentCache", false},
    {TalvoSettingsKeyLastCheckDate, "TalvoLastDate", false},
    {TalvoSettingsKeySentTimestamps, "TalvoSentTimestamp", false},
    {TalvoSettingsKeyToastEnabled, "TalvoToastEnabled", true},
    {TalvoSettingsKeyAllSentToastEnabled, "TalvoAllSentToastEnabled", true},
    {TalvoSettingsKeyNoSendTimes, "TalvoNoSendTimes", false},
    {TalvoSettingsKeyIDQueryKeyword, "TalvoIDQueryKeyword", false},
    {TalvoSettingsKeyAgreementAccepted, "TalvoPluginAgreementAccepted", true},
    {TalvoSettingsKeyMyUserId, "TalvoMyUserId", false},
    {TalvoSettingsKeyPendingMutualFriends, "PendingMutualFriends", false},
    {TalvoSettingsKeyMutualFriendsDefaultMessage, "MutualFriendsDefaultMessage", false},
    {TalvoSettingsKeyManagerProcessing, "TalvoManager_Processing", true},
};

// The old keys removed from the user defaults once migrated. "QIXXEnableTalvo" is read but stays: it belongs
// to another program's settings.
constexpr std::string_view kRemovedOldKeys[] = {
    "TalvoConfigs",
    "TalvoSentCache",
    "TalvoLastDate",
    "TalvoSentTimestamp",
    "TalvoToastEnabled",
    "TalvoAllSentToastEnabled",
    "TalvoNoSendTimes",
    "TalvoIDQueryKeyword",
    "TalvoPluginAgreementAccepted",
    "TalvoMyUserId",
    "PendingMutualFriends",
    "MutualFriendsDefaultMessage",
    "TalvoManager_Processing",
};

// Per-key flags of earlier versions, by prefix, and the bucket each moves into (tested in this order).
struct DynamicFlagFamily {
  std::string_view prefix;
  std::string_view bucket;
};
constexpr DynamicFlagFamily kDynamicFlagFamilies[] = {
    {"sent_today_", TalvoSettingsBucketSentToday},
    {"verification_", TalvoSettingsBucketVerification},
    {"processing_", TalvoSettingsBucketTemplateProcessing},
};

template <class Map>
const objc::Value* findEntry(const Map& map, std::string_view key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

std::optional<bool> TalvoSettingsStore::booleanReading(const objc::Value& v) {
  if (v.kind() == objc::Value::Kind::Bool || v.isNumber() || v.kind() == objc::Value::Kind::String) {
    return foundation::boolValue(v);
  }
  return std::nullopt;
}

TalvoSettingsStore& TalvoSettingsStore::sharedStore() {
  platform::Process& process = platform::Process::current();
  return process.singleton<TalvoSettingsStore>(
      [&process] { return std::make_unique<TalvoSettingsStore>(process.sandbox(), process.userDefaults()); });
}

TalvoSettingsStore::TalvoSettingsStore(foundation::Sandbox& sandbox, foundation::UserDefaults& defaults) {
  initPrivate(sandbox, defaults);
}

TalvoSettingsStore::~TalvoSettingsStore() = default;

void TalvoSettingsStore::initPrivate(foundation::Sandbox& sandbox, foundation::UserDefaults& defaults) {
  defaults_ = &defaults;
  queue_ = dispatch::createSerialQueue(kQueueLabel);
  onStoreQueue_ = dispatch::QueueChecker(queue_);
  dispatch::setSpecific(queue_, &queueKey_, &queueKey_);
  tl_syncOnStoreQueue([&] {
    prepareFileURL(sandbox);
    loadRootFromDisk();
    migrateFromUserDefaultsIfNeededLocked();
  });
}

bool TalvoSettingsStore::isOnStoreQueue() const {
  return dispatch::getSpecific(&queueKey_) == &queueKey_;
}

namespace {
// The innermost change group of the running thread, whatever its store.
thread_local TalvoSettingsStore::ChangeGroup* innermostGroup = nullptr;
}  // namespace

TalvoSettingsStore::ChangeGroup::ChangeGroup(TalvoSettingsStore& store)
    : store_(store), outer_(innermostGroup), writes_(true) {
  for (ChangeGroup* g = outer_; g; g = g->outer_) {
    if (&g->store_ == &store_) writes_ = false;
  }
  innermostGroup = this;
  // Made by code already on the store queue: the changes that follow run inline, under this group.
  if (writes_ && store_.isOnStoreQueue() && !store_.activeGroup_) {
    store_.activeGroup_ = this;
    installed_ = true;
  }
}

TalvoSettingsStore::ChangeGroup::~ChangeGroup() {
  innermostGroup = outer_;
  if (!writes_) return;
  auto end = [this] {
    if (store_.activeGroup_ == this) store_.activeGroup_ = nullptr;
    if (changed_) store_.writeFileLocked();
  };
  if (installed_) {
    end();
  } else {
    store_.tl_syncOnStoreQueue(end);
  }
}

void TalvoSettingsStore::tl_syncOnStoreQueue(const std::function<void()>& fn) {
  if (isOnStoreQueue()) {
    fn();
    return;
  }
  // The calling thread's group, if it has one for this store, takes the changes fn makes.
  ChangeGroup* group = nullptr;
  for (ChangeGroup* g = innermostGroup; g && !group; g = g->outer_) {
    if (&g->store_ == this && g->writes_) group = g;
  }
  dispatch::sync(queue_, [&] {
    struct Restore {
      ChangeGroup*& active;
      ~Restore() { active = nullptr; }
    } restore{activeGroup_};
    activeGroup_ = group;
    fn();
  });
}

// ---- File ----

void TalvoSettingsStore::prepareFileURL(foundation::Sandbox& sandbox) {
  std::filesystem::path folder = sandbox.applicationSupportDirectory() / TalvoSettingsFolderName;
  // A folder that cannot be created shows up as a failed write later; the store still works in memory.
  (void)foundation::createDirectory(folder, true);
  fileURL_ = folder / TalvoSettingsFileName;
}

void TalvoSettingsStore::loadRootFromDisk() {
  root_.clear();
  foundation::Result<objc::Data> data = foundation::readFile(fileURL_);
  if (!data.ok()) {
    if (data.error().code == ENOENT) return;  // no file yet: an empty root
    // The file is there but could not be read now (permissions, I/O): it may be perfectly good, so it is
    // neither moved aside nor replaced; this run keeps its changes in memory only.
    fileNotLoaded_ = true;
    foundation::nsLog("[TalvoSettingsStore] 设置文件读取失败，本次运行不写入: " + fileURL_.string() + " (" +
                      data.error().message + ")");
    return;
  }
  foundation::Result<objc::Value> parsed = foundation::readPlist(*data);
  if (parsed.ok() && parsed->asDictionary()) {
    root_ = *parsed->asDictionary();
    return;
  }
  // The file is damaged: start empty, and keep the file from being replaced by the first write.
  unreadableFileInPlace_ = true;
  setAsideUnreadableFileLocked();
}

bool TalvoSettingsStore::setAsideUnreadableFileLocked() {
  if (!unreadableFileInPlace_) return true;
  std::string base = fileURL_.string() + ".unreadable-" +
                     foundation::DateFormatter("yyyyMMdd_HHmmss").format(foundation::now());
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::filesystem::path target = attempt == 0 ? base : base + "-" + std::to_string(attempt);
    foundation::Status moved = foundation::moveItem(fileURL_, target);
    if (moved.ok()) {
      unreadableFileInPlace_ = false;
      foundation::nsLog("[TalvoSettingsStore] 设置文件无法读取，已另存为 " + target.string());
      return true;
    }
    if (moved.error().code == ENOENT) {  // gone meanwhile: nothing left to keep
      unreadableFileInPlace_ = false;
      return true;
    }
    // EEXIST: an earlier copy has this name, so the next name is tried; any other failure is final.
    if (moved.error().code != EEXIST) break;
  }
  foundation::nsLog("[TalvoSettingsStore] 设置文件无法读取，且无法另存: " + fileURL_.string());
  return false;
}

void TalvoSettingsStore::putLocked(std::string_view key, objc::Value value) {
  onStoreQueue_.check("TalvoSettingsStore::putLocked");
  root_.insert_or_assign(std::string(key), std::move(value));
}

void TalvoSettingsStore::eraseLocked(std::string_view key) {
  onStoreQueue_.check("TalvoSettingsStore::eraseLocked");
  if (auto it = root_.find(key); it != root_.end()) root_.erase(it);
}

void TalvoSettingsStore::persistLocked() {
  onStoreQueue_.check("TalvoSettingsStore::persistLocked");
  if (activeGroup_) {
    activeGroup_->changed_ = true;
    return;
  }
  writeFileLocked();
}

bool TalvoSettingsStore::writeFileLocked() {
  onStoreQueue_.check("TalvoSettingsStore::writeFileLocked");
  // A damaged file still in place is never replaced: the changes stay in memory until it can be moved aside.
  // A file that could not be read is never replaced either.
  // Once one write has checked the whole root, every value that enters it is checked on its way in (the
  // setters refuse what a property list cannot hold), so later writes only encode it: a walk of the whole
  // file less per change.
  bool written = !fileNotLoaded_ && setAsideUnreadableFileLocked();
  if (written) {
    objc::Value root(root_);
    written = rootChecked_ ? foundation::writeCheckedPlistFileAtomically(fileURL_, root, &encodingMemo_).ok()
                           : foundation::writePlistFileAtomically(fileURL_, root).ok();
  }
  if (written) rootChecked_ = true;
  if (!written) {
    foundation::nsLog("[TalvoSettingsStore] 写入 plist 失败: " + fileURL_.string());
    return false;
  }
  if (!pendingDefaultsCleanup_.empty()) {
    std::vector<std::string> keys = std::move(pendingDefaultsCleanup_);
    pendingDefaultsCleanup_.clear();
    removeMigratedKeysFromUserDefaults(keys);
  }
  return true;
}

// ---- Migration ----

void TalvoSettingsStore::migrateFromUserDefaultsIfNeededLocked() {
  if (const objc::Value* done = findEntry(root_, kTalvoSettingsKeyDidMigrateFromUserDefaults)) {
    if (booleanReading(*done).value_or(false)) return;
  }
  foundation::UserDefaults& defaults = *defaults_;

  for (const MigratedKey& pair : kMigratedKeys) {
    if (findEntry(root_, pair.newKey)) continue;
    objc::Value old = defaults.objectForKey(pair.oldKey);
    if (old.isNil()) continue;
    putLocked(pair.newKey, pair.flag ? objc::Value(foundation::boolValue(old)) : old);
  }

  constexpr size_t kFamilies = std::size(kDynamicFlagFamilies);
  objc::Dictionary buckets[kFamilies];
  for (size_t i = 0; i < kFamilies; ++i) buckets[i] = mutableBucketLocked(kDynamicFlagFamilies[i].bucket);
  std::vector<std::string> removed(std::begin(kRemovedOldKeys), std::end(kRemovedOldKeys));
  for (const auto& [key, value] : defaults.dictionaryRepresentation()) {
    for (size_t i = 0; i < kFamilies; ++i) {
      if (!key.starts_with(kDynamicFlagFamilies[i].prefix)) continue;
      if (!findEntry(buckets[i], key)) buckets[i][key] = foundation::boolValue(value);
      removed.push_back(key);
      break;
    }
  }
  for (size_t i = 0; i < kFamilies; ++i) {
    if (!buckets[i].empty()) putLocked(kDynamicFlagFamilies[i].bucket, std::move(buckets[i]));
  }

  putLocked(kTalvoSettingsKeyDidMigrateFromUserDefaults, true);
  // The old keys go only once the migrated values are in the file: the write removes them after it
  // succeeds. Until then a failed write leaves them in place, and the migration runs again at the next start.
  pendingDefaultsCleanup_ = std::move(removed);
  persistLocked();
}

void TalvoSettingsStore::removeMigratedKeysFromUserDefaults(const std::vector<std::string>& keys) {
  for (const std::string& key : keys) defaults_->removeObjectForKey(key);
  defaults_->synchronize();
}

// ---- Top-level values ----

void TalvoSettingsStore::refuseLocked(std::string_view key) const {
  foundation::nsLog("[TalvoSettingsStore] 拒绝保存无法写入 plist 的值: " + foundation::validUtf8(key));
}

bool TalvoSettingsStore::acceptsLocked(const objc::Value& entry, std::string_view key) const {
  // Once a write has checked the whole root, what it holds is known good: of a changed copy of a value it
  // holds (a bucket or list with one entry more), only what changed is walked.
  objc::Value known;
  if (const objc::Dictionary* top = entry.asDictionary(); rootChecked_ && top && top->size() == 1) {
    if (const objc::Value* held = findEntry(root_, top->begin()->first))
      known = objc::Value(objc::Dictionary{{top->begin()->first, *held}});
  }
  if (foundation::checkPlistValueChange(entry, known).ok()) return true;
  refuseLocked(key);
  return false;
}

void TalvoSettingsStore::setObjectLocked(const objc::Value& value, std::string_view key) {
  if (value.isNil()) {
    eraseLocked(key);
  } else {
    if (!acceptsLocked(objc::Value(objc::Dictionary{{std::string(key), value}}), key)) return;
    putLocked(key, value);
  }
  persistLocked();
}

bool TalvoSettingsStore::boolForKey(std::string_view key, bool defaultIfMissing) {
  bool result = defaultIfMissing;
  if (key.empty()) return result;
  tl_syncOnStoreQueue([&] {
    if (const objc::Value* v = findEntry(root_, key)) result = booleanReading(*v).value_or(defaultIfMissing);
  });
  return result;
}

void TalvoSettingsStore::setBool(bool value, std::string_view key) {
  if (key.empty()) return;
  tl_syncOnStoreQueue([&] { setObjectLocked(objc::Value(value), key); });
}

std::optional<std::string> TalvoSettingsStore::stringForKey(std::string_view key) {
  std::optional<std::string> result;
  if (key.empty()) return result;
  tl_syncOnStoreQueue([&] {
    const objc::Value* v = findEntry(root_, key);
    if (v && v->asString()) result = *v->asString();
  });
  return result;
}

void TalvoSettingsStore::setString(std::optional<std::string> value, std::string_view key) {
  if (key.empty()) return;
  objc::Value stored = value ? objc::Value(std::move(*value)) : objc::Value();
  tl_syncOnStoreQueue([&] { setObjectLocked(stored, key); });
}

namespace {
// The stored value when it has `kind`, else nil.
objc::Value valueOfKind(const objc::Dictionary& root, std::string_view key, objc::Value::Kind kind) {
  const objc::Value* v = findEntry(root, key);
  return v && v->kind() == kind ? *v : objc::Value();
}
}  // namespace

objc::Value TalvoSettingsStore::dataForKey(std::string_view key) {
  objc::Value result;
  if (key.empty()) return result;
  tl_syncOnStoreQueue([&] { result = valueOfKind(root_, key, objc::Value::Kind::Data); });
  return result;
}

objc::Value TalvoSettingsStore::arrayForKey(std::string_view key) {
  objc::Value result;
  if (key.empty()) return result;
  tl_syncOnStoreQueue([&] { result = valueOfKind(root_, key, objc::Value::Kind::Array); });
  return result;
}

objc::Value TalvoSettingsStore::dictionaryForKey(std::string_view key) {
  objc::Value result;
  if (key.empty()) return result;
  tl_syncOnStoreQueue([&] { result = valueOfKind(root_, key, objc::Value::Kind::Dictionary); });
  return result;
}

namespace {
// A typed setter takes nil (removal) or a value of its own kind.
bool hasKindOrNil(const objc::Value& value, objc::Value::Kind kind) {
  return value.isNil() || value.kind() == kind;
}
}  // namespace

void TalvoSettingsStore::setData(const objc::Value& value, std::string_view key) {
  if (key.empty()) return;
  tl_syncOnStoreQueue([&] {
    if (!hasKindOrNil(value, objc::Value::Kind::Data)) {
      refuseLocked(key);
      return;
    }
    setObjectLocked(value, key);
  });
}

void TalvoSettingsStore::setArray(const objc::Value& value, std::string_view key) {
  if (key.empty()) return;
  tl_syncOnStoreQueue([&] {
    if (!hasKindOrNil(value, objc::Value::Kind::Array)) {
      refuseLocked(key);
      return;
    }
    setObjectLocked(value, key);
  });
}

void TalvoSettingsStore::setDictionary(const objc::Value& value, std::string_view key) {
  if (key.empty()) return;
  tl_syncOnStoreQueue([&] {
    if (!hasKindOrNil(value, objc::Value::Kind::Dictionary)) {
      refuseLocked(key);
      return;
    }
    setObjectLocked(value, key);
  });
}

bool TalvoSettingsStore::setValuesForKeys(const SettingsChanges& changes) {
  bool accepted = true;
  tl_syncOnStoreQueue([&] {
    for (const auto& [key, value] : changes) {
      if (key.empty() ||
          (!value.isNil() && !acceptsLocked(objc::Value(objc::Dictionary{{key, value}}), key))) {
        accepted = false;
        return;
      }
    }
    for (const auto& [key, value] : changes) {
      if (value.isNil()) {
        eraseLocked(key);
      } else {
        putLocked(key, value);
      }
    }
    // Written now, not at the end of a group it runs in: the group's changes so far go with it.
    if (writeFileLocked() && activeGroup_) activeGroup_->changed_ = false;
  });
  return accepted;
}

// ---- Buckets ----

objc::Dictionary TalvoSettingsStore::mutableBucketLocked(std::string_view bucket) const {
  onStoreQueue_.check("TalvoSettingsStore::mutableBucketLocked");
  const objc::Value* v = findEntry(root_, bucket);
  if (v && v->asDictionary()) return *v->asDictionary();
  return {};
}

void TalvoSettingsStore::saveBucketLocked(objc::Dictionary bucket, std::string_view key) {
  if (bucket.empty()) {
    eraseLocked(key);
  } else {
    putLocked(key, objc::Value(std::move(bucket)));
  }
  persistLocked();
}

bool TalvoSettingsStore::boolForBucket(std::string_view bucket, std::string_view innerKey) {
  bool result = false;
  if (bucket.empty() || innerKey.empty()) return result;
  tl_syncOnStoreQueue([&] {
    const objc::Value* b = findEntry(root_, bucket);
    if (!b || !b->asDictionary()) return;
    if (const objc::Value* v = findEntry(*b->asDictionary(), innerKey))
      result = booleanReading(*v).value_or(false);
  });
  return result;
}

void TalvoSettingsStore::setBoolForBucket(bool value, std::string_view bucket, std::string_view innerKey) {
  if (bucket.empty() || innerKey.empty()) return;
  tl_syncOnStoreQueue([&] {
    std::string path = std::string(bucket) + "." + std::string(innerKey);
    if (!acceptsLocked(objc::Value(objc::Dictionary{
                           {std::string(bucket), objc::Dictionary{{std::string(innerKey), value}}}}),
                       path)) {
      return;
    }
    objc::Dictionary copy = mutableBucketLocked(bucket);
    copy[std::string(innerKey)] = value;
    saveBucketLocked(std::move(copy), bucket);
  });
}

std::optional<std::string> TalvoSettingsStore::stringForBucket(std::string_view bucket,
                                                               std::string_view innerKey) {
  std::optional<std::string> result;
  if (bucket.empty() || innerKey.empty()) return result;
  tl_syncOnStoreQueue([&] {
    const objc::Value* b = findEntry(root_, bucket);
    if (!b || !b->asDictionary()) return;
    const objc::Value* v = findEntry(*b->asDictionary(), innerKey);
    if (v && v->asString()) result = *v->asString();
  });
  return result;
}

void TalvoSettingsStore::setStringForBucket(std::optional<std::string> value, std::string_view bucket,
                                            std::string_view innerKey) {
  if (bucket.empty() || innerKey.empty()) return;
  tl_syncOnStoreQueue([&] {
    objc::Dictionary copy = mutableBucketLocked(bucket);
    if (value && !value->empty()) {
      objc::Value stored(std::move(*value));
      std::string path = std::string(bucket) + "." + std::string(innerKey);
      if (!acceptsLocked(objc::Value(objc::Dictionary{
                             {std::string(bucket), objc::Dictionary{{std::string(innerKey), stored}}}}),
                         path)) {
        return;
      }
      copy[std::string(innerKey)] = std::move(stored);
    } else {
      auto it = copy.find(innerKey);
      if (it != copy.end()) copy.erase(it);
    }
    saveBucketLocked(std::move(copy), bucket);
  });
}

void TalvoSettingsStore::removeInnerKey(std::string_view innerKey, std::string_view bucket) {
  if (bucket.empty() || innerKey.empty()) return;
  tl_syncOnStoreQueue([&] {
    objc::Dictionary copy = mutableBucketLocked(bucket);
    if (copy.empty()) return;  // nothing to remove: leave the file alone
    auto it = copy.find(innerKey);
    if (it != copy.end()) copy.erase(it);
    saveBucketLocked(std::move(copy), bucket);
  });
}

void TalvoSettingsStore::clearBucket(std::string_view bucket) {
  if (bucket.empty()) return;
  tl_syncOnStoreQueue([&] {
    eraseLocked(bucket);
    persistLocked();
  });
}
