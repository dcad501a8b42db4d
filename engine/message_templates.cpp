#include "engine/message_templates.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/foundation/date_time.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/regex.h"
#include "platform/foundation/string_format.h"
#include "platform/process.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace {

// The last texts resolved in this process. Resolving is a pure function of the configuration's fields, the
// date, the sequence value and the local zone, and costly (ICU formatting for every date placeholder); a chat
// scan asks for the same text once per message.
class ResolvedTextCache {
 public:
  struct Key {
    double date;
    int64_t sequence;
    std::string zone;
    TalvoConfigFields fields;
    // The cheap members first: most entries differ in them or in the fields' first member, the userId.
    bool operator==(const Key&) const = default;
  };
  std::optional<std::string> find(const Key& key) {
    std::lock_guard lock(mutex_);
    for (const auto& [k, text] : entries_) {
      if (k == key) return text;
    }
    return std::nullopt;
  }
  void add(Key key, std::string text) {
    std::lock_guard lock(mutex_);
    if (entries_.size() >= kCapacity) entries_.erase(entries_.begin());
    entries_.emplace_back(std::move(key), std::move(text));
  }

 private:
  // Enough for every configuration of a daily check, which resolves each text several times.
  static constexpr size_t kCapacity = 256;
  std::mutex mutex_;
  std::vector<std::pair<Key, std::string>> entries_;
};

// The date formatters of the templates' patterns: making an ICU formatter costs far more than a format.
class FormatterCache {
 public:
  std::shared_ptr<const foundation::DateFormatter> formatterFor(std::string_view pattern) {
    std::lock_guard lock(mutex_);
    for (const auto& formatter : formatters_) {
      if (formatter->pattern() == pattern) return formatter;
    }
    if (formatters_.size() >= kCapacity) formatters_.erase(formatters_.begin());
    return formatters_.emplace_back(
        std::make_shared<foundation::DateFormatter>(std::string(pattern), "zh_CN"));
  }

 private:
  static constexpr size_t kCapacity = 16;
  std::mutex mutex_;
  std::vector<std::shared_ptr<const foundation::DateFormatter>> formatters_;
};

FormatterCache& formatterCache() {
  return platform::Process::current().singleton<FormatterCache>(
      [] { return std::make_unique<FormatterCache>(); });
}

ResolvedTextCache& resolvedTextCache() {
  return platform::Process::current().singleton<ResolvedTextCache>(
      [] { return std::make_unique<ResolvedTextCache>(); });
}

constexpr std::string_view kSequencePrefix = "seq_";
constexpr std::string_view kResolvedPrefix = "resolved_";

const char* const kWeekdays[] = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};

// The values one expansion inserts.
struct ExpansionValues {
  foundation::DateComponents parts;
  std::string day;
  std::string dateTime;
  std::string weekday;
  std::string name;
  int64_t sequence = 0;
  int64_t dayCounter = 0;
};

using ValueOf = std::function<std::string(const ExpansionValues&)>;

std::string dec(int64_t v) {
  return std::to_string(v);
}
std::string two(int64_t v) {
  return foundation::formatv("%02ld", v);
}

// Every placeholder with its value.
const std::map<std::string, ValueOf>& placeholderTable() {
  static const std::map<std::string, ValueOf> table = [] {
    std::map<std::string, ValueOf> t;
    t["{datetime}"] = [](const ExpansionValues& v) { return v.dateTime; };
    for (const char* p : {"{date}", "{日期}", "{D}"}) t[p] = [](const ExpansionValues& v) { return v.day; };
    t["{yyyy}"] = [](const ExpansionValues& v) { return foundation::formatv("%04ld", v.parts.year); };
    t["{yy}"] = [](const ExpansionValues& v) { return two(v.parts.year % 100); };
    t["{MM}"] = [](const ExpansionValues& v) { return two(v.parts.month); };
    t["{dd}"] = [](const ExpansionValues& v) { return two(v.parts.day); };
    t["{HH}"] = [](const ExpansionValues& v) { return two(v.parts.hour); };
    t["{mm}"] = [](const ExpansionValues& v) { return two(v.parts.minute); };
    t["{ss}"] = [](const ExpansionValues& v) { return two(v.parts.second); };
    t["{M}"] = [](const ExpansionValues& v) { return dec(v.parts.month); };
    t["{day}"] = [](const ExpansionValues& v) { return dec(v.parts.day); };
    t["{H}"] = [](const ExpansionValues& v) { return dec(v.parts.hour); };
    t["{min}"] = [](const ExpansionValues& v) { return dec(v.parts.minute); };
    t["{sec}"] = [](const ExpansionValues& v) { return dec(v.parts.second); };
    t["{年}"] = [](const ExpansionValues& v) { return dec(v.parts.year); };
    t["{月}"] = [](const ExpansionValues& v) { return dec(v.parts.month); };
    t["{日}"] = [](const ExpansionValues& v) { return dec(v.parts.day); };
    t["{时}"] = [](const ExpansionValues& v) { return two(v.parts.hour); };
    t["{分}"] = [](const ExpansionValues& v) { return two(v.parts.minute); };
    t["{秒}"] = [](const ExpansionValues& v) { return two(v.parts.second); };
    for (const char* p : {"{weekday}", "{星期}"}) t[p] = [](const ExpansionValues& v) { return v.weekday; };
    for (const char* p : {"{name}", "{备注}", "{nickname}", "{username}"})
      t[p] = [](const ExpansionValues& v) { return v.name; };
    for (const char* p : {"{序号}", "{次数}", "{n}", "{N}", "{c}"})
      t[p] = [](const ExpansionValues& v) { return dec(v.sequence); };
    t["{d}"] = [](const ExpansionValues& v) { return dec(v.dayCounter); };
    return t;
  }();
  return table;
}

