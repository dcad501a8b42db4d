/*
 * Turns picked friend records into stored configurations, giving each record exactly one outcome
 * and the caller one answer. The loop settles unusable or repeated records at once and sends the
 * others to validation, whose callbacks store a configuration and settle the rest. A shared Run
 * collects the outcomes under its mutex; the last settled record or the deadline, whichever is
 * first, closes it and posts the result to the main queue.
 */
#include "friends/bulk_add.h"

#include <memory>
#include <mutex>
#include <set>

#include "engine/conversation_ids.h"
#include "friends/default_add_message.h"
#include "friends/mutual_friend_record.h"
#include "host/id_text.h"
#include "platform/dispatch/dispatch.h"

using objc::Value;

namespace {

enum class Outcome { Pending, Added, MissingId, AlreadyAdded, NotValidated, Failed };

// One add in progress. Its outcomes change on the caller's thread and the main queue, under the mutex.
struct Run {
  std::mutex mutex;
  std::vector<Outcome> outcomes;
  // Same length and indexes as outcomes; an entry stays null unless its record was added.
  std::vector<TalvoConfigRef> configs;  // by record, the configuration added for it
  size_t processed = 0;
  bool answered = false;
  MutualFriendsBulkAdd::Completion completion;
  DailyScheduler* scheduler = nullptr;

  // Settles record i once; the last settled record answers.
  void settle(size_t i, Outcome outcome, TalvoConfigRef config = nullptr) {
    std::lock_guard lock(mutex);
    // A second outcome for the same record is ignored, so processed counts records and not calls:
    // three records answer at the third settled one, even if an earlier one reports twice.
    if (answered || outcomes[i] != Outcome::Pending) return;
    outcomes[i] = outcome;
    configs[i] = std::move(config);
    if (++processed == outcomes.size()) answerLocked();
  }

  // The bound passed: what is still outstanding is not validated.
  void expire() {
    std::lock_guard lock(mutex);
    if (answered) return;
    for (Outcome& o : outcomes)
      if (o == Outcome::Pending) o = Outcome::NotValidated;
    answerLocked();
  }

  void answerLocked() {
    answered = true;
    MutualFriendsBulkAdd::Counts counts;
    // Filled in record order, not in the order the validations answered, so the scheduler gets the
    // configurations as they were picked.
    std::vector<TalvoConfigRef> added;
    for (size_t i = 0; i < outcomes.size(); ++i) {
      switch (outcomes[i]) {
        case Outcome::Added:
          ++counts.added;
          added.push_back(configs[i]);
          break;
        case Outcome::MissingId:
          ++counts.missingId;
          break;
        case Outcome::AlreadyAdded:
          ++counts.alreadyAdded;
          break;
        case Outcome::NotValidated:
          ++counts.notValidated;
          break;
        case Outcome::Failed:
          ++counts.failed;
          break;
        // Not reached with a pending record: settle waits for all of them and expire has replaced
        // the rest.
        case Outcome::Pending:
          break;
      }
    }
    // Posting keeps the completion and the scheduler from running under the mutex, and keeps the
    // answer on the main queue even when the loop itself settled the last record.
    dispatch::async(dispatch::mainQueue(), [completion = std::move(completion), counts,
                                            added = std::move(added), scheduler = scheduler] {
      if (scheduler && !added.empty()) scheduler->tl_scheduleSendsForPendingConfigs(added);
      if (!completion) return;
      // One success is enough: with 1 added and 2 failed the caller gets 1 and no error, and the
      // other counts are dropped.
      if (counts.added >= 1) return completion(counts.added, std::nullopt);
      completion(0, TalvoError(TalvoErrorCodeBulkAddNothingAdded, MutualFriendsBulkAdd::summaryText(counts)));
    });
  }
};

// A record's uid, trimmed of white space and line breaks.
std::optional<std::string> uidOf(const Value& record) {
  // A record that is no dictionary is treated like one without a uid, and both end as MissingId.
  const objc::Dictionary* d = record.asDictionary();
  if (!d) return std::nullopt;
  auto it = d->find(kMutualFriendKeyUid);
  if (it == d->end()) return std::nullopt;
  return tl::host::trimmedIdText(it->second);
}

}  // namespace

MutualFriendsBulkAdd::MutualFriendsBulkAdd(TalvoSettingsStore& store, UserDirectory& users,
                                           ConfigList& configs, MutualFriendsDirectory& directory,
                                           DailyScheduler& scheduler)
    : store_(store), users_(users), configs_(configs), directory_(directory), scheduler_(scheduler) {
  validate_ = [this](const std::vector<std::string>& ids, UserDirectory::LookupCompletion completion) {
    users_.validateConversationIds(ids, std::move(completion));
  };
}

