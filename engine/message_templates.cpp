/*
 * Resolves a template by choosing a base text, expanding inline date patterns and then replacing
 * the fixed placeholders one after another. The moment is settled once near the top and handed
 * down, so the chosen line, the dates and the day counter of one text agree. Resolving only reads
 * the send counter; the number moves when tl_incrementSendCounterForConfig is called, so repeated
 * resolving before that gives the same number. Counters and saved texts lie in one settings bucket
 * and are told apart by key prefix, which the pruning depends on. Changes that read the bucket and
 * write it back run as one block on the store's queue.
 */
#include "engine/message_templates.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/local_day.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/regex.h"
#include "platform/foundation/string_format.h"
#include "platform/process.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace {

// The date formatters of the templates' patterns: making an ICU formatter costs far more than a format.
class FormatterCache {
 public:
  // Returns shared ownership, so a formatter pushed out of the cache by another thread lives on
  // until its current user is done with it.
  std::shared_ptr<const foundation::DateFormatter> formatterFor(std::string_view pattern) {
    // Held through search, eviction and construction, so two threads asking for the same new
    // pattern do not both build a formatter. Formatting itself happens after the lock is released.
    std::lock_guard lock(mutex_);
    for (const auto& formatter : formatters_) {
      if (formatter->pattern() == pattern) return formatter;
    }
    // The entry added first goes first; a hit does not move an entry back. With 16 patterns held,
    // a seventeenth pushes out the one at the front even if it was just used.
    if (formatters_.size() >= kCapacity) formatters_.erase(formatters_.begin());
    return formatters_.emplace_back(
        std::make_shared<foundation::DateFormatter>(std::string(pattern), "zh_CN"));
  }

 private:
  // Patterns come from the text of templates, so without a limit each new one would stay in
  // memory.
  static constexpr size_t kCapacity = 16;
  std::mutex mutex_;
  std::vector<std::shared_ptr<const foundation::DateFormatter>> formatters_;
};

FormatterCache& formatterCache() {
  return platform::Process::current().singleton<FormatterCache>(
      [] { return std::make_unique<FormatterCache>(); });
}

// These prefixes are part of keys already in the store: changing one would leave the existing
// entries unfound.
constexpr std::string_view kSequencePrefix = "seq_";
constexpr std::string_view kResolvedPrefix = "resolved_";

// The values one expansion inserts, each worked out when a placeholder first needs it: a template uses a few
// of them, and the date texts and the day counter each cost a calendar's work.
class ExpansionValues {
 public:
  // The configuration is kept by reference and must outlive this object, which holds for an object
  // living inside one expansion.
  ExpansionValues(const TalvoConfig& config, objc::Date when, int64_t sequence,
                  std::function<int64_t()> dayCounter)
      : config_(config), when_(when), sequence_(sequence), dayCounterOf_(std::move(dayCounter)) {}

  // Splits the moment into calendar parts once. The moment is const, so the kept parts cannot go
  // stale.
  const foundation::DateComponents& parts() {
    if (!parts_) parts_ = foundation::components(when_);
    return *parts_;
  }
  std::string day() { return MessageTemplates::tl_ymdStringForDate(when_); }
  std::string dateTime() {
    // The format needs a local string of its own, since the view passed on below points into it.
    std::string format = config_.dateTimeFormat().value_or("");
    return MessageTemplates::tl_formatDate(
        when_, format.empty() ? MessageTemplates::kDefaultDateTimeFormat : std::string_view(format));
  }
  std::string weekday() { return weekdayName(parts().weekday); }
  std::string name() { return MessageTemplates::tl_contactDisplayNameForConfig(config_); }
  int64_t sequence() const { return sequence_; }
  // Kept in an optional rather than marked by a special number, because 0 may be a real result of
  // the passed function.
  int64_t dayCounter() {
    if (!dayCounter_) dayCounter_ = dayCounterOf_();
    return *dayCounter_;
  }

