// MessageTemplates: turns a configuration's template into today's outgoing text, and keeps the per-friend
// send counter and the text sent each day (bucket "messageMeta" of the settings store).
//
// The base text is the whole message, or in text mode 1 one line of the list per friend and day. Inline date
// patterns ("{format:...}", "{time:...}") are expanded first, then 34 fixed placeholders, longest first (in
// UTF-16 units) and, among equal lengths, in ascending literal order; each replacement works on the result of
// the one before. Every date part and day string is Gregorian in the local time zone.
//
// The send fingerprint names a configuration's payload settings inside the sent and processing marks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/talvo_config.h"
#include "platform/objc/value.h"

class TalvoSettingsStore;

class MessageTemplates {
 public:
  static constexpr std::string_view kTestMarker = "[测试消息]";
  static constexpr std::string_view kDefaultDayCounterAnchor = "2025-01-01";
  static constexpr std::string_view kDefaultDateTimeFormat = "yyyy-MM-dd HH:mm:ss";

  explicit MessageTemplates(TalvoSettingsStore& store);

  // Today's text as of now, with the next sequence value.
  std::string resolvedMessageForConfig(const TalvoConfig& config);
  // resolvedMessageForConfig:forDate: (nothing = now), with the next sequence value.
  std::string resolvedMessageForConfig(const TalvoConfig& config, std::optional<objc::Date> forDate);
  // The base text for `date` expanded with `sequenceValue`; "" when the base text is empty.
  static std::string tl_resolvedMessageForConfig(const TalvoConfig& config, std::optional<objc::Date> date,
                                                 int64_t sequenceValue);
  // The text to send: the resolved text, with "[测试消息] " put in front when the template is a test but the
  // chosen line lacks the marker.
  std::string tl_outgoingTextForConfig(const TalvoConfig& config);
  // The template or today's resolved text holds the test marker.
  bool tl_isTestConfigMessage(const TalvoConfig& config);
  // The configuration's own message holds the test marker: a one-off test send.
  static bool hasTestMarker(const TalvoConfig& config);

  // "m<payloadMode>|tm<textMode>|seq<sequenceStart>|da<anchor>|<dateTimeFormat>|<message>|img:<image>".
  static std::string tl_sendFingerprintForConfig(const TalvoConfig& config);

  // max(sequenceStart, 1) + completed sends.
  int64_t tl_nextSequenceValueForConfig(const TalvoConfig& config);
  // The stored count under "seq_<userId>"; 0 when missing or not a number.
  int64_t tl_completedSendCountForConfig(const TalvoConfig& config);
  // Stores count + 1 (one atomic step on the store).
  void tl_incrementSendCounterForConfig(const TalvoConfig& config);
  // "seq_<userId>".
  static std::string tl_sequenceCounterKeyForConfig(const TalvoConfig& config);

  // Stores a non-empty text as the day's sent text; an empty one is not stored.
  void tl_saveResolvedMessage(std::string_view text, const TalvoConfig& config, std::string_view dateString);
  std::optional<std::string> tl_storedResolvedMessageForConfig(const TalvoConfig& config,
                                                               std::string_view dateString);
  // "resolved_<userId>_<fingerprint>_<day>".
  static std::string tl_resolvedMessageStoreKeyForConfig(const TalvoConfig& config,
                                                         std::string_view dateString);
  // Removes the day's-text entries dated before `oldestKeptDay` ("yyyy-MM-dd"); the sequence counters and
  // undated entries stay. For the day rollover. Answers how many were removed.
  size_t pruneResolvedMessagesBefore(std::string_view oldestKeptDay);

  // --- The pieces, pure functions of their arguments, the clock and the local time zone.

  // The whole message, or (text mode 1) the line of the day: one line always; with n > 1 lines, line
  // lineMix(tl_stableHashForString("<userId>|<day>|<message>")) mod n.
  static std::string tl_baseTextForConfig(const TalvoConfig& config, std::optional<objc::Date> date);
  // djb2 over UTF-16 units: h = 5381, h = h*33 + c, wrapping; "" hashes to 0.
  static uint64_t tl_stableHashForString(std::string_view text);
  // The splitmix64 finaliser: spreads every bit of the hash over the low bits the modulo reads.
  static uint64_t lineMix(uint64_t hash);
  // Calendar days from the anchor day (default 2025-01-01) to the date's day, plus 1; 1 when the anchor does
  // not parse.
  static int64_t tl_daysSinceAnchorForConfig(const TalvoConfig& config, std::optional<objc::Date> date);
  // Strict "yyyy-MM-dd" in the local time zone.
  static std::optional<objc::Date> tl_dateFromYMDString(std::string_view text);
  // "yyyy-MM-dd" of the date (nothing = now).
  static std::string tl_ymdStringForDate(std::optional<objc::Date> date);
  // The date in the "zh_CN" locale and local time zone; "" for an empty pattern.
  static std::string tl_formatDate(objc::Date date, std::string_view format);
  // "星期日" ... "星期六".
  static std::string tl_weekdayStringForDate(objc::Date date);
  // username when non-empty, else userId, else "".
  static std::string tl_contactDisplayNameForConfig(const TalvoConfig& config);
  static std::string tl_replaceInlineFormatPlaceholdersInText(std::string_view text, objc::Date date);
  static std::string tl_expandPlaceholdersInText(std::string_view text, const TalvoConfig& config,
                                                 int64_t sequenceValue, int64_t dateValue,
                                                 std::optional<objc::Date> date);
  // The 34 placeholders in the order they are replaced.
  static const std::vector<std::string>& placeholderOrder();

 private:
  // tl_expandPlaceholdersInText with the day counter worked out only when "{d}" is met.
  static std::string expandPlaceholders(std::string_view text, const TalvoConfig& config,
                                        int64_t sequenceValue, const std::function<int64_t()>& dayCounter,
                                        std::optional<objc::Date> date);

  TalvoSettingsStore& store_;
};