const foundation::Regex& inlinePattern() {
  static const foundation::Regex pattern = *foundation::Regex::make(R"(\{(?:format|time):([^}]+)\})");
  return pattern;
}

const foundation::Regex& datedResolvedKeyPattern() {
  static const foundation::Regex pattern = *foundation::Regex::make(R"(_(\d{4}-\d{2}-\d{2})$)");
  return pattern;
}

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
  const objc::Date when = dateOrNow(date);
  ResolvedTextCache::Key key{when.secondsSince1970, sequenceValue, foundation::localTimeZone(),
                             config.fields()};
  if (std::optional<std::string> known = resolvedTextCache().find(key)) return *known;
  std::string base = tl_baseTextForConfig(config, when);
  std::string text;
  if (!base.empty()) {
    const int64_t dayCounter = tl_daysSinceAnchorForConfig(config, when);
    text = tl_expandPlaceholdersInText(base, config, sequenceValue, dayCounter, when);
  }
  resolvedTextCache().add(std::move(key), text);
  return text;
}

std::string MessageTemplates::tl_outgoingTextForConfig(const TalvoConfig& config) {
  std::string resolved = resolvedMessageForConfig(config);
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
  if (hasTestMarker(config)) return true;
  return foundation::contains(resolvedMessageForConfig(config), kTestMarker);
}

std::string MessageTemplates::tl_sendFingerprintForConfig(const TalvoConfig& config) {
  TalvoConfigFields f = config.fields();
  return foundation::formatv("m%ld|tm%ld|seq%ld|da%@|%@|%@|img:%@", f.payloadMode, f.textMode,
                             f.sequenceStart, f.dateCounterAnchor.value_or(""), f.dateTimeFormat.value_or(""),
                             f.message.value_or(""), f.imageRelativePath.value_or(""));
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
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
  return sum;
}
}  // namespace

int64_t MessageTemplates::tl_nextSequenceValueForConfig(const TalvoConfig& config) {
  // Whatever the stored start and counter hold, the number never wraps to a negative one.
  return saturatingAdd(std::max<int64_t>(config.sequenceStart(), 1), tl_completedSendCountForConfig(config));
}

void MessageTemplates::tl_incrementSendCounterForConfig(const TalvoConfig& config) {
  const std::string key = tl_sequenceCounterKeyForConfig(config);
  store_.tl_syncOnStoreQueue([&] {
    std::optional<std::string> stored = store_.stringForBucket(TalvoSettingsBucketMessageMeta, key);
    const int64_t completed = stored ? foundation::integerValue(*stored) : 0;
    store_.setStringForBucket(foundation::formatv("%ld", saturatingAdd(completed, 1)),
                              TalvoSettingsBucketMessageMeta, key);
  });
}

std::string MessageTemplates::tl_resolvedMessageStoreKeyForConfig(const TalvoConfig& config,
                                                                  std::string_view dateString) {
  return foundation::formatv("%@%@_%@_%@", kResolvedPrefix, config.userId().value_or(""),
                             tl_sendFingerprintForConfig(config), dateString);
}

void MessageTemplates::tl_saveResolvedMessage(std::string_view text, const TalvoConfig& config,
                                              std::string_view dateString) {
  if (text.empty()) return;
  store_.setStringForBucket(std::string(text), TalvoSettingsBucketMessageMeta,
                            tl_resolvedMessageStoreKeyForConfig(config, dateString));
}

std::optional<std::string> MessageTemplates::tl_storedResolvedMessageForConfig(const TalvoConfig& config,
                                                                               std::string_view dateString) {
  return store_.stringForBucket(TalvoSettingsBucketMessageMeta,
                                tl_resolvedMessageStoreKeyForConfig(config, dateString));
}

