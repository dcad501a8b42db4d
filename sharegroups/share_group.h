// ShareGroup: one named list of mutual friends to whom a video or a comment is shared in one action, and the
// member record that every share-group part exchanges (a dictionary of strings under the keys below).
//
// A group's title and members are replaced whole by the store's queue while screens on the main thread read
// them, so both sit behind the group's own lock and are handed out as copies.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/objc/value.h"

inline constexpr std::string_view ShareGroupMemberKeyUid = "uid";
inline constexpr std::string_view ShareGroupMemberKeyDisplayName = "displayName";
inline constexpr std::string_view ShareGroupMemberKeySubTitle = "subTitle";
inline constexpr std::string_view ShareGroupMemberKeyAvatarURL = "avatarURL";
inline constexpr std::string_view ShareGroupMemberKeyToSessionID = "toSessionID";

class ShareGroup {
 public:
  ShareGroup(std::string groupId, std::string title, objc::Array members, double createdAt);

  const std::string& groupId() const { return groupId_; }
  double createdAt() const { return createdAt_; }
  std::string title() const;
  void setTitle(std::string title);
  objc::Array members() const;
  void setMembers(objc::Array members);

  // The stored form: "groupId", "title", "members", "createdAt".
  objc::Value dictionaryRepresentation() const;
  // A group from its stored form; null for anything but a dictionary. A non-string "groupId" gets a new UUID
  // (an empty string stays empty), members are normalised, "createdAt" is read as a number (a decimal string
  // counts) or 0.
  static std::shared_ptr<ShareGroup> groupFromDictionary(const objc::Value& value);
  // The members' user ids: trimmed, non-empty, each once, in member order.
  std::vector<std::string> memberUserIds() const;

  // Member records from friend or member records: dictionaries with a string "uid" that is non-empty once
  // trimmed, the first record of each uid kept, holding exactly the five member keys ("toSessionID" only when
  // non-empty). A missing input gives an empty list.
  static objc::Array dedupedMembers(const objc::Value& records);

 private:
  friend class ShareGroupManager;  // gives a duplicate id a fresh one while loading
  std::string groupId_;
  double createdAt_ = 0;
  mutable std::mutex mutex_;  // guards title_ and members_
  std::string title_;
  objc::Array members_;
};

using ShareGroupRef = std::shared_ptr<ShareGroup>;
