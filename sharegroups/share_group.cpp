/*
 * Keeps a group's title and member list behind one lock and converts the group to and from its
 * stored dictionary. Loading passes the members through dedupedMembers, so a loaded group starts
 * with trimmed, unique records, whereas the constructor and setMembers keep the list they are
 * given. memberUserIds therefore trims and removes repeats itself. The group id and creation time
 * are not covered by the lock.
 */
#include "sharegroups/share_group.h"

#include <set>

#include "platform/foundation/ns_string.h"
#include "platform/foundation/random.h"

namespace {

// A missing key and a value that is not a string both read as empty, so callers cannot tell them
// apart.
std::string stringOrEmpty(const objc::Dictionary& d, std::string_view key) {
  auto it = d.find(key);
  if (it == d.end()) return {};
  const std::string* s = it->second.asString();
  return s ? *s : std::string();
}

}  // namespace

ShareGroup::ShareGroup(std::string groupId, std::string title, objc::Array members, double createdAt)
    : groupId_(std::move(groupId)),
      createdAt_(createdAt),
      title_(std::move(title)),
      members_(std::move(members)) {}

std::string ShareGroup::title() const {
  // The returned copy is made before the lock is released, so a concurrent setTitle cannot change
  // it midway.
  std::lock_guard lock(mutex_);
  return title_;
}

void ShareGroup::setTitle(std::string title) {
  std::lock_guard lock(mutex_);
  title_ = std::move(title);
}

objc::Array ShareGroup::members() const {
  std::lock_guard lock(mutex_);
  return members_;
}

void ShareGroup::setMembers(objc::Array members) {
  std::lock_guard lock(mutex_);
  members_ = std::move(members);
}

objc::Value ShareGroup::dictionaryRepresentation() const {
  // One lock covers both fields, so the title and members belong to the same moment. Calling
  // title() or members() in here would lock the same non-recursive mutex twice.
  std::lock_guard lock(mutex_);
  return objc::Value(objc::Dictionary{{"groupId", objc::Value(groupId_)},
                                      {"title", objc::Value(title_)},
                                      {"members", objc::Value(members_)},
                                      {"createdAt", objc::Value(createdAt_)}});
}

std::shared_ptr<ShareGroup> ShareGroup::groupFromDictionary(const objc::Value& value) {
  const objc::Dictionary* d = value.asDictionary();
  if (!d) return nullptr;
  std::string groupId;
  auto id = d->find("groupId");
  if (id != d->end() && id->second.asString()) {
    groupId = *id->second.asString();
  } else {
    // The new id exists only in the returned group; the dictionary is not changed, so loading it
    // again gives a different id.
    groupId = foundation::newUuidString();
  }
  auto members = d->find("members");
  // Missing members, or members that are not an array, are passed on as nil and become an empty
  // list.
  objc::Array normalised =
      dedupedMembers(members != d->end() && members->second.asArray() ? members->second : objc::Value());
  double createdAt = 0;
  auto created = d->find("createdAt");
  if (created != d->end()) {
    if (created->second.isNumber()) {
      createdAt = created->second.asDouble().value_or(0);
    } else if (const std::string* s = created->second.asString()) {
      // A stored "12.5" becomes 12.5; a value that is neither number nor string leaves 0.
      createdAt = foundation::doubleValue(*s);
    }
  }
  return std::make_shared<ShareGroup>(std::move(groupId), stringOrEmpty(*d, "title"), std::move(normalised),
                                      createdAt);
}

std::vector<std::string> ShareGroup::memberUserIds() const {
  std::vector<std::string> ids;
  std::set<std::string> seen;
  // The loop runs over a copy, so the lock is not held while the ids are trimmed.
  for (const objc::Value& member : members()) {
    const std::string* uid = member[ShareGroupMemberKeyUid].asString();
    if (!uid) continue;
    std::string trimmed = foundation::trimWhitespaceAndNewlines(*uid);
    // insert reports true only for a new id, so " 2001" followed by "2001" gives a single "2001".
    if (!trimmed.empty() && seen.insert(trimmed).second) ids.push_back(std::move(trimmed));
  }
  return ids;
}

objc::Array ShareGroup::dedupedMembers(const objc::Value& records) {
  objc::Array result;
  const objc::Array* input = records.asArray();
  if (!input) return result;
  std::set<std::string> seen;
  for (const objc::Value& element : *input) {
    const objc::Dictionary* record = element.asDictionary();
    if (!record) continue;
    auto uidEntry = record->find(ShareGroupMemberKeyUid);
    if (uidEntry == record->end() || !uidEntry->second.asString()) continue;
    std::string uid = foundation::trimWhitespaceAndNewlines(*uidEntry->second.asString());
    if (uid.empty() || !seen.insert(uid).second) continue;
    // The record is built anew, not copied, so other keys of a friend record are not carried into
    // the group.
    objc::Dictionary member;
    auto name = record->find(ShareGroupMemberKeyDisplayName);
    // The uid stands in for a name that is missing or not a string; an empty name is kept as it
    // is.
    member[std::string(ShareGroupMemberKeyDisplayName)] =
        objc::Value(name != record->end() && name->second.asString() ? *name->second.asString() : uid);
    member[std::string(ShareGroupMemberKeySubTitle)] =
        objc::Value(stringOrEmpty(*record, ShareGroupMemberKeySubTitle));
    member[std::string(ShareGroupMemberKeyAvatarURL)] =
        objc::Value(stringOrEmpty(*record, ShareGroupMemberKeyAvatarURL));
    std::string session = stringOrEmpty(*record, ShareGroupMemberKeyToSessionID);
    if (!session.empty())
      member[std::string(ShareGroupMemberKeyToSessionID)] = objc::Value(std::move(session));
    // The uid is moved from last, because the name fallback above still reads it.
    member[std::string(ShareGroupMemberKeyUid)] = objc::Value(std::move(uid));
    result.push_back(objc::Value(std::move(member)));
  }
  return result;
}