// An empty function here makes the call in the loop throw, so each record that reaches validation
// is counted as failed.
void MutualFriendsBulkAdd::setValidate(Validate validate) {
  validate_ = std::move(validate);
}

std::string MutualFriendsBulkAdd::summaryText(const Counts& counts) {
  std::string text;
  auto part = [&](int64_t count, std::string_view before, std::string_view after) {
    // Zero counts leave no trace: missingId 2 and failed 1 give "有 2 项缺少用户 ID；有 1 项处理异常；".
    if (count >= 1) text += std::string(before) + std::to_string(count) + std::string(after);
  };
  part(counts.missingId, "有 ", " 项缺少用户 ID；");
  part(counts.alreadyAdded, "有 ", " 人已在列表中；");
  part(counts.notValidated, "有 ",
       " 人未通过会话校验（插件用「本地是否能读到私聊消息」判断会话是否有效：从未私聊、清空记录或新版抖音接口"
       "变更"
       "时都会失败）；");
  part(counts.failed, "有 ", " 项处理异常；");
  return text.empty() ? std::string("未能添加任何配置。") : text;
}

void MutualFriendsBulkAdd::addSelectedFriendsConfigs(const objc::Array& records,
                                                     const std::optional<std::string>& defaultMessage,
                                                     Completion completion) {
  if (records.empty()) {
    if (completion) completion(0, TalvoError(TalvoErrorEmptySelection));
    return;
  }
  // Only an absent message takes the default; an empty string is kept as given.
  std::string message = defaultMessage ? *defaultMessage : TLDefaultAddMessage(store_);
  std::optional<std::string> me = users_.getMyUserId();
  if (!me) {
    if (completion) completion(0, TalvoError(TalvoErrorNoOwnUserId));
    return;
  }
  auto run = std::make_shared<Run>();
  // Sized for all records before the loop, so records settled early cannot make the run look
  // complete.
  run->outcomes.assign(records.size(), Outcome::Pending);
  run->configs.resize(records.size());
  run->completion = std::move(completion);
  run->scheduler = &scheduler_;
  // One deadline for the whole add, however many records it holds: the validations run side by side.
  dispatch::after(kValidationTimeoutSeconds, dispatch::mainQueue(), [run] { run->expire(); });

  std::set<std::string, std::less<>> picked;  // the uids taken so far: a repeat is already in the list
  for (size_t i = 0; i < records.size(); ++i) {
    try {
      std::optional<std::string> uid = uidOf(records[i]);
      if (!uid) {
        run->settle(i, Outcome::MissingId);
        continue;
      }
      // The set is needed besides the directory because an earlier pick may still be awaiting
      // validation and not be stored yet. With 7 picked twice, the second is AlreadyAdded even if
      // the first later fails.
      if (!picked.insert(*uid).second || directory_.isUserAlreadyConfigured(uid)) {
        run->settle(i, Outcome::AlreadyAdded);
        continue;
      }
      std::string name;
      if (const objc::Dictionary* d = records[i].asDictionary())
        name = MutualFriendRecord::text(*d, kMutualFriendKeyDisplayName);
      validate_(
          tl::oneToOneConversationIdCandidates(*me, *uid),
          [this, run, i, name, message](std::optional<std::string> key, std::optional<std::string> validName,
                                        std::optional<TalvoError>) {
            // This callback can run after the loop has ended, out of reach of the outer try, so it
            // turns its own exceptions into Failed. Otherwise the record would stay pending until
            // the deadline.
            try {
              if (!key || key->empty()) return run->settle(i, Outcome::NotValidated);
              {
                // A late answer, after the bound passed, adds nothing.
                std::lock_guard lock(run->mutex);
                if (run->answered || run->outcomes[i] != Outcome::Pending) return;
              }
              TalvoConfigRef config =
                  TalvoConfig::configWithUserId(*key, validName ? *validName : name, message, true);
              // Nothing is scheduled here, because answerLocked offers all the added
              // configurations as one group; scheduling them singly would lose the staggering.
              configs_.addTalvoConfigWithoutScheduling(config);
              run->settle(i, Outcome::Added, config);
            } catch (...) {
              run->settle(i, Outcome::Failed);
            }
          });
    } catch (...) {
      // One record's exception costs that record alone, and the loop goes on. If its callback had
      // already settled it, this call changes nothing.
      run->settle(i, Outcome::Failed);
    }
  }
}
