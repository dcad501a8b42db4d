/*
 * Tests the image store in two parts: the naming rules as a table of plain string cases, then
 * saving and deleting against real paths in the fixture's process. The fixture connects the list's
 * image-mark seam to a recorder, so a test can compare which configurations were cleared and in
 * what order. Tests that judge a later step empty the recorder after their setup save.
 */
#include "engine/config_images.h"

#include "platform/uikit/color.h"
#include "platform/uikit/image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/config_list.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/system_log.h"
#include "platform/process.h"
#include "store/settings_store.h"

namespace {

using foundation::FileFaults;

TEST(ImageFileNames, FromUserIds) {
  // Counts are in UTF-16 units: "小明" is two units and "🔥" one surrogate pair, so both give two
  // underscores. Each expected name must also pass the safety check, which ties the two functions
  // together.
  const struct {
    const char* userId;
    const char* name;
  } cases[] = {
      {"0:1:11:22", "0_1_11_22.jpg"},
      {"11:22", "11_22.jpg"},
      {"::", "__.jpg"},
      {"abc-_9", "abc-_9.jpg"},
      {"", "user.jpg"},
      {"小明", "__.jpg"},
      {"🔥", "__.jpg"},
      {"../x", "___x.jpg"},
      {"a.b", "a_b.jpg"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConfigImages::tl_safeImageFileNameForUserId(c.userId), c.name) << c.userId;
    EXPECT_TRUE(ConfigImages::isSafeImageFileName(c.name)) << c.name;
  }
  // The refused names cover a missing stem, a wrong or upper-case extension, separators, a space,
  // a second dot and a non-ASCII letter.
  for (const char* name : {"", ".jpg", "a.png", "a.jpg.png", "a/b.jpg", "../a.jpg", "a b.jpg", "a.JPG",
                           "/a.jpg", "a..jpg", "小.jpg"})
    EXPECT_FALSE(ConfigImages::isSafeImageFileName(name)) << name;
}

class ConfigImagesTest : public ::testing::Test {
 protected:
  ConfigImagesTest() : list_(TalvoSettingsStore::sharedStore()), images_(list_) {
    list_.setClearImageSentMarksHandler([this](const TalvoConfigRef& c) {
      cleared_.push_back(c->userId().value_or("") + "/" + c->imageRelativePath().value_or(""));
    });
    // The second id differs from the first by a trailing space and the third is the first one's
    // tail, so trimmed, prefix or suffix matching would show up in `cleared_`. As the ids are
    // distinct, each is appended and setup itself clears no marks.
    for (const char* id : {"0:1:11:22", "0:1:11:22 ", "11:22"}) {
      TalvoConfigRef c = TalvoConfig::configWithUserId(id, "", "hi", true);
      c->setImageRelativePath("old.jpg");
      list_.addTalvoConfig(c);
    }
  }

  std::filesystem::path file(const char* name) { return ConfigImages::tl_imagesDirectory() / name; }
  // A file that cannot be read comes back as empty data, so a comparison with expected bytes fails
  // cleanly.
  objc::Data contents(const char* name) {
    auto read = foundation::readFile(file(name));
    return read.ok() ? *read : objc::Data{};
  }

