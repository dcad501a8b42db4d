// ConfigImages: the folder of configured images, one JPEG file per friend, that image messages are sent from.
//
// The folder is <Application Support>/TalvoPlugin/images (the temporary folder when there is no Application
// Support), created whenever it is asked for. A user id maps to a file name of the folder's own alphabet
// (A-Z a-z 0-9 - _) plus ".jpg". A configuration's `imageRelativePath` can come from a restored backup, so
// only a bare name of that form counts as an image: any other name (a path, "..", other characters) is no
// image at all and never reaches the file system.
//
// Images are stored as JPEG at quality 0.88.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/talvo_config.h"
#include "platform/objc/value.h"

class ConfigList;
namespace uikit {
class UIImage;
}  // namespace uikit

class ConfigImages {
 public:
  static constexpr double kJpegCompressionQuality = 0.88;

  // Clears image sent marks through `configs` (its image-mark seam) for the configurations of a user.
  explicit ConfigImages(ConfigList& configs);

  // The images folder of the current sandbox, created with its intermediate folders.
  static std::filesystem::path tl_imagesDirectory();
  // The file name for a user id: disallowed characters become "_", an empty id "user", then ".jpg".
  static std::string tl_safeImageFileNameForUserId(std::string_view userId);
  // True for a bare file name of the folder's naming: one or more of A-Z a-z 0-9 - _, then ".jpg".
  static bool isSafeImageFileName(std::string_view name);
  // The folder joined with the configuration's image name; nothing when it has no image name or the name
  // is not a safe file name.
  static std::optional<std::filesystem::path> absoluteImagePathForConfig(const TalvoConfig& config);

  // saveImage:forConfigUserId:relativePathOut:. Stores the image as JPEG at quality 0.88 (see saveImageData).
  bool saveImage(const uikit::UIImage& image, std::string_view userId, std::string* relativePathOut);
  // Writes `jpegData` atomically as the user's image file; on success clears that user's image sent marks,
  // sets `relativePathOut` (when given) to the file name and answers true. Empty data or an empty user id
  // answers false and writes nothing.
  bool saveImageData(const objc::Data& jpegData, std::string_view userId, std::string* relativePathOut);
  // Removes the user's image file when it exists, then clears that user's image sent marks. An empty id does
  // nothing.
  void deleteImageForConfigUserId(std::string_view userId);
  // Clears the image sent marks of every configuration whose userId equals `userId` exactly.
  void tl_clearImageSentMarksForUserId(std::string_view userId);

 private:
  ConfigList& configs_;
};
