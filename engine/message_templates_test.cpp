/*
 * Pins the exact text, keys and counters of MessageTemplates on a simulated process. The fixture
 * starts a process with a chosen zone and wall clock, builds the templates on the shared settings
 * store, and lets a test move the clock or write the store between calls. Static helpers are
 * mostly checked with tables of input and expected text; the counter and saved-text tests go
 * through the store and read back the raw entries. The expected strings are literals, so a changed
 * key layout, hash or replacement order fails here, where entries already stored would silently
 * stop matching.
 */
#include "engine/message_templates.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/ns_string.h"
#include "platform/process.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace {

using objc::Date;

// Components are read as local time in `zone`, so the same numbers give different instants for
// different zones.
Date localDate(int y, int mo, int d, int h, int mi, int s, const char* zone) {
  return foundation::dateFromComponents(y, mo, d, h, mi, s, zone);
}

// A process whose clock reads `start` (a local time in `zone`).
class TemplatesTest : public ::testing::Test {
 protected:
  // May be called again inside a test to move to another zone, as the daylight-saving tests do
  // after SetUp has already started Shanghai.
  void start(const char* zone, int y, int mo, int d, int h = 12, int mi = 0, int s = 0) {
    zone_ = zone;
    // The old process is destroyed before the new one is built; assigning make_unique directly
    // would construct the second while the first still lives.
    process_.reset();
    process_ = std::make_unique<platform::Process>(platform::ProcessOptions{
        .wallClockStart = localDate(y, mo, d, h, mi, s, zone).secondsSince1970, .timeZone = zone});
    templates_ = std::make_unique<MessageTemplates>(TalvoSettingsStore::sharedStore());
  }
  // The default moment has single-digit month, day, hour, minute and second, so padded and
  // unpadded placeholders give different text: "03" against "3", "05" against "5".
  void SetUp() override { start("Asia/Shanghai", 2026, 3, 9, 9, 5, 7); }
  void TearDown() override {
    // The templates were built on the process's shared store, so they go before the process does.
    templates_.reset();
    process_.reset();
  }
  // Reads the numbers in the zone given to the last start(), so a test states local times without
  // repeating the zone.
  void setClock(int y, int mo, int d, int h, int mi, int s) {
    process_->simulated().setWallClock(localDate(y, mo, d, h, mi, s, zone_.c_str()).secondsSince1970);
  }
  // The display name is fixed; tests that need another name, or none, set it on the result.
  static TalvoConfigRef config(const char* userId, const char* message) {
    return TalvoConfig::configWithUserId(userId, "小明", message, true);
  }
  TalvoSettingsStore& store() { return TalvoSettingsStore::sharedStore(); }
  MessageTemplates& t() { return *templates_; }

  std::string zone_;
  std::unique_ptr<platform::Process> process_;
  std::unique_ptr<MessageTemplates> templates_;
};

TEST(StableHash, IsDjb2OverUtf16Units) {
  // The empty string is a case of its own: the djb2 seed 5381 would otherwise come back as the
  // hash.
  EXPECT_EQ(MessageTemplates::tl_stableHashForString(""), 0u);
  // Traced from the seed: 5381·33+97 = 177670, then ·33+98 = 5863208, then ·33+99 = 193485963.
  EXPECT_EQ(MessageTemplates::tl_stableHashForString("abc"), 193485963u);
  // One character outside the BMP is two UTF-16 units.
  EXPECT_EQ(MessageTemplates::tl_stableHashForString("🔥"), 7743303u);
  // Nineteen units carry the running value far past 64 bits, so this pins the unsigned wrap-around
  // as well as the steps.
  EXPECT_EQ(MessageTemplates::tl_stableHashForString("42|2026-03-09|a\nb\nc"), 5965127621350896941u);
}

