/*
 * Checks ChatHistory against a simulated host: which message store answers, which messages count
 * as today's, what each probe reads, and when a message matches a configuration. The fixture
 * supplies a process with a fixed clock, a host, the templates and the history under test. Tests
 * of the stores put messages into the host's world and compare what comes back with the host's own
 * objects; tests of the probes build bare message objects field by field. The source test stands
 * outside the fixture because each of its cases damages a host of its own.
 */
#include "engine/chat_history.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/config_images.h"
#include "engine/engine_testing.h"
#include "engine/message_info.h"
#include "engine/message_templates.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/date_time.h"
#include "platform/objc/class_builder.h"
#include "platform/process.h"
#include "simhost/sim_host.h"
#include "store/settings_store.h"

namespace {

using objc::Value;

// The own id is the smaller one, so the chat with kFriend has it first; the opposite order is
// covered with friend 42.
constexpr int64_t kMe = 1001;
constexpr int64_t kFriend = 2001;

using engine_testing::shanghai;

class ChatHistoryTest : public ::testing::Test {
 protected:
  ChatHistoryTest() : templates_(TalvoSettingsStore::sharedStore()), history_(templates_) {
    // Noon keeps offsets of a few seconds within the same local day. The clock is set before any
    // message is made, since "today" is judged by it.
    noon_ = foundation::dateFromComponents(2027, 3, 10, 12, 0, 0).secondsSince1970;
    process_.simulated().setWallClock(noon_);
    // Keys such as "type" and "pullIndex" are left undeclared on purpose of the tests below: they
    // can be reached by key-value coding but not as methods.
    objc::ClassBuilder("ProbeMessage", "NSObject")
        .property("time")
        .property("timestamp")
        .property("serverCreatedAt")
        .property("createdAt")
        .property("messageType")
        .property("content")
        .property("localExt")
        .property("sender")
        .build();
    // The "q" return type leads tl_messageSenderUserId to call the method; ProbeMessage's `sender`
    // is not declared so and is read by its key.
    objc::ClassBuilder("TypedSenderMessage", "NSObject").property("sender", "q").build();
  }

  // A message answering the given stored properties (and, for undeclared keys, key-value coding only).
  static Value probe(std::initializer_list<std::pair<const char*, Value>> fields,
                     std::string_view className = "ProbeMessage") {
    Value message = objc::createInstance(objc::getClass(className));
    // The underscore makes the name that of a property's backing variable, so a declared field
    // answers both as a method and by key.
    for (const auto& [key, value] : fields) message.asObject()->setIvar(std::string("_") + key, value);
    return message;
  }

  // The messages are from kMe and are added in the order of `times`, so an index into `messages`
  // is an index into that list. The reference points into the world of host_ and must not outlive
  // it.
  const simhost::Conversation& chatWithFriend(std::vector<double> times) {
    const simhost::Conversation& c = host_.world().conversationWith(kFriend);
    for (double t : times) {
      host_.world().addMessage(c.id, kMe, simhost::MessageType::Text, {{"text", Value("hi")}}, t);
    }
    return c;
  }

  // Gives the host's own object for a stored message, to be compared with what ChatHistory
  // returns.
  Value hostMessage(const simhost::Conversation& c, size_t index) {
    return host_.messageStores().messageObject(c.id, c.messages[index].id);
  }

