// TalvoSettingsStore: the plugin's one persistence service.
//
// Every setting, flag bucket and stored record lives in one XML property-list dictionary,
// <Application Support>/TalvoPlugin/TalvoPlugin.settings.plist, kept in memory and rewritten whole,
// atomically, after each change. All access is serialised on the private serial queue
// "com.talvo.settings.store"; every operation runs synchronously on it (inline when the caller already runs
// there) and may be called from any queue or thread. Nothing throws. A bucket is a top-level dictionary whose
// inner keys hold flags or strings.
//
// Values a property list cannot hold are refused (and logged) rather than stored, so that one bad value can
// never make every later write fail. A settings file that exists but cannot be read is moved aside before
// anything replaces it.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/queue_checker.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/result.h"
#include "platform/objc/value.h"
#include "store/settings_keys.h"

namespace foundation {
class Sandbox;
class UserDefaults;
}  // namespace foundation

// Several top-level values set together: each key with its new value (nil removes the key).
using SettingsChanges = std::vector<std::pair<std::string, objc::Value>>;

class TalvoSettingsStore {
 public:
  // The current process's store, started on first use.
  static TalvoSettingsStore& sharedStore();

  // How every reader of a stored flag reads it: a bool; a number: non-zero; a string: NSString's
  // boolValue. Any other kind, nil included, has no boolean reading.
  static std::optional<bool> booleanReading(const objc::Value& v);

  // A store over `sandbox`, migrating from `defaults`; for tests and tools. The process's store is
  // sharedStore().
  TalvoSettingsStore(foundation::Sandbox& sandbox, foundation::UserDefaults& defaults);
  ~TalvoSettingsStore();
  TalvoSettingsStore(const TalvoSettingsStore&) = delete;
  TalvoSettingsStore& operator=(const TalvoSettingsStore&) = delete;

  // The stored value's boolean reading (a bool; a number: non-zero; a string: NSString's boolValue),
  // otherwise `defaultIfMissing`.
  bool boolForKey(std::string_view key, bool defaultIfMissing);
  void setBool(bool value, std::string_view key);

  // Readers answer nothing (nil) unless the stored value has their kind. Setters store a value of their kind,
  // remove the key for nothing (nil), and refuse anything else; every accepted change rewrites the file.
  std::optional<std::string> stringForKey(std::string_view key);
  void setString(std::optional<std::string> value, std::string_view key);
  objc::Value dataForKey(std::string_view key);
  void setData(const objc::Value& value, std::string_view key);
  objc::Value arrayForKey(std::string_view key);
  void setArray(const objc::Value& value, std::string_view key);
  objc::Value dictionaryForKey(std::string_view key);
  void setDictionary(const objc::Value& value, std::string_view key);
  // All of `changes` as one change: one rewrite of the file, at once, inside a change group too. When a
  // property list cannot hold one of the values (or a key is empty), nothing is changed or written and the
  // answer is false.
  bool setValuesForKeys(const SettingsChanges& changes);

  // NO when the bucket is missing or not a dictionary, or the inner value has no boolean reading.
  bool boolForBucket(std::string_view bucket, std::string_view innerKey);
  // Stores the flag (NO included) in the bucket, creating or replacing a bucket that is not a dictionary.
  void setBoolForBucket(bool value, std::string_view bucket, std::string_view innerKey);
  std::optional<std::string> stringForBucket(std::string_view bucket, std::string_view innerKey);
  // A non-empty string is stored; nothing or "" removes the inner key, and the bucket goes with its last key.
  void setStringForBucket(std::optional<std::string> value, std::string_view bucket,
                          std::string_view innerKey);
  // Removes the inner key (and the bucket when it empties). A missing or empty bucket is left alone and
  // nothing is written.
  void removeInnerKey(std::string_view innerKey, std::string_view bucket);
  void clearBucket(std::string_view bucket);