// Monday 2026-03-09 09:05:07, Asia/Shanghai; sequence value 7, day counter 433.
TEST_F(TemplatesTest, EveryPlaceholderHasItsValue) {
  // Sequence and day values differ (7 and 433), so a placeholder wired to the wrong counter shows
  // up.
  const struct {
    const char* placeholder;
    const char* value;
  } cases[] = {
      {"{datetime}", "2026-03-09 09:05:07"},
      {"{date}", "2026-03-09"},
      {"{日期}", "2026-03-09"},
      {"{D}", "2026-03-09"},
      {"{yyyy}", "2026"},
      {"{yy}", "26"},
      {"{MM}", "03"},
      {"{dd}", "09"},
      {"{HH}", "09"},
      {"{mm}", "05"},
      {"{ss}", "07"},
      {"{M}", "3"},
      {"{day}", "9"},
      {"{H}", "9"},
      {"{min}", "5"},
      {"{sec}", "7"},
      {"{年}", "2026"},
      {"{月}", "3"},
      {"{日}", "9"},
      {"{时}", "09"},
      {"{分}", "05"},
      {"{秒}", "07"},
      {"{weekday}", "星期一"},
      {"{星期}", "星期一"},
      {"{name}", "小明"},
      {"{备注}", "小明"},
      {"{nickname}", "小明"},
      {"{username}", "小明"},
      {"{序号}", "7"},
      {"{次数}", "7"},
      {"{n}", "7"},
      {"{N}", "7"},
      {"{c}", "7"},
      {"{d}", "433"},
  };
  // A placeholder added to the implementation without a row here makes the sizes differ.
  EXPECT_EQ(std::size(cases), MessageTemplates::placeholderOrder().size());
  TalvoConfigRef c = config("42", "");
  for (const auto& tc : cases) {
    // The angle brackets show that text around a placeholder survives and that the value brings no
    // stray spaces.
    EXPECT_EQ(MessageTemplates::tl_expandPlaceholdersInText(std::string("<") + tc.placeholder + ">", *c, 7,
                                                            433, std::nullopt),
              std::string("<") + tc.value + ">")
        << tc.placeholder;
  }
}

TEST_F(TemplatesTest, PlaceholderValuesFollowTheConfiguration) {
  TalvoConfigRef c = config("42", "");
  // An empty name counts as no name, which makes the user id the display name.
  c->setUsername("");
  // A custom format changes {datetime} alone; {yy} in the table still gives its own two digits.
  c->setDateTimeFormat("M月d日 EEEE a h点");
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"{name}", "42"},  // no username: the user id
      {"{datetime}", "3月9日 星期一 上午 9点"},
      {"{yy}", "26"},
  };
  for (const auto& tc : cases)
    EXPECT_EQ(MessageTemplates::tl_expandPlaceholdersInText(tc.text, *c, 1, 1, std::nullopt), tc.expected);
  // Two-digit year of a year ending in 0x.
  EXPECT_EQ(
      MessageTemplates::tl_expandPlaceholdersInText("{yy}", *c, 1, 1, localDate(2105, 1, 1, 0, 0, 0, "UTC")),
      "05");
}