  // Weekdays are numbered from 1 for Sunday, so 4 reads index 3, "星期三". A number outside 1 to 7
  // gives an empty text instead of reading past the array.
  static std::string weekdayName(int weekday) {
    static const char* const kWeekdays[] = {"星期日", "星期一", "星期二", "星期三",
                                            "星期四", "星期五", "星期六"};
    return weekday >= 1 && weekday <= 7 ? kWeekdays[weekday - 1] : "";
  }

 private:
  const TalvoConfig& config_;
  const objc::Date when_;
  const int64_t sequence_;
  std::function<int64_t()> dayCounterOf_;
  std::optional<foundation::DateComponents> parts_;
  std::optional<int64_t> dayCounter_;
};

using ValueOf = std::function<std::string(ExpansionValues&)>;

std::string dec(int64_t v) {
  return std::to_string(v);
}
// Pads to at least two digits: 5 becomes "05", where dec gives "5".
std::string two(int64_t v) {
  return foundation::formatv("%02ld", v);
}

// Every placeholder with its value.
const std::map<std::string, ValueOf>& placeholderTable() {
  // Built once, at first use. The functions capture nothing and take their data from the
  // ExpansionValues passed in, so one table serves all configurations. The map's own order plays
  // no part in replacing; placeholderOrder decides that.
  static const std::map<std::string, ValueOf> table = [] {
    std::map<std::string, ValueOf> t;
    t["{datetime}"] = [](ExpansionValues& v) { return v.dateTime(); };
    for (const char* p : {"{date}", "{日期}", "{D}"}) t[p] = [](ExpansionValues& v) { return v.day(); };
    t["{yyyy}"] = [](ExpansionValues& v) { return foundation::formatv("%04ld", v.parts().year); };
    // Only the last two digits of the year, padded: 2027 gives "27" and 2005 gives "05".
    t["{yy}"] = [](ExpansionValues& v) { return two(v.parts().year % 100); };
    t["{MM}"] = [](ExpansionValues& v) { return two(v.parts().month); };
    t["{dd}"] = [](ExpansionValues& v) { return two(v.parts().day); };
    t["{HH}"] = [](ExpansionValues& v) { return two(v.parts().hour); };
    t["{mm}"] = [](ExpansionValues& v) { return two(v.parts().minute); };
    t["{ss}"] = [](ExpansionValues& v) { return two(v.parts().second); };
    t["{M}"] = [](ExpansionValues& v) { return dec(v.parts().month); };
    t["{day}"] = [](ExpansionValues& v) { return dec(v.parts().day); };
    t["{H}"] = [](ExpansionValues& v) { return dec(v.parts().hour); };
    t["{min}"] = [](ExpansionValues& v) { return dec(v.parts().minute); };
    t["{sec}"] = [](ExpansionValues& v) { return dec(v.parts().second); };
    t["{年}"] = [](ExpansionValues& v) { return dec(v.parts().year); };
    t["{月}"] = [](ExpansionValues& v) { return dec(v.parts().month); };
    t["{日}"] = [](ExpansionValues& v) { return dec(v.parts().day); };
    // The clock parts with Chinese names are padded, unlike the date parts above them: 8:05 gives
    // "08" and "05", while March gives "3".
    t["{时}"] = [](ExpansionValues& v) { return two(v.parts().hour); };
    t["{分}"] = [](ExpansionValues& v) { return two(v.parts().minute); };
    t["{秒}"] = [](ExpansionValues& v) { return two(v.parts().second); };
    for (const char* p : {"{weekday}", "{星期}"}) t[p] = [](ExpansionValues& v) { return v.weekday(); };
    for (const char* p : {"{name}", "{备注}", "{nickname}", "{username}"})
      t[p] = [](ExpansionValues& v) { return v.name(); };
    for (const char* p : {"{序号}", "{次数}", "{n}", "{N}", "{c}"})
      t[p] = [](ExpansionValues& v) { return dec(v.sequence()); };
    // The one placeholder that calls for the day counter, so a template without it never parses
    // the anchor date.
    t["{d}"] = [](ExpansionValues& v) { return dec(v.dayCounter()); };
    return t;
  }();
  return table;
}

