/*
 * Holds the share groups in memory, oldest first, and writes the whole list to the settings store
 * on a change. groups_ and unreadable_ are touched only through syncOnQueue on one serial queue,
 * and the methods ending in Locked must be called from inside it. Callers receive the live group
 * objects, not copies. Stored entries that cannot be read are kept aside and written back.
 */
#include "sharegroups/share_group_manager.h"

#include <algorithm>
#include <set>

#include "platform/foundation/date_time.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/random.h"
#include "platform/process.h"
#include "sharegroups/share_conversations.h"
#include "store/settings_store.h"

namespace {
constexpr const char* kUntitled = "未命名分组";
}  // namespace

ShareGroupManager& ShareGroupManager::shared() {
  return platform::Process::current().singleton<ShareGroupManager>([] {
    return std::make_unique<ShareGroupManager>(
        TalvoSettingsStore::sharedStore(), [](const objc::Array& members) {
          return ShareConversations::shared().enrichMembersWithResolvedSessionIDs(members);
        });
  });
}

ShareGroupManager::ShareGroupManager(TalvoSettingsStore& store, MemberEnrichment enrich)
    : store_(store),
      enrich_(std::move(enrich)),
      queue_(dispatch::createSerialQueue("com.talvo.sharegroup.manager")) {
  // The member's own address serves as key and value, which marks this instance's queue for
  // syncOnQueue.
  dispatch::setSpecific(queue_, &queueKey_, &queueKey_);
  loadFromStore();
}

void ShareGroupManager::syncOnQueue(const std::function<void()>& fn) {
  // A sync onto the serial queue already running this code would deadlock, so nested calls run
  // directly. Both branches finish before returning, which lets callers capture locals by
  // reference.
  if (dispatch::getSpecific(&queueKey_) == &queueKey_) {
    fn();
  } else {
    dispatch::sync(queue_, fn);
  }
}

void ShareGroupManager::loadFromStore() {
  objc::Value stored = store_.arrayForKey(TalvoSettingsKeyShareGroups);
  std::vector<ShareGroupRef> loaded;
  objc::Array unreadable;
  std::set<std::string> ids;
  if (const objc::Array* elements = stored.asArray()) {
    for (const objc::Value& element : *elements) {
      ShareGroupRef group = ShareGroup::groupFromDictionary(element);
      if (!group) {
        unreadable.push_back(element);
        continue;
      }
      // The insert both tests and records an id, and a replacement passes through the same test.
      // Stored ids "a", "", "a" become "a" and two new UUIDs. Loading writes nothing, so new ids
      // reach the store with the next change.
      while (group->groupId_.empty() || !ids.insert(group->groupId_).second) {
        group->groupId_ = foundation::newUuidString();
      }
      loaded.push_back(std::move(group));
    }
  }
  sortGroups(loaded);
  syncOnQueue([&] {
    groups_ = std::move(loaded);
    unreadable_ = std::move(unreadable);
  });
}

void ShareGroupManager::sortGroups(std::vector<ShareGroupRef>& groups) {
  // Stable, so groups created at the same instant keep their order.
  std::stable_sort(groups.begin(), groups.end(), [](const ShareGroupRef& a, const ShareGroupRef& b) {
    return a->createdAt() < b->createdAt();
  });
}

void ShareGroupManager::persistLocked() {
  objc::Array stored;
  stored.reserve(groups_.size() + unreadable_.size());
  for (const ShareGroupRef& group : groups_) stored.push_back(group->dictionaryRepresentation());
  // Unreadable entries go after the groups, so they survive a rewrite but may change position.
  stored.insert(stored.end(), unreadable_.begin(), unreadable_.end());
  store_.setArray(objc::Value(std::move(stored)), TalvoSettingsKeyShareGroups);
}

ShareGroupRef ShareGroupManager::findLocked(std::string_view groupId) const {
  for (const ShareGroupRef& group : groups_) {
    if (group->groupId() == groupId) return group;
  }
  return nullptr;
}

std::vector<ShareGroupRef> ShareGroupManager::allGroups() {
  std::vector<ShareGroupRef> snapshot;
  syncOnQueue([&] { snapshot = groups_; });
  return snapshot;
}

bool ShareGroupManager::hasGroups() {
  bool any = false;
  syncOnQueue([&] { any = !groups_.empty(); });
  return any;
}

ShareGroupRef ShareGroupManager::groupWithId(std::string_view groupId) {
  if (groupId.empty()) return nullptr;
  ShareGroupRef found;
  syncOnQueue([&] { found = findLocked(groupId); });
  return found;
}

ShareGroupRef ShareGroupManager::createGroupWithTitle(std::optional<std::string> title) {
  std::string trimmed = title ? foundation::trimWhitespaceAndNewlines(*title) : std::string();
  if (trimmed.empty()) trimmed = kUntitled;
  auto group = std::make_shared<ShareGroup>(foundation::newUuidString(), std::move(trimmed), objc::Array{},
                                            foundation::now().secondsSince1970);
  syncOnQueue([&] {
    groups_.push_back(group);
    // The creation time comes from the wall clock; if that was set back, the new group belongs
    // before older ones.
    sortGroups(groups_);
    persistLocked();
  });
  return group;
}

void ShareGroupManager::renameGroup(std::string_view groupId, std::string_view title) {
  if (groupId.empty()) return;
  std::string trimmed = foundation::trimWhitespaceAndNewlines(title);
  if (trimmed.empty()) return;
  syncOnQueue([&] {
    if (ShareGroupRef group = findLocked(groupId)) group->setTitle(std::move(trimmed));
    persistLocked();
  });
}

void ShareGroupManager::removeGroup(std::string_view groupId) {
  if (groupId.empty()) return;
  syncOnQueue([&] {
    auto last = std::find_if(groups_.rbegin(), groups_.rend(),
                             [&](const ShareGroupRef& group) { return group->groupId() == groupId; });
    // A reverse iterator's base() points one element further on, hence the step. In [a, b, c] with
    // b found, last.base() is c and std::next(last).base() is b.
    if (last != groups_.rend()) groups_.erase(std::next(last).base());
    persistLocked();
  });
}

bool ShareGroupManager::setMembers(const objc::Value& records, std::string_view groupId) {
  if (groupId.empty()) return false;
  objc::Array members = ShareGroup::dedupedMembers(records);
  // Done outside the queue, so a lookup of chats does not hold up other callers. The group is
  // therefore searched for only afterwards, and one deleted meanwhile yields false with nothing
  // written.
  if (enrich_) members = enrich_(members);
  bool found = false;
  syncOnQueue([&] {
    ShareGroupRef group = findLocked(groupId);
    if (!group) return;
    group->setMembers(std::move(members));
    persistLocked();
    found = true;
  });
  return found;
}
