#include "settings/configs/test_send_config.h"

#include <gtest/gtest.h>

namespace {

TEST(TestSendConfig, AOneOffMarkedCopyOfTheTestedConfiguration) {
  struct Case {
    int64_t payloadMode;
    std::optional<std::string> message;
    std::string sent;
  };
  const Case cases[] = {
      {TalvoPayloadModeText, "早安", "[测试消息] 早安"},
      {TalvoPayloadModeTextThenImage, "早安", "[测试消息] 早安"},
      {TalvoPayloadModeText, std::nullopt, "[测试消息] "},
      {TalvoPayloadModeImage, "早安", "[测试消息] 早安"},  // no text goes out, but the send is still a test
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payloadMode);
    TalvoConfigFields fields;
    fields.userId = "1001:2001";
    fields.username = "小明";
    fields.message = c.message;
    fields.enabled = false;
    fields.payloadMode = c.payloadMode;
    fields.textMode = TalvoTextModeDailyLine;
    fields.sequenceStart = 9;
    fields.imageRelativePath = "img_1.jpg";
    TalvoConfig tested(fields);
    TalvoConfigRef test = TLMakeTestSendConfig(tested);
    EXPECT_EQ(test->message(), c.sent);
    EXPECT_EQ(test->userId(), "1001:2001");
    EXPECT_EQ(test->username(), "小明");
    EXPECT_TRUE(test->enabled());
    EXPECT_EQ(test->payloadMode(), c.payloadMode);
    EXPECT_EQ(test->imageRelativePath(), "img_1.jpg");
    EXPECT_EQ(test->textMode(), TalvoConfig().textMode()) << "the rest keeps the defaults";
    EXPECT_EQ(test->sequenceStart(), TalvoConfig().sequenceStart());
    EXPECT_EQ(tested.message(), c.message) << "the tested configuration is left as it was";
  }
}

}  // namespace