// Group 1 runs up to the first closing brace and needs at least one character, so "{format:}" does
// not match and stays in the text.
const foundation::Regex& inlinePattern() {
  static const foundation::Regex pattern = *foundation::Regex::make(R"(\{(?:format|time):([^}]+)\})");
  return pattern;
}

// Anchored to the end of the key, because the fingerprint in the middle holds the message, which
// may contain dates of its own.
const foundation::Regex& datedResolvedKeyPattern() {
  static const foundation::Regex pattern = *foundation::Regex::make(R"(_(\d{4}-\d{2}-\d{2})$)");
  return pattern;
}

// Reads the clock anew on each call without a date, so a caller needing one consistent moment
// calls it once and passes the result on.
objc::Date dateOrNow(std::optional<objc::Date> date) {
  return date ? *date : foundation::now();
}

}  // namespace

MessageTemplates::MessageTemplates(TalvoSettingsStore& store) : store_(store) {}

// ---- Resolving

std::string MessageTemplates::resolvedMessageForConfig(const TalvoConfig& config) {
  return resolvedMessageForConfig(config, std::nullopt);
}

std::string MessageTemplates::resolvedMessageForConfig(const TalvoConfig& config,
                                                       std::optional<objc::Date> forDate) {
  return tl_resolvedMessageForConfig(config, dateOrNow(forDate), tl_nextSequenceValueForConfig(config));
}

std::string MessageTemplates::tl_resolvedMessageForConfig(const TalvoConfig& config,
                                                          std::optional<objc::Date> date,
                                                          int64_t sequenceValue) {
  // Settled before the line is chosen: around midnight, a second reading of the clock could pair
  // one day's line with the next day's date.
  const objc::Date when = dateOrNow(date);
  std::string base = tl_baseTextForConfig(config, when);
  if (base.empty()) return "";
  // The lambda refers to the local moment and to the configuration; it is called only during this
  // expansion, while both still exist.
  return expandPlaceholders(
      base, config, sequenceValue, [&config, when] { return tl_daysSinceAnchorForConfig(config, when); },
      when);
}

std::string MessageTemplates::tl_outgoingTextForConfig(const TalvoConfig& config) {
  std::string resolved = resolvedMessageForConfig(config);
  // Looks at the unexpanded message, which may hold several lines. With the lines "[测试消息] a" and
  // "b", a day that picks "b" sends "[测试消息] b".
  if (foundation::contains(config.message().value_or(""), kTestMarker) &&
      !foundation::contains(resolved, kTestMarker)) {
    return foundation::formatv("%@ %@", kTestMarker, resolved);
  }
  return resolved;
}

bool MessageTemplates::hasTestMarker(const TalvoConfig& config) {
  return foundation::contains(config.message().value_or(""), kTestMarker);
}

bool MessageTemplates::tl_isTestConfigMessage(const TalvoConfig& config) {
  // Settles the common case without resolving. The second check finds a marker that arrives only
  // through expansion, as when the template holds {name} and the contact's username contains the
  // marker.
  if (hasTestMarker(config)) return true;
  return foundation::contains(resolvedMessageForConfig(config), kTestMarker);
}

std::string MessageTemplates::tl_sendFingerprintForConfig(const TalvoConfig& config) {
  // Built by appending rather than formatting: every mark key holds it, and a daily check builds one per
  // configuration and mark.
  TalvoConfigFields f = config.fields();
  // Missing fields are written as empty, so an absent and an empty value give the same
  // fingerprint. With payload mode 0, text mode 1, start 1 and the message "hi" alone, the result
  // is "m0|tm1|seq1|da||hi|img:".
  std::string fingerprint;
  fingerprint.append("m").append(std::to_string(f.payloadMode));
  fingerprint.append("|tm").append(std::to_string(f.textMode));
  fingerprint.append("|seq").append(std::to_string(f.sequenceStart));
  fingerprint.append("|da").append(f.dateCounterAnchor.value_or(""));
  fingerprint.append("|").append(f.dateTimeFormat.value_or(""));
  fingerprint.append("|").append(f.message.value_or(""));
  fingerprint.append("|img:").append(f.imageRelativePath.value_or(""));
  return fingerprint;
}

// ---- Sequence counter and the day's text

