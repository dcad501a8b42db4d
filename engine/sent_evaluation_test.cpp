/*
 * Runs the evaluations against a simulated host, with a fixed clock and a chat filled by hand. The
 * Engine fixture wires up the real store, marks, history and directory, so the expectations cover
 * their interplay as well as the evaluation's own branches. Most tests are tables: a case prepares
 * marks and messages in a fresh Engine, then states the expected answer. The text scan is also
 * compared with a plain message-by-message version of its rule. Asynchronous work stands still
 * until a test drives the simulated executor, which lets tests look at the state before and after
 * each queue step.
 */
#include "engine/sent_evaluation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/chat_history.h"
#include "engine/config_images.h"
#include "engine/config_list.h"
#include "engine/engine_testing.h"
#include "engine/message_info.h"
#include "engine/message_templates.h"
#include "engine/sent_marks.h"
#include "engine/user_directory.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/date_time.h"
#include "platform/process.h"
#include "simhost/sim_host.h"
#include "store/settings_store.h"

namespace {

using objc::Value;

constexpr int64_t kMe = 1001;
constexpr int64_t kFriend = 2001;
// Thirty-two lower-case hex digits, the form in which MD5 values are compared; one case below
// stores it in upper case with spaces around it.
constexpr const char* kCover = "0123456789abcdef0123456789abcdef";

using engine_testing::shanghai;

// One process with the simulated host and the engine parts the evaluations use: the account 1001, the friend
// 2001 and their conversation; the clock at 2027-03-10 12:00 in Shanghai; the image file of 2001 in the
// images folder.
struct Engine {
  // The body fixes the clock before loadTodayCache, so the day the marks work with is the day of
  // the test. The provider lambda captures this, so an Engine has to stay where it was built.
  Engine()
      : store(TalvoSettingsStore::sharedStore()),
        templates(store),
        history(templates),
        configs(store),
        users(store, history, configs),
        marks(store, templates, configs),
        eval(marks, history, users) {
    // The components are read in the time zone of the process, which the process member has
    // already set to Shanghai by the time this body runs.
    now = foundation::dateFromComponents(2027, 3, 10, 12, 0, 0).secondsSince1970;
    process.simulated().setWallClock(now);
    host.world().account().userId = kMe;
    history.setStoredCoverMD5Provider(
        [this](const TalvoConfig& c) { return marks.tl_storedImageCoverMD5ForConfig(c); });
    marks.loadTodayCache();
    conversationId = host.world().conversationWith(kFriend).id;
    // The image modes of config() point at this file. Without it their payload would be invalid,
    // and the fully-sent test would answer NO before looking at a mark. The temporary stream
    // closes at the end of the statement, so the file is complete.
    std::ofstream(ConfigImages::tl_imagesDirectory() / "u2001.jpg") << "jpeg";
  }

  // Each call builds a separate object with the same id, name and text. Marks set through one are
  // seen through another only because they are stored under keys derived from the configuration,
  // not tied to the object.
  TalvoConfigRef config(int64_t mode, const char* userId = "1001:2001") {
    TalvoConfigRef c = TalvoConfig::configWithUserId(userId, "小明", "早安", true);
    c->setPayloadMode(mode);
    if (mode != TalvoPayloadModeText) c->setImageRelativePath("u2001.jpg");
    return c;
  }

  // Times count back from the fixed noon, so a larger secondsAgo means an older message; the
  // default of 60 gives 11:59:00 today.
  void text(int64_t sender, const char* body, double secondsAgo = 60) {
    host.world().addMessage(conversationId, sender, simhost::MessageType::Text, {{"text", Value(body)}},
                            now - secondsAgo);
  }
  void image(int64_t sender, const char* md5, double secondsAgo = 60) {
    host.world().addMessage(conversationId, sender, simhost::MessageType::Image, {{"md5", Value(md5)}},
                            now - secondsAgo);
  }
  // Reads the stored flag directly, so a test can tell what was written apart from what SentMarks
  // answers.
  bool sentFlag(const std::string& key) { return store.boolForBucket(TalvoSettingsBucketSentToday, key); }