TEST_F(TemplatesTest, PlaceholdersAreReplacedLongestFirstThenInLiteralOrder) {
  // Length is counted in UTF-16 units, not bytes: {备注} takes 8 bytes in UTF-8 but 4 units, so it
  // stands among the {HH} group. Within one length the order is by code unit, which puts capitals
  // before small letters and both before Chinese characters.
  const std::vector<std::string> expected = {
      "{datetime}", "{nickname}", "{username}", "{weekday}", "{date}", "{name}", "{yyyy}", "{day}",  "{min}",
      "{sec}",      "{HH}",       "{MM}",       "{dd}",      "{mm}",   "{ss}",   "{yy}",   "{备注}", "{序号}",
      "{日期}",     "{星期}",     "{次数}",     "{D}",       "{H}",    "{M}",    "{N}",    "{c}",    "{d}",
      "{n}",        "{分}",       "{年}",       "{日}",      "{时}",   "{月}",   "{秒}"};
  EXPECT_EQ(MessageTemplates::placeholderOrder(), expected);

  // Each replacement works on the result of the ones before: a name that holds a later placeholder is
  // expanded again, one that holds an earlier one is not.
  TalvoConfigRef c = config("42", "");
  // {date} has its turn just before {name}, so the one that the name brings in stays as text; {d}
  // comes much later and becomes 3.
  c->setUsername("{d}/{date}");
  EXPECT_EQ(MessageTemplates::tl_expandPlaceholdersInText("{name}", *c, 5, 3, std::nullopt), "3/{date}");
  // Prefixes of longer placeholders do not break them.
  EXPECT_EQ(
      MessageTemplates::tl_expandPlaceholdersInText("{datetime}|{date}|{dd}|{d}", *c, 5, 3, std::nullopt),
      "2026-03-09 09:05:07|2026-03-09|09|3");
}

// A value is worked out only when its placeholder turns up at its turn, yet the text is what replacing every
// placeholder in turn with values worked out beforehand gives: cascades through the name, the date-time
// format and inline patterns included. Monday 2026-03-09 09:05:07, sequence value 7, day counter 433.
TEST_F(TemplatesTest, ValuesWorkedOutOnDemandGiveWhatEveryReplacementInTurnGives) {
  // The plain way to the same result: expand inline patterns, then walk the full order and replace
  // each placeholder with a value computed whether or not it occurs. It is slow but easy to check,
  // and serves as the yardstick for the on-demand version.
  auto everyReplacementInTurn = [](const std::string& text, const TalvoConfig& c) {
    std::string out = MessageTemplates::tl_replaceInlineFormatPlaceholdersInText(text, foundation::now());
    // Names are fetched straight from the display-name helper. Expanding "{name}" instead would
    // already resolve placeholders inside the name, and the loop would no longer test that cascade
    // itself.
    const std::set<std::string> names = {"{name}", "{备注}", "{nickname}", "{username}"};
    const std::string format = c.dateTimeFormat().value_or("");
    for (const std::string& placeholder : MessageTemplates::placeholderOrder()) {
      std::string value;
      if (names.count(placeholder)) {
        value = MessageTemplates::tl_contactDisplayNameForConfig(c);
      } else if (placeholder == "{datetime}") {
        // The raw formatted date is needed for the same reason as the raw name: a format may carry
        // quoted placeholders that later turns must replace. An empty format falls back to the
        // default one.
        value = MessageTemplates::tl_formatDate(
            foundation::now(), format.empty() ? MessageTemplates::kDefaultDateTimeFormat : format);
      } else {
        // These values hold no braces, so expanding the lone placeholder yields the plain value.
        value = MessageTemplates::tl_expandPlaceholdersInText(placeholder, c, 7, 433, std::nullopt);
      }
      // Works on the text left by the earlier turns, which is what lets an inserted value be
      // expanded again by a later placeholder.
      out = foundation::replaceAll(out, placeholder, value);
    }
    return out;
  };
  // In the third row the format yields "2026{n}{d}{date}"; {date} is replaced first, then {d},
  // then {n}, giving 2026, 7, 433 and 2026-03-09 run together. In the row of nested braces,
  // "{d{d}}" becomes "{d433}": the inner match is replaced and the outer braces stay.
  const struct {
    const char* text;
    const char* username;
    const char* dateTimeFormat;
    const char* expected;
  } cases[] = {
      {"{name}", "{d}/{date}/{datetime}/{n}", "", "433/{date}/{datetime}/7"},
      {"{username}", "", "", "42"},
      {"{datetime}", "小明", "yyyy'{n}{d}{date}'", "202674332026-03-09"},
      {"{time:'{n'}}", "小明", "", "7"},  // the pattern's text and the brace after it make "{n}"
      {"{format:yyyy}{yyyy}{yy}{MM}{M}{dd}{day}{HH}{H}{mm}{min}{ss}{sec}", "小明", "",
       "2026202626033099099055077"},
      {"{年}{月}{日}{时}{分}{秒}{星期}{weekday}{D}{日期}", "小明", "",
       "202639090507星期一星期一2026-03-092026-03-09"},
      {"{{d}}{d{d}}{d", "小明", "", "{433}{d433}{d"},
      {"[测试消息] 第{次数}次 {c}{N}", "小明", "", "[测试消息] 第7次 77"},
      {"没有占位", "小明", "", "没有占位"},
  };
  for (const auto& tc : cases) {
    // Both expectations below can fail for one row, so the row's text is attached to either
    // message.
    SCOPED_TRACE(tc.text);
    TalvoConfigRef c = config("42", tc.text);
    c->setUsername(tc.username);
    c->setDateTimeFormat(tc.dateTimeFormat);
    EXPECT_EQ(MessageTemplates::tl_expandPlaceholdersInText(tc.text, *c, 7, 433, std::nullopt), tc.expected);
    // The yardstick is held to the same literal, so a mistake shared by both routes is still
    // caught.
    EXPECT_EQ(everyReplacementInTurn(tc.text, *c), tc.expected);
  }
}

