/*
 * Keeps the claimable spark tasks found in achieve answers, filed by conversation short id, so
 * that a claim can take their tokens while they are fresh. An answer is searched for its chat and
 * filtered for claimable tasks before it is stored. A reader first looks in the cache, then has a
 * fetch started on the main queue and polls until the answer is filed or time runs out; it should
 * therefore not block the main queue itself. One mutex guards the entries and the in-flight marks,
 * and queued blocks check a weak token before they touch the cache.
 */
#include "petfeed/sparks/spark_achieve_cache.h"

#include <algorithm>
#include <memory>

#include "host/host_access.h"
#include "host/id_text.h"
#include "petfeed/game/context_builder.h"
#include "petfeed/loose_values.h"
#include "petfeed/pet_feed_log.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/string_format.h"
#include "platform/objc/guarded.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"

namespace tl::petfeed {

namespace {

constexpr std::string_view kShortIdKeys[] = {"conversation_short_id", "conv_short_id", "conversationShortId",
                                             "short_id", "shortId"};
constexpr std::string_view kRewardKeys[] = {"reward_spark", "spark_reward", "reward_amount", "reward_num",
                                            "spark_amount", "spark",        "amount",        "reward_value"};

std::optional<std::string> shortIdUnderKeys(const objc::Value& dict) {
  // The first key with a usable id wins; a key whose value gives none is passed over.
  for (std::string_view key : kShortIdKeys) {
    if (auto id = sparkShortIdStringFromObject(dict[key])) return id;
  }
  return std::nullopt;
}

int64_t rewardUnderKeys(const objc::Value& dict) {
  for (std::string_view key : kRewardKeys) {
    int64_t value = intFromObject(dict[key]);
    // Amounts outside 1 to 20 are skipped, not cut to fit, and the search goes on: reward_spark 0,
    // amount 50 and reward_value 3 give 3. A result of 0 means that no key had a usable amount.
    if (value >= 1 && value <= 20) return value;
  }
  return 0;
}

std::optional<std::string> nonEmptyText(const objc::Value& value) {
  std::optional<std::string> text = stringFromObject(value);
  // Empty text counts as missing, so that callers go on to their next key.
  if (!text || text->empty()) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> sparkShortIdStringFromObject(const objc::Value& value) {
  return host::shortIdText(value);
}

std::optional<std::string> conversationShortIdFromAchieveResponse(const objc::Value& answer) {
  // The id is looked for from the outside in: the answer itself, then its "data", then the
  // "conv_info" within. The answer may also be an object that is no dictionary, in which case the
  // search starts at "data".
  if (answer.asDictionary()) {
    if (auto id = shortIdUnderKeys(answer)) return id;
  }
  objc::Value data = host::valueForKeyOrNil(answer, "data");
  if (!data.asDictionary()) return std::nullopt;
  if (auto id = shortIdUnderKeys(data)) return id;
  objc::Value conv = data["conv_info"];
  for (std::string_view key : {"conv_short_id", "conversation_short_id"}) {
    if (auto id = sparkShortIdStringFromObject(conv[key])) return id;
  }
  return std::nullopt;
}

std::optional<std::string> conversationShortIdFromObject(const objc::Value& conversation) {
  if (conversation.isNil()) return std::nullopt;
  for (std::string_view key : {"shortID", "conversationShortID"}) {
    if (auto id = sparkShortIdStringFromObject(host::valueForKeyOrNil(conversation, key))) return id;
  }
  return std::nullopt;
}

bool sparkTaskDictLooksClaimable(const objc::Value& task) {
  const objc::Dictionary* dict = task.asDictionary();
  if (!dict || intFromObject(task["task_id"]) < 1) return false;
  // Only the "token" key counts here. A task that carries its token just under another name, such
  // as "task_token", is turned down.
  std::optional<std::string> token = stringFromObject(task["token"]);
  if (!token || token->empty()) return false;
  // The checks go from strongest to weakest, and the first one present decides alone. A task with
  // task_status 1 is not claimable even if can_claim is true; the flags count only without a
  // status, and the button's interaction type only without a flag.
  if (!isAbsent(task["task_status"])) return intFromObject(task["task_status"]) == 2;
  objc::Value flag = firstPresentValue(task, {"is_claimable", "can_claim", "claimable"});
  if (!flag.isNil()) return looseBool(flag);
  objc::Value interaction = task["button_config"]["interaction"];
  if (interaction.asDictionary() && !isAbsent(interaction["type"]))
    return intFromObject(interaction["type"]) == 4;
  return false;
}

std::optional<std::string> sparkTokenFromAchieveTask(const objc::Value& task) {
  // The task's own keys come before those of its button. Within the interaction, task_token is
  // read only when token is absent.
  for (std::string_view key : {"token", "task_token", "reward_token", "claim_token"}) {
    if (auto token = nonEmptyText(task[key])) return token;
  }
  objc::Value interaction = task["button_config"]["interaction"];
  objc::Value token = isAbsent(interaction["token"]) ? interaction["task_token"] : interaction["token"];
  return nonEmptyText(token);
}

int64_t sparkExpectedRewardFromAchieveTask(const objc::Value& task) {
  // The task's own amount goes before the one in reward_info. With neither in range the result is
  // 0, which callers treat as unknown.
  if (int64_t own = rewardUnderKeys(task)) return own;
  if (task["reward_info"].asDictionary()) return rewardUnderKeys(task["reward_info"]);
  return 0;
}

objc::Array sparkClaimableTasksFromAchieveData(const objc::Value& data) {
  objc::Array items;
  if (!data.asDictionary()) return items;
  // One set serves both lists, so a task that stands in both is kept once, as it appears in
  // new_task_list.
  std::set<int64_t> seen;
  for (std::string_view list : {"new_task_list", "flame_task_list"}) {
    const objc::Array* tasks = data[list].asArray();
    if (!tasks) continue;
    for (const objc::Value& task : *tasks) {
      // This check comes before the id is noted. In the other order, an unclaimable copy of a task
      // would hide a claimable one further on.
      if (!sparkTaskDictLooksClaimable(task)) continue;
      int64_t id = intFromObject(task["task_id"]);
      if (!seen.insert(id).second) continue;
      objc::Dictionary item{{"task_id", id}, {"token", sparkTokenFromAchieveTask(task).value_or("")}};
      // An unknown reward leaves the key out instead of storing 0; empty task_params are left out
      // in the same way.
      if (int64_t reward = sparkExpectedRewardFromAchieveTask(task); reward >= 1)
        item["reward_amount"] = reward;
      if (const objc::Dictionary* params = task["task_params"].asDictionary(); params && !params->empty()) {
        item["task_params"] = task["task_params"];
      }
      items.emplace_back(std::move(item));
    }
  }
  return items;
}

void SparkAchieveCache::cacheSparkAchieveFetcherResponse(const objc::Value& answer,
                                                         const objc::Value& conversation,
                                                         const std::optional<std::string>& fallbackShortId) {
  if (answer.isNil()) return;
  // The chat's own id is preferred, then the id the caller passed, and only then whatever the
  // answer says about itself.
  std::optional<std::string> shortId = conversationShortIdFromObject(conversation);
  if (!shortId && fallbackShortId && !fallbackShortId->empty()) shortId = fallbackShortId;
  if (!shortId) shortId = conversationShortIdFromAchieveResponse(answer);
  objc::Value data = host::valueForKeyOrNil(answer, "data");
  if (!data.asDictionary()) {
    // Without a "data" dictionary, the answer itself is taken as the data, which covers answers
    // with the task lists at the top level.
    if (!answer.asDictionary()) return;
    data = answer;
  }
  objc::Array tasks = sparkClaimableTasksFromAchieveData(data);
  // An answer without claimable tasks stores nothing, so an earlier entry for the chat stays until
  // it is replaced or grows too old.
  if (tasks.empty()) return;
  // The tokens belong to one pair of friends: filed under any other chat they would be claimed with that
  // chat's conversation.
  if (!shortId) {
    petFeedLog(foundation::formatv("[PetFeed][Spark] achieve缓存丢弃 未知会话 tasks=%ld",
                                   static_cast<int64_t>(tasks.size())));
    return;
  }
  // The log line gets the length of the longest token, not the tokens themselves.
  size_t longest = 0;
  for (const objc::Value& task : tasks)
    longest = std::max(longest, foundation::length(task["token"].stringOr()));
  petFeedLog(foundation::formatv("[PetFeed][Spark] achieve缓存 shortId=%@ tasks=%ld tokenLen=%ld", *shortId,
                                 static_cast<int64_t>(tasks.size()), static_cast<int64_t>(longest)));
  // The lock is taken after the parsing and logging, so readers wait only for the store itself.
  // The new entry replaces the old one whole; tasks are not merged.
  std::lock_guard<std::mutex> lock(mutex_);
  entries_[*shortId] = Entry{foundation::now().secondsSince1970, std::move(tasks)};
}

objc::Array SparkAchieveCache::sparkTaskRewardsFromAchieveCacheForContext(const PetFeedContext& context) {
  if (context.conversationShortId.empty()) return {};
  double now = foundation::now().secondsSince1970;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(context.conversationShortId);
  // An entry exactly kFreshSeconds old still counts. An older one is passed over but stays in the
  // map until a new answer for the chat replaces it.
  if (it == entries_.end() || it->second.ts <= 0 || now - it->second.ts > kFreshSeconds) return {};
  return it->second.tasks;
}

objc::Array SparkAchieveCache::sparkTaskRewardsFromAchieveCachePollForContext(const PetFeedContext& context,
                                                                              double maxWait) {
  if (maxWait <= 0 || context.conversationShortId.empty()) return {};
  // The deadline is taken from the executor's timer, while the age of an entry is measured by the
  // date, so the two times must not be mixed.
  double deadline = dispatch::Executor::current().timerNow() + maxWait;
  while (dispatch::Executor::current().timerNow() < deadline) {
    // The cache is read before the first sleep, so tasks that are already there come back at once.
    // The last sleep can run past the deadline by up to one interval.
    objc::Array tasks = sparkTaskRewardsFromAchieveCacheForContext(context);
    if (!tasks.empty()) return tasks;
    dispatch::Semaphore(0).wait(kPollIntervalSeconds);  // a sleep that lets the other queues run
  }
  return {};
}

objc::Array SparkAchieveCache::sparkTaskRewardsFromAchieveFetcherForContext(const PetFeedContext& context,
                                                                            bool batchPrefetchActive) {
  objc::Array cached = sparkTaskRewardsFromAchieveCacheForContext(context);
  if (!cached.empty()) return cached;
  // While a batch prefetch is active, nothing is started here: the call just waits for tasks to be
  // filed, for a time of its own.
  if (!batchPrefetchActive) triggerAchieveFetcherPrefetchForContext(context);
  return sparkTaskRewardsFromAchieveCachePollForContext(
      context, batchPrefetchActive ? kBatchFetcherWaitSeconds : kFetcherWaitSeconds);
}

void SparkAchieveCache::triggerAchieveFetcherPrefetchForContext(const PetFeedContext& context) {
  const std::string shortId = context.conversationShortId;
  if (shortId.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A failed insert means that a fetch for this chat is already marked. The caller can still
    // poll and pick up the answer of that one.
    if (!inFlight_.insert(shortId).second) return;
  }
  // The block holds the cache as a bare pointer, so it carries this weak token as well and returns
  // before using the pointer if the token has expired. The context is copied into the block
  // because the caller's may be gone by then.
  std::weak_ptr<int> alive = alive_;
  dispatch::async(dispatch::mainQueue(), [this, alive, context] {
    if (alive.expired()) return;
    prefetchOnMain(context);
  });
}

void SparkAchieveCache::endPrefetch(const std::string& shortId) {
  std::lock_guard<std::mutex> lock(mutex_);
  inFlight_.erase(shortId);
}

void SparkAchieveCache::prefetchOnMain(const PetFeedContext& context) {
  const std::string& shortId = context.conversationShortId;
  objc::Value conversation = conversationForConversationID(context.conversationId);
  objc::Class* fetcherClass = host::hostClass("AWEIMStreakAchieveServerDataFetcher");
  objc::Class* requestClass = host::hostClass("AWEIMStreakAchieveServerDataRequest");
  // Nothing has been sent yet on this path, so the mark is removed at once and the next trigger
  // may try again without waiting.
  if (conversation.isNil() || !fetcherClass || !requestClass) {
    petFeedLog(foundation::formatv("[PetFeed][Spark] achieve prefetch skip shortId=%@ conv=%@ fetcher=%@",
                                   shortId.empty() ? std::string("?") : shortId,
                                   conversation.isNil() ? "NO" : "YES", fetcherClass ? "YES" : "NO"));
    endPrefetch(shortId);
    return;
  }
  objc::Value fetcher;
  // A fetcher class without this initialiser leaves the fetcher nil, and the prefetch ends below.
  if (objc::instancesRespondTo(fetcherClass, objc::sel("initWithConversation:"))) {
    fetcher = objc::guarded(
        [&] { return objc::send(objc::send(fetcherClass, "alloc"), "initWithConversation:", conversation); });
  }
  if (fetcher.isNil()) {
    endPrefetch(shortId);
    return;
  }
  objc::Value request = objc::guarded([&] { return objc::send(objc::send(requestClass, "alloc"), "init"); });
  objc::guarded([&] {
    objc::setValueForKey(request, "requestSource", objc::Value("talvo_spark_claim"));
    objc::setValueForKey(request, "trackDataChangeWhenResponse", objc::Value(true));
  });
  if (objc::respondsTo(fetcher, "fetchAchieveServerDataWithRequest:preCompletion:postCompletion:")) {
    std::weak_ptr<int> alive = alive_;
    // The block keeps its own copies of the conversation and the short id, since it runs after
    // this method may have returned. The conversation's id goes first when filing and the short id
    // is the fallback. A call without arguments passes nil, which the cache ignores.
    objc::Block filed = [this, alive, conversation, shortId](const objc::Array& args) -> objc::Value {
      if (!alive.expired())
        cacheSparkAchieveFetcherResponse(args.empty() ? objc::Value() : args[0], conversation, shortId);
      return {};
    };
    bool called = objc::guarded([&] {
      // The first completion is left nil; the answer is taken from the second.
      objc::send(fetcher, "fetchAchieveServerDataWithRequest:preCompletion:postCompletion:", request,
                 objc::Value(), objc::Value(std::move(filed)));
    });
    if (!called)
      petFeedLog(foundation::formatv("[PetFeed][Spark] achieve prefetch 异常 shortId=%@", shortId));
  } else {
    petFeedLog("[PetFeed][Spark] achieve prefetch skip: fetcher 无 fetch 方法");
  }
  std::weak_ptr<int> alive = alive_;
  // The mark goes after a fixed time, whether or not an answer came, so a fetcher that stays
  // silent cannot block the chat for good. Until then further triggers for this chat start
  // nothing, even when the answer is already filed.
  dispatch::after(kInFlightSeconds, dispatch::mainQueue(), [this, alive, shortId] {
    if (!alive.expired()) endPrefetch(shortId);
  });
}

bool SparkAchieveCache::isPrefetchInFlight(const std::string& shortId) const {
  // Reading needs the lock too, because triggers and ending prefetches may change the set from
  // other queues.
  std::lock_guard<std::mutex> lock(mutex_);
  return inFlight_.count(shortId) > 0;
}

}  // namespace tl::petfeed
