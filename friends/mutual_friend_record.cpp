/*
 * Builds the dictionary for one mutual friend, reads typed values back out of such dictionaries
 * and puts lists of them in display order. The readers answer "", false or 0 for a missing key, so
 * sorting also works on a record that lacks some keys.
 */
#include "friends/mutual_friend_record.h"

#include <algorithm>

#include "platform/foundation/ns_string.h"

using objc::Value;

objc::Dictionary MutualFriendRecord::make(const MutualFriendContact& c, bool isAlreadyAdded,
                                          int64_t chatDays) {
  // The alias decides twice: it is the name shown, and it frees the nickname for the subtitle.
  // With alias "Bo", nickname "Robert" and no ids the record shows "Bo" over "Robert"; without the
  // alias it shows "Robert" and an empty subtitle.
  bool byAlias = !c.alias.empty();
  std::string displayName = byAlias ? c.alias : !c.nickname.empty() ? c.nickname : c.uid;
  std::string subTitle = !c.customID.empty()  ? c.customID
                         : !c.shortID.empty() ? c.shortID
                         : byAlias            ? c.nickname
                                              : std::string();
  objc::Dictionary record;
  record.emplace(kMutualFriendKeyUid, Value(c.uid));
  record.emplace(kMutualFriendKeyDisplayName, Value(displayName));
  record.emplace(kMutualFriendKeySubTitle, Value(subTitle));
  record.emplace(kMutualFriendKeyNickname, Value(c.nickname));
  record.emplace(kMutualFriendKeyAlias, Value(c.alias));
  record.emplace(kMutualFriendKeyCustomID, Value(c.customID));
  record.emplace(kMutualFriendKeyShortID, Value(c.shortID));
  record.emplace(kMutualFriendKeyAvatarURL, Value(c.avatarURL));
  record.emplace(kMutualFriendKeyFollowStatus, Value(c.followStatus));
  record.emplace(kMutualFriendKeyFollowerStatus, Value(c.followerStatus));
  // Written without a look at the two statuses, so the caller must pass mutual follows only; the
  // directory filters its contacts before calling.
  record.emplace(kMutualFriendKeyIsMutualFollow, Value(true));
  record.emplace(kMutualFriendKeyIsAlreadyAdded, Value(isAlreadyAdded));
  record.emplace(kMutualFriendKeySelected, Value(false));
  record.emplace(kMutualFriendKeyChatDays, Value(chatDays));
  // The limit itself counts: 3 days give true, 2 give false.
  record.emplace(kMutualFriendKeyHasFlame, Value(chatDays >= kMutualFriendFlameDays));
  return record;
}

std::string MutualFriendRecord::text(const objc::Dictionary& record, std::string_view key) {
  auto it = record.find(key);
  if (it == record.end()) return {};
  const Value& v = it->second;
  if (const std::string* s = v.asString()) return *s;
  if (v.asInt() || v.asDouble()) return foundation::stringValue(v);
  return {};
}

bool MutualFriendRecord::flag(const objc::Dictionary& record, std::string_view key) {
  auto it = record.find(key);
  if (it == record.end()) return false;
  return foundation::boolValue(it->second);
}

int64_t MutualFriendRecord::integer(const objc::Dictionary& record, std::string_view key) {
  auto it = record.find(key);
  return it == record.end() ? 0 : foundation::longLongValue(it->second);
}

void sortMutualFriendsForDisplay(std::vector<objc::Dictionary>& records) {
  // Each criterion is consulted only when the ones before it tie, and equal records compare false
  // both ways, as std::stable_sort requires.
  std::stable_sort(records.begin(), records.end(), [](const objc::Dictionary& a, const objc::Dictionary& b) {
    bool flameA = MutualFriendRecord::flag(a, kMutualFriendKeyHasFlame);
    bool flameB = MutualFriendRecord::flag(b, kMutualFriendKeyHasFlame);
    // The stored flag outranks the day count: a record flagged with 3 days comes before an
    // unflagged one that says 10.
    if (flameA != flameB) return flameA;
    int64_t daysA = MutualFriendRecord::integer(a, kMutualFriendKeyChatDays);
    int64_t daysB = MutualFriendRecord::integer(b, kMutualFriendKeyChatDays);
    if (daysA != daysB) return daysA > daysB;
    return foundation::localizedCaseInsensitiveCompare(
               MutualFriendRecord::text(a, kMutualFriendKeyDisplayName),
               MutualFriendRecord::text(b, kMutualFriendKeyDisplayName)) < 0;
  });
}