TEST_F(TemplatesTest, InlineDatePatterns) {
  // 08:05 keeps a leading zero in both hour and minute, so a lost pad would show.
  setClock(2026, 3, 9, 8, 5, 0);
  // The pattern is trimmed, as " HH " gives "08". A pattern that is empty, has no closing brace or
  // follows an unknown word stays in the text as typed.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"现在{time:HH点mm分}了", "现在08点05分了"},
      {"{format: HH }", "08"},
      {"{format:yyyy}年{time:M}月", "2026年3月"},
      {"{time:HH", "{time:HH"},  // no closing brace: left alone
      {"{format:}", "{format:}"},
      {"{time:EEEE}", "星期一"},
      {"{when:HH}", "{when:HH}"},
      {"", ""},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(MessageTemplates::tl_replaceInlineFormatPlaceholdersInText(tc.text, foundation::now()),
              tc.expected)
        << tc.text;
  }
  // Inline patterns are expanded before the placeholders.
  TalvoConfigRef c = config("42", "");
  // One text holds both kinds: {time:HH} becomes 08 from the clock, {d} becomes the 9 passed in.
  EXPECT_EQ(MessageTemplates::tl_expandPlaceholdersInText("{time:HH}点 第{d}天", *c, 1, 9, std::nullopt),
            "08点 第9天");
}

// A daily send for a month across the end of February and the spring-forward night (2026-03-08) in New York:
// the day counter moves by one per calendar day, the sequence by one per send.
TEST_F(TemplatesTest, SequenceAndDayCounterAcrossMonthEndAndDaylightSaving) {
  // Starts late in the evening, so the second send is just half an hour later yet must count as a
  // new day.
  start("America/New_York", 2026, 2, 26, 23, 30, 0);
  TalvoConfigRef c = config("42", "第{n}次 第{d}天 {date}");
  // The anchor day itself is day 1, so the first send on 2026-02-26 reads 第1天.
  c->setDateCounterAnchor("2026-02-26");
  // The number shown is the start plus the sends completed so far: 10+0 first, 10+8 = 18 on the
  // ninth.
  c->setSequenceStart(10);
  // The spring-forward day has 23 hours. From the anchor's midnight to midnight of March 9 is 11
  // calendar days but one hour short of 11·24, so dividing elapsed seconds by 86400 would give
  // 第11天 where 第12天 is due.
  const struct {
    int month, day, hour, minute;
    const char* text;
  } sends[] = {
      {2, 26, 23, 30, "第10次 第1天 2026-02-26"},
      {2, 27, 0, 0, "第11次 第2天 2026-02-27"},
      {2, 28, 23, 59, "第12次 第3天 2026-02-28"},
      {3, 1, 0, 1, "第13次 第4天 2026-03-01"},
      {3, 7, 23, 0, "第14次 第10天 2026-03-07"},
      {3, 8, 1, 59, "第15次 第11天 2026-03-08"},  // before the gap at 02:00
      {3, 8, 3, 0, "第16次 第11天 2026-03-08"},   // after it, same day
      {3, 8, 23, 59, "第17次 第11天 2026-03-08"},
      {3, 9, 0, 0, "第18次 第12天 2026-03-09"},
  };
  for (const auto& s : sends) {
    setClock(2026, s.month, s.day, s.hour, s.minute, 0);
    EXPECT_EQ(t().resolvedMessageForConfig(*c), s.text) << s.month << "-" << s.day << " " << s.hour;
    // Resolving the text does not move the sequence; the count goes up after the send, so the text
    // must be resolved first.
    t().tl_incrementSendCounterForConfig(*c);
  }
  // The completed count is kept apart from the start: nine sends store 9, although the next number
  // would be 19.
  EXPECT_EQ(t().tl_completedSendCountForConfig(*c), 9);
  EXPECT_EQ(store().stringForBucket(TalvoSettingsBucketMessageMeta, "seq_42"), "9");
}

