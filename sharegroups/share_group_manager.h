// ShareGroupManager: the process's list of share groups, kept sorted by creation time and written whole to
// the setting "shareGroups" after every change. Every read and change of the list, and every write to the
// settings store, runs synchronously on the serial queue "com.talvo.sharegroup.manager" (inline when the
// caller already runs there). The list is read from the store once, at creation; from then on it is the
// truth.
//
// Loading keeps what it cannot use: a stored element that is no group (not a dictionary) is written back
// unchanged after the groups, a group stored with an empty id is given a fresh one, and a group whose id
// repeats an earlier one's gets a fresh id, so that every lookup, rename and removal names one group.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch/dispatch.h"
#include "sharegroups/share_group.h"

class TalvoSettingsStore;

class ShareGroupManager {
 public:
  // Fills in each member's one-to-one conversation id before a member list is stored.
  using MemberEnrichment = std::function<objc::Array(const objc::Array&)>;

  // The process's store over the settings store, its members enriched by the share sender's resolution.
  static ShareGroupManager& shared();

  ShareGroupManager(TalvoSettingsStore& store, MemberEnrichment enrich);
  ShareGroupManager(const ShareGroupManager&) = delete;
  ShareGroupManager& operator=(const ShareGroupManager&) = delete;

  // A snapshot of the list (the list's own group objects), sorted by creation time.
  std::vector<ShareGroupRef> allGroups();
  bool hasGroups();
  // The group with exactly this id; null for an empty id or none.
  ShareGroupRef groupWithId(std::string_view groupId);

  // A new group titled with the trimmed title ("未命名分组" when blank or missing), without members, created
  // now.
  ShareGroupRef createGroupWithTitle(std::optional<std::string> title);
  // Gives the group the trimmed title; a blank title or an empty id changes and writes nothing.
  void renameGroup(std::string_view groupId, std::string_view title);
  void removeGroup(std::string_view groupId);
  // Normalises the records (friend or member records), fills in their conversation ids on the caller's
  // thread, then stores them as the group's members; an empty list is stored too. Answers whether the group
  // was there: an empty id, or one that names no group (deleted meanwhile, say), changes and writes nothing.
  bool setMembers(const objc::Value& records, std::string_view groupId);

 private:
  void syncOnQueue(const std::function<void()>& fn);
  void loadFromStore();
  void persistLocked();
  static void sortGroups(std::vector<ShareGroupRef>& groups);
  ShareGroupRef findLocked(std::string_view groupId) const;

  TalvoSettingsStore& store_;
  MemberEnrichment enrich_;
  dispatch::QueueRef queue_;
  char queueKey_ = 0;
  std::vector<ShareGroupRef> groups_;
  objc::Array unreadable_;  // stored elements that are no group, written back as they came
};