  // Several changes made as one: while a group lives, the changes of this store that its thread makes are
  // kept in memory as every change is, and the file is rewritten once, as the group ends (when any of them
  // changed something), rather than after each. Changes made meanwhile on other threads are written as they
  // come, with the group's so far. Groups nest; the outermost one writes. For one step that changes several
  // values in a row; a group holds no lock, so any code may run while it lives.
  // A write that fails at the group's end is logged as any failed write, and the changes stay in memory for
  // the next write. setValuesForKeys writes at once even inside a group (with the group's changes so far),
  // so that what its caller reports is what it was without one. A process that ends between groups loses
  // nothing; one that dies inside a group loses that group's changes, never an earlier one's.
  class ChangeGroup {
   public:
    explicit ChangeGroup(TalvoSettingsStore& store);
    ~ChangeGroup();
    ChangeGroup(const ChangeGroup&) = delete;
    ChangeGroup& operator=(const ChangeGroup&) = delete;

   private:
    friend class TalvoSettingsStore;
    TalvoSettingsStore& store_;
    ChangeGroup* outer_;      // the thread's group before this one (of any store)
    bool writes_ = false;     // the outermost group of its store on its thread
    bool installed_ = false;  // made on the store queue: its changes are marked there directly
    bool changed_ = false;    // a change was kept for the group's end; touched on the store queue
  };

  // Runs `fn` on the store queue and waits for it; inline when the caller already runs there. Store
  // operations called from `fn` therefore run inline too, which makes a read-modify-write sequence atomic.
  void tl_syncOnStoreQueue(const std::function<void()>& fn);
  // True while the caller runs on this store's queue.
  bool isOnStoreQueue() const;

  const std::filesystem::path& fileURL() const { return fileURL_; }

 private:
  void initPrivate(foundation::Sandbox& sandbox, foundation::UserDefaults& defaults);

  // Everything below runs on the store queue.
  void prepareFileURL(foundation::Sandbox& sandbox);
  void loadRootFromDisk();
  bool setAsideUnreadableFileLocked();
  // Rewrites the file, unless a change group is under way: then the group's end does.
  void persistLocked();
  // Rewrites the file now; false (and logged) when it could not be written.
  bool writeFileLocked();
  void putLocked(std::string_view key, objc::Value value);
  void eraseLocked(std::string_view key);
  void migrateFromUserDefaultsIfNeededLocked();
  void removeMigratedKeysFromUserDefaults(const std::vector<std::string>& keys);
  // A copy of the bucket's dictionary; empty when it is missing or not a dictionary.
  objc::Dictionary mutableBucketLocked(std::string_view bucket) const;
  // Puts `bucket` back under `key` (removing the key when it is empty) and rewrites the file.
  void saveBucketLocked(objc::Dictionary bucket, std::string_view key);
  // Stores `value` under `key` (nil removes it) and rewrites the file, unless a property list cannot hold it.
  void setObjectLocked(const objc::Value& value, std::string_view key);
  // True when a property list can hold `entry` (the key with its value); otherwise logs the refusal of `key`.
  bool acceptsLocked(const objc::Value& entry, std::string_view key) const;
  void refuseLocked(std::string_view key) const;

  dispatch::QueueRef queue_;
  dispatch::QueueChecker onStoreQueue_{nullptr};  // the store queue, once it exists
  // The queue-specific key that marks the store queue; its value is its own address.
  char queueKey_ = 0;
  foundation::UserDefaults* defaults_ = nullptr;
  std::filesystem::path fileURL_;
  objc::Dictionary root_;
  // The settings file exists but reading it failed (not a parse failure): nothing is written this run.
  bool fileNotLoaded_ = false;
  // An unreadable settings file that is still in place and must be moved aside before the first write.
  bool unreadableFileInPlace_ = false;
  // A write has found the whole root a property list; every change since was checked as it was made.
  bool rootChecked_ = false;
  // The change group the code now running on the store queue belongs to, if any.
  ChangeGroup* activeGroup_ = nullptr;
  // The last checked write's text, by part: what a change left alone is not encoded again.
  foundation::PlistEncodingMemo encodingMemo_;
  // Old user-defaults keys whose values were migrated but not yet persisted; removed after the next good
  // write.
  std::vector<std::string> pendingDefaultsCleanup_;
};
