/*
 * Holds the configurations in memory under a mutex and writes the whole list to the settings store
 * as one archive. Single edits change the vector inside a short lock and release it before
 * handlers run or the list is saved, since saving locks the same non-recursive mutex again.
 * Replacing the whole list goes the other way round: the new list is archived and stored first,
 * and enters memory only once the store has accepted it. Loading is a separate call for the owner
 * to make; a save before it would overwrite the stored list with only what was added since
 * construction.
 */
#include "engine/config_list.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/string_format.h"
#include "platform/foundation/system_log.h"
#include "platform/process.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace {

// Looks up the current process on each call, so decoding registers the class with the registry it
// is about to use.
foundation::ClassRegistry& archiveRegistry() {
  foundation::ClassRegistry& registry = platform::Process::current().archiveClasses();
  TalvoConfig::registerArchiveClass(registry);
  return registry;
}

}  // namespace

ConfigList::ConfigList(TalvoSettingsStore& store) : store_(store) {
  archiveRegistry();
}

void ConfigList::setClearImageSentMarksHandler(ConfigHandler handler) {
  std::lock_guard lock(mutex_);
  clearImageSentMarks_ = std::move(handler);
}

void ConfigList::setScheduleSendHandler(ConfigHandler handler) {
  std::lock_guard lock(mutex_);
  scheduleSend_ = std::move(handler);
}

void ConfigList::clearImageSentMarksForConfig(const TalvoConfigRef& config) const {
  ConfigHandler handler;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock and called after it, so the handler may call back into the list, for
    // example getAllConfigs, without deadlocking.
    handler = clearImageSentMarks_;
  }
  if (handler && config) handler(config);
}

void ConfigList::addTalvoConfig(const TalvoConfigRef& config) {
  add(config, true);
}

void ConfigList::addTalvoConfigWithoutScheduling(const TalvoConfigRef& config) {
  add(config, false);
}

void ConfigList::add(const TalvoConfigRef& config, bool offerToScheduler) {
  if (!config) return;
  const std::optional<std::string> userId = config->userId();
  if (!userId) return;

  // These carry the outcome out of the locked block: `replaced` is set only when the userId was
  // already present, `schedule` only for an appended entry that is to be offered.
  TalvoConfigRef replaced;
  ConfigHandler schedule;
  {
    std::lock_guard lock(mutex_);
    auto found = std::find_if(configs_.begin(), configs_.end(),
                              [&](const TalvoConfigRef& c) { return c->userId() == userId; });
    if (found != configs_.end()) {
      replaced = *found;
      *found = config;
    } else {
      configs_.push_back(config);
      if (offerToScheduler) schedule = scheduleSend_;
    }
  }
  if (replaced) {
    // An absent image name and an empty one count as the same, so going from nil to "" clears no
    // marks, while going from "a.jpg" to "b.jpg" clears them for both objects.
    if (replaced->imageRelativePath().value_or("") != config->imageRelativePath().value_or("")) {
      clearImageSentMarksForConfig(replaced);
      clearImageSentMarksForConfig(config);
    }
    saveConfigs();
    return;
  }
  saveConfigs();
  // Comes after the save and outside the lock, so the handler finds the new entry already in the
  // list.
  if (schedule) schedule(config);
}

void ConfigList::removeTalvoConfigForUserId(const std::optional<std::string>& userId) {
  if (!userId) return;
  {
    std::lock_guard lock(mutex_);
    for (auto it = configs_.rbegin(); it != configs_.rend(); ++it) {
      if ((*it)->userId() == userId) {
        // A reverse iterator's base() lies one past its element: for a match at index 1, it.base()
        // is index 2 and std::next(it).base() is index 1. The loop must stop here, as erasing
        // invalidates its iterators.
        configs_.erase(std::next(it).base());
        break;
      }
    }
  }
  saveConfigs();
}

bool ConfigList::replaceAllConfigs(const std::vector<TalvoConfigRef>& configs,
                                   const SettingsChanges& alongside) {
  std::vector<TalvoConfigRef> list;
  list.reserve(configs.size());
  std::unordered_map<std::string, size_t> positions;
  std::vector<std::pair<TalvoConfigRef, TalvoConfigRef>> replaced;  // earlier, later; images differ
  for (const TalvoConfigRef& config : configs) {
    std::optional<std::string> userId = config ? config->userId() : std::nullopt;
    if (!userId) continue;
    // For ids A, B, A the third entry finds position 0 already taken, so the list ends as the
    // later A, then B.
    auto [at, added] = positions.try_emplace(std::move(*userId), list.size());
    if (added) {
      list.push_back(config);
      continue;
    }
    // A reference into `list`, so the names must be compared and the earlier object recorded
    // before the assignment below overwrites it.
    TalvoConfigRef& earlier = list[at->second];
    if (earlier->imageRelativePath().value_or("") != config->imageRelativePath().value_or(""))
      replaced.emplace_back(earlier, config);
    earlier = config;
  }
  std::optional<objc::Data> data = archive(list);
  if (!data) {
    foundation::nsLog("[Talvo] 配置归档失败，未保存");
    return false;
  }
  SettingsChanges changes = alongside;
  changes.emplace_back(std::string(TalvoSettingsKeyConfigsArchivedData), objc::Value(std::move(*data)));
  if (!store_.setValuesForKeys(changes)) return false;
  // Taken now because the move below empties `list` before the count is logged.
  const size_t count = list.size();
  {
    std::lock_guard lock(mutex_);
    configs_ = std::move(list);
  }
  // Held back until the store has accepted the change, so a refused replacement leaves the marks
  // alone too.
  for (const auto& [earlier, later] : replaced) {
    clearImageSentMarksForConfig(earlier);
    clearImageSentMarksForConfig(later);
  }
  foundation::nsLog(foundation::formatv("[Talvo] 保存了 %lu 个配置", count));
  return true;
}

