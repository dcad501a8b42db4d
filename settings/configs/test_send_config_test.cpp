#include "settings/configs/test_send_config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/engine_testing.h"

namespace {

// The test send of a configuration is its text of the day (2027-03-10 in the engine's world), marked, in
// every payload mode; the one-off keeps the template settings and sends the text as it is.
TEST(TestSendConfig, TheDaysTextOfTheTestedConfigurationMarked) {
  struct Case {
    const char* name;
    int64_t payloadMode;
    std::optional<std::string> message;
    int64_t textMode;
    int64_t sequenceStart;
    std::optional<std::string> anchor, format;
    std::string sent;  // empty: the one line of the day (checked against the tested configuration's)
  };
  const Case cases[] = {
      {"text", TalvoPayloadModeText, "早安", 0, 1, {}, {}, "[测试消息] 早安"},
      {"text and image", TalvoPayloadModeTextThenImage, "早安", 0, 1, {}, {}, "[测试消息] 早安"},
      {"no message", TalvoPayloadModeText, std::nullopt, 0, 1, {}, {}, "[测试消息] "},
      // no text goes out, but the send is still a test
      {"image only", TalvoPayloadModeImage, "早安", 0, 1, {}, {}, "[测试消息] 早安"},
      {"sequence start", TalvoPayloadModeText, "第{n}次", 0, 9, {}, {}, "[测试消息] 第9次"},
      {"day counter", TalvoPayloadModeText, "第{d}天", 0, 1, "2027-03-01", {}, "[测试消息] 第10天"},
      {"date format", TalvoPayloadModeText, "{datetime}", 0, 1, {}, "yyyy年", "[测试消息] 2027年"},
      {"daily line",
       TalvoPayloadModeText,
       "1. 早安\n2. 午安\n3. 晚安",
       TalvoTextModeDailyLine,
       1,
       {},
       {},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_testing::SimulatedEngine e;
    TalvoConfigFields fields;
    fields.userId = "1001:2001";
    fields.username = "小明";
    fields.message = c.message;
    fields.enabled = false;
    fields.payloadMode = c.payloadMode;
    fields.textMode = c.textMode;
    fields.sequenceStart = c.sequenceStart;
    fields.dateCounterAnchor = c.anchor;
    fields.dateTimeFormat = c.format;
    fields.imageRelativePath = "img_1.jpg";
    TalvoConfig tested(fields);
    TalvoConfigRef test = TLMakeTestSendConfig(tested, e.manager.templates());
    if (c.sent.empty()) {
      std::string line = e.manager.templates().resolvedMessageForConfig(tested);
      EXPECT_TRUE(line == "早安" || line == "午安" || line == "晚安") << line;
      EXPECT_EQ(test->message(), "[测试消息] " + line);
    } else {
      EXPECT_EQ(test->message(), c.sent);
    }
    EXPECT_EQ(e.manager.templates().resolvedMessageForConfig(*test), test->message()) << "sent as it is";
    EXPECT_EQ(test->userId(), "1001:2001");
    EXPECT_EQ(test->username(), "小明");
    EXPECT_TRUE(test->enabled());
    EXPECT_EQ(test->payloadMode(), c.payloadMode);
    EXPECT_EQ(test->imageRelativePath(), "img_1.jpg");
    EXPECT_EQ(test->textMode(), TalvoTextModeWhole);
    EXPECT_EQ(test->sequenceStart(), c.sequenceStart);
    EXPECT_EQ(test->dateCounterAnchor(), c.anchor);
    EXPECT_EQ(test->dateTimeFormat(), c.format);
    EXPECT_EQ(tested.fields(), fields) << "the tested configuration is left as it was";
  }
}

}  // namespace
