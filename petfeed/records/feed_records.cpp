/*
 * Turns the outcome of a feed or claim run into a record, keeps today's records in the settings
 * store beside their day, and renders them as text. Appending builds the record, then numbers and
 * stores it in one step of the store's queue, and finally posts a notification. Readers compare
 * the stored day with today, so an older list counts as empty. Stored elements may be dictionaries
 * or plain text lines, which are converted when read. Display text is split at " · " and grouped
 * by its wording, so the phrases matched here must agree with those in the messages.
 */
#include "petfeed/records/feed_records.h"

#include <array>
#include <vector>

#include "petfeed/feed_targets.h"
#include "petfeed/loose_values.h"
#include "petfeed/sparks/spark_claims.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/regex.h"
#include "platform/foundation/string_format.h"
#include "store/settings_store.h"

namespace tl::petfeed {

namespace {

using foundation::contains;
using foundation::hasPrefix;
using foundation::trimWhitespaceAndNewlines;

std::string stringAt(const objc::Value& item, std::string_view key) {
  const std::string* s = item[key].asString();
  return s ? *s : std::string();
}

bool boolAt(const objc::Value& item, std::string_view key) {
  return looseBool(item[key]);
}

// The text between the first "「" and the first "」" after it.
std::string bracketedName(std::string_view text) {
  size_t open = text.find("「");
  if (open == std::string_view::npos) return "";
  // The bracket takes several bytes in UTF-8, so the start moves on by its byte size, not by one.
  size_t start = open + std::string_view("「").size();
  size_t close = text.find("」", start);
  if (close == std::string_view::npos) return "";
  return std::string(text.substr(start, close - start));
}

// The prefixes leave out the closing bracket so that numbered labels such as "【自动喂食 第2次】" match
// too. An automatic feed label on a record that fed nothing yields a claim.
std::string actionFromTrigger(std::string_view trigger, bool actualFeed) {
  if (hasPrefix(trigger, "【自动领奖")) return "auto_claim";
  if (hasPrefix(trigger, "【自动喂食")) return actualFeed ? "auto_feed" : "auto_claim";
  if (hasPrefix(trigger, "【手动领奖")) return "manual_claim";
  if (hasPrefix(trigger, "【手动喂食")) return "manual_feed";
  return actualFeed ? "manual_feed" : "manual_claim";
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

}  // namespace

// Only a success loses its parenthesised parts, in full-width or ASCII brackets: "已喂「小明」（备注）"
// becomes "已喂「小明」". A failure keeps them, since they may hold the reason. Text that is empty, or
// becomes so, is replaced by a fixed sentence.
std::string friendlyDisplayMessageFromRawMessage(const objc::Value& message, bool success) {
  std::string text = trimWhitespaceAndNewlines(message.stringOr(""));
  if (success) {
    static const auto parenthesised = foundation::Regex::make("（[^）]*）|\\([^\\)]*\\)").value();
    text = trimWhitespaceAndNewlines(parenthesised.replace(text, ""));
    return text.empty() ? "自动喂食执行完成" : text;
  }
  return text.empty() ? "自动喂食执行失败" : text;
}

std::string friendNameFromDisplayMessage(std::string_view message) {
  return bracketedName(message);
}

std::string displayNameForFoodChoice(const PetFeedFoodChoice& food) {
  if (!food.foodName.empty()) return food.foodName;
  return food.foodId >= 1 ? foundation::formatv("食物%ld", food.foodId) : "";
}

bool recordItemMatchesFriend(const objc::Value& item, std::string_view uid, std::string_view name) {
  if (!item.asDictionary()) return false;
  std::string recordUid = stringAt(item, "friend_uid");
  // When both sides have an id, it alone decides: a renamed friend still matches, and two friends
  // with the same name stay apart. Names are compared only when an id is missing.
  if (!uid.empty() && !recordUid.empty()) return recordUid == uid;
  std::string recordName = stringAt(item, "friend");
  if (!name.empty() && !recordName.empty()) return recordName == name;
  if (name.empty()) return false;
  // Last resort for records without a friend field: the name in the body's first 「」 pair.
  std::string bodyName = friendNameFromDisplayMessage(stringAt(item, "body"));
  return !bodyName.empty() && bodyName == name;
}

int64_t autoActionTriggerCountForFriend(std::string_view uid, std::string_view name,
                                        const objc::Array& records, bool claimOnly) {
  if (uid.empty() && name.empty()) return 0;
  int64_t count = 0;
  for (const auto& item : records) {
    if (!item.asDictionary() || !recordItemMatchesFriend(item, uid, name)) continue;
    std::string action = recordActionTypeForItem(item);
    // A feed count also takes records whose trigger says automatic feed even if their action type
    // is a claim; a claim count goes by the action type alone.
    bool counts = claimOnly ? action == "auto_claim"
                            : action == "auto_feed" || hasPrefix(stringAt(item, "trigger"), "【自动喂食");
    if (counts) ++count;
  }
  return count;
}

std::string recordActionTypeForItem(const objc::Value& item) {
  if (!item.asDictionary()) return "";
  // A stored type wins; the trigger label is consulted only for records that lack one.
  std::string stored = stringAt(item, "action_type");
  if (!stored.empty()) return stored;
  return actionFromTrigger(stringAt(item, "trigger"), boolAt(item, "is_actual_feed"));
}

bool recordItemIsAutoFeed(const objc::Value& item) {
  return recordActionTypeForItem(item) == "auto_feed";
}
bool recordItemIsAutoClaim(const objc::Value& item) {
  return recordActionTypeForItem(item) == "auto_claim";
}

// Expects eight characters of time, one separator, then an optional 【】 label and the body.
// "08:30:00 【自动喂食 第1次】已喂「小明」" gives the time "08:30:00", the label, the body "已喂「小明」", the friend
// "小明" and the action "auto_feed".
objc::Value legacyRecordItemFromLine(std::string_view line) {
  if (line.empty()) return {};
  size_t length = foundation::length(line);
  std::string time = length < 8 ? "--:--:--" : foundation::substringTo(line, 8);
  std::string rest = length <= 9 ? std::string(line) : foundation::substringFrom(line, 9);
  std::string trigger;
  std::string body = rest;
  size_t open = rest.find("【");
  if (open != std::string::npos) {
    size_t close = rest.find("】", open);
    if (close != std::string::npos) {
      size_t end = close + std::string_view("】").size();
      trigger = rest.substr(open, end - open);
      body = trimWhitespaceAndNewlines(rest.substr(end));
    }
  }
  // A line carries no success flag, so it is inferred: one of these words anywhere in the body
  // marks a failure.
  bool success = true;
  for (std::string_view word : {"失败", "不可", "未开启", "小火人不存在", "火星余额不足"}) {
    if (contains(body, word)) success = false;
  }
  bool actualFeed = success && hasPrefix(body, "已喂「");
  std::string label = trigger.empty() ? "【手动触发】" : trigger;
  std::string action;
  // Manual feed labels and lines without a label are settled in the other branch, where a failure
  // counts as a feed. Only a success that fed nothing, without a manual feed label, becomes
  // "manual_claim" there.
  if (hasPrefix(label, "【自动领奖") || hasPrefix(label, "【自动喂食") || hasPrefix(label, "【手动领奖")) {
    action = actionFromTrigger(label, actualFeed);
  } else {
    action = hasPrefix(label, "【手动喂食") || actualFeed || !success ? "manual_feed" : "manual_claim";
  }
  // No friend id is known here, so such records can be matched by name only. The empty food keeps
  // the display from inserting anything into the body.
  return objc::Value{
      {"time", time},          {"trigger", label}, {"success", success}, {"is_actual_feed", actualFeed},
      {"action_type", action}, {"body", body},     {"food", ""},         {"friend", bracketedName(body)}};
}

bool displayBodyContainsSparkClaim(std::string_view text) {
  if (text.empty()) return false;
  for (std::string_view word : {"火星+", "火星已领", "无火星", "火星失败"}) {
    if (contains(text, word)) return true;
  }
  return false;
}

std::string displayBodyFromRecordItem(const objc::Value& item) {
  std::string body = stringAt(item, "body");
  std::string food = stringAt(item, "food");
  std::string sparkText = stringAt(item, "spark_text");
  std::string text = body;
  // The spark text is appended as it stands, so it must bring its own " · " to become a separate
  // segment. It is left out when the body already reports sparks.
  if (!sparkText.empty() && !displayBodyContainsSparkClaim(body)) text += sparkText;
  if (text.empty() || food.empty() || contains(text, food)) return text;
  size_t close = text.find("」");
  if (close == std::string::npos) return foundation::formatv("%@（%@）", text, food);
  size_t split = close + std::string_view("」").size();
  std::string head = text.substr(0, split);
  // Trimming and rejoining with single spaces keeps the separator intact: "已喂「小明」 · 消耗10" with the
  // food "苹果" becomes "已喂「小明」 苹果 · 消耗10", which still splits at " · ".
  std::string rest = trimWhitespaceAndNewlines(text.substr(split));
  return rest.empty() ? foundation::formatv("%@ %@", head, food)
                      : foundation::formatv("%@ %@ %@", head, food, rest);
}

std::string sparkSummaryFromRecordItem(const objc::Value& item) {
  std::string text = trimWhitespaceAndNewlines(stringAt(item, "spark_text"));
  // Repeats until no leading dot is left, because dots and spaces may alternate: " · 火星+3" ends as
  // "火星+3".
  for (;;) {
    if (hasPrefix(text, "·")) {
      text = trimWhitespaceAndNewlines(text.substr(std::string_view("·").size()));
    } else if (hasPrefix(text, ".")) {
      text = trimWhitespaceAndNewlines(text.substr(1));
    } else {
      break;
    }
  }
  if (!text.empty()) return text;
  int64_t amount = intFromObject(item["spark_amount"]);
  // Without text the counts decide, success before already claimed before failed. A success with
  // no amount shows as "火星+1".
  if (intFromObject(item["spark_success"]) >= 1) {
    return amount >= 1 ? foundation::formatv("火星+%ld", amount) : "火星+1";
  }
  if (intFromObject(item["spark_already"]) >= 1) return "火星已领";
  if (intFromObject(item["spark_fail"]) >= 1) return "火星领取失败";
  return "";
}

bool displaySegmentIsCost(std::string_view part) {
  return part == "免费" || hasPrefix(part, "消耗");
}
bool displaySegmentIsFeedDuration(std::string_view part) {
  return hasPrefix(part, "进食");
}
bool displaySegmentIsWindow(std::string_view part) {
  return contains(part, "我方剩") || contains(part, "对方剩") || contains(part, "窗口剩");
}
// These words are broad, so the order of the tests in displayGroupsOfParts matters: "消耗5火星"
// matches here as well, but is taken as a cost first.
bool displaySegmentIsReward(std::string_view part) {
  return contains(part, "亲密度") || hasPrefix(part, "领奖") || hasPrefix(part, "奖励") ||
         contains(part, "火星") || contains(part, "无奖励") || contains(part, "无火星");
}

namespace {

// The parts of a record's display body after the first, grouped as its block shows them.
struct DisplayGroups {
  std::vector<std::string> cost, feeding, window, reward, note;
};

DisplayGroups displayGroupsOfParts(const objc::Value& item, const std::vector<std::string>& parts) {
  DisplayGroups g;
  // Starts at 1 because the first part is the headline, which the block shows on its own line.
  for (size_t i = 1; i < parts.size(); ++i) {
    std::string part = trimWhitespaceAndNewlines(parts[i]);
    if (part.empty()) continue;
    if (displaySegmentIsCost(part)) {
      g.cost.push_back(part);
    } else if (displaySegmentIsFeedDuration(part)) {
      // Drops the two characters "进食", which the group's label already shows: "进食10分钟" leaves
      // "10分钟". A bare "进食" is kept whole so the group doesn't get an empty entry.
      std::string rest = trimWhitespaceAndNewlines(foundation::substringFrom(part, 2));
      g.feeding.push_back(rest.empty() ? part : rest);
    } else if (displaySegmentIsWindow(part)) {
      g.window.push_back(part);
    } else if (displaySegmentIsReward(part)) {
      g.reward.push_back(part);
    } else {
      g.note.push_back(part);
    }
  }
  // Adds the spark outcome from the record's counts unless a reward segment already tells it. With
  // spark_amount 3, spark_success 1 and no spark text, "火星+3" joins the rewards. A body of one
  // part gets no addition.
  if (parts.size() > 1) {
    std::string spark = sparkSummaryFromRecordItem(item);
    bool shown = false;
    for (const auto& r : g.reward) shown = shown || displayBodyContainsSparkClaim(r);
    if (!spark.empty() && !shown) g.reward.push_back(spark);
  }
  return g;
}

}  // namespace

std::string formattedDisplayBlockFromRecordItem(const objc::Value& item) {
  if (!item.asDictionary()) return "";
  std::string body = displayBodyFromRecordItem(item);
  if (body.empty()) return "";
  std::string time = stringAt(item, "time");
  if (time.empty()) time = "--:--:--";
  std::string trigger = stringAt(item, "trigger");
  std::vector<std::string> lines{trigger.empty() ? time : foundation::formatv("%@  %@", time, trigger)};
  // The body isn't empty at this point, and front() below relies on split giving at least one
  // part.
  std::vector<std::string> parts = foundation::split(body, " · ");
  lines.push_back("  " + parts.front());
  DisplayGroups g = displayGroupsOfParts(item, parts);
  const std::array<std::pair<std::string_view, const std::vector<std::string>*>, 5> groups{
      {{"  费用 · ", &g.cost},
       {"  进食 · ", &g.feeding},
       {"  窗口 · ", &g.window},
       {"  获得 · ", &g.reward},
       {"  说明 · ", &g.note}}};
  for (const auto& [label, group] : groups) {
    if (!group->empty()) lines.push_back(std::string(label) + joined(*group, " · "));
  }
  // The trailing blank line lets blocks be put one after another without a further separator.
  return joined(lines, "\n") + "\n\n";
}

// Uses the same grouping as the display block, so the rewards sent with the notification agree
// with those on the record screen.
std::vector<std::string> rewardTextsFromRecordItem(const objc::Value& item) {
  std::string body = displayBodyFromRecordItem(item);
  if (body.empty()) return {};
  return displayGroupsOfParts(item, foundation::split(body, " · ")).reward;
}

objc::Value FeedRecords::appendTodayDisplayRecord(const FeedRunRecordContext& run, bool success,
                                                  const objc::Value& message,
                                                  const std::optional<std::string>& foodName,
                                                  std::optional<int64_t> sparksSpent,
                                                  const AlongsideChanges& alongside) {
  std::string body = friendlyDisplayMessageFromRawMessage(message, success);
  // Day and time come from one reading of the clock, so a run that ends around midnight can't get
  // the time of one day and the date of the other.
  objc::Date now = foundation::now();
  std::string today = foundation::compactDayString(now);
  static const foundation::DateFormatter kTimeOfDay("HH:mm:ss");
  std::string time = kTimeOfDay.format(now);
  if (time.empty()) time = "--:--:--";
  std::string source = run.triggerSource.empty() ? "manual" : run.triggerSource;

  std::string friendName = !run.friendName.empty() ? run.friendName : friendNameFromDisplayMessage(body);
  // Whether food was given is read from the wording, so a successful feed's message must begin
  // with "已喂「" to be recorded as a feed.
  bool actualFeed = success && hasPrefix(body, "已喂「");
  // For either source, a run is a claim when it fed nothing and was either meant to claim or
  // succeeded. A failed run without claim intent stays a feed: from "auto" it becomes "auto_feed",
  // from another source "manual_feed".
  bool claimish = run.claimIntent || (success && !actualFeed);
  bool claim = source == "auto" ? claimish && !actualFeed : (claimish || success) && !actualFeed;
  std::string action =
      source == "auto" ? (claim ? "auto_claim" : "auto_feed") : (claim ? "manual_claim" : "manual_feed");
  const objc::Value& spark = run.sparkResult;
  // Without a spark dictionary the counts are stored as zero and the text as empty, so the record
  // keeps the same spark count and text keys.
  bool haveSpark = spark.asDictionary() != nullptr;
  PetFeedDisplayRecordItem record{
      {"time", time},
      {"success", success},
      {"is_actual_feed", actualFeed},
      {"action_type", action},
      {"body", body},
      {"food", foodName.value_or("")},
      {"friend", friendName},
      {"friend_uid", run.friendUid},
      {"spark_amount", haveSpark ? intFromObject(spark["spark_amount"]) : 0},
      {"spark_success", haveSpark ? intFromObject(spark["success_count"]) : 0},
      {"spark_already", haveSpark ? intFromObject(spark["already_count"]) : 0},
      {"spark_fail", haveSpark ? intFromObject(spark["fail_count"]) : 0},
      {"spark_text", haveSpark ? sparkDisplayDotTextFromResult(spark) : ""},
  };
  if (const std::string* s = spark["source"].asString()) record["spark_source"] = *s;
  // Stores the mode in force now, so a later change of the setting doesn't alter what this record
  // says.
  std::string mode = settings_.effectiveFrequencyModeForPeerUid(run.friendUid);
  if (!mode.empty()) record["frequency_mode"] = mode;

  // Read, numbered and written back in one step of the store's queue, so that nothing (a clearing, another
  // run's record) lands between reading today's records and storing them with this one.
  store_.tl_syncOnStoreQueue([&] {
    objc::Array records;
    objc::Value stored = store_.dictionaryForKey(kFeedRecordsKey);
    // A different day or a missing list leaves the records empty, so the first record of a new day
    // replaces the old list.
    if (stored["day"].stringOr("") == today && stored["records"].asArray()) {
      for (const auto& element : *stored["records"].asArray()) {
        const std::string* line = element.asString();
        if (element.asDictionary() || (line && !line->empty())) records.push_back(element);
      }
    }
    if (source == "auto") {
      // Counted before this record is added, and apart for feeds and claims: after two automatic
      // feeds of this friend the next is "第3次".
      int64_t n = 1 + autoActionTriggerCountForFriend(run.friendUid, friendName, records, claim);
      record["trigger"] = foundation::formatv(claim ? "【自动领奖 第%ld次】" : "【自动喂食 第%ld次】", n);
    } else {
      record["trigger"] = claim ? "【手动领奖】" : "【手动喂食】";
    }
    records.push_back(objc::Value(record));
    // Over the limit, the oldest records go from the front and the new one stays.
    if (records.size() > kMaxFeedRecords) records.erase(records.begin(), records.end() - kMaxFeedRecords);
    objc::Value written{{"day", today}, {"records", objc::Value(std::move(records))}};
    SettingsChanges changes{{std::string(kFeedRecordsKey), written}};
    // The caller may add other settings here, to be handed to the store in one call with the
    // record.
    if (alongside) alongside(changes);
    // A size of one means nothing was added. In that case, or when the joint write reports
    // failure, the record list is written by itself so the run is still recorded.
    if (changes.size() == 1 || !store_.setValuesForKeys(changes))
      store_.setDictionary(written, kFeedRecordsKey);
  });
  // Runs after the store step, when the trigger is set and the list has been written, so an
  // observer that reads today's records can find this one.
  objc::Array rewards;
  for (const std::string& text : rewardTextsFromRecordItem(objc::Value(record))) rewards.emplace_back(text);
  objc::Dictionary info{{"record", objc::Value(record)}, {"rewards", objc::Value(std::move(rewards))}};
  // Present only when food was given and the cost is known, so observers must allow for its
  // absence.
  if (sparksSpent && actualFeed) info["sparksSpent"] = *sparksSpent;
  foundation::NotificationCenter::defaultCenter().post(kPetFeedRecordAddedNotification, objc::Value(), info);
  return objc::Value(record);
}

objc::Array FeedRecords::todayFeedDisplayRecordItems() {
  objc::Value stored = store_.dictionaryForKey(kFeedRecordsKey);
  const std::string* day = stored["day"].asString();
  const objc::Array* list = stored["records"].asArray();
  objc::Array items;
  if (!day || day->empty() || *day != foundation::compactDayString(foundation::now()) || !list) return items;
  for (const auto& element : *list) {
    if (element.asDictionary()) {
      items.push_back(element);
    } else if (const std::string* line = element.asString(); line && !line->empty()) {
      // The conversion is made afresh on each reading and isn't written back; the store keeps the
      // original line.
      objc::Value converted = legacyRecordItemFromLine(*line);
      if (!converted.isNil()) items.push_back(converted);
    }
  }
  return items;
}

objc::Array FeedRecords::todayFeedDisplayRecords() {
  objc::Array blocks;
  for (const auto& item : todayFeedDisplayRecordItems()) {
    std::string block = formattedDisplayBlockFromRecordItem(item);
    // A record without display text gives an empty block and is left out, so there can be fewer
    // blocks than items.
    if (!block.empty()) blocks.push_back(block);
  }
  return blocks;
}

void FeedRecords::clearTodayFeedDisplayRecords() {
  // With no stored day, reading finds nothing and the next append starts a new list, so the
  // numbering of automatic runs begins again at 1.
  store_.setDictionary(objc::Value(), kFeedRecordsKey);
}

}  // namespace tl::petfeed