std::string MessageTemplates::tl_sequenceCounterKeyForConfig(const TalvoConfig& config) {
  return std::string(kSequencePrefix) + config.userId().value_or("");
}

int64_t MessageTemplates::tl_completedSendCountForConfig(const TalvoConfig& config) {
  std::optional<std::string> stored =
      store_.stringForBucket(TalvoSettingsBucketMessageMeta, tl_sequenceCounterKeyForConfig(config));
  return stored ? foundation::integerValue(*stored) : 0;
}

namespace {
// a + b, held to the limits of int64 instead of wrapping around.
int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  // A sum can overflow only when both numbers have the same sign, so the sign of b alone tells
  // which limit was passed.
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
  return sum;
}
}  // namespace

// A start below 1 counts as 1, so the first send is number 1. A start of 5 with 3 completed sends
// gives 8.
int64_t MessageTemplates::tl_nextSequenceValueForConfig(const TalvoConfig& config) {
  // Whatever the stored start and counter hold, the number never wraps to a negative one.
  return saturatingAdd(std::max<int64_t>(config.sequenceStart(), 1), tl_completedSendCountForConfig(config));
}

void MessageTemplates::tl_incrementSendCounterForConfig(const TalvoConfig& config) {
  const std::string key = tl_sequenceCounterKeyForConfig(config);
  // Reading and writing form one block on the store's queue. Apart, two increments could both read
  // 3 and both store 4, losing a send.
  store_.tl_syncOnStoreQueue([&] {
    std::optional<std::string> stored = store_.stringForBucket(TalvoSettingsBucketMessageMeta, key);
    const int64_t completed = stored ? foundation::integerValue(*stored) : 0;
    // At the largest int64 the counter stays where it is.
    store_.setStringForBucket(foundation::formatv("%ld", saturatingAdd(completed, 1)),
                              TalvoSettingsBucketMessageMeta, key);
  });
}

// The day has to come last, since pruning recognises it only at the end of the key.
std::string MessageTemplates::tl_resolvedMessageStoreKeyForConfig(const TalvoConfig& config,
                                                                  std::string_view dateString) {
  std::string key(kResolvedPrefix);
  key.append(config.userId().value_or("")).append("_").append(tl_sendFingerprintForConfig(config));
  return key.append("_").append(dateString);
}

void MessageTemplates::tl_saveResolvedMessage(std::string_view text, const TalvoConfig& config,
                                              std::string_view dateString) {
  // Skipping an empty text also means that a text saved earlier under the same key stays in place.
  if (text.empty()) return;
  store_.setStringForBucket(std::string(text), TalvoSettingsBucketMessageMeta,
                            tl_resolvedMessageStoreKeyForConfig(config, dateString));
}

// Finds a text only while user, fingerprint and day all match: once the message or another
// fingerprinted field is edited, the text saved earlier that day no longer turns up.
std::optional<std::string> MessageTemplates::tl_storedResolvedMessageForConfig(const TalvoConfig& config,
                                                                               std::string_view dateString) {
  return store_.stringForBucket(TalvoSettingsBucketMessageMeta,
                                tl_resolvedMessageStoreKeyForConfig(config, dateString));
}

size_t MessageTemplates::pruneResolvedMessagesBefore(std::string_view oldestKeptDay) {
  size_t removed = 0;
  // The bucket is copied, filtered and written back as a whole. Being one block on the queue, it
  // cannot overwrite a counter that was incremented between the read and the write.
  store_.tl_syncOnStoreQueue([&] {
    objc::Value bucket = store_.dictionaryForKey(TalvoSettingsBucketMessageMeta);
    const objc::Dictionary* meta = bucket.asDictionary();
    // Leaves only the block: with no bucket there is nothing to write, and the method answers 0.
    if (!meta) return;
    objc::Dictionary kept;
    for (const auto& [key, value] : *meta) {
      std::optional<foundation::RegexMatch> day;
      // The prefix is tested first, so a counter whose user id happens to end like a date, such as
      // "seq_x_2020-01-01", is kept.
      if (key.starts_with(kResolvedPrefix)) day = datedResolvedKeyPattern().firstMatch(key);
      // Comparing as text gives calendar order because the pattern admits only zero-padded fields
      // of fixed width. With "2027-03-10" as the oldest kept day, "2027-03-09" goes and
      // "2027-03-10" itself stays.
      if (day && foundation::Regex::group(key, *day, 1) < oldestKeptDay) {
        ++removed;
      } else {
        kept.emplace(key, value);
      }
    }
    // One write for the whole pruning, however many entries went.
    if (removed > 0)
      store_.setDictionary(kept.empty() ? objc::Value() : objc::Value(std::move(kept)),
                           TalvoSettingsBucketMessageMeta);
  });
  return removed;
}

