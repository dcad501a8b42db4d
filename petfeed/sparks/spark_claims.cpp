/*
 * Finds the spark tasks a conversation can claim, posts a reward request for each and sums the
 * outcomes into one result dictionary, from which the summary texts are made. Tasks come from the
 * achieve cache, the primary data, the fallback data or the host's native service; the first
 * non-empty list in that order is used alone, never merged with the others. A post that gets no
 * answer, or code 1 or -1, may be repeated once with another token from the guide endpoint. The
 * cache lookup and the requests block the calling thread.
 */
#include "petfeed/sparks/spark_claims.h"

#include <set>
#include <utility>
#include <vector>

#include "host/host_access.h"
#include "petfeed/game/api_envelope.h"
#include "petfeed/game/game_api.h"
#include "petfeed/game/request_layer.h"
#include "petfeed/loose_values.h"
#include "petfeed/pet_feed_log.h"
#include "petfeed/sparks/spark_achieve_cache.h"
#include "platform/foundation/json.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/regex.h"
#include "platform/foundation/string_format.h"
#include "platform/objc/guarded.h"
#include "platform/objc/runtime.h"

namespace tl::petfeed {

namespace {

// Inclusive, so 25 scenes are asked for each id, and 50 calls are made when the context has both
// ids.
constexpr int kLastNativeScene = 24;
const char* const kRewardVersion = "1.0.0.477";
// Tried in this order after the context's own version, and only while no task has been found.
const char* const kGuideVersions[] = {"1.0.0.4032", "1.0.0.418"};

// The unavailable code is treated like the claimed-before codes, so such a task adds to
// already_count and its code is not shown as a failure.
bool isAlreadyClaimed(int64_t code) {
  return isClaimedBeforeCode(code) || code == kCodeUnavailable;
}

// Collects task items into one list with one set of seen ids.
class TaskCollector {
 public:
  // Walks `root` depth first, dictionaries' own task before their values, without recursion.
  void walk(const objc::Value& root) {
    std::vector<objc::Value> stack{root};
    while (!stack.empty()) {
      objc::Value value = std::move(stack.back());
      stack.pop_back();
      if (const objc::Dictionary* dict = value.asDictionary()) {
        takeTask(value);
        // Pushed in reverse so that the values are popped in the dictionary's own order. The order
        // matters because the first token seen for an id is the one kept.
        for (auto it = dict->rbegin(); it != dict->rend(); ++it) stack.push_back(it->second);
      } else if (const objc::Array* array = value.asArray()) {
        for (auto it = array->rbegin(); it != array->rend(); ++it) stack.push_back(*it);
      } else if (const std::string* text = value.asString(); text && !text->empty()) {
        // A text value may itself hold JSON, which is then walked like the rest. Text that does
        // not parse, or parses to a plain value such as a number, goes to the pattern scan
        // instead.
        foundation::Result<objc::Value> parsed = foundation::parseJson(*text);
        if (parsed.ok() && parsed.value().isCollection()) {
          stack.push_back(parsed.value());
        } else {
          scanText(*text);
        }
      }
    }
  }
  // Moves the items out but leaves the seen ids, so call it last: a later walk would skip every id
  // already handed over.
  objc::Array take() { return std::move(items_); }
  bool empty() const { return items_.empty(); }

