// MutualFriendsBulkAdd: daily-message configurations for a list of picked friend records. Each pick is
// checked before it is stored: a record without a uid, one whose uid a configuration of the signed-in
// account is already for, or one repeating a uid met earlier in the same pick, is counted and skipped; the
// others are validated against the chat (both orders of the one-to-one conversation id) and added, enabled,
// with the given message (the default add message when none), under the conversation key the validation
// found.
//
// The loop runs on the caller's thread; the validations answer on the main queue. The whole add has one
// deadline, kValidationTimeoutSeconds after it starts, whatever the number of records: a validation still
// outstanding then counts as not validated, and its late answer adds nothing. The answer comes once on the
// main queue: (added, nothing) when something was added, else (0, -5 with the summary of what went wrong).
// An empty list (-1) and a missing own user id (-2) answer at once on the caller's thread. The
// configurations added are offered to the scheduler as one group, so their first sends are staggered
// 1 + 3·i s.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/daily_scheduler.h"
#include "engine/talvo_error.h"
#include "engine/user_directory.h"
#include "friends/mutual_friends_directory.h"
#include "platform/objc/value.h"

class MutualFriendsBulkAdd {
 public:
  using Completion = std::function<void(int64_t added, std::optional<TalvoError>)>;
  // Validation of the candidate conversation ids (the user directory's validateConversationIds).
  using Validate =
      std::function<void(const std::vector<std::string>& conversationIds, UserDirectory::LookupCompletion)>;

  static constexpr double kValidationTimeoutSeconds = 20;

  struct Counts {
    int64_t added = 0;
    int64_t missingId = 0;
    int64_t alreadyAdded = 0;
    int64_t notValidated = 0;
    int64_t failed = 0;
  };

  MutualFriendsBulkAdd(TalvoSettingsStore& store, UserDirectory& users, ConfigList& configs,
                       MutualFriendsDirectory& directory, DailyScheduler& scheduler);

  // Replaces the validation (tests give a host that answers late or never).
  void setValidate(Validate validate);

  void addSelectedFriendsConfigs(const objc::Array& records, const std::optional<std::string>& defaultMessage,
                                 Completion completion);

  // The summary of an add that added nothing: a part for each count of at least 1, or "未能添加任何配置。".
  static std::string summaryText(const Counts& counts);

 private:
  TalvoSettingsStore& store_;
  UserDirectory& users_;
  ConfigList& configs_;
  MutualFriendsDirectory& directory_;
  DailyScheduler& scheduler_;
  Validate validate_;
};