std::vector<TalvoConfigRef> ConfigList::getAllConfigs() const {
  std::lock_guard lock(mutex_);
  return configs_;
}

void ConfigList::clearAllConfigs() {
  {
    std::lock_guard lock(mutex_);
    configs_.clear();
  }
  // Stores an archive of an empty array; the key itself stays in the settings.
  saveConfigs();
}

std::optional<objc::Data> ConfigList::archive(const std::vector<TalvoConfigRef>& configs) {
  objc::Array items;
  items.reserve(configs.size());
  for (const TalvoConfigRef& config : configs) items.emplace_back(objc::ObjectRef(config));
  foundation::Result<objc::Data> data =
      foundation::KeyedArchiver::archivedData(objc::Value(std::move(items)));
  if (!data.ok()) return std::nullopt;
  return std::move(data).value();
}

std::optional<std::vector<TalvoConfigRef>> ConfigList::unarchive(const objc::Data& data, size_t* droppedOut) {
  // Reset first, so the count is also defined when decoding fails and nothing is returned.
  if (droppedOut) *droppedOut = 0;
  foundation::Result<objc::Value> root =
      foundation::KeyedUnarchiver::unarchive(data, TalvoConfig::archiveAllowedClasses(), archiveRegistry());
  if (!root.ok()) return std::nullopt;
  const objc::Array* items = root->asArray();
  if (!items) return std::nullopt;
  std::vector<TalvoConfigRef> configs;
  configs.reserve(items->size());
  for (const objc::Value& item : *items) {
    // An object of another class casts to null and counts as dropped, while the entries around it
    // keep their order.
    if (auto config = std::dynamic_pointer_cast<TalvoConfig>(item.asObject())) {
      configs.push_back(std::move(config));
    } else if (droppedOut) {
      ++*droppedOut;
    }
  }
  return configs;
}

void ConfigList::loadConfigs() {
  objc::Value stored = store_.dataForKey(TalvoSettingsKeyConfigsArchivedData);
  const objc::Data* data = stored.asData();
  std::vector<TalvoConfigRef> loaded;
  if (data) {
    size_t dropped = 0;
    std::optional<std::vector<TalvoConfigRef>> decoded = unarchive(*data, &dropped);
    if (!decoded) {
      keepDamagedData(*data, "无法解析");
    } else {
      loaded = std::move(*decoded);
      // The complete original bytes are kept, not just the unreadable entries, because the next
      // save writes only what was loaded. With three entries and one unknown, two are loaded and
      // `dropped` is 1.
      if (dropped > 0) keepDamagedData(*data, foundation::formatv("含 %lu 个无法识别的条目", dropped));
    }
  }
  std::lock_guard lock(mutex_);
  configs_ = std::move(loaded);
}

std::string ConfigList::keepDamagedData(const objc::Data& data, const std::string& reason) {
  // The first slot that is free or already holds these very bytes.
  std::string key(TalvoSettingsKeyConfigsArchivedDataDamaged);
  // The suffix starts at 2, so the keys tried are the plain one, then those ending in 2, 3 and so
  // on.
  for (int n = 2;; ++n) {
    objc::Value held = store_.dataForKey(key);
    if (held.isNil()) {
      store_.setData(objc::Value(data), key);
      break;
    }
    // Finding the same bytes ends the search without a write, so loading the same damaged data
    // again takes no new slot. Any other held value moves on to the next key.
    if (const objc::Data* bytes = held.asData(); bytes && *bytes == data) break;
    key = std::string(TalvoSettingsKeyConfigsArchivedDataDamaged) + std::to_string(n);
  }
  foundation::nsLog(
      foundation::formatv("[Talvo] 配置数据%@，原数据 (%lu 字节) 已保留在 %@", reason, data.size(), key));
  return key;
}

// One configuration the archiver refuses must not keep every later change from being saved: the others are
// archived without it (it stays in memory for this process).
std::optional<objc::Data> ConfigList::archiveLeavingOutWhatCannotBe(std::vector<TalvoConfigRef>& configs) {
  std::vector<TalvoConfigRef> archivable;
  for (size_t i = 0; i < configs.size(); ++i) {
    if (archive({configs[i]})) {
      archivable.push_back(configs[i]);
    } else {
      foundation::nsLog(foundation::formatv("[Talvo] 第 %lu 个配置无法归档，未保存该条", i + 1));
    }
  }
  // Equal counts mean each entry archives alone and only the whole fails, so a retry with the same
  // entries would gain nothing.
  if (archivable.size() == configs.size()) return std::nullopt;
  // Narrows the caller's vector as well, so the count saveConfigs logs is the number actually
  // stored.
  configs = std::move(archivable);
  return archive(configs);
}

void ConfigList::saveConfigs() {
  // Working on a snapshot keeps the lock free during archiving and storing, and means that leaving
  // an entry out below does not remove it from `configs_`.
  std::vector<TalvoConfigRef> snapshot = getAllConfigs();
  std::optional<objc::Data> data = archive(snapshot);
  // Entries are tried one at a time only after the whole list has failed, so a normal save
  // archives once.
  if (!data) data = archiveLeavingOutWhatCannotBe(snapshot);
  if (!data) {
    foundation::nsLog("[Talvo] 配置归档失败，未保存");
    return;
  }
  store_.setData(objc::Value(std::move(*data)), TalvoSettingsKeyConfigsArchivedData);
  foundation::nsLog(foundation::formatv("[Talvo] 保存了 %lu 个配置", snapshot.size()));
}