  // Declared first so that it exists before `list_`, whose constructor registers the archive class
  // with the current process, and outlives it.
  platform::Process process_;
  ConfigList list_;
  ConfigImages images_;
  std::vector<std::string> cleared_;
};

TEST_F(ConfigImagesTest, FolderIsUnderApplicationSupport) {
  const std::filesystem::path folder = ConfigImages::tl_imagesDirectory();
  EXPECT_EQ(folder, process_.sandbox().applicationSupportDirectory() / "TalvoPlugin" / "images");
  EXPECT_TRUE(foundation::isDirectory(folder));
  // This configuration is never added to the list: the path lookup is static and reads only the
  // object passed in.
  TalvoConfigRef c = TalvoConfig::configWithUserId("1", "", "", true);
  EXPECT_FALSE(ConfigImages::absoluteImagePathForConfig(*c).has_value());
  c->setImageRelativePath("1.jpg");
  EXPECT_EQ(ConfigImages::absoluteImagePathForConfig(*c), folder / "1.jpg");
}

TEST_F(ConfigImagesTest, SaveWritesTheFileAndClearsTheUsersImageMarks) {
  std::string name;
  // Three bytes are enough, since saveImageData stores what it is given without decoding it.
  ASSERT_TRUE(images_.saveImageData(objc::Data{0xFF, 0xD8, 1}, "0:1:11:22", &name));
  EXPECT_EQ(name, "0_1_11_22.jpg");
  EXPECT_EQ(contents("0_1_11_22.jpg"), (objc::Data{0xFF, 0xD8, 1}));
  // Only the configuration whose id is exactly the one given.
  EXPECT_EQ(cleared_, std::vector<std::string>{"0:1:11:22/old.jpg"});

  // Saving again overwrites the file.
  ASSERT_TRUE(images_.saveImageData(objc::Data{0xFF, 0xD8, 2}, "0:1:11:22", nullptr));
  EXPECT_EQ(contents("0_1_11_22.jpg"), (objc::Data{0xFF, 0xD8, 2}));
}

TEST_F(ConfigImagesTest, AnImageIsStoredAsJpeg) {
  auto image = uikit::UIImage::filled(64, 48, *uikit::UIColor::rgba(1, 0, 0, 1));
  std::string name;
  ASSERT_TRUE(images_.saveImage(*image, "11:22", &name));
  auto decoded = uikit::UIImage::imageWithData(contents(name.c_str()));
  ASSERT_NE(decoded, nullptr);
  // Only the size is compared, because JPEG is lossy and exact pixel values need not survive.
  EXPECT_EQ(decoded->size(), (objc::Size{64, 48}));
  EXPECT_FALSE(images_.saveImage(*uikit::UIImage::empty(), "11:22", &name));  // no pixels: nothing to store
}

TEST_F(ConfigImagesTest, SaveRefusesAndFailsWithoutTouchingTheOldFile) {
  ASSERT_TRUE(images_.saveImageData(objc::Data{1}, "11:22", nullptr));
  cleared_.clear();
  std::string name = "unchanged";
  EXPECT_FALSE(images_.saveImageData(objc::Data{}, "11:22", &name));
  EXPECT_FALSE(images_.saveImageData(objc::Data{2}, "", &name));
  EXPECT_EQ(name, "unchanged");
  // An empty id maps to "user.jpg", so its absence shows that the id is refused before anything is
  // written under that name.
  EXPECT_FALSE(foundation::fileExists(file("user.jpg")));

  // The fault is set after the setup save; the next call has valid arguments, so it gets past the
  // early refusals and fails at the write itself.
  process_.fileFaults().failPath(ConfigImages::tl_imagesDirectory(), FileFaults::Operation::Write);
  EXPECT_FALSE(images_.saveImageData(objc::Data{3}, "11:22", &name));
  EXPECT_TRUE(process_.systemLog().contains("[Talvo] 保存图片失败: "));
  EXPECT_EQ(contents("11_22.jpg"), objc::Data{1});
  EXPECT_EQ(name, "unchanged");
  EXPECT_TRUE(cleared_.empty());
}

TEST_F(ConfigImagesTest, DeleteRemovesTheFileAndAlwaysClearsTheMarks) {
  ASSERT_TRUE(images_.saveImageData(objc::Data{1}, "11:22", nullptr));
  cleared_.clear();
  images_.deleteImageForConfigUserId("11:22");
  EXPECT_FALSE(foundation::fileExists(file("11_22.jpg")));
  images_.deleteImageForConfigUserId("11:22");  // no file left: the marks still go
  // One entry for each delete call. The name is still "old.jpg" because neither saving nor
  // deleting changes the configuration's own image name.
  EXPECT_EQ(cleared_, (std::vector<std::string>{"11:22/old.jpg", "11:22/old.jpg"}));
  images_.deleteImageForConfigUserId("");
  EXPECT_EQ(cleared_.size(), 2u);
}

}  // namespace