  // Members initialise in this order and are destroyed in reverse. The process and the host must
  // exist before the store and the parts built on it, and eval must come after the marks, history
  // and users it refers to.
  platform::Process process{shanghai()};
  simhost::SimHost host;
  TalvoSettingsStore& store;
  MessageTemplates templates;
  ChatHistory history;
  ConfigList configs;
  UserDirectory users;
  SentMarks marks;
  SentEvaluation eval;
  double now = 0;
  std::string conversationId;
};

constexpr double kHoursAgo13 = 13 * 3600;  // yesterday, 23:00

// Each case changes one condition of the rule: the day, the sender, the text, the place among the
// newest 500, the own id or the message source. Id 11001 contains 1001, so a sender test that
// looked for a substring would fail here.
TEST(SentEvaluationText, OnlyTodaysMatchingMessagesOfMineAmongTheNewest500Count) {
  struct Case {
    const char* name;
    std::function<void(Engine&)> setUp;
    bool sent;
  } cases[] = {
      {"mine today", [](Engine& e) { e.text(kMe, "早安"); }, true},
      {"mine yesterday", [](Engine& e) { e.text(kMe, "早安", kHoursAgo13); }, false},
      {"the friend's", [](Engine& e) { e.text(kFriend, "早安"); }, false},
      {"a sender that cannot be told", [](Engine& e) { e.text(0, "早安"); }, false},
      {"a sender whose id contains mine", [](Engine& e) { e.text(11001, "早安"); }, false},
      {"another text", [](Engine& e) { e.text(kMe, "晚安"); }, false},
      {"today's stored text",
       [](Engine& e) {
         e.text(kMe, "昨天选的那句");
         TalvoConfigRef c = e.config(TalvoPayloadModeText);
         // Stored through one configuration object and evaluated through another. The template is
         // still "早安", so only the stored text can make this message match.
         e.templates.tl_saveResolvedMessage("昨天选的那句", *c, "2027-03-10");
       },
       true},
      {"499 newer messages",
       [](Engine& e) {
         // The fillers are 999 down to 501 seconds old, which makes this message the 500th newest
         // and the last one inside the limit.
         e.text(kMe, "早安", 1000);
         for (int i = 0; i < 499; ++i) e.text(kFriend, "在吗", 999 - i);
       },
       true},
      {"500 newer messages",
       [](Engine& e) {
         e.text(kMe, "早安", 1000);
         // One more filler, 999 down to 500 seconds old, pushes the matching message to place 501,
         // just outside the scan.
         for (int i = 0; i < 500; ++i) e.text(kFriend, "在吗", 999 - i);
       },
       false},
      {"no own user id",
       [](Engine& e) {
         e.text(kMe, "早安");
         // With no usable own id, todayScanForConfig ends before it looks for a conversation.
         e.host.world().account().userId = 0;
       },
       false},
      {"no message source",
       [](Engine& e) {
         e.text(kMe, "早安");
         // The world still holds the message, but the host can no longer hand it out. The
         // evaluation has to answer a plain NO instead of failing.
         e.host.removeClass("TIMXOMessageManager");
         e.host.removeClass("ECOMTIMOMessagesInConversationDataSource");
         e.host.removeClass("IESIMConversationDataManager");
         e.host.removeMethod("TIMXOConversationManager", "getMessagesForConversation:limit:");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Engine for each case keeps the messages and marks of one from answering for the next.
    Engine e;
    c.setUp(e);
    TalvoConfigRef config = e.config(TalvoPayloadModeText);
    EXPECT_EQ(e.eval.tl_evaluateTodayTextSentForConfig(config.get()), c.sent);
  }
  Engine e;
  e.text(kMe, "早安");
  EXPECT_FALSE(e.eval.tl_evaluateTodayTextSentForConfig(nullptr));
  EXPECT_FALSE(e.eval.tl_evaluateTodayTextSentForConfig(e.config(TalvoPayloadModeText, "").get()));
  // A bare friend id reads the one-to-one conversation with the own user.
  EXPECT_TRUE(e.eval.tl_evaluateTodayTextSentForConfig(e.config(TalvoPayloadModeText, "2001").get()));
}

// The rule of the text test as it reads, one message at a time: among the newest 500, a message of today
// whose sender is determinably the own user and whose text is today's stored text, the text of the day as of
// now, the text of the last completed sequence step, or the template as it stands.
bool textRuleOneMessageAtATime(Engine& e, const TalvoConfig& config) {
  const std::optional<std::string> me = std::to_string(kMe);
  const objc::Date now = foundation::now();
  std::vector<std::string> texts;
  auto add = [&texts](const std::optional<std::string>& text) {
    // Empty texts are left out; otherwise an empty message of mine would match a configuration
    // that has no text for one of the sources.
    if (text && !text->empty()) texts.push_back(*text);
  };
  add(e.templates.tl_storedResolvedMessageForConfig(config, foundation::dayString(now)));
  add(e.templates.resolvedMessageForConfig(config));
  // The last completed number is the start, at least 1, plus the completed sends, minus 1: a start
  // of 10 with 3 sends gives 10 + 3 - 1 = 12. With no completed send there is no such step, so
  // nothing is added.
  if (int64_t completed = e.templates.tl_completedSendCountForConfig(config); completed >= 1)
    add(MessageTemplates::tl_resolvedMessageForConfig(
        config, now, std::max<int64_t>(config.sequenceStart(), 1) + completed - 1));
  add(config.message());
  objc::Array messages = e.history.fetchConversationMessages(e.conversationId);
  // The limit is written out as 500 here, so a changed limit in ChatHistory would show up as a
  // difference.
  for (size_t i = 0; i < messages.size() && i < 500; ++i) {
    bool determinable = false;
    bool mine = tl_isMessage(messages[i], me, &determinable);
    std::optional<std::string> text = extractMessageText(messages[i]);
    if (determinable && mine && SentEvaluation::tl_isTodayMessage(messages[i]) && text &&
        std::find(texts.begin(), texts.end(), *text) != texts.end())
      return true;
  }
  return false;
}

// The scan of today's chat works the texts out once and asks the cheap questions first; over templates with
// sequence numbers, dates and date formats, daily lines and the test marker, and chats that hold almost the
// text, it answers what the rule answers message by message.
TEST(SentEvaluationText, TheScanAnswersWhatTheRuleAnswersMessageByMessage) {
  struct Message {
    int64_t sender;
    std::string text;
    double secondsAgo = 60;
  };
  using SetUp = std::function<void(Engine&, TalvoConfig&)>;
  // Three sends completed, the sequence starting at `start`.
  auto threeSendsFrom = [](int64_t start) -> SetUp {
    return [start](Engine& e, TalvoConfig& c) {
      c.setSequenceStart(start);
      // With a start of 1 these sends carried 1, 2 and 3. The rule accepts the last completed
      // number, 3, and the next one, 4, but not 2.
      for (int i = 0; i < 3; ++i) e.templates.tl_incrementSendCounterForConfig(c);
    };
  };
  struct Case {
    const char* name;
    const char* message;
    SetUp setUp;
    std::vector<Message> chat;
    bool sent;
  } cases[] = {
      {"the name and the day", "早安 {name}，今天是{date}", {}, {{kMe, "早安 小明，今天是2027-03-10"}}, true},
      {"the friend sent it", "早安 {name}", {}, {{kFriend, "早安 小明"}}, false},
      {"yesterday's", "早安 {name}", {}, {{kMe, "早安 小明", kHoursAgo13}}, false},
      {"the day before's date", "早安 {date}", {}, {{kMe, "早安 2027-03-09"}}, false},
      {"a sender that cannot be told", "早安 {name}", {}, {{0, "早安 小明"}}, false},
      {"the template as it stands", "早安 {name} {datetime}", {}, {{kMe, "早安 {name} {datetime}"}}, true},
      {"the time of the day as of now", "{datetime}", {}, {{kMe, "2027-03-10 12:00:00"}}, true},
      {"the time of an earlier send", "{datetime}", {}, {{kMe, "2027-03-10 08:00:00"}}, false},
      {"the time of an earlier send, stored as today's text",
       "{datetime}",
       [](Engine& e, TalvoConfig& c) {
         // The same message fails in the case before, because the template now gives 12:00:00; the
         // text stored for the day is what lets the 08:00:00 message count.
         e.templates.tl_saveResolvedMessage("2027-03-10 08:00:00", c, "2027-03-10");
       },
       {{kMe, "2027-03-10 08:00:00"}},
       true},
      {"a date format of its own",
       "{datetime}",
       [](Engine&, TalvoConfig& c) { c.setDateTimeFormat("M月d日 EEEE"); },
       {{kMe, "3月10日 星期三"}},
       true},
      {"an inline pattern", "现在{time:HH点}了", {}, {{kMe, "现在12点了"}}, true},
      {"the next sequence number", "第{n}次", threeSendsFrom(1), {{kMe, "第4次"}}, true},
      {"the last completed sequence number", "第{n}次", threeSendsFrom(10), {{kMe, "第12次"}}, true},
      {"a sequence number two sends old", "第{n}次", threeSendsFrom(1), {{kMe, "第2次"}}, false},
      {"the day counter",
       "第{d}天",
       [](Engine&, TalvoConfig& c) { c.setDateCounterAnchor("2027-03-01"); },
       {{kMe, "第10天"}},
       true},
      {"a name that holds a placeholder",
       "{name}",
       [](Engine&, TalvoConfig& c) { c.setUsername("{d}号"); },
       {{kMe, "799号"}},
       true},
      {"the line of the day",
       "1. 第一句\n2. 第二句\n3. 第三句",
       [](Engine& e, TalvoConfig& c) {
         c.setTextMode(TalvoTextModeDailyLine);
         // Asks the templates which line today has instead of naming it, so the case does not
         // depend on how the line is chosen. The text mode has to be set first, as the answer
         // depends on it.
         e.text(kMe, MessageTemplates::tl_baseTextForConfig(c, std::nullopt).c_str());
       },
       {},
       true},
      {"another line of the list",
       "1. 第一句\n2. 第二句\n3. 第三句",
       [](Engine& e, TalvoConfig& c) {
         c.setTextMode(TalvoTextModeDailyLine);
         // Sends the lines that are not today's, to show that belonging to the list is not enough.
         for (const char* line : {"第一句", "第二句", "第三句"})
           if (line != MessageTemplates::tl_baseTextForConfig(c, std::nullopt)) e.text(kMe, line);
       },
       {},
       false},
      {"a test send keeps its marker", "[测试消息] 早安", {}, {{kMe, "[测试消息] 早安"}}, true},
      {"the test marker missing", "[测试消息] 早安", {}, {{kMe, "早安"}}, false},
      {"an empty text", "早安", {}, {{kMe, ""}}, false},
      {"the text among many others of both",
       "早安 {name}",
       {},
       {{kMe, "早安 小明", 3000},
        {kFriend, "早"},
        {kMe, "早安 小"},
        {kMe, "早安 小明 "},
        {kFriend, "早安 小明"}},
       true},
      {"the text only beyond the newest 500",
       "早安",
       [](Engine& e, TalvoConfig&) {
         e.text(kMe, "早安", 2000);
         // The fillers alternate between both senders, so the scan gets past the sender test on
         // half of them and still has to reject their text. They are 1999 to 1500 seconds old,
         // which leaves the match in place 501.
         for (int i = 0; i < 500; ++i) e.text(i % 2 ? kMe : kFriend, "在吗", 1999 - i);
       },
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    TalvoConfigRef config = e.config(TalvoPayloadModeText);
    // The message comes before setUp, because the daily-line cases work out their chat text from
    // it.
    config->setMessage(c.message);
    if (c.setUp) c.setUp(e, *config);
    for (const Message& m : c.chat) e.text(m.sender, m.text.c_str(), m.secondsAgo);
    // Both the plain rule and the scan are held to the table, not just to each other, so a mistake
    // they shared would still fail.
    EXPECT_EQ(textRuleOneMessageAtATime(e, *config), c.sent);
    EXPECT_EQ(e.eval.tl_evaluateTodayTextSentForConfig(config.get()), c.sent);
    // These cases set no payload mark, so in text mode the fully-sent answer has to come from the
    // chat and agree with the text test.
    EXPECT_EQ(e.eval.tl_evaluateConfigFullySentTodayForConfig(config.get()), c.sent);
  }
}

TEST(SentEvaluationFullySent, MarksAndTodaysChatByPayloadMode) {
  // The values are separate bits, so a case can combine them. The trace prints the sum: evidence
  // 18 is ImagePayloadMark with MyTextInChat, 2 + 16.
  enum Evidence {
    PayloadMark = 1,
    ImagePayloadMark = 2,
    ImageMark = 4,
    InCache = 8,
    MyTextInChat = 16,
    MyImageInChat = 32,  // with its MD5 stored as today's cover
    FriendsImageInChat = 64,
  };
  // The mixed cases show which evidence may stand for which half. The cache entry counts for the
  // text only with ImagePayloadMark, so InCache with MyImageInChat stays NO, while MyTextInChat
  // with MyImageInChat proves both halves.
  struct Case {
    int64_t mode;
    int evidence;
    bool fullySent;
  } cases[] = {
      {TalvoPayloadModeText, 0, false},
      {TalvoPayloadModeText, PayloadMark, true},
      {TalvoPayloadModeText, MyTextInChat, true},
      {TalvoPayloadModeText, ImagePayloadMark | InCache, false},

      {TalvoPayloadModeTextThenImage, 0, false},
      {TalvoPayloadModeTextThenImage, PayloadMark, true},
      {TalvoPayloadModeTextThenImage, ImagePayloadMark | InCache, true},
      {TalvoPayloadModeTextThenImage, ImagePayloadMark | MyTextInChat, true},
      {TalvoPayloadModeTextThenImage, ImagePayloadMark, false},
      {TalvoPayloadModeTextThenImage, ImageMark | MyTextInChat, true},
      {TalvoPayloadModeTextThenImage, MyTextInChat | MyImageInChat, true},
      {TalvoPayloadModeTextThenImage, MyTextInChat | FriendsImageInChat, false},
      {TalvoPayloadModeTextThenImage, MyTextInChat, false},
      {TalvoPayloadModeTextThenImage, InCache | MyImageInChat, false},
      {TalvoPayloadModeTextThenImage, InCache, false},

      {TalvoPayloadModeImage, 0, false},
      {TalvoPayloadModeImage, ImagePayloadMark, true},
      {TalvoPayloadModeImage, ImageMark, true},
      {TalvoPayloadModeImage, PayloadMark, true},
      {TalvoPayloadModeImage, MyImageInChat, true},
      {TalvoPayloadModeImage, FriendsImageInChat, false},
      {TalvoPayloadModeImage, MyTextInChat | InCache, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " evidence " << c.evidence);
    Engine e;
    TalvoConfigRef config = e.config(c.mode);
    // In image mode the evaluation does not ask for the payload mark itself. The YES expected
    // there rests on this call also satisfying one of the image mark tests.
    if (c.evidence & PayloadMark) e.marks.tl_markPayloadSentTodayForConfig(*config);
    if (c.evidence & ImagePayloadMark) e.marks.tl_markImagePayloadSentTodayForConfig(*config);
    if (c.evidence & ImageMark) e.marks.tl_markImageSentTodayForConfig(*config);
    if (c.evidence & InCache) e.marks.markMessageSentForUserId("1001:2001");
    if (c.evidence & MyTextInChat) e.text(kMe, "早安");
    // The cover is stored for the friend's image too, so the MD5 matches in both cases and only
    // the sender decides.
    if (c.evidence & (MyImageInChat | FriendsImageInChat)) e.marks.tl_saveImageCoverMD5(kCover, *config);
    if (c.evidence & MyImageInChat) e.image(kMe, kCover);
    if (c.evidence & FriendsImageInChat) e.image(kFriend, kCover);
    EXPECT_EQ(e.eval.tl_evaluateConfigFullySentTodayForConfig(config.get()), c.fullySent);
  }
}

TEST(SentEvaluationFullySent, EdgeCases) {
  Engine e;
  // Nothing to send is never pending.
  EXPECT_TRUE(e.eval.tl_evaluateConfigFullySentTodayForConfig(nullptr));
  EXPECT_TRUE(e.eval.tl_evaluateConfigFullySentTodayForConfig(e.config(TalvoPayloadModeText, "").get()));
  // An invalid payload is pending whatever the marks say: mode 1 without its image file.
  TalvoConfigRef noImage = e.config(TalvoPayloadModeTextThenImage);
  // Set after creation, so the payload names a file that was never written, while the user id and
  // the text stay usable.
  noImage->setImageRelativePath("missing.jpg");
  e.marks.tl_markPayloadSentTodayForConfig(*noImage);
  EXPECT_FALSE(e.eval.tl_evaluateConfigFullySentTodayForConfig(noImage.get()));

  // Marks answer without reading the chat.
  TalvoConfigRef marked = e.config(TalvoPayloadModeText);
  e.marks.tl_markPayloadSentTodayForConfig(*marked);
  // The second way for text and image to be settled by marks alone: the image payload mark for the
  // image and the cache entry for the text.
  TalvoConfigRef halfMarked = e.config(TalvoPayloadModeTextThenImage);
  e.marks.tl_markImagePayloadSentTodayForConfig(*halfMarked);
  e.marks.markMessageSentForUserId("1001:2001");
  EXPECT_TRUE(e.eval.tl_evaluateConfigFullySentTodayForConfig(marked.get()));
  EXPECT_TRUE(e.eval.tl_evaluateConfigFullySentTodayForConfig(halfMarked.get()));
  // No message limit was asked for up to this point, so the invalid payload above was also
  // answered without a chat read.
  EXPECT_TRUE(e.host.messageStores().limitsAsked().empty());

  // An edited message changes the fingerprint: today's mark no longer applies and the chat decides.
  TalvoConfigRef config = e.config(TalvoPayloadModeText);
  e.marks.tl_markPayloadSentTodayForConfig(*config);
  e.text(kMe, "早安");
  config->setMessage("晚安");
  // The chat holds only the old text. The cache entry made earlier in this test is still there,
  // but text mode does not accept it.
  EXPECT_FALSE(e.eval.tl_evaluateConfigFullySentTodayForConfig(config.get()));
  e.text(kMe, "晚安", 30);
  EXPECT_TRUE(e.eval.tl_evaluateConfigFullySentTodayForConfig(config.get()));
}

// Runs the plain test and the marking test on the same Engine, then reads both flags from the
// store. The first case stores the cover in upper case with spaces around it, so it passes only if
// the stored value is normalised.
TEST(SentEvaluationImage, StoredCoverFoundInTodaysChatSetsBothImageMarks) {
  struct Case {
    const char* name;
    const char* storedCover;
    std::function<void(Engine&)> chat;
    bool sent;
  } cases[] = {
      {"same MD5 in another case", " 0123456789ABCDEF0123456789ABCDEF ",
       [](Engine& e) { e.image(kMe, kCover); }, true},
      {"newer messages in between", kCover,
       [](Engine& e) {
         // The matching image is older than another image of mine, so the scan must go on past an
         // image whose MD5 differs.
         e.image(kMe, kCover, 100);
         e.text(kFriend, "好看", 50);
         e.image(kMe, "ffffffffffffffffffffffffffffffff", 10);
       },
       true},
      {"another image", kCover, [](Engine& e) { e.image(kMe, "ffffffffffffffffffffffffffffffff"); }, false},
      {"yesterday", kCover, [](Engine& e) { e.image(kMe, kCover, kHoursAgo13); }, false},
      {"the friend's", kCover, [](Engine& e) { e.image(kFriend, kCover); }, false},
      {"unknown sender", kCover, [](Engine& e) { e.image(0, kCover); }, false},
      {"no stored cover", nullptr, [](Engine& e) { e.image(kMe, kCover); }, false},
      {"no own user id", kCover,
       [](Engine& e) {
         e.image(kMe, kCover);
         e.host.world().account().userId = 0;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    TalvoConfigRef config = e.config(TalvoPayloadModeImage);
    if (c.storedCover) e.marks.tl_saveImageCoverMD5(c.storedCover, *config);
    c.chat(e);
    // The plain test has to run first: once the marking test has set the flags, the bool mark
    // could answer here in place of the chat.
    EXPECT_EQ(e.eval.tl_isImageSentTodayForConfig(config.get()), c.sent);
    EXPECT_FALSE(e.marks.tl_hasImageSentTodayBoolMarkForConfig(*config));  // the plain test sets nothing
    EXPECT_EQ(e.eval.tl_evaluateTodayImageSentForConfig(config.get()), c.sent);
    EXPECT_EQ(e.sentFlag(SentMarks::tl_imageSentTodayStoreKeyForConfig(*config)), c.sent);
    EXPECT_EQ(e.sentFlag(SentMarks::tl_imagePayloadSentTodayStoreKeyForConfig(*config)), c.sent);
  }
}

TEST(SentEvaluationImage, WithoutAConfiguredImageNothingIsSent) {
  Engine e;
  TalvoConfigRef config = e.config(TalvoPayloadModeImage);
  e.marks.tl_markAllImageSentTodayFlagsForConfig(*config);
  EXPECT_TRUE(e.eval.tl_evaluateTodayImageSentForConfig(config.get()));
  // A path that climbs out of the images folder is not a configured image, so the evaluation
  // returns NO before it asks for a mark.
  config->setImageRelativePath("../u2001.jpg");
  EXPECT_FALSE(e.eval.tl_evaluateTodayImageSentForConfig(config.get()));
  EXPECT_FALSE(e.eval.tl_evaluateTodayImageSentForConfig(nullptr));
}

TEST(SentEvaluationAsync, ChecksAnswerOnTheMainQueueAfterTheBackgroundRead) {
  Engine e;
  e.text(kMe, "早安");
  TalvoConfigRef config = e.config(TalvoPayloadModeText);

  e.eval.checkTodayTextSentForConfig(config, nullptr);  // nothing to answer: nothing happens

  // Without a user id the answer is recorded before the call returns, so it can be checked without
  // running the executor.
  std::vector<bool> answers;
  e.eval.checkTodayTextSentForConfig(e.config(TalvoPayloadModeText, ""),
                                     [&](bool sent) { answers.push_back(sent); });
  EXPECT_EQ(answers, std::vector<bool>{false});  // at once, without a read

  struct Answer {
    int calls = 0;
    bool sent = false;
    bool onMain = false;
  } text, image;
  // The returned callback writes through a reference, so text and image must live until the
  // executor has run.
  auto recorder = [](Answer& a) {
    return [&a](bool sent) {
      ++a.calls;
      a.sent = sent;
      a.onMain = dispatch::currentQueue() == dispatch::mainQueue();
    };
  };
  e.eval.checkTodayTextSentForConfig(config, recorder(text));
  TalvoConfigRef imageConfig = e.config(TalvoPayloadModeImage);
  // The mark lets the image check answer YES with no image in the chat, so this part tests only
  // the route through the queues.
  e.marks.tl_markImageSentTodayForConfig(*imageConfig);
  e.eval.checkTodayImageSentForConfig(imageConfig, recorder(image));
  e.eval.checkTodayImageSentForConfig(imageConfig, nullptr);
  // Nothing may be answered before the executor runs: both reads are still waiting on the global
  // queue.
  EXPECT_EQ(text.calls + image.calls, 0);
  e.process.simulated().runUntilIdle();
  // One call exactly, because a completion called twice would pass the checks on its value and
  // queue.
  EXPECT_EQ(text.calls, 1);
  EXPECT_TRUE(text.sent);
  EXPECT_TRUE(text.onMain);
  EXPECT_EQ(image.calls, 1);
  EXPECT_TRUE(image.sent);
  EXPECT_TRUE(image.onMain);
}

// An evaluation destroyed while its reads wait on the global queue: they read nothing and answer nothing.
TEST(SentEvaluationAsync, AnEvaluationGoneBeforeItsReadsDoesNothingLater) {
  Engine e;
  e.text(kMe, "早安");
  // Gives the capture something to find; without it, the missing cover below would prove nothing.
  e.image(kMe, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
  // A second evaluation over the same parts, so it can be destroyed while the marks and the
  // history stay available for the checks.
  auto own = std::make_unique<SentEvaluation>(e.marks, e.history, e.users);
  int answers = 0;
  // This mode has both a text and a configured image, so neither the checks nor the capture return
  // early and all three tasks are really queued.
  TalvoConfigRef config = e.config(TalvoPayloadModeTextThenImage);
  own->checkTodayTextSentForConfig(config, [&](bool) { ++answers; });
  own->checkTodayImageSentForConfig(config, [&](bool) { ++answers; });
  own->tl_captureImageCoverMD5FromChatForConfig(config, 0);
  // Destroyed before the executor runs, so each queued task finds its weak pointer empty.
  own.reset();
  e.process.simulated().runUntilIdle();
  EXPECT_EQ(answers, 0);
  EXPECT_EQ(e.marks.tl_storedImageCoverMD5ForConfig(*config), std::nullopt);
  EXPECT_EQ(e.process.simulated().offQueueCount(), 0u);
}

TEST(SentEvaluationCover, CaptureStoresTheNewestImageOfMineAfterTheDelay) {
  Engine e;
  TalvoConfigRef config = e.config(TalvoPayloadModeTextThenImage);
  // Of the four messages, the one 200 seconds old is expected. The two newer ones are the friend's
  // image and a text, and this one is an older image of mine.
  e.image(kMe, "11111111111111111111111111111111", 300);
  e.image(kMe, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 200);
  e.image(kFriend, "22222222222222222222222222222222", 100);
  e.text(kMe, "早安", 50);

  e.eval.tl_captureImageCoverMD5FromChatForConfig(config, SentEvaluation::kCoverCaptureDelaySeconds);
  // Stops at 4.9 seconds, just short of the delay of 5; the next step reaches 5.1 and lets the
  // read run.
  e.process.simulated().advanceBy(4.9);
  EXPECT_EQ(e.marks.tl_storedImageCoverMD5ForConfig(*config), std::nullopt);
  e.process.simulated().advanceBy(0.2);
  // The chat holds this MD5 in upper case, while the stored cover comes back in lower case.
  EXPECT_EQ(e.marks.tl_storedImageCoverMD5ForConfig(*config), "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
  EXPECT_TRUE(e.sentFlag(SentMarks::tl_imageSentTodayStoreKeyForConfig(*config)));
  EXPECT_TRUE(e.sentFlag(SentMarks::tl_imagePayloadSentTodayStoreKeyForConfig(*config)));
}

TEST(SentEvaluationCover, NothingIsCapturedWithoutAnImageOrWithoutOneInTheChat) {
  Engine e;
  TalvoConfigRef textOnly = e.config(TalvoPayloadModeText);
  // The only image lies in the conversation with 2001, so the capture for 3003 does run but has
  // nothing to store.
  TalvoConfigRef withImage = e.config(TalvoPayloadModeImage, "1001:3003");
  e.image(kMe, kCover);  // in the chat with 2001 only
  e.eval.tl_captureImageCoverMD5FromChatForConfig(textOnly, 5);
  e.eval.tl_captureImageCoverMD5FromChatForConfig(withImage, 5);
  e.eval.tl_captureImageCoverMD5FromChatForConfig(nullptr, 5);
  // Goes past the delay of 5 seconds, so a capture that had been scheduled would have finished
  // before the checks.
  e.process.simulated().advanceBy(10);
  EXPECT_EQ(e.marks.tl_storedImageCoverMD5ForConfig(*textOnly), std::nullopt);
  EXPECT_EQ(e.marks.tl_storedImageCoverMD5ForConfig(*withImage), std::nullopt);
  EXPECT_FALSE(e.marks.tl_hasImageSentTodayBoolMarkForConfig(*withImage));
}

TEST(SentEvaluationMessages, TodayIsTheLocalDayOfTheMessageTime) {
  Engine e;
  // Twelve hours before noon is exactly the start of the day, which belongs to today; one second
  // more falls on the day before.
  e.text(kMe, "a", 12 * 3600);      // 00:00 today
  e.text(kMe, "b", 12 * 3600 + 1);  // 23:59:59 yesterday
  const simhost::Conversation* chat = e.host.world().findConversation(e.conversationId);
  // Stops the test here if the conversation is missing, because the lines below dereference the
  // pointer.
  ASSERT_NE(chat, nullptr);
  // Index 0 is the message added first and index 1 the second, although the second has the earlier
  // time.
  EXPECT_TRUE(SentEvaluation::tl_isTodayMessage(
      e.host.messageStores().messageObject(chat->id, chat->messages[0].id)));
  EXPECT_FALSE(SentEvaluation::tl_isTodayMessage(
      e.host.messageStores().messageObject(chat->id, chat->messages[1].id)));
  EXPECT_FALSE(SentEvaluation::tl_isTodayMessage(Value()));
}

}  // namespace
