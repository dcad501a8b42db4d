/*
 * Checks how a message object is judged to be the user's own, and which creation time, time string
 * and text are taken from it. The fixture registers two probe classes at run time, and each test
 * walks a table of probe messages through one-shot functions and through an object kept for a
 * whole scan. Both routes have to give the answer in the row, so state kept between messages must
 * not change a result.
 */
#include "engine/message_info.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/engine_testing.h"
#include "platform/foundation/date_time.h"
#include "platform/objc/class_builder.h"
#include "platform/objc/runtime.h"
#include "platform/process.h"

namespace {

using objc::Value;

using engine_testing::shanghai;

// The process_ member is constructed before the constructor body runs, so the probe classes are
// registered while the test's own Process exists.
class MessageInfoTest : public ::testing::Test {
 protected:
  MessageInfoTest() {
    objc::ClassBuilder("InfoProbeMessage", "NSObject")
        .property("sender")
        .property("securitySender")
        .property("serverCreatedAt")
        .property("localCreatedAt")
        .property("createdAt")
        .property("content")
        .build();
    // "q" is the Objective-C encoding of a signed 64-bit integer. The sender of this class is
    // therefore a raw number, while the sender of InfoProbeMessage is declared without a type and
    // takes a number, a text or another object.
    objc::ClassBuilder("TypedSenderProbe", "NSObject").property("sender", "q").build();
  }

  // Builds a message with just the listed fields set, so a row shows exactly what the code under
  // test can find; an empty list gives a message whose properties were never written.
  static Value probe(std::initializer_list<std::pair<const char*, Value>> fields,
                     std::string_view className = "InfoProbeMessage") {
    Value message = objc::createInstance(objc::getClass(className));
    // Writes the instance variable behind the property, "_sender" for "sender", without going
    // through a setter. The keys in the rows must therefore be spelled like the declared
    // properties.
    for (const auto& [key, value] : fields) message.asObject()->setIvar(std::string("_") + key, value);
    return message;
  }

  platform::Process process_{shanghai()};
};

// Ids must match as a whole: with the own id 42, the senders 142 and 4 are both someone else. A
// security sender counts only against a secure id, so even the text "42" there decides nothing
// when no secure id is given.
TEST_F(MessageInfoTest, SenderIsComparedExactlyAndSecuritySenderOnlyWithTheOwnSecureId) {
  const std::string kSecure = "MS4wLjABAAAAown";
  struct Case {
    const char* name;
    Value message;
    // A missing own id and an empty one are separate rows with the same outcome: nothing can be
    // determined.
    std::optional<std::string> myUserId;
    std::optional<std::string> mySecureId;
    bool fromMe;
    // Tells "sent by someone else" from "cannot tell"; fromMe is false in both cases. Sender 142
    // is determinable, sender 0 is not.
    bool determinable;
  } cases[] = {
      {"typed sender equal", probe({{"sender", Value(42)}}, "TypedSenderProbe"), "42", {}, true, true},
      {"typed sender containing the own id",
       probe({{"sender", Value(142)}}, "TypedSenderProbe"),
       "42",
       {},
       false,
       true},
      {"typed sender zero", probe({{"sender", Value(0)}}, "TypedSenderProbe"), "42", {}, false, false},
      {"number equal", probe({{"sender", Value(42)}}), "42", {}, true, true},
      {"number containing the own id", probe({{"sender", Value(142)}}), "42", {}, false, true},
      {"number contained in the own id", probe({{"sender", Value(4)}}), "42", {}, false, true},
      {"number with a non-numeric own id", probe({{"sender", Value(42)}}), "me", {}, false, false},
      {"text equal", probe({{"sender", Value("42")}}), "42", {}, true, true},
      {"text containing the own id", probe({{"sender", Value("142")}}), "42", {}, false, true},
      {"text contained in the own id", probe({{"sender", Value("4")}}), "42", {}, false, true},
      {"empty text", probe({{"sender", Value("")}}), "42", {}, false, false},
      {"an object that is no id",
       probe({{"sender", Value(std::make_shared<objc::Object>())}}),
       "42",
       {},
       false,
       false},
      {"text that is no id", probe({{"sender", Value("42 ")}}), "42", {}, false, false},
      {"security sender without a secure id",
       probe({{"securitySender", Value("x42y")}}),
       "42",
       {},
       false,
       false},
      {"security sender that is the own id text",
       probe({{"securitySender", Value("42")}}),
       "42",
       {},
       false,
       false},
      {"security sender equal to the secure id", probe({{"securitySender", Value(kSecure)}}), "42", kSecure,
       true, true},
      {"security sender of someone else", probe({{"securitySender", Value("MS4wLjABAAAAother")}}), "42",
       kSecure, false, true},
      {"security sender containing the secure id", probe({{"securitySender", Value(kSecure + "x")}}), "42",
       kSecure, false, true},
      {"security sender unusable, sender text decides",
       probe({{"securitySender", Value("x42y")}, {"sender", Value("42")}}),
       "42",
       {},
       true,
       true},
      {"nothing", probe({}), "42", {}, false, false},
      {"no own id", probe({{"sender", Value(42)}}, "TypedSenderProbe"), std::nullopt, {}, false, false},
      {"empty own id", probe({{"sender", Value(42)}}), "", {}, false, false},
      {"nil message", Value(), "42", {}, false, false},
  };
  // A scan's test, kept for every message of the scan, answers the same whatever class came before: twice
  // over the table, the typed and untyped senders in turn.
  std::map<std::pair<std::optional<std::string>, std::optional<std::string>>, MessageSenderTest> scans;
  // The second round begins with a typed sender right after the nil message that ended the first,
  // a change of class that one pass would not cover.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Starts as the opposite of the expected answer, so a call that leaves the output unwritten
      // fails the check below.
      bool determinable = !c.determinable;
      EXPECT_EQ(tl_isMessage(c.message, c.myUserId, &determinable, c.mySecureId), c.fromMe);
      EXPECT_EQ(determinable, c.determinable);
      // The output pointer may be null, and leaving it out must not change the answer.
      EXPECT_EQ(tl_isMessage(c.message, c.myUserId, nullptr, c.mySecureId), c.fromMe);
      // One kept object per pair of ids: try_emplace constructs it at the first row with that pair
      // and finds the same one afterwards.
      MessageSenderTest& scan =
          scans.try_emplace({c.myUserId, c.mySecureId}, c.myUserId, c.mySecureId).first->second;
      // Reset once more, because the first call has already stored the expected value here.
      determinable = !c.determinable;
      EXPECT_EQ(scan.isFromMe(c.message, &determinable), c.fromMe);
      EXPECT_EQ(determinable, c.determinable);
    }
  }
}