 private:
  void add(int64_t id, std::string token) {
    // The id is recorded only after both checks pass. A task without a token therefore does not
    // block a later one that has the same id and a token.
    if (id < 1 || token.empty() || !seen_.insert(id).second) return;
    items_.push_back(objc::Value{{"task_id", id}, {"token", std::move(token)}});
  }
  void takeTask(const objc::Value& dict) {
    int64_t id = intFromObject(dict["task_id"]);
    // A missing, unreadable or zero task_id falls back to the other spelling.
    if (id < 1) id = intFromObject(dict["taskId"]);
    std::optional<std::string> token;
    for (std::string_view key : {"token", "task_token", "reward_token"}) {
      std::optional<std::string> t = stringFromObject(dict[key]);
      if (t && !t->empty()) {
        token = t;
        break;
      }
    }
    // A task with neither a status nor a flag counts as claimable here. This is looser than
    // sparkTaskDictLooksClaimable, which turns down a task with just an id and a token.
    bool claimable = true;
    // A status that is present outranks the flags: status 1 with can_claim true is not claimable.
    if (!isAbsent(dict["task_status"])) {
      claimable = intFromObject(dict["task_status"]) == 2;
    } else if (objc::Value flag = firstPresentValue(dict, {"is_claimable", "can_claim", "claimable"});
               !flag.isNil()) {
      claimable = looseBool(flag);
    }
    if (token && claimable) add(id, *token);
  }
  void scanText(const std::string& text) {
    // A cheap test that spares most short or unrelated texts the pattern search.
    if (foundation::length(text) < 16 || !foundation::contains(text, "task")) return;
    // The id must come first, with a quoted token of at least 20 characters following within 300
    // characters. For example, task_id=7, token="abcdefghijklmnopqrst" gives id 7 and that token,
    // while a token of 19 letters gives nothing. No status is read from text, so a match is taken
    // as claimable. The pattern is compiled once and shared by later calls.
    static const foundation::Regex pattern = foundation::Regex::make(
                                                 "(?:task_id|taskId)\\s*[:=]\\s*\"?(\\d+)\"?[\\s\\S]{0,300}?("
                                                 "?:token|task_token|reward_token)\\s*[:=]\\s*"
                                                 "\"([A-Za-z0-9_\\-]{20,})\"")
                                                 .value();
    for (const foundation::RegexMatch& match : pattern.matches(text)) {
      add(foundation::longLongValue(foundation::Regex::group(text, match, 1)),
          foundation::Regex::group(text, match, 2));
    }
  }