TEST_F(TemplatesTest, DayCounterAcrossTheAutumnChange) {
  // At this second 24 h 59 min 59 s have passed since midnight. Counting by 86400 seconds would
  // already make it day 2 for an anchor of the same date.
  start("Europe/Berlin", 2026, 10, 25, 23, 59, 59);  // a 25-hour day
  // The count is not held above zero: an anchor of tomorrow gives 0. An empty anchor gives 663,
  // which is 2025-01-01 as day 1 (662 days before this date). An anchor that is no real date, such
  // as February 30, gives 1.
  const struct {
    const char* anchor;
    int64_t expected;
  } cases[] = {
      {"2026-10-25", 1}, {"2026-10-24", 2}, {"2026-10-26", 0}, {"2026-09-30", 26},
      {"", 663},         {"2026-13-01", 1}, {"2026-02-30", 1}, {"soon", 1},
  };
  for (const auto& tc : cases) {
    TalvoConfigRef c = config("42", "x");
    c->setDateCounterAnchor(tc.anchor);
    EXPECT_EQ(MessageTemplates::tl_daysSinceAnchorForConfig(*c, std::nullopt), tc.expected) << tc.anchor;
  }
}

TEST_F(TemplatesTest, SequenceValueReadsTheStoredCount) {
  TalvoConfigRef c = config("42", "{n}");
  // The next value is the start plus the stored count. A start below 1 counts as 1, so "3" with 0
  // or -5 gives 4; a text that is no number counts as zero sends, so "abc" with 10 gives 10.
  const struct {
    std::optional<std::string> stored;
    int64_t sequenceStart;
    int64_t next;
  } cases[] = {
      {std::nullopt, 1, 1},
      {"3", 10, 13},
      {"3", 0, 4},
      {"3", -5, 4},
      {"abc", 10, 10},
      {"", 2, 2},
      // Stored beyond any range a start is held to: the sum stops at the largest number, never wraps.
      {std::nullopt, INT64_MAX, INT64_MAX},
      {"1", INT64_MAX, INT64_MAX},
      {"9223372036854775807", 5, INT64_MAX},
      {"99999999999999999999", 1, INT64_MAX},
  };
  for (const auto& tc : cases) {
    // Written directly to the bucket, since the increment call alone could never produce the
    // unreadable or huge counts.
    store().setStringForBucket(tc.stored, TalvoSettingsBucketMessageMeta, "seq_42");
    c->setSequenceStart(tc.sequenceStart);
    EXPECT_EQ(t().tl_nextSequenceValueForConfig(*c), tc.next) << tc.stored.value_or("(none)");
  }
  store().setStringForBucket("3", TalvoSettingsBucketMessageMeta, "seq_42");
  t().tl_incrementSendCounterForConfig(*c);
  EXPECT_EQ(store().stringForBucket(TalvoSettingsBucketMessageMeta, "seq_42"), "4");
  store().setStringForBucket("9223372036854775807", TalvoSettingsBucketMessageMeta, "seq_42");
  // At the largest number the increment leaves the stored count where it is, as adding one would
  // overflow.
  t().tl_incrementSendCounterForConfig(*c);
  EXPECT_EQ(store().stringForBucket(TalvoSettingsBucketMessageMeta, "seq_42"), "9223372036854775807");

  // The day's text of a start typed as a huge number, the day after a send.
  c->setSequenceStart(INT64_MAX);
  // INT64_MAX plus one completed send would overflow; the text must show the largest number and
  // not a negative one.
  store().setStringForBucket("1", TalvoSettingsBucketMessageMeta, "seq_42");
  c->setMessage("第{n}次");
  EXPECT_EQ(t().resolvedMessageForConfig(*c), "第9223372036854775807次");
}

