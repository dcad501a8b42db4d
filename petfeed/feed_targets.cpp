/*
 * Turns the stored pet feed settings into the choices a run works with: which friends to feed, in
 * which mode, with which foods and which message afterwards. Most per-friend answers start from
 * the friend's own record and fall back to a global setting when that record has no usable value.
 * Paying with sparks and claiming on a relaunch are not stored but derived from the effective
 * mode. The migration is the one writer here; it strips the old per-friend keys for those two
 * choices and then sets a flag so that it does not run again.
 */
#include "petfeed/feed_targets.h"

#include "host/id_text.h"
#include "platform/foundation/ns_string.h"
#include "store/settings_store.h"

namespace tl::petfeed {

namespace {

// The keys are tried in this order and the first readable id wins. An unreadable value does not
// end the search: with "conversation_short_id" 0 and "short_id" "88" the result is "88".
std::optional<std::string> preferredShortId(const objc::Dictionary& target) {
  for (std::string_view key :
       {"conversationShortId", "conversation_short_id", "shortId", "short_id", "conv_short_id"}) {
    auto it = target.find(key);
    if (it == target.end()) continue;
    if (std::optional<std::string> id = host::shortIdText(it->second)) return id;
  }
  return std::nullopt;
}

// Only a non-empty text counts here; a number such as 12 is passed over, unlike for the short ids.
std::optional<std::string> preferredConversationId(const objc::Dictionary& target) {
  for (std::string_view key : {"conversationId", "conversation_id", "conv_id"}) {
    auto it = target.find(key);
    if (it == target.end()) continue;
    const std::string* text = it->second.asString();
    if (text && !text->empty()) return *text;
  }
  return std::nullopt;
}

}  // namespace

std::optional<PetFeedTarget> readFeedTarget(const objc::Value& target) {
  const objc::Dictionary* dict = target.asDictionary();
  if (!dict) return std::nullopt;
  std::optional<std::string> uid = host::textOf(target["uid"]);
  if (!uid) return std::nullopt;
  PetFeedTarget read;
  read.uid = *uid;
  const std::string* name = target["displayName"].asString();
  // A stored empty name is kept as it is; only a missing name or one that is not a text is
  // replaced by the uid.
  read.displayName = name ? *name : *uid;
  read.preferredShortId = preferredShortId(*dict);
  read.preferredConversationId = preferredConversationId(*dict);
  return read;
}

objc::Array PetFeedSettings::preferredFeedTargets() {
  objc::Array enabled;
  objc::Value targets = store_.arrayForKey(TalvoSettingsKeyPetFeedPreferredFriends);
  const objc::Array* list = targets.asArray();
  if (!list) return enabled;
  // Read once before the loop, so all targets are judged by the same set of records.
  objc::Value configs = store_.dictionaryForKey(TalvoSettingsKeyPetFeedFriendConfigs);
  for (const objc::Value& element : *list) {
    const objc::Dictionary* target = element.asDictionary();
    if (!target) continue;
    std::optional<std::string> uid = host::textOf(element["uid"]);
    if (!uid) continue;
    objc::Value on = configs[*uid]["enabled"];
    // Only a number or a boolean can switch a target off. A missing flag, or a text such as "0",
    // leaves it enabled.
    if ((on.isNumber() || on.kind() == objc::Value::Kind::Bool) && !foundation::boolValue(on)) continue;
    // The copy keeps the other keys, such as the name and conversation ids that readFeedTarget
    // looks up. The uid becomes text because the friend records are keyed by text.
    objc::Dictionary copy = *target;
    copy["uid"] = *uid;
    enabled.emplace_back(std::move(copy));
  }
  return enabled;
}

// Returns nil instead of a value of another kind, so callers can look up keys in the result
// without checking it first.
objc::Value PetFeedSettings::friendFoodConfigForPeerUid(std::string_view uid) {
  if (uid.empty()) return {};
  objc::Value record = store_.dictionaryForKey(TalvoSettingsKeyPetFeedFriendConfigs)[uid];
  return record.asDictionary() ? record : objc::Value();
}

std::string PetFeedSettings::petFeedFrequencyMode() {
  std::optional<std::string> mode = store_.stringForKey(TalvoSettingsKeyPetFeedFrequencyMode);
  if (!mode || mode->empty()) return std::string(kPetFeedModeDaily);
  return *mode;
}

// An unknown mode in the friend's record is ignored, but an unknown global mode is passed through.
// A global "weekly" therefore comes back as "weekly".
std::string PetFeedSettings::effectiveFrequencyModeForPeerUid(std::string_view uid) {
  const std::string* own = friendFoodConfigForPeerUid(uid)["frequency_mode"].asString();
  if (own && (*own == kPetFeedModeDaily || *own == kPetFeedModePerLaunch)) return *own;
  return petFeedFrequencyMode();
}

bool PetFeedSettings::effectiveAllowPaidForPeerUid(std::string_view uid) {
  return effectiveFrequencyModeForPeerUid(uid) == kPetFeedModePerLaunch;
}

// Not the opposite of allow-paid: under an unknown global mode such as "weekly" both are false.
bool PetFeedSettings::effectiveClaimOnRelaunchForPeerUid(std::string_view uid) {
  return effectiveFrequencyModeForPeerUid(uid) == kPetFeedModeDaily;
}

std::optional<std::string> PetFeedSettings::afterFeedMessageForPeerUid(std::string_view uid) {
  objc::Value record = friendFoodConfigForPeerUid(uid);
  // The friend's own switch, read as the settings store reads a flag (a text "NO" is off); off: no message,
  // whatever the default says.
  if (!TalvoSettingsStore::booleanReading(record["after_feed_msg_enabled"]).value_or(true))
    return std::nullopt;
  // The friend's own text needs no default switch. A blank one counts as missing and falls through
  // to the default.
  if (const std::string* own = record["after_feed_msg"].asString()) {
    std::string trimmed = foundation::trimWhitespaceAndNewlines(*own);
    if (!trimmed.empty()) return trimmed;
  }
  // The default text has its own switch, which is off when nothing is stored.
  if (!store_.boolForKey(TalvoSettingsKeyPetFeedDefaultAfterFeedMsgEnabled, false)) return std::nullopt;
  std::optional<std::string> fallback = store_.stringForKey(TalvoSettingsKeyPetFeedDefaultAfterFeedMsg);
  if (!fallback) return std::nullopt;
  std::string trimmed = foundation::trimWhitespaceAndNewlines(*fallback);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// The records are not merged: a friend's dictionary replaces the global one as a whole, and a
// value of another kind, such as a text, gives way to the global record.
objc::Value PetFeedSettings::foodRecord(std::string_view uid, std::string_view friendKey,
                                        std::string_view globalKey) {
  objc::Value own = friendFoodConfigForPeerUid(uid)[friendKey];
  if (own.asDictionary()) return own;
  return store_.dictionaryForKey(globalKey);
}

objc::Value PetFeedSettings::primaryFoodRecordForPeerUid(std::string_view uid) {
  return foodRecord(uid, "primary_food", TalvoSettingsKeyPetFeedPrimaryFood);
}

objc::Value PetFeedSettings::backupFoodRecordForPeerUid(std::string_view uid) {
  return foodRecord(uid, "backup_food", TalvoSettingsKeyPetFeedBackupFood);
}

// Checking the flag, rewriting the records and setting the flag happen in one block on the store's
// queue. The store calls inside it are made from that queue, so the store must accept them there.
void PetFeedSettings::migratePetFeedModeExtraDefaultsIfNeeded() {
  store_.tl_syncOnStoreQueue([&] {
    if (store_.boolForKey(kTalvoSettingsKeyPetFeedModeExtraDefaultsMigrated, false)) return;
    objc::Value configs = store_.dictionaryForKey(TalvoSettingsKeyPetFeedFriendConfigs);
    const objc::Dictionary* all = configs.asDictionary();
    if (all && !all->empty()) {
      objc::Dictionary cleaned;
      bool removed = false;
      for (const auto& [uid, value] : *all) {
        const objc::Dictionary* record = value.asDictionary();
        // Records that are not dictionaries are left out of the cleaned set, so they disappear
        // from the store if it is written back.
        if (!record) continue;
        objc::Dictionary copy = *record;
        // The |= form runs both erases whatever the first one found; a short-circuiting || could
        // skip the second.
        removed |= copy.erase("claim_on_relaunch") > 0;
        removed |= copy.erase("allow_paid") > 0;
        cleaned.emplace(uid, std::move(copy));
      }
      // Without a removed key the stored dictionary is not written, so even its malformed records
      // stay as they were.
      if (removed)
        store_.setDictionary(objc::Value(std::move(cleaned)), TalvoSettingsKeyPetFeedFriendConfigs);
    }
    // Set last, and also when there was nothing to remove. Repeating the clean-up before this
    // point does no harm, since erasing a missing key changes nothing.
    store_.setBool(true, kTalvoSettingsKeyPetFeedModeExtraDefaultsMigrated);
  });
}

}  // namespace tl::petfeed
