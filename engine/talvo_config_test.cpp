#include "engine/talvo_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/config_images.h"
#include "platform/foundation/file_system.h"
#include "platform/process.h"

namespace {

using Lines = std::vector<std::string>;

TEST(NonEmptyLines, NumberedListOrLines) {
  const struct {
    const char* message;
    Lines lines;
  } cases[] = {
      {"1. a\n2. b", {"a", "b"}},
      {"a\n\nb", {"a", "b"}},
      {"标题\n1. a\n2. b", {"a", "b"}},  // text before the first number is dropped
      {"a\r\nb", {"a", "b"}},
      {"a\u2028b\u0085c", {"a", "b", "c"}},
      {"  a  \n\t b \t", {"a", "b"}},
      {"   ", {}},
      {"\n\n", {}},
      {"", {}},
      {"1.\n2. b", {"b"}},  // the white space after "1." takes the line break; the empty item is dropped
      {"1. 早安\n   多穿点\n2. 晚安", {"早安\n   多穿点", "晚安"}},  // an item runs to the next number
      {"10.十\n11.  十一", {"十", "十一"}},
      {"１. 全角\n2. b", {"全角", "b"}},  // Unicode digits count
      {"1 a\n2 b", {"1 a", "2 b"}},       // no full stop: plain lines
      {"x 1. a", {"x 1. a"}},             // a number inside a line is not an item
  };
  for (const auto& c : cases) {
    EXPECT_EQ(talvoNonEmptyLines(c.message), c.lines) << c.message;
    EXPECT_EQ(TalvoConfig::configWithUserId("42", "", c.message, true)->nonEmptyLines(), c.lines)
        << c.message;
  }
  EXPECT_EQ(TalvoConfig::configWithUserId("42", "", std::nullopt, true)->nonEmptyLines(), Lines{});
}

TEST(TalvoConfig, FactoryDefaultsAndDescriptions) {
  TalvoConfigRef c = TalvoConfig::configWithUserId("42", "小明", "晚安", true);
  TalvoConfigFields expected;
  expected.userId = "42";
  expected.username = "小明";
  expected.message = "晚安";
  expected.enabled = true;
  EXPECT_EQ(c->fields(), expected);
  EXPECT_EQ(c->sequenceStart(), 1);
  EXPECT_FALSE(c->dateCounterAnchor().has_value());

  const struct {
    int64_t mode;
    const char* label;
  } labels[] = {{0, "仅文字"}, {1, "文字+图片"}, {2, "仅图片"}, {3, "仅文字"}, {-1, "仅文字"}};
  for (const auto& l : labels) {
    c->setPayloadMode(l.mode);
    EXPECT_EQ(c->payloadModeDescription(), l.label) << l.mode;
  }
  // A copy is independent of the original.
  TalvoConfigRef copy = c->copy();
  copy->setMessage("早安");
  EXPECT_EQ(c->message(), "晚安");
}

class PayloadTest : public ::testing::Test {
 protected:
  platform::Process process_;
  void putImage(const std::string& name) {
    ASSERT_TRUE(
        foundation::writeFile(ConfigImages::tl_imagesDirectory() / name, objc::Data{0xFF, 0xD8}).ok());
  }
};

TEST_F(PayloadTest, IsPayloadValidByModeTextAndImage) {
  putImage("42.jpg");
  const struct {
    int64_t payloadMode;
    int64_t textMode;
    const char* message;
    std::optional<std::string> image;
    bool textValid, hasImage, valid;
  } cases[] = {
      {0, 0, "晚安", std::nullopt, true, false, true},
      {0, 0, " \n\t ", std::nullopt, false, false, false},  // white space only is no text
      {0, 1, "   ", std::nullopt, false, false, false},
      {0, 0, "", "42.jpg", false, true, false},
      {1, 0, "晚安", "42.jpg", true, true, true},
      {1, 0, "晚安", "43.jpg", true, false, false},  // the file is missing
      {1, 0, "晚安", std::nullopt, true, false, false},
      {1, 0, "", "42.jpg", false, true, false},
      {2, 0, "", "42.jpg", false, true, true},
      {2, 0, "晚安", "", true, false, false},
      {2, 0, "晚安", "43.jpg", true, false, false},
      {3, 0, "晚安", "42.jpg", true, true, false},  // an unknown mode never sends
      {-1, 0, "晚安", "42.jpg", true, true, false},
  };
  for (const auto& c : cases) {
    TalvoConfigRef config = TalvoConfig::configWithUserId("42", "", c.message, true);
    config->setPayloadMode(c.payloadMode);
    config->setTextMode(c.textMode);
    config->setImageRelativePath(c.image);
    const std::string name = std::to_string(c.payloadMode) + "/" + c.message + "/" + c.image.value_or("nil");
    EXPECT_EQ(config->hasValidTextTemplate(), c.textValid) << name;
    EXPECT_EQ(config->hasConfiguredImage(), c.hasImage) << name;
    EXPECT_EQ(config->isPayloadValid(), c.valid) << name;
  }
}

// An image name is a bare file name of the images folder's own naming, or no image: a restored backup must
// not make the engine read (and send) any other file of the sandbox.
TEST_F(PayloadTest, ImageNamesOutsideTheFolderNamingAreNoImage) {
  const std::filesystem::path folder = ConfigImages::tl_imagesDirectory();
  ASSERT_TRUE(foundation::writeFile(folder.parent_path() / "secret.jpg", objc::Data{1}).ok());
  ASSERT_TRUE(foundation::createDirectory(folder / "sub", false).ok());
  putImage("sub/x.jpg");
  putImage("photo.png");
  putImage("a b.jpg");
  const std::string names[] = {
      "../secret.jpg", "sub/x.jpg", "photo.png", "a b.jpg", (folder.parent_path() / "secret.jpg").string(),
      ".jpg",          "..",        "sub"};
  for (const std::string& name : names) {
    TalvoConfigRef config = TalvoConfig::configWithUserId("42", "", "", true);
    config->setPayloadMode(TalvoPayloadModeImage);
    config->setImageRelativePath(name);
    EXPECT_FALSE(ConfigImages::absoluteImagePathForConfig(*config).has_value()) << name;
    EXPECT_FALSE(config->hasConfiguredImage()) << name;
    EXPECT_FALSE(config->isPayloadValid()) << name;
  }
}

}  // namespace
