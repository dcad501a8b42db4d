/*
 * Reads one friend's settings out of the dictionary stored for all friends, and changes them by
 * rewriting that dictionary.
 */
#include "petfeed/screens/friend_config_record.h"

#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace tl::petfeed {

bool isStoredNumber(const objc::Value& value) {
  return value.isNumber() || value.kind() == objc::Value::Kind::Bool;
}

objc::Value friendConfigRecord(TalvoSettingsStore& store, std::string_view uid) {
  if (uid.empty()) return {};
  objc::Value record = store.dictionaryForKey(TalvoSettingsKeyPetFeedFriendConfigs)[uid];
  return record.asDictionary() ? record : objc::Value();
}

void updateFriendConfigRecord(TalvoSettingsStore& store, std::string_view uid,
                              const std::function<void(objc::Dictionary&)>& change) {
  if (uid.empty()) return;
  objc::Value stored = store.dictionaryForKey(TalvoSettingsKeyPetFeedFriendConfigs);
  objc::Dictionary configs = stored.asDictionary() ? *stored.asDictionary() : objc::Dictionary{};
  objc::Value old = configs[std::string(uid)];
  objc::Dictionary record = old.asDictionary() ? *old.asDictionary() : objc::Dictionary{};
  // Set before `change` runs, so the callback can still override it; a stored false counts as a
  // number and stays.
  if (!isStoredNumber(record["enabled"])) record["enabled"] = true;
  if (change) change(record);
  configs[std::string(uid)] = objc::Value(std::move(record));
  // The other friends' records go back as they were just read, since the store takes the
  // dictionary whole.
  store.setDictionary(objc::Value(std::move(configs)), TalvoSettingsKeyPetFeedFriendConfigs);
}

}  // namespace tl::petfeed