  // The order matters: members are built from top to bottom, so the process stands before the host
  // and the templates. history_ keeps a reference to templates_, so it comes later and is
  // destroyed first.
  platform::Process process_{shanghai()};
  simhost::SimHost host_;
  MessageTemplates templates_;
  ChatHistory history_;
  double noon_ = 0;
};

TEST(ChatSources, EachSourceInTurnWhenTheEarlierOnesAreMissingOrRaise) {
  using simhost::SimHost;
  // Each case names the damage done to the host and the selector expected to answer after it. The
  // damage grows down the table, so the answer moves from the first source to the last.
  struct Case {
    const char* name;
    std::function<void(SimHost&)> breakHost;
    const char* answeringSelector;  // nullptr: no source answers
  } cases[] = {
      {"message manager", [](SimHost&) {}, "messagesInConversation:excludeMessageTypes:limit:"},
      {"message manager missing", [](SimHost& h) { h.removeClass("TIMXOMessageManager"); },
       "initWithInitialLocationLatestMessageForConversationID:options:"},
      {"message manager raises",
       [](SimHost& h) {
         h.makeMethodRaise("TIMXOMessageManager", "messagesInConversation:excludeMessageTypes:limit:");
       },
       "initWithInitialLocationLatestMessageForConversationID:options:"},
      {"data source raises too",
       [](SimHost& h) {
         // The failures add up: the first source raises, then the second raises from whichever
         // list it is asked for, and the third has to answer.
         h.makeMethodRaise("TIMXOMessageManager", "messagesInConversation:excludeMessageTypes:limit:");
         h.makeMethodRaise("ECOMTIMOMessagesInConversationDataSource", "currentMessagesAll");
         h.makeMethodRaise("ECOMTIMOMessagesInConversationDataSource", "currentMessagesFiltered");
       },
       "getMessagesInConversation:limit:"},
      {"only the conversation manager",
       [](SimHost& h) {
         // Without the instances class no message manager can be built, although the manager's own
         // class is still there. This covers the other half of the class check in messageManager.
         h.removeClass("TIMXSDKInstancesManager");
         h.removeClass("ECOMTIMOMessagesInConversationDataSource");
         h.removeClass("IESIMConversationDataManager");
       },
       "getMessagesForConversation:limit:"},
      {"nothing answers",
       [](SimHost& h) {
         // Mixes the ways of failing: two missing classes, a raising `sharedInstance` and a
         // missing method. The result must be an empty array and no exception.
         h.removeClass("TIMXOMessageManager");
         h.removeClass("ECOMTIMOMessagesInConversationDataSource");
         h.makeClassMethodRaise("IESIMConversationDataManager", "sharedInstance");
         h.removeMethod("TIMXOConversationManager", "getMessagesForConversation:limit:");
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new process and host for each case, because removed classes and raising methods would
    // otherwise carry over to the next.
    platform::Process process(shanghai());
    simhost::SimHost host;
    MessageTemplates templates(TalvoSettingsStore::sharedStore());
    ChatHistory history(templates);
    double noon_ = foundation::now().secondsSince1970;
    const simhost::Conversation& chat = host.world().conversationWith(kFriend);
    // Added oldest first, so the expected order below is the reverse of the stored one.
    for (double t : {noon_ - 30, noon_ - 20, noon_ - 10}) {
      host.world().addMessage(chat.id, kFriend, simhost::MessageType::Text, {{"text", Value("hi")}}, t);
    }
    c.breakHost(host);

    objc::Array messages = history.fetchConversationMessages(chat.id);

    if (!c.answeringSelector) {
      EXPECT_TRUE(messages.empty());
      continue;
    }
    ASSERT_EQ(messages.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      // Index 0 must be stored message 2, the newest, and index 2 stored message 0, whichever
      // source gave the list.
      EXPECT_EQ(messages[i], host.messageStores().messageObject(chat.id, chat.messages[2 - i].id)) << i;
    }
    bool askedFor500 = false;
    // The limits of all recorded requests are checked, also those of sources that were asked and
    // did not win. The flag shows besides that the expected selector was among them.
    for (const auto& [selector, limit] : host.messageStores().limitsAsked()) {
      if (selector == c.answeringSelector) askedFor500 = limit == ChatHistory::kMessageLimit;
      EXPECT_EQ(limit, ChatHistory::kMessageLimit) << selector;
    }
    EXPECT_TRUE(askedFor500);
  }
}

TEST_F(ChatHistoryTest, OnlyTodaysMessagesCount) {
  double lastMidnight = foundation::startOfDay(objc::Date{noon_}).secondsSince1970;
  // One minute before midnight, one minute after it and just before noon: the first is a few hours
  // old but belongs to yesterday. An age limit of 24 hours would wrongly keep it.
  const simhost::Conversation& chat = chatWithFriend({lastMidnight - 60, lastMidnight + 60, noon_ - 5});

  objc::Array today = history_.tl_todayMessagesInConversation(chat.id);

  ASSERT_EQ(today.size(), 2u);
  EXPECT_EQ(today[0], hostMessage(chat, 2));
  EXPECT_EQ(today[1], hostMessage(chat, 1));
  // The full read still holds all three, so it is the day filter that dropped the first message
  // and not the source.
  EXPECT_EQ(history_.fetchConversationMessages(chat.id).size(), 3u);
}

TEST_F(ChatHistoryTest, BareUserIdBecomesTheOneToOneConversationTheHostKnows) {
  // The host orders the smaller user id first, so with friend 42 the peer comes first.
  const simhost::Conversation& known = host_.world().conversationWith(42);
  host_.world().addMessage(known.id, 42, simhost::MessageType::Text, {{"text", Value("hi")}}, noon_);

  // The order with the own id first is tried and found unknown, then the second order is found by
  // its message.
  EXPECT_EQ(history_.conversationIdForUserId("42", "1001"), "0:1:42:1001");
  // The host knows neither order for 77, so the own id comes first although 77 is the smaller
  // number.
  EXPECT_EQ(history_.conversationIdForUserId("77", "1001"), "0:1:1001:77");
  // Text with a colon is built directly; the own id 1001 does not enter the result, and the next
  // line does without one.
  EXPECT_EQ(history_.conversationIdForUserId("11:22", "1001"), "0:1:11:22");
  EXPECT_EQ(history_.conversationIdForUserId("0:1:11:22", std::nullopt), "0:1:11:22");
  EXPECT_EQ(history_.conversationIdForUserId("42", std::nullopt), std::nullopt);
  EXPECT_EQ(history_.conversationIdForUserId("", "1001"), std::nullopt);
}

TEST_F(ChatHistoryTest, LocalSignals) {
  const simhost::Conversation& withMine = chatWithFriend({noon_});
  // This conversation exists but holds no message, so the message manager has nothing to show for
  // it and the answer must come from the database check.
  std::string empty = host_.world().conversationWith(3001).id;

  EXPECT_TRUE(history_.tl_hasLocalConversationSignalsForConversationId(withMine.id));
  EXPECT_TRUE(history_.tl_hasLocalConversationSignalsForConversationId(empty));  // known to the database
  EXPECT_FALSE(history_.tl_hasLocalConversationSignalsForConversationId("0:1:5:6"));
  EXPECT_FALSE(history_.tl_hasLocalConversationSignalsForConversationId(""));

  // With the manager gone and the database check raising, even a chat that has a message counts as
  // unknown, and the exception does not reach the caller.
  host_.removeClass("TIMXOMessageManager");
  host_.makeMethodRaise("TIMXOConversationManager", "conversationExitsInDB:");
  EXPECT_FALSE(history_.tl_hasLocalConversationSignalsForConversationId(withMine.id));
}

TEST_F(ChatHistoryTest, MessageTimeFromEachHostForm) {
  // A whole number of seconds, so the value times 1000 converts back exactly. 1804651200000 lies
  // above the 1e11 border and is read as milliseconds, 1804651200 below it as seconds.
  const double t = 1804651200;  // 2027-03-10 04:00:00 UTC
  struct Case {
    const char* name;
    Value message;
    std::optional<double> expected;
  } cases[] = {
      {"time as a date", probe({{"time", Value(objc::Date{t})}}), t},
      {"time in seconds", probe({{"time", Value(t)}}), t},
      {"time in milliseconds", probe({{"time", Value(int64_t(t * 1000))}}), t},
      {"timestamp in milliseconds", probe({{"timestamp", Value(int64_t(t * 1000))}}), t},
      {"time of the wrong kind, then server time",
       probe({{"time", Value("x")}, {"serverCreatedAt", Value(t)}}), t},
      {"created at", probe({{"createdAt", Value(objc::Date{t})}}), t},
      {"key only", probe({{"timestamp_", Value(1)}, {"time", Value()}}), std::nullopt},
      {"nothing", probe({}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<objc::Date> time = ChatHistory::extractMessageTime(c.message);
    // Stops the test when one side has a time and the other has none, so that the values below are
    // read just when both exist.
    ASSERT_EQ(time.has_value(), c.expected.has_value());
    if (time) {
      EXPECT_DOUBLE_EQ(time->secondsSince1970, *c.expected);
    }
  }
}

TEST_F(ChatHistoryTest, NewestFirstByTimesElseSortIndexes) {
  auto timed = [](double t) { return probe({{"time", Value(t)}}); };
  auto indexed = [](int64_t i) {
    Value m = probe({});
    // Set straight on the object, since the class declares no such property. The message has no
    // time, which forces the comparison by index.
    m.asObject()->setIvar("pullIndex", Value(i));
    return m;
  };
  Value a = timed(100), b = timed(200), c = timed(300);
  // Index 0 stands for "unknown": the pair i0, i2 must keep its order although 0 is less than 2.
  Value i1 = indexed(1), i2 = indexed(2), i0 = indexed(0);
  struct Case {
    const char* name;
    objc::Array in;
    objc::Array out;
  } cases[] = {
      {"oldest first by time", {a, b, c}, {c, b, a}},
      {"newest first by time", {c, b, a}, {c, b, a}},
      {"no times, increasing indexes", {i1, i2}, {i2, i1}},
      {"no times, first index 0", {i0, i2}, {i0, i2}},
      {"one message", {a}, {a}},
      {"none", {}, {}},
  };
  // The empty list and the single message take the early return; the others are decided by their
  // two ends.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(ChatHistory::tl_normalizeMessagesNewestFirst(k.in), k.out);
  }
}

TEST_F(ChatHistoryTest, TypeIsTheFirstKeyGivingAnInteger) {
  struct Case {
    const char* name;
    Value message;
    int64_t type;
  } cases[] = {
      {"messageType", probe({{"messageType", Value(27)}}), 27},
      {"messageType as text", probe({{"messageType", Value("12")}}), 12},
      {"messageType not a number, then type",
       [] {
         // Text without digits must not be read as 0, or the search would end before it reaches
         // "type" with its 7. The case with a true 0 shows the other side: that one is accepted.
         Value m = probe({{"messageType", Value("abc")}});
         m.asObject()->setIvar("type", Value(7));
         return m;
       }(),
       7},
      {"messageType zero", probe({{"messageType", Value(0)}}), 0},
      {"none", probe({}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChatHistory::tl_messageTypeValueFromMessage(c.message), c.type);
  }
}

// The ids 142 and 4 share digits with the own id 42, so a comparison by suffix or substring would
// show up here. `determinable` separates "someone else" from "cannot be told", as with a sender of
// 0 or none.
TEST_F(ChatHistoryTest, SenderIsComparedExactly) {
  struct Case {
    const char* name;
    Value message;
    bool fromMe;
    bool determinable;
  } cases[] = {
      {"typed sender me", probe({{"sender", Value(42)}}, "TypedSenderMessage"), true, true},
      {"typed sender other", probe({{"sender", Value(142)}}, "TypedSenderMessage"), false, true},
      {"typed sender zero", probe({{"sender", Value(0)}}, "TypedSenderMessage"), false, false},
      {"number sender me", probe({{"sender", Value(42)}}), true, true},
      {"number sender other", probe({{"sender", Value(4)}}), false, true},
      {"object sender other", probe({{"sender", Value("142")}}), false, true},
      {"object sender me", probe({{"sender", Value("42")}}), true, true},
      {"nothing", probe({}), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as true, so the cases that expect false pass just when the call itself writes it.
    bool determinable = true;
    EXPECT_EQ(tl_isMessage(c.message, std::string("42"), &determinable), c.fromMe);
    EXPECT_EQ(determinable, c.determinable);
  }
  EXPECT_EQ(ChatHistory::tl_messageSenderUserId(probe({{"sender", Value(7)}}, "TypedSenderMessage")), "7");
  EXPECT_EQ(ChatHistory::tl_messageSenderUserId(probe({{"sender", Value("x")}})), std::nullopt);
}

TEST_F(ChatHistoryTest, ImageMD5IsNormalisedAndTakenInOrder) {
  // This content is an object and not a dictionary, and its MD5 sits under "resMd5". It is found
  // in the last step of the search, after the content dictionary and the local extension gave
  // nothing.
  Value contentObject = probe({});
  contentObject.asObject()->setIvar("resMd5", Value("CCCC"));
  struct Case {
    const char* name;
    Value message;
    std::optional<std::string> md5;
  } cases[] = {
      {"content md5 first",
       probe({{"content", Value{{"md5", Value(" AAAA\n")}}},
              {"localExt", Value{{"image_send_cover_file_md5", Value("bbbb")}}}}),
       "aaaa"},
      {"local extension", probe({{"localExt", Value{{"image_send_cover_file_md5", Value("BBBB")}}}}), "bbbb"},
      {"content object", probe({{"content", contentObject}}), "cccc"},
      {"content json", probe({{"content", Value("{\"md5\":\"DDDD\"}")}}), "dddd"},
      {"blank", probe({{"content", Value{{"md5", Value("  ")}}}}), std::nullopt},
  };
  // In the first case both places hold an MD5 and the content's must win; in the blank case there
  // is nothing after the white space is trimmed and no other place to look.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChatHistory::tl_extractImageMD5FromMessage(c.message), c.md5);
  }
  // The published MD5 of "abc" fixes the form as well as the value: 32 lower-case hex digits.
  EXPECT_EQ(ChatHistory::tl_md5HexForData({'a', 'b', 'c'}), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(ChatHistory::tl_md5HexForData({}), std::nullopt);
}

TEST_F(ChatHistoryTest, ImageMatchComparesWithTheStoredCover) {
  // The MD5 that is compared comes from the provider below and not from the bytes written here.
  std::ofstream(ConfigImages::tl_imagesDirectory() / "u2001.jpg") << "jpeg";
  TalvoConfigRef config = TalvoConfig::configWithUserId("1001:2001", "A", "hi", true);
  config->setPayloadMode(TalvoPayloadModeImage);
  config->setImageRelativePath("u2001.jpg");
  std::optional<std::string> cover = "0123456789abcdef0123456789abcdef";
  // Captures `cover` by reference, so later assignments change what the provider answers. They
  // take effect because each match call builds a new matcher, with no cover read yet.
  history_.setStoredCoverMD5Provider([&](const TalvoConfig&) { return cover; });
  // The same digits as the cover but in upper case: the match depends on both sides being
  // normalised.
  Value image = probe(
      {{"messageType", Value(27)}, {"content", Value{{"md5", Value("0123456789ABCDEF0123456789ABCDEF")}}}});

  EXPECT_TRUE(history_.tl_messageMatchesConfigPayload(image, config.get(), true));
  EXPECT_FALSE(history_.tl_messageMatchesConfigPayload(image, config.get(), false));
  // The MD5 is the right one, but there is no type 27 and the class name lacks "Image", so the MD5
  // is not even looked at.
  EXPECT_FALSE(history_.tl_messageMatchesConfigPayload(probe({{"content", Value{{"md5", Value(*cover)}}}}),
                                                       config.get(), true));  // not an image message
  cover = "ffff";
  EXPECT_FALSE(history_.tl_messageMatchesConfigPayload(image, config.get(), true));
  // Without a stored cover nothing can match, even an image that matched before.
  cover = std::nullopt;
  EXPECT_FALSE(history_.tl_messageMatchesConfigPayload(image, config.get(), true));
}

TEST_F(ChatHistoryTest, TextMatchTriesStoredResolvedLastSequenceAndRawTemplate) {
  TalvoConfigRef config = TalvoConfig::configWithUserId("1001:2001", "A", "第{n}次", true);
  // Three increments leave 4 as the next number and 3 as the last one used. That makes "第4次" the
  // text of the day and "第3次" the last step, while 2 and 5 match no candidate.
  for (int i = 0; i < 3; ++i) templates_.tl_incrementSendCounterForConfig(*config);  // the last send used 3
  // Saved under today's day string, the one by which the matcher looks it up; a text saved for
  // another day would not be found.
  templates_.tl_saveResolvedMessage("今天发过的", *config, foundation::dayString(foundation::now()));
  auto text = [](const char* t) { return probe({{"content", Value{{"text", Value(t)}}}}); };
  struct Case {
    const char* text;
    bool matches;
  } cases[] = {
      {"今天发过的", true}, {"第4次", true},  {"第3次", true},
      {"第{n}次", true},    {"第2次", false}, {"第5次", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(history_.tl_messageMatchesConfigPayload(text(c.text), config.get(), true), c.matches);
  }
  EXPECT_FALSE(history_.tl_messageMatchesConfigPayload(text("第3次"), config.get(), false));
  // 7 is none of the handled modes, so a text that matched above is now refused. The mode is read
  // when the matcher is built, so the change counts for the next call.
  config->setPayloadMode(7);
  EXPECT_FALSE(history_.tl_messageMatchesConfigPayload(text("第3次"), config.get(), true));
}

TEST_F(ChatHistoryTest, LastSequenceStepOfAHandEditedCounterStaysInRange) {
  // A settings file edited by hand may hold any start and counter; their sum must not wrap around.
  TalvoConfigRef config = TalvoConfig::configWithUserId("1001:2001", "A", "第{n}次", true);
  // Start and counter are both the largest int64. The next number is held there at ...807, and one
  // less gives the ...806 expected below.
  config->setSequenceStart(INT64_MAX);
  TalvoSettingsStore::sharedStore().setStringForBucket(
      "9223372036854775807", TalvoSettingsBucketMessageMeta,
      MessageTemplates::tl_sequenceCounterKeyForConfig(*config));
  // The text of the day would use ...807, so this message can match through the last step alone.
  Value message = probe({{"content", Value{{"text", Value("第9223372036854775806次")}}}});
  EXPECT_TRUE(history_.tl_messageMatchesConfigPayload(message, config.get(), true));
}

}  // namespace
