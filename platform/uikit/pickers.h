// The document picker and the image picker, with their delegates (held weakly, as in UIKit).
//
// The test driver plays the user: pick (files as file URLs, or an image) or cancel. The document picker
// dismisses itself, then tells its delegate; the image picker tells its delegate and leaves the dismissal
// to it (the delegate's default answers dismiss it, as UIKit does for a delegate that does not answer).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/objc/value.h"
#include "platform/uikit/handed_over.h"
#include "platform/uikit/image.h"
#include "platform/uikit/view_controller.h"

namespace uikit {

inline constexpr const char* kImagePickerControllerOriginalImage = "UIImagePickerControllerOriginalImage";

class UIDocumentPickerViewController;
class UIImagePickerController;

class UIDocumentPickerDelegate {
 public:
  virtual ~UIDocumentPickerDelegate() = default;
  virtual void documentPickerDidPickDocumentsAtURLs(UIDocumentPickerViewController&,
                                                    const std::vector<std::string>& urls) = 0;
  virtual void documentPickerWasCancelled(UIDocumentPickerViewController&) {}
};

class UIImagePickerControllerDelegate {
 public:
  virtual ~UIImagePickerControllerDelegate() = default;
  virtual void imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController& picker,
                                                                  const objc::Dictionary& info);
  virtual void imagePickerControllerDidCancel(UIImagePickerController& picker);
};

class UIDocumentPickerViewController : public UIViewController {
 public:
  static constexpr const char* kClassName = "UIDocumentPickerViewController";
  // initForOpeningContentTypes:asCopy: (types as uniform type identifiers).
  static std::shared_ptr<UIDocumentPickerViewController> forOpeningContentTypes(
      std::vector<std::string> types, bool asCopy);
  // initForExportingURLs:asCopy: the files (file URLs) to copy to the place the user picks.
  static std::shared_ptr<UIDocumentPickerViewController> forExportingURLs(std::vector<std::string> urls,
                                                                          bool asCopy);
  std::vector<std::string> contentTypes;
  std::vector<std::string> exportURLs;  // export mode when not empty
  bool asCopy = true;
  bool allowsMultipleSelection = false;
  void setDelegate(std::weak_ptr<UIDocumentPickerDelegate> d) { delegate_.set(std::move(d)); }
  std::shared_ptr<UIDocumentPickerDelegate> delegate() const { return delegate_.lock(); }

  // The user picked these files (paths or file URLs; paths become file URLs) or cancelled. False once
  // the picker has answered. In export mode each pick is a destination folder: the exported files are
  // copied into it and the delegate gets the copies' URLs (a copy that fails is left out).
  bool pick(const std::vector<std::string>& files);
  bool cancel();

 private:
  HandedOver<UIDocumentPickerDelegate> delegate_;
  bool answered_ = false;
};

class UIImagePickerController : public UINavigationController {
 public:
  static constexpr const char* kClassName = "UIImagePickerController";
  enum class SourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };
  SourceType sourceType = SourceType::PhotoLibrary;
  // isSourceTypeAvailable: the photo library and the saved album are there, the camera is not, unless
  // set otherwise in this process (a phone that refuses the library).
  static bool isSourceTypeAvailable(SourceType type);
  static void setSourceTypeAvailable(SourceType type, bool available);
  bool allowsEditing = false;
  std::vector<std::string> mediaTypes{"public.image"};
  void setDelegate(std::weak_ptr<UIImagePickerControllerDelegate> d) { delegate_.set(std::move(d)); }
  std::shared_ptr<UIImagePickerControllerDelegate> delegate() const { return delegate_.lock(); }

  // The user picked the image (info: the original image) or cancelled. False once answered.
  bool pick(const ImageRef& image);
  bool cancel();

 private:
  HandedOver<UIImagePickerControllerDelegate> delegate_;
  bool answered_ = false;
};

// "/a b.txt" as "file:///a%20b.txt"; a URL stays as it is.
std::string fileURLForPath(const std::string& pathOrURL);
// "file:///a%20b.txt" as "/a b.txt"; anything but a file URL stays as it is ("" when it does not decode).
std::string pathForFileURL(const std::string& urlOrPath);

void registerPickerClasses();

}  // namespace uikit