// The time rows carry two candidates to pin their order: serverCreatedAt wins over localCreatedAt,
// which wins over createdAt. The content rows show that JSON without a string under "text" is
// returned as raw text, while a dictionary without one gives no text.
TEST_F(MessageInfoTest, InformationTakesTheFirstCreationTimeAndTheContentText) {
  objc::Date morning = foundation::dateFromComponents(2027, 3, 10, 8, 5, 9);
  objc::Date evening = foundation::dateFromComponents(2027, 3, 10, 21, 0, 0);
  // The same moment as a number a thousand times larger, about 1.8 trillion instead of 1.8
  // billion. The rows expect both sizes to come out as the same date.
  Value milliseconds(morning.secondsSince1970 * 1000);
  struct Case {
    const char* name;
    Value message;
    std::optional<objc::Date> createdAt;
    std::optional<std::string> timeString;
    std::optional<std::string> text;
  } cases[] = {
      {"server time in milliseconds first",
       probe({{"serverCreatedAt", milliseconds}, {"localCreatedAt", Value(evening)}}), morning,
       "03-10 08:05:09", std::nullopt},
      {"local date next", probe({{"localCreatedAt", Value(evening)}, {"createdAt", milliseconds}}), evening,
       "03-10 21:00:00", std::nullopt},
      {"seconds", probe({{"createdAt", Value(morning.secondsSince1970)}}), morning, "03-10 08:05:09",
       std::nullopt},
      {"dictionary content", probe({{"content", Value{{"text", Value("早安")}}}}), std::nullopt, std::nullopt,
       "早安"},
      {"json content", probe({{"content", Value("{\"text\":\"晚安\",\"type\":7}")}}), std::nullopt,
       std::nullopt, "晚安"},
      {"json without text", probe({{"content", Value("{\"md5\":\"aa\"}")}}), std::nullopt, std::nullopt,
       "{\"md5\":\"aa\"}"},
      {"plain text content", probe({{"content", Value("你好")}}), std::nullopt, std::nullopt, "你好"},
      {"text with braces that is no JSON", probe({{"content", Value("{早安}")}}), std::nullopt, std::nullopt,
       "{早安}"},
      {"json whose text is no string", probe({{"content", Value("{\"text\":7}")}}), std::nullopt,
       std::nullopt, "{\"text\":7}"},
      {"dictionary whose text is no string", probe({{"content", Value{{"text", Value(7)}}}}), std::nullopt,
       std::nullopt, std::nullopt},
      {"null content", probe({{"content", objc::nsNull()}}), std::nullopt, std::nullopt, std::nullopt},
      {"nothing", probe({}), std::nullopt, std::nullopt, std::nullopt},
  };
  MessageTextReader scan;  // one for all, as a scan keeps it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string* scanned = scan.text(c.message);
    // The reader answers with a pointer that may be null; turning it into an optional lets a
    // missing text compare with nullopt without being dereferenced.
    EXPECT_EQ(scanned ? std::optional<std::string>(*scanned) : std::nullopt, c.text);
    objc::Dictionary info = extractMessageInfo(c.message);
    // A key missing from the dictionary reads as an empty Value, which the checks below compare
    // with an expected nullopt.
    auto read = [&](std::string_view key) {
      auto it = info.find(key);
      return it == info.end() ? Value() : it->second;
    };
    EXPECT_EQ(read(TLMessageInfoCreatedAt).asDate(), c.createdAt);
    const std::string* timeString = read(TLMessageInfoTimeString).asString();
    EXPECT_EQ(timeString ? std::optional<std::string>(*timeString) : std::nullopt, c.timeString);
    const std::string* text = read(TLMessageInfoText).asString();
    EXPECT_EQ(text ? std::optional<std::string>(*text) : std::nullopt, c.text);
    // The third route to the text, after the kept reader and the information dictionary; all three
    // must agree on each row.
    EXPECT_EQ(extractMessageText(c.message), c.text);
  }
  // A nil message has to give a dictionary with no entries at all, a stricter check than the
  // row-by-row reads above.
  EXPECT_TRUE(extractMessageInfo(Value()).empty());
  EXPECT_EQ(extractMessageText(Value()), std::nullopt);
}

}  // namespace