  objc::Array items_;
  std::set<int64_t> seen_;
};

int64_t countOf(const objc::Value& result, std::string_view key) {
  return intFromObject(result[key]);
}

}  // namespace

// Repeated ids are dropped only within this one object; the same task may still appear in another
// source's list.
objc::Array sparkTaskRewardsFromData(const objc::Value& object) {
  TaskCollector collector;
  collector.walk(object);
  return collector.take();
}

// An empty id is left out of conversation_info instead of being sent as empty text. The task id
// goes out as decimal text, so 7 becomes "7".
objc::Value taskRewardBodyForContext(const PetFeedContext& context, int64_t taskId,
                                     const std::string& token) {
  objc::Dictionary conversation{{"conversation_type", 1}};
  if (!context.conversationId.empty()) conversation["conversation_id"] = context.conversationId;
  if (!context.conversationShortId.empty())
    conversation["conversation_short_id"] = context.conversationShortId;
  return objc::Value{{"token", token},
                     {"task_id", foundation::formatv("%ld", taskId)},
                     {"conversation_info", objc::Value(std::move(conversation))}};
}

// Works out how many sparks a successful claim brought. Usable amounts in the answer come first,
// then the expected reward, then the amount read from the task itself, and finally 1, so a success
// always adds at least one spark.
int64_t sparkClaimDeltaFromTaskRewardResponse(const objc::Value& answer, int64_t expectedReward,
                                              const objc::Value& taskItem) {
  if (!answer.asDictionary()) return expectedReward > 1 ? expectedReward : 1;
  objc::Value info = answer["reward_info"];
  for (std::string_view key : {"spark", "reward_spark", "amount", "reward_amount", "delta", "add_spark"}) {
    // A key present in reward_info hides the same key of the answer, even when its amount is
    // unusable. With reward_info {"spark": 50} and an answer "amount" of 3, the 50 is out of
    // range, the loop goes on, and "amount" gives 3.
    objc::Value value = info.asDictionary() && !isAbsent(info[key]) ? info[key] : answer[key];
    int64_t amount = intFromObject(value);
    if (amount >= 1 && amount <= 20) return amount;
  }
  if (expectedReward >= 1 && expectedReward <= 20) return expectedReward;
  int64_t fromTask = sparkExpectedRewardFromAchieveTask(taskItem);
  return fromTask >= 1 ? fromTask : 1;
}

// The best outcome decides the text: one success hides claimed and failed tasks, and a claimed
// task hides failures. With failures alone their codes are joined, so codes 3 and 7 end in
// "(3,7)". An empty text means there was no task to report on.
std::string sparkSummaryTextFromResult(const objc::Value& result) {
  if (!result.asDictionary() || countOf(result, "task_count") < 1) return "";
  if (countOf(result, "success_count") >= 1) {
    int64_t sparks = countOf(result, "spark_amount");
    return foundation::formatv("火星+%ld", sparks >= 1 ? sparks : 1);
  }
  if (countOf(result, "already_count") >= 1) return "火星已领";
  if (const objc::Array* codes = result["fail_codes"].asArray(); codes && !codes->empty()) {
    std::string joined;
    for (const objc::Value& code : *codes)
      joined += (joined.empty() ? "" : ",") + std::to_string(intFromObject(code));
    return foundation::formatv("火星失败(%@)", joined);
  }
  // Reached when tasks were listed but every one was skipped for lacking a usable id or token, so
  // there is no code to show.
  return "无火星可领";
}

// An empty summary stays empty, so the separating dot is never shown alone.
std::string sparkDisplayDotTextFromResult(const objc::Value& result) {
  std::string summary = sparkSummaryTextFromResult(result);
  return summary.empty() ? "" : " · " + summary;
}

std::string sparkResponseDiagString(const objc::Value& answer) {
  if (!answer.asDictionary()) return "(null)";
  return foundation::formatv("code=%ld msg=%@", apiCodeFromPayload(answer),
                             apiMessageFromPayload(answer).value_or(""));
}

// The task count of 0 makes the summary text empty, so a run that found nothing adds nothing to
// the display. There is no "source" or "fail_codes" key here, and readers must allow for that.
objc::Value emptySparkClaimResult() {
  return objc::Value{
      {"already_count", 0}, {"fail_count", 0}, {"spark_amount", 0}, {"success_count", 0}, {"task_count", 0}};
}

objc::Value SparkClaims::claimSparkRewardsForContext(const PetFeedContext& context,
                                                     const objc::Value& primaryData,
                                                     const objc::Value& fallbackData,
                                                     bool batchPrefetchActive) {
  petFeedLog(foundation::formatv("[PetFeed][Spark] 开始领取 shortId=%@ name=%@", context.conversationShortId,
                                 context.displayName.empty() ? context.peerUid : context.displayName));
  // All four lookups run while this array is built, even if the first one finds tasks. Each run
  // therefore pays for the native scan, and for the cache wait when nothing is cached; in return
  // the log line below can give every source's count.
  std::pair<const char*, objc::Array> sources[] = {
      {"achieve_cache", cache_.sparkTaskRewardsFromAchieveFetcherForContext(context, batchPrefetchActive)},
      {"primary", sparkTaskRewardsFromData(primaryData)},
      {"fallback", sparkTaskRewardsFromData(fallbackData)},
      {"native", sparkTaskRewardsFromNativeServiceForContext(context)},
  };
  // Points into the array above, so it is valid only as long as that array is.
  const std::pair<const char*, objc::Array>* chosen = nullptr;
  for (const auto& source : sources) {
    if (!source.second.empty()) {
      chosen = &source;
      break;
    }
  }
  petFeedLog(foundation::formatv(
      "[PetFeed][Spark] 任务扫描 achieve=%ld primary=%ld fallback=%ld native=%ld → 选用=%@ count=%ld",
      static_cast<int64_t>(sources[0].second.size()), static_cast<int64_t>(sources[1].second.size()),
      static_cast<int64_t>(sources[2].second.size()), static_cast<int64_t>(sources[3].second.size()),
      chosen ? chosen->first : "none", static_cast<int64_t>(chosen ? chosen->second.size() : 0)));
  if (!chosen) {
    petFeedLog("[PetFeed][Spark] 无可领任务");
    return emptySparkClaimResult();
  }
  objc::Value claimed = claimSparkTaskRewards(chosen->second, context);
  // Dereferenced without a check because claimSparkTaskRewards returns a dictionary on every path.
  // The copy lets the source be added.
  objc::Dictionary result = *claimed.asDictionary();
  result["source"] = chosen->first;
  petFeedLog(
      foundation::formatv("[PetFeed][Spark] 领取完成 source=%@ success=%ld already=%ld fail=%ld spark=%ld",
                          chosen->first, countOf(claimed, "success_count"), countOf(claimed, "already_count"),
                          countOf(claimed, "fail_count"), countOf(claimed, "spark_amount")));
  return objc::Value(std::move(result));
}

objc::Array SparkClaims::sparkTaskRewardsFromNativeServiceForContext(const PetFeedContext& context) {
  // Asks the service centre by class first, then by protocol name if that gave nothing. A missing
  // class or method leaves the service nil, which ends the lookup with an empty list.
  objc::Value service = objc::guarded([] {
    objc::Value center = objc::sendIfResponds(host::hostClass("HTSServiceCenter"), "defaultCenter");
    if (center.isNil()) return objc::Value();
    objc::Value found;
    if (objc::Class* cls = host::hostClass("IESIMStreakPetElfService");
        cls && objc::respondsTo(center, "getService:")) {
      found = objc::send(center, "getService:", objc::classValue(cls));
    }
    if (found.isNil() && objc::respondsTo(center, "serviceForProtocol:")) {
      found = objc::send(center, "serviceForProtocol:", objc::Value("IESIMStreakPetElfService"));
    }
    return found;
  });
  if (service.isNil() || !objc::respondsTo(service, "serverResponseDataWith:scene:")) return {};
  // One collector serves both ids and all scenes, so a task reported several times is listed once.
  TaskCollector collector;
  for (const std::string& key : {context.conversationShortId, context.conversationId}) {
    if (key.empty()) continue;
    for (int scene = 0; scene <= kLastNativeScene; ++scene) {
      // Guarded call by call, so a scene that raises loses only its own data and the scan goes on.
      objc::Value data = objc::guarded([&] {
        return objc::send(service, "serverResponseDataWith:scene:", objc::Value(key), objc::Value(scene));
      });
      if (data.asDictionary()) collector.walk(data);
    }
  }
  objc::Array tasks = collector.take();
  if (!tasks.empty()) {
    petFeedLog(foundation::formatv("[PetFeed] native streak data found spark tasks=%ld",
                                   static_cast<int64_t>(tasks.size())));
  }
  return tasks;
}

// Posts to the guide endpoint with one version after another, three at most, and returns the tasks
// of the first answer that yields any. A failed request and an answer without tasks both lead to
// the next version.
objc::Array SparkClaims::sparkTaskRewardsFromGuideForContext(const PetFeedContext& context) {
  std::vector<std::string> versions = {context.scmVersion.empty() ? std::string(kDefaultScmVersion)
                                                                  : context.scmVersion};
  for (const char* v : kGuideVersions) versions.emplace_back(v);
  std::string url = api_.hosts().achievementHost + "/achievement/task/entrance/guide";
  TaskCollector collector;
  for (const std::string& version : versions) {
    // A copy, because the version has to reach the body, the query and the request alike while the
    // caller's context stays unchanged.
    PetFeedContext tried = context;
    tried.scmVersion = version;
    objc::Dictionary body =
        baseBodyForContext(tried, objc::Value{{"claim_guide", objc::Value::array({1, 2})},
                                              {"completion_guide", objc::Value::array({1, 2})}});
    objc::Value answer = requests_.syncPOST(url, objc::Value(queryParamsForContext(tried)),
                                            objc::Value(std::move(body)), &tried);
    if (answer.asDictionary()) collector.walk(answer);
    if (!collector.empty()) break;
  }
  return collector.take();
}

objc::Value SparkClaims::postTaskRewardWithParams(const objc::Value& params, const objc::Value& body,
                                                  const PetFeedContext& context) {
  return requests_.syncPOST(api_.hosts().imGrowthHost + "/aweme/im/growth/pet/task/reward", params, body,
                            &context, objc::Value(true), true);
}

objc::Value SparkClaims::claimSparkTaskRewards(const objc::Array& tasks, const PetFeedContext& context) {
  int64_t success = 0, already = 0, failed = 0, sparks = 0;
  objc::Array failCodes;
  // Unset means the guide has not been asked; an empty list means it was asked and had nothing.
  // Keeping the two apart stops each further failing task from asking again.
  std::optional<objc::Array> guide;
  for (const objc::Value& item : tasks) {
    int64_t id = intFromObject(item["task_id"]);
    std::string token = stringFromObject(item["token"]).value_or("");
    // A skipped item still counts in task_count, so the three outcome counts can add up to less
    // than it.
    if (id < 1 || token.empty()) continue;
    objc::Value params = item["task_params"];
    // A task's own params are used as they are; the fixed version is sent under both keys only
    // when the task has none.
    if (!params.asDictionary() || params.count() == 0) {
      params = objc::Value{{"scm_version", kRewardVersion}, {"scm_version_v2", kRewardVersion}};
    }
    int64_t expected = intFromObject(item["reward_amount"]);
    objc::Value answer =
        postTaskRewardWithParams(params, taskRewardBodyForContext(context, id, token), context);
    // A missing answer gets a code of its own, so it is reported through the same branches as a
    // real one.
    int64_t code = answer.isNil() ? kNoAnswerCode : apiCodeFromPayload(answer);
    // Only these outcomes are worth another token; any other code is final for the task.
    if (answer.isNil() || code == 1 || code == -1) {
      petFeedLog(foundation::formatv("[PetFeed][Spark] task_id=%ld 首次失败 code=%ld msg=%@ resp=%@", id,
                                     code, apiMessageFromPayload(answer).value_or(""),
                                     sparkResponseDiagString(answer)));
      if (!guide) {
        guide = sparkTaskRewardsFromGuideForContext(context);
        if (!guide->empty()) {
          petFeedLog(foundation::formatv("[PetFeed][Spark] guide 兜底 tasks=%ld",
                                         static_cast<int64_t>(guide->size())));
        }
      }
      for (const objc::Value& listed : *guide) {
        std::string other = stringFromObject(listed["token"]).value_or("");
        // The guide must list the same task with a different token, since repeating the first
        // token would only send the same request again.
        if (intFromObject(listed["task_id"]) != id || other.empty() || other == token) continue;
        petFeedLog(foundation::formatv("[PetFeed][Spark] task_id=%ld 用 guide token 重试 tokenLen=%ld", id,
                                       static_cast<int64_t>(foundation::length(other))));
        // Replaces both the answer and the code, so the counts below judge the retry alone. The
        // break keeps it to one retry per task; if no listed token fits, the first outcome stands.
        answer = postTaskRewardWithParams(params, taskRewardBodyForContext(context, id, other), context);
        code = answer.isNil() ? kNoAnswerCode : apiCodeFromPayload(answer);
        break;
      }
    }
    std::string message = apiMessageFromPayload(answer).value_or("");
    // Tested before success and failure, so each posted task lands in exactly one of the three
    // counts.
    if (isAlreadyClaimed(code)) {
      ++already;
      petFeedLog(foundation::formatv("[PetFeed][Spark] task_id=%ld 已领 code=%ld msg=%@", id, code, message));
    } else if (code == 0) {
      ++success;
      int64_t delta = sparkClaimDeltaFromTaskRewardResponse(answer, expected, item);
      sparks += delta;
      petFeedLog(foundation::formatv("[PetFeed][Spark] task_id=%ld 成功 spark+%ld", id, delta));
    } else {
      ++failed;
      failCodes.emplace_back(code);
      petFeedLog(foundation::formatv("[PetFeed][Spark] task_id=%ld 失败 code=%ld msg=%@ resp=%@", id, code,
                                     message, sparkResponseDiagString(answer)));
    }
  }
  // For three posted tasks, one claimed now for 5 sparks, one claimed earlier and one failed, this
  // gives task_count 3, a 1 in each outcome count, spark_amount 5 and a single fail code.
  return objc::Value{{"task_count", static_cast<int64_t>(tasks.size())},
                     {"success_count", success},
                     {"already_count", already},
                     {"fail_count", failed},
                     {"spark_amount", sparks},
                     {"fail_codes", objc::Value(std::move(failCodes))}};
}

}  // namespace tl::petfeed