// Daily-line mode picks one line of the message per day. The pick has to hold still within a day,
// yet over 30 days it must not leave a line out, whatever the user id looks like.
TEST_F(TemplatesTest, ThreeShortLinesEachComeUpOverAMonth) {
  // The ids include ones with colons and different lengths, since a pick that suits one id could
  // miss a line for another.
  const char* const users[] = {"42", "123456789:987654321", "0:1:11:22"};
  const char* const messages[] = {"a\nb\nc", "早安\n午安\n晚安", "1. 早\n2. 中\n3. 晚"};
  for (const char* user : users) {
    for (const char* message : messages) {
      TalvoConfigRef c = config(user, message);
      c->setTextMode(TalvoTextModeDailyLine);
      std::set<std::string> seen;
      for (int day = 1; day <= 30; ++day) {
        const std::string morning =
            MessageTemplates::tl_baseTextForConfig(*c, localDate(2026, 4, day, 0, 0, 1, "Asia/Shanghai"));
        // One second after midnight and one before the next: the time of day must not enter the
        // pick.
        const std::string night =
            MessageTemplates::tl_baseTextForConfig(*c, localDate(2026, 4, day, 23, 59, 59, "Asia/Shanghai"));
        EXPECT_EQ(morning, night) << "the line changed within a day";
        seen.insert(morning);
      }
      // Each message has exactly three lines, so three distinct texts mean that no line was
      // skipped.
      EXPECT_EQ(seen.size(), 3u) << user << " / " << message;
    }
  }
}

TEST_F(TemplatesTest, BaseText) {
  // In line mode a numbered list wins over the other lines: the heading is dropped and "1. " is
  // cut off. Blank lines are no candidates. The filled rows of that mode have a single candidate,
  // so the expected text does not depend on today's date.
  const struct {
    int64_t textMode;
    const char* message;
    const char* expected;
  } cases[] = {
      {0, "1. a\n2. b", "1. a\n2. b"},  // whole text
      {1, "只有一行", "只有一行"},     {1, "标题\n1. 只有这条", "只有这条"}, {1, "  \n\n", ""}, {1, "", ""},
  };
  for (const auto& tc : cases) {
    TalvoConfigRef c = config("42", tc.message);
    c->setTextMode(tc.textMode);
    EXPECT_EQ(MessageTemplates::tl_baseTextForConfig(*c, std::nullopt), tc.expected) << tc.message;
  }
  // An empty base text resolves to the empty text, with nothing expanded.
  TalvoConfigRef empty = config("42", "");
  EXPECT_EQ(MessageTemplates::tl_resolvedMessageForConfig(*empty, std::nullopt, 3), "");
}

