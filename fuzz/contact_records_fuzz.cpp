// The host's contact and share records as the plugin reads them from plain values (JSON here): friend
// records built from a contact's fields must read back those fields; the display sort takes any records; a
// share group read from its stored form stores the same form again, one the settings file can hold; member
// records once normalised stay as they are.
#include "friends/mutual_friend_record.h"
#include "friends/mutual_friends_directory.h"
#include "fuzz/fuzz_support.h"
#include "platform/foundation/json.h"
#include "platform/foundation/plist.h"
#include "sharegroups/share_group.h"

namespace {

using R = MutualFriendRecord;

// Makes a record from every dictionary and compares it with the fields it was made from. The sort
// then gets two lists: the made records, which have all their keys, and the dictionaries as given,
// where keys may be missing or hold other types.
void friendRecords(const objc::Array& elements) {
  std::vector<objc::Dictionary> made, given;
  for (const objc::Value& element : elements) {
    const objc::Dictionary* d = element.asDictionary();
    // Anything but a dictionary only goes through the contact reader, whose result is dropped; the
    // point is that it returns.
    if (!d) {
      (void)MutualFriendsDirectory::readContact(element);
      continue;
    }
    given.push_back(*d);
    // Fields pass through the typed readers before the record is made. The comparison below is
    // therefore between converted values, and a field given in another type need not survive in
    // its original form.
    MutualFriendContact c{R::text(*d, kMutualFriendKeyUid),
                          R::text(*d, kMutualFriendKeyNickname),
                          R::text(*d, kMutualFriendKeyAlias),
                          R::text(*d, kMutualFriendKeyCustomID),
                          R::text(*d, kMutualFriendKeyShortID),
                          R::text(*d, kMutualFriendKeyAvatarURL),
                          R::integer(*d, kMutualFriendKeyFollowStatus),
                          R::integer(*d, kMutualFriendKeyFollowerStatus)};
    bool added = R::flag(*d, kMutualFriendKeyIsAlreadyAdded);
    int64_t days = R::integer(*d, kMutualFriendKeyChatDays);
    objc::Dictionary record = R::make(c, added, days);
    // The field comparison would not notice an extra key, so the size is checked as well.
    fuzz::check(record.size() == kMutualFriendRecordKeys.size(), "a friend record without all its keys",
                fuzz::show(record));
    // Reads the record with the same readers that filled the contact, so a difference comes from
    // how the record was made.
    bool same = R::text(record, kMutualFriendKeyUid) == c.uid &&
                R::text(record, kMutualFriendKeyNickname) == c.nickname &&
                R::text(record, kMutualFriendKeyAlias) == c.alias &&
                R::text(record, kMutualFriendKeyCustomID) == c.customID &&
                R::text(record, kMutualFriendKeyShortID) == c.shortID &&
                R::text(record, kMutualFriendKeyAvatarURL) == c.avatarURL &&
                R::integer(record, kMutualFriendKeyFollowStatus) == c.followStatus &&
                R::integer(record, kMutualFriendKeyFollowerStatus) == c.followerStatus &&
                R::integer(record, kMutualFriendKeyChatDays) == days &&
                R::flag(record, kMutualFriendKeyIsAlreadyAdded) == added;
    fuzz::check(same, "a friend record reads back other fields",
                fuzz::show(element) + "\n---\n" + fuzz::show(record));
    made.push_back(std::move(record));
  }
  // No order is asserted for either list; the sort only has to cope with them.
  sortMutualFriendsForDisplay(made);
  sortMutualFriendsForDisplay(given);
}

// The list must be an array, since asArray() is dereferenced without a test; the entry point wraps
// other values first.
void shareGroups(const objc::Value& list) {
  // Normalising has to be idempotent: a second pass over its own result must change nothing, down
  // to integers staying integers.
  objc::Array members = ShareGroup::dedupedMembers(list);
  fuzz::check(fuzz::sameValue(ShareGroup::dedupedMembers(members), members, fuzz::Numbers::SameKind),
              "normalised members change when normalised again", fuzz::show(members));
  for (const objc::Value& element : *list.asArray()) {
    ShareGroupRef group = ShareGroup::groupFromDictionary(element);
    // An element that does not make a group is skipped, as there is no stored form to compare.
    if (!group) continue;
    objc::Value stored = group->dictionaryRepresentation();
    // Checked apart from the reading back, because a form could read back equal from memory and
    // still hold a value that a property list cannot express.
    foundation::Status storable = foundation::checkPlistValue(stored);
    fuzz::check(storable.ok(), "a share group's stored form the settings file cannot hold",
                storable ? "" : storable.error().message);
    ShareGroupRef again = ShareGroup::groupFromDictionary(stored);
    // Compares the two dictionary forms, not the groups. An integer 1 that came back as the real
    // 1.0 would fail here.
    fuzz::check(again && fuzz::sameValue(again->dictionaryRepresentation(), stored, fuzz::Numbers::SameKind),
                "a share group stored reads back differently", fuzz::show(stored));
    (void)group->memberUserIds();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::process();
  foundation::Result<objc::Value> read = foundation::parseJson(fuzz::text(data, size));
  if (!read) return 0;
  // A single top-level value becomes a list of one, so {"uid":"1"} is handled like [{"uid":"1"}]
  // and both functions receive an array.
  objc::Value list = read->asArray() ? *read : objc::Value(objc::Array{*read});
  friendRecords(*list.asArray());
  shareGroups(list);
  return 0;
}