// ---- The pieces

uint64_t MessageTemplates::tl_stableHashForString(std::string_view text) {
  if (text.empty()) return 0;
  uint64_t h = 5381;
  // Unsigned arithmetic makes the wrapping well defined. For "a" this is 5381 * 33 + 97 = 177670.
  // The result has to be the same in every run, since the line of the day is derived from it.
  for (char16_t c : foundation::toUtf16(text)) h = h * 33 + c;
  return h;
}

// The raw hash has a weak lowest bit: its parity is that of the sum of the text's units. From
// 2027-03-10 to 2027-03-11 it would always flip, so two lines would simply alternate. Each step
// here can be undone, so different hashes stay different.
uint64_t MessageTemplates::lineMix(uint64_t hash) {
  uint64_t z = hash;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::string MessageTemplates::tl_baseTextForConfig(const TalvoConfig& config,
                                                   std::optional<objc::Date> date) {
  TalvoConfigFields f = config.fields();
  const std::string message = f.message.value_or("");
  // Outside the daily-line mode the message goes out whole, line breaks included.
  if (f.textMode != TalvoTextModeDailyLine) return message;
  std::vector<std::string> lines = talvoNonEmptyLines(message);
  // A message with no usable line ends as an empty text, and this also keeps the modulo below from
  // dividing by zero.
  if (lines.empty()) return "";
  if (lines.size() == 1) return lines.front();
  // User, day and message together fix the choice: asking again on the same day gives the same
  // line, another friend may get another one, and editing the message can change the pick.
  const std::string seed =
      foundation::formatv("%@|%@|%@", f.userId.value_or(""), tl_ymdStringForDate(dateOrNow(date)), message);
  // The remainder is always a valid index: a mixed value of 7 with three lines picks index 1.
  return lines[lineMix(tl_stableHashForString(seed)) % lines.size()];
}

std::optional<objc::Date> MessageTemplates::tl_dateFromYMDString(std::string_view text) {
  // Keeps its own formatter, since those in the cache use the zh_CN locale, while a fixed-format
  // date is parsed independently of regional settings with en_US_POSIX.
  static const foundation::DateFormatter formatter("yyyy-MM-dd", "en_US_POSIX");
  return formatter.parse(text);
}

std::string MessageTemplates::tl_ymdStringForDate(std::optional<objc::Date> date) {
  return tl::localDayOf(dateOrNow(date)).dayString;
}

int64_t MessageTemplates::tl_daysSinceAnchorForConfig(const TalvoConfig& config,
                                                      std::optional<objc::Date> date) {
  std::string anchorText = config.dateCounterAnchor().value_or("");
  // Only a missing or empty anchor falls back to the default; one that cannot be parsed makes the
  // counter 1 instead.
  if (anchorText.empty()) anchorText = kDefaultDayCounterAnchor;
  std::optional<objc::Date> anchor = tl_dateFromYMDString(anchorText);
  if (!anchor) return 1;
  // The added 1 makes the anchor day itself day 1: from 2025-01-01 to 2025-01-03 are two days, so
  // the counter shows 3.
  return int64_t{foundation::daysBetween(*anchor, dateOrNow(date))} + 1;
}

std::string MessageTemplates::tl_formatDate(objc::Date date, std::string_view format) {
  if (format.empty()) return "";
  // The temporary shared pointer holds the formatter until the format call has finished, even if
  // the cache drops it meanwhile.
  return formatterCache().formatterFor(format)->format(date);
}

std::string MessageTemplates::tl_weekdayStringForDate(objc::Date date) {
  return ExpansionValues::weekdayName(foundation::components(date).weekday);
}

std::string MessageTemplates::tl_contactDisplayNameForConfig(const TalvoConfig& config) {
  std::string name = config.username().value_or("");
  return name.empty() ? config.userId().value_or("") : name;
}

std::string MessageTemplates::tl_replaceInlineFormatPlaceholdersInText(std::string_view text,
                                                                       objc::Date date) {
  if (text.empty()) return "";
  // Every match begins with one of the two openings: a text without them is left as it is, unread by the
  // pattern.
  if (text.find("{format:") == std::string_view::npos && text.find("{time:") == std::string_view::npos)
    return std::string(text);
  std::vector<foundation::RegexMatch> matches = inlinePattern().matches(text);
  if (matches.empty()) return std::string(text);
  // The match ranges count UTF-16 units, so they fit this copy and not the UTF-8 text, where a
  // Chinese character takes several bytes.
  std::u16string out = foundation::toUtf16(text);
  // Last to first, so that the ranges still to come stay valid.
  for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
    // Read from the original text, which the replacements leave alone. "{time: HH:mm }" gives the
    // pattern "HH:mm"; one made only of blanks becomes empty, and the placeholder disappears.
    const std::string pattern = foundation::trimWhitespaceAndNewlines(foundation::Regex::group(text, *it, 1));
    out.replace(it->range.location, it->range.length, foundation::toUtf16(tl_formatDate(date, pattern)));
  }
  return foundation::fromUtf16(out);
}