size_t MessageTemplates::pruneResolvedMessagesBefore(std::string_view oldestKeptDay) {
  size_t removed = 0;
  store_.tl_syncOnStoreQueue([&] {
    objc::Value bucket = store_.dictionaryForKey(TalvoSettingsBucketMessageMeta);
    const objc::Dictionary* meta = bucket.asDictionary();
    if (!meta) return;
    objc::Dictionary kept;
    for (const auto& [key, value] : *meta) {
      std::optional<foundation::RegexMatch> day;
      if (key.starts_with(kResolvedPrefix)) day = datedResolvedKeyPattern().firstMatch(key);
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
  for (char16_t c : foundation::toUtf16(text)) h = h * 33 + c;
  return h;
}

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
  if (f.textMode != TalvoTextModeDailyLine) return message;
  std::vector<std::string> lines = talvoNonEmptyLines(message);
  if (lines.empty()) return "";
  if (lines.size() == 1) return lines.front();
  const std::string seed =
      foundation::formatv("%@|%@|%@", f.userId.value_or(""), tl_ymdStringForDate(dateOrNow(date)), message);
  return lines[lineMix(tl_stableHashForString(seed)) % lines.size()];
}

std::optional<objc::Date> MessageTemplates::tl_dateFromYMDString(std::string_view text) {
  static const foundation::DateFormatter formatter("yyyy-MM-dd", "en_US_POSIX");
  return formatter.parse(text);
}

std::string MessageTemplates::tl_ymdStringForDate(std::optional<objc::Date> date) {
  return foundation::dayString(dateOrNow(date));
}

int64_t MessageTemplates::tl_daysSinceAnchorForConfig(const TalvoConfig& config,
                                                      std::optional<objc::Date> date) {
  std::string anchorText = config.dateCounterAnchor().value_or("");
  if (anchorText.empty()) anchorText = kDefaultDayCounterAnchor;
  std::optional<objc::Date> anchor = tl_dateFromYMDString(anchorText);
  if (!anchor) return 1;
  return int64_t{foundation::daysBetween(*anchor, dateOrNow(date))} + 1;
}

std::string MessageTemplates::tl_formatDate(objc::Date date, std::string_view format) {
  if (format.empty()) return "";
  return formatterCache().formatterFor(format)->format(date);
}

std::string MessageTemplates::tl_weekdayStringForDate(objc::Date date) {
  const int weekday = foundation::components(date).weekday;
  return weekday >= 1 && weekday <= 7 ? kWeekdays[weekday - 1] : "";
}

std::string MessageTemplates::tl_contactDisplayNameForConfig(const TalvoConfig& config) {
  std::string name = config.username().value_or("");
  return name.empty() ? config.userId().value_or("") : name;
}

std::string MessageTemplates::tl_replaceInlineFormatPlaceholdersInText(std::string_view text,
                                                                       objc::Date date) {
  if (text.empty()) return "";
  std::vector<foundation::RegexMatch> matches = inlinePattern().matches(text);
  if (matches.empty()) return std::string(text);
  std::u16string out = foundation::toUtf16(text);
  // Last to first, so that the ranges still to come stay valid.
  for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
    const std::string pattern = foundation::trimWhitespaceAndNewlines(foundation::Regex::group(text, *it, 1));
    out.replace(it->range.location, it->range.length, foundation::toUtf16(tl_formatDate(date, pattern)));
  }
  return foundation::fromUtf16(out);
}

const std::vector<std::string>& MessageTemplates::placeholderOrder() {
  static const std::vector<std::string> order = [] {
    std::vector<std::pair<std::u16string, std::string>> keyed;
    for (const auto& [placeholder, value] : placeholderTable())
      keyed.emplace_back(foundation::toUtf16(placeholder), placeholder);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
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
  if (text.empty()) return "";
  const objc::Date when = dateOrNow(date);
  ExpansionValues values;
  values.parts = foundation::components(when);
  values.day = tl_ymdStringForDate(when);
  std::string format = config.dateTimeFormat().value_or("");
  values.dateTime = tl_formatDate(when, format.empty() ? kDefaultDateTimeFormat : std::string_view(format));
  values.weekday = tl_weekdayStringForDate(when);
  values.name = tl_contactDisplayNameForConfig(config);
  values.sequence = sequenceValue;
  values.dayCounter = dateValue;

  std::string out = tl_replaceInlineFormatPlaceholdersInText(text, when);
  const auto& table = placeholderTable();
  for (const std::string& placeholder : placeholderOrder()) {
    if (out.find(placeholder) == std::string::npos) continue;
    out = foundation::replaceAll(out, placeholder, table.at(placeholder)(values));
  }
  return out;
}