TEST_F(TemplatesTest, TestMarkerIsKept) {
  // A marker already in the text is not added twice. In the second row the picked line is just 晚安,
  // so the marker and a space are put in front. Whether it is a test is read from the whole
  // message, not from the picked line.
  const struct {
    const char* message;
    int64_t textMode;
    const char* outgoing;
    bool isTest;
  } cases[] = {
      {"[测试消息] 晚安", 0, "[测试消息] 晚安", true},
      {"[测试消息]\n1. 晚安", 1, "[测试消息] 晚安", true},  // the one line lacks the marker
      {"晚安 {n}", 0, "晚安 1", false},
  };
  for (const auto& tc : cases) {
    TalvoConfigRef c = config("42", tc.message);
    c->setTextMode(tc.textMode);
    EXPECT_EQ(t().tl_outgoingTextForConfig(*c), tc.outgoing) << tc.message;
    EXPECT_EQ(t().tl_isTestConfigMessage(*c), tc.isTest) << tc.message;
  }
}

// The fingerprint joins what shapes the payload, and the saved-text key contains it, so a new
// setting that alters the text belongs in it. The user id and the enabled flag stay out: switching
// a configuration off and on must not change it.
TEST(SendFingerprint, NamesEveryPayloadSetting) {
  TalvoConfigFields base;
  base.userId = "42";
  base.message = "hi";
  base.payloadMode = 1;
  base.imageRelativePath = "42.jpg";
  // Empty parts keep their separators: "da" with nothing after it, then an empty format between
  // two bars. A missing part therefore does not shift the next one into its place.
  EXPECT_EQ(MessageTemplates::tl_sendFingerprintForConfig(TalvoConfig(base)),
            "m1|tm0|seq1|da||hi|img:42.jpg");

  const struct {
    const char* name;
    // A plain function pointer is enough, as the lambdas below capture nothing.
    void (*change)(TalvoConfigFields&);
    const char* fingerprint;
  } cases[] = {
      {"payload mode", [](TalvoConfigFields& f) { f.payloadMode = 2; }, "m2|tm0|seq1|da||hi|img:42.jpg"},
      {"text mode", [](TalvoConfigFields& f) { f.textMode = 1; }, "m1|tm1|seq1|da||hi|img:42.jpg"},
      {"sequence start", [](TalvoConfigFields& f) { f.sequenceStart = 5; }, "m1|tm0|seq5|da||hi|img:42.jpg"},
      {"anchor", [](TalvoConfigFields& f) { f.dateCounterAnchor = "2026-01-01"; },
       "m1|tm0|seq1|da2026-01-01||hi|img:42.jpg"},
      {"format", [](TalvoConfigFields& f) { f.dateTimeFormat = "HH:mm"; },
       "m1|tm0|seq1|da|HH:mm|hi|img:42.jpg"},
      {"message", [](TalvoConfigFields& f) { f.message.reset(); }, "m1|tm0|seq1|da|||img:42.jpg"},
      {"image", [](TalvoConfigFields& f) { f.imageRelativePath = "42_b.jpg"; },
       "m1|tm0|seq1|da||hi|img:42_b.jpg"},
      {"no image", [](TalvoConfigFields& f) { f.imageRelativePath.reset(); }, "m1|tm0|seq1|da||hi|img:"},
      {"not the user", [](TalvoConfigFields& f) { f.userId = "43"; }, "m1|tm0|seq1|da||hi|img:42.jpg"},
      {"not enabled", [](TalvoConfigFields& f) { f.enabled = true; }, "m1|tm0|seq1|da||hi|img:42.jpg"},
  };
  for (const auto& tc : cases) {
    // Each row changes a fresh copy, so its fingerprint shows one difference from the base and
    // changes do not add up.
    TalvoConfigFields f = base;
    tc.change(f);
    EXPECT_EQ(MessageTemplates::tl_sendFingerprintForConfig(TalvoConfig(f)), tc.fingerprint) << tc.name;
  }
}