const std::vector<std::string>& MessageTemplates::placeholderOrder() {
  static const std::vector<std::string> order = [] {
    // The UTF-16 form is made once per placeholder for sorting. Byte lengths would order
    // differently: "{年}" has three units but five bytes.
    std::vector<std::pair<std::u16string, std::string>> keyed;
    for (const auto& [placeholder, value] : placeholderTable())
      keyed.emplace_back(foundation::toUtf16(placeholder), placeholder);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
      // The order shows in the result, because inserted values are searched too: a username
      // containing "{n}" has it replaced later, while "{datetime}" inside a username stays, its
      // turn being over.
      if (a.first.size() != b.first.size()) return a.first.size() > b.first.size();
      return a.first < b.first;
    });
    std::vector<std::string> names;
    for (auto& [units, name] : keyed) names.push_back(std::move(name));
    return names;
  }();
  return order;
}

std::string MessageTemplates::tl_expandPlaceholdersInText(std::string_view text, const TalvoConfig& config,
                                                          int64_t sequenceValue, int64_t dateValue,
                                                          std::optional<objc::Date> date) {
  // Wraps a day counter already worked out by the caller, so both entrances share one expansion.
  return expandPlaceholders(
      text, config, sequenceValue, [dateValue] { return dateValue; }, date);
}

std::string MessageTemplates::expandPlaceholders(std::string_view text, const TalvoConfig& config,
                                                 int64_t sequenceValue,
                                                 const std::function<int64_t()>& dayCounter,
                                                 std::optional<objc::Date> date) {
  if (text.empty()) return "";
  const objc::Date when = dateOrNow(date);
  // Lives for this one expansion, so the values it keeps belong to a single moment and
  // configuration.
  ExpansionValues values(config, when, sequenceValue, dayCounter);
  std::string out = tl_replaceInlineFormatPlaceholdersInText(text, when);
  const auto& table = placeholderTable();
  // "{date} 第{n}次" with sequence 8 on 2027-03-10 first becomes "2027-03-10 第{n}次", since "{date}"
  // is longer, and then "2027-03-10 第8次".
  for (const std::string& placeholder : placeholderOrder()) {
    // A value is worked out only for a placeholder the text holds at its turn (an earlier value may have
    // brought it in).
    if (out.find(placeholder) == std::string::npos) continue;
    // The lookup cannot fail, as the order is derived from the keys of this same table.
    out = foundation::replaceAll(out, placeholder, table.at(placeholder)(values));
  }
  return out;
}
