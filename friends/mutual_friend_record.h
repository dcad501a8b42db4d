// MutualFriendRecord: one friend of the mutual-follow directory, the dictionary every screen that picks
// friends reads (the picker, the feed-target card, the share-group member picker) and the hand-over stores.
// Exactly the 15 keys of kMutualFriendRecordKeys, all present in every record the directory builds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/objc/value.h"

inline constexpr std::string_view kMutualFriendKeyUid = "uid";
inline constexpr std::string_view kMutualFriendKeyDisplayName = "displayName";
inline constexpr std::string_view kMutualFriendKeySubTitle = "subTitle";
inline constexpr std::string_view kMutualFriendKeyNickname = "nickname";
inline constexpr std::string_view kMutualFriendKeyAlias = "alias";
inline constexpr std::string_view kMutualFriendKeyCustomID = "customID";
inline constexpr std::string_view kMutualFriendKeyShortID = "shortID";
inline constexpr std::string_view kMutualFriendKeyAvatarURL = "avatarURL";
inline constexpr std::string_view kMutualFriendKeyFollowStatus = "followStatus";
inline constexpr std::string_view kMutualFriendKeyFollowerStatus = "followerStatus";
inline constexpr std::string_view kMutualFriendKeyIsMutualFollow = "isMutualFollow";
inline constexpr std::string_view kMutualFriendKeyIsAlreadyAdded = "isAlreadyAdded";
inline constexpr std::string_view kMutualFriendKeySelected = "selected";
inline constexpr std::string_view kMutualFriendKeyChatDays = "chatDays";
inline constexpr std::string_view kMutualFriendKeyHasFlame = "hasFlame";

// The record's keys in the order they are built.
inline constexpr std::array<std::string_view, 15> kMutualFriendRecordKeys = {kMutualFriendKeyUid,
                                                                             kMutualFriendKeyDisplayName,
                                                                             kMutualFriendKeySubTitle,
                                                                             kMutualFriendKeyNickname,
                                                                             kMutualFriendKeyAlias,
                                                                             kMutualFriendKeyCustomID,
                                                                             kMutualFriendKeyShortID,
                                                                             kMutualFriendKeyAvatarURL,
                                                                             kMutualFriendKeyFollowStatus,
                                                                             kMutualFriendKeyFollowerStatus,
                                                                             kMutualFriendKeyIsMutualFollow,
                                                                             kMutualFriendKeyIsAlreadyAdded,
                                                                             kMutualFriendKeySelected,
                                                                             kMutualFriendKeyChatDays,
                                                                             kMutualFriendKeyHasFlame};

// Chat days from which a friend has a spark.
inline constexpr int64_t kMutualFriendFlameDays = 3;

// What the directory read of one contact (texts empty when the host gave none).
struct MutualFriendContact {
  std::string uid;
  std::string nickname;
  std::string alias;
  std::string customID;
  std::string shortID;
  std::string avatarURL;
  int64_t followStatus = 0;
  int64_t followerStatus = 0;
};

struct MutualFriendRecord {
  // A contact's record: displayName is the alias, else the nickname, else the uid; subTitle the custom id,
  // else the short id, else (under an alias) the nickname, else ""; "hasFlame" from kMutualFriendFlameDays.
  static objc::Dictionary make(const MutualFriendContact& contact, bool isAlreadyAdded, int64_t chatDays);

  // Readings of a record as the screens use them: a text or a number's decimal text ("" otherwise); a
  // boolean or number as a flag; a number (or numeric text) as an integer.
  static std::string text(const objc::Dictionary& record, std::string_view key);
  static bool flag(const objc::Dictionary& record, std::string_view key);
  static int64_t integer(const objc::Dictionary& record, std::string_view key);
};

// The display order of records: spark friends first; then more chat days first; then the display name in
// localized case-insensitive ascending order. Stable, so equal records keep their order.
void sortMutualFriendsForDisplay(std::vector<objc::Dictionary>& records);