TEST_F(TemplatesTest, MessageMetaKeys) {
  TalvoConfigRef c = config("7:42", "hi");
  EXPECT_EQ(MessageTemplates::tl_sequenceCounterKeyForConfig(*c), "seq_7:42");
  // The key is user id, fingerprint and day joined by underscores; the id may itself contain a
  // colon.
  EXPECT_EQ(MessageTemplates::tl_resolvedMessageStoreKeyForConfig(*c, "2026-03-09"),
            "resolved_7:42_m0|tm0|seq1|da||hi|img:_2026-03-09");
  // Without an id the keys are still formed, with an empty part where the id would stand.
  TalvoConfigRef anonymous = TalvoConfig::configWithUserId(std::nullopt, std::nullopt, std::nullopt, false);
  EXPECT_EQ(MessageTemplates::tl_sequenceCounterKeyForConfig(*anonymous), "seq_");
  EXPECT_EQ(MessageTemplates::tl_resolvedMessageStoreKeyForConfig(*anonymous, ""),
            "resolved__m0|tm0|seq1|da|||img:_");

  // An empty text leaves no entry, so the read gives nothing and not an empty string.
  t().tl_saveResolvedMessage("", *c, "2026-03-09");
  EXPECT_EQ(t().tl_storedResolvedMessageForConfig(*c, "2026-03-09"), std::nullopt);
  t().tl_saveResolvedMessage("晚安 3", *c, "2026-03-09");
  EXPECT_EQ(t().tl_storedResolvedMessageForConfig(*c, "2026-03-09"), "晚安 3");
  EXPECT_EQ(store().stringForBucket(TalvoSettingsBucketMessageMeta,
                                    "resolved_7:42_m0|tm0|seq1|da||hi|img:_2026-03-09"),
            "晚安 3");
  // The day is part of the key, so yesterday's text is not found for today.
  EXPECT_EQ(t().tl_storedResolvedMessageForConfig(*c, "2026-03-10"), std::nullopt);
  // The stored text belongs to the payload settings it was sent with.
  c->setMessage("hello");
  // The changed message gives another fingerprint and so another key; the lookup misses, though
  // this test removes no entry.
  EXPECT_EQ(t().tl_storedResolvedMessageForConfig(*c, "2026-03-09"), std::nullopt);
}

TEST_F(TemplatesTest, PruningDropsOldDaysOnly) {
  // The day has to be taken from the end of the key; a search for the first date would find
  // 2020-01-01 and drop all of these entries.
  TalvoConfigRef c = config("42", "a_2020-01-01_b");  // a date inside the fingerprint does not count
  for (const char* day : {"2026-03-06", "2026-03-07", "2026-03-08", "2026-03-09"})
    t().tl_saveResolvedMessage(std::string("text ") + day, *c, day);
  // An entry with no day cannot be judged old, so pruning has to keep it.
  t().tl_saveResolvedMessage("undated", *c, "");
  // The send counter shares the bucket with the saved texts and must survive the pruning.
  t().tl_incrementSendCounterForConfig(*c);

  // The given day is the first one kept: March 6 and 7 go, March 8 stays.
  EXPECT_EQ(t().pruneResolvedMessagesBefore("2026-03-08"), 2u);
  EXPECT_EQ(t().tl_storedResolvedMessageForConfig(*c, "2026-03-06"), std::nullopt);
  EXPECT_EQ(t().tl_storedResolvedMessageForConfig(*c, "2026-03-07"), std::nullopt);
  EXPECT_EQ(t().tl_storedResolvedMessageForConfig(*c, "2026-03-08"), "text 2026-03-08");
  EXPECT_EQ(t().tl_storedResolvedMessageForConfig(*c, "2026-03-09"), "text 2026-03-09");
  EXPECT_EQ(t().tl_storedResolvedMessageForConfig(*c, ""), "undated");
  EXPECT_EQ(t().tl_completedSendCountForConfig(*c), 1);
}

}  // namespace
