/*
 * Maps user ids to JPEG files in one folder, and a configuration's stored image name back to a
 * path there. Saving and deleting derive the file name from the id through the same mapping, so a
 * second save for an id overwrites its first file. Both then walk a snapshot of the configuration
 * list and pass each exact id match to the list's image-mark seam. A stored name takes the other
 * direction only after it passes the name check.
 */
#include "engine/config_images.h"

#include "engine/config_list.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/string_format.h"
#include "platform/foundation/system_log.h"
#include "platform/uikit/image.h"

namespace {

bool isNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

constexpr std::string_view kImageExtension = ".jpg";

}  // namespace

ConfigImages::ConfigImages(ConfigList& configs) : configs_(configs) {}

std::filesystem::path ConfigImages::tl_imagesDirectory() {
  foundation::Sandbox& sandbox = foundation::Sandbox::current();
  std::filesystem::path base = sandbox.applicationSupportDirectory();
  if (base.empty()) base = sandbox.temporaryDirectory();
  std::filesystem::path folder = base / "TalvoPlugin" / "images";
  (void)foundation::createDirectory(folder, true);
  return folder;
}

std::string ConfigImages::tl_safeImageFileNameForUserId(std::string_view userId) {
  // One "_" per UTF-16 unit outside the alphabet, as a character loop over the NSString gives.
  std::string name;
  for (char32_t c : foundation::toUtf16(userId)) {
    // The range test must come before the cast: narrowing U+0141 to char would leave 0x41, "A",
    // and pass it as a letter.
    name.push_back(c < 0x80 && isNameCharacter(static_cast<char>(c)) ? static_cast<char>(c) : '_');
  }
  if (name.empty()) name = "user";
  return name + std::string(kImageExtension);
}

bool ConfigImages::isSafeImageFileName(std::string_view name) {
  // The length test refuses ".jpg" alone, so the stem below has at least one character.
  if (name.size() <= kImageExtension.size() || !name.ends_with(kImageExtension)) return false;
  std::string_view stem = name.substr(0, name.size() - kImageExtension.size());
  for (char c : stem) {
    if (!isNameCharacter(c)) return false;
  }
  return true;
}

std::optional<std::filesystem::path> ConfigImages::absoluteImagePathForConfig(const TalvoConfig& config) {
  std::optional<std::string> name = config.imageRelativePath();
  // The check has to precede the join, because joining an absolute name such as "/a.jpg" would
  // discard the folder.
  if (!name || name->empty() || !isSafeImageFileName(*name)) return std::nullopt;
  return tl_imagesDirectory() / *name;
}

bool ConfigImages::saveImage(const uikit::UIImage& image, std::string_view userId,
                             std::string* relativePathOut) {
  std::optional<objc::Data> jpeg = uikit::UIImageJPEGRepresentation(image, kJpegCompressionQuality);
  return jpeg && saveImageData(*jpeg, userId, relativePathOut);
}

bool ConfigImages::saveImageData(const objc::Data& jpegData, std::string_view userId,
                                 std::string* relativePathOut) {
  if (userId.empty() || jpegData.empty()) return false;
  const std::string name = tl_safeImageFileNameForUserId(userId);
  foundation::Status written = foundation::writeFileAtomically(tl_imagesDirectory() / name, jpegData);
  if (!written.ok()) {
    foundation::nsLog(foundation::formatv("[Talvo] 保存图片失败: %@", written.error().message));
    return false;
  }
  // Reached only after a successful write; a failed one leaves the marks and `relativePathOut` as
  // they were.
  tl_clearImageSentMarksForUserId(userId);
  if (relativePathOut) *relativePathOut = name;
  return true;
}

void ConfigImages::deleteImageForConfigUserId(std::string_view userId) {
  if (userId.empty()) return;
  std::filesystem::path path = tl_imagesDirectory() / tl_safeImageFileNameForUserId(userId);
  if (foundation::fileExists(path)) (void)foundation::removeItem(path);
  tl_clearImageSentMarksForUserId(userId);
}

void ConfigImages::tl_clearImageSentMarksForUserId(std::string_view userId) {
  // The loop runs over a copy, so the list's lock is not held while the handler runs.
  for (const TalvoConfigRef& config : configs_.getAllConfigs()) {
    if (config->userId() == userId) configs_.clearImageSentMarksForConfig(config);
  }
}
