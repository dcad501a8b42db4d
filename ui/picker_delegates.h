// The delegates that carry the platform pickers' answers to a callback. Their callers attach them to the
// picker (which holds its delegate weakly) as an associated object for as long as it is shown.
//
// TalvoBackupPickerDelegate: the first picked file URL goes to completionBlock; picked or cancelled, the
// temporary export file (tempFilePath) is deleted, a failure only logged.
// TalvoImagePickerDelegate: the picked image (or nil, also on cancel) goes to completionBlock, then the
// picker is dismissed.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/objc/object.h"
#include "platform/uikit/pickers.h"

class TalvoBackupPickerDelegate : public objc::Object, public uikit::UIDocumentPickerDelegate {
 public:
  static constexpr const char* kClassName = "TalvoBackupPickerDelegate";
  static std::shared_ptr<TalvoBackupPickerDelegate> make();
  std::function<void(const std::string& url)> completionBlock;
  std::optional<std::string> tempFilePath;

  void documentPickerDidPickDocumentsAtURLs(uikit::UIDocumentPickerViewController& picker,
                                            const std::vector<std::string>& urls) override;
  void documentPickerWasCancelled(uikit::UIDocumentPickerViewController& picker) override;
  void cleanupTempFile();
};

class TalvoImagePickerDelegate : public objc::Object, public uikit::UIImagePickerControllerDelegate {
 public:
  static constexpr const char* kClassName = "TalvoImagePickerDelegate";
  static std::shared_ptr<TalvoImagePickerDelegate> make();
  std::function<void(const uikit::ImageRef& image)> completionBlock;

  void imagePickerControllerDidFinishPickingMediaWithInfo(uikit::UIImagePickerController& picker,
                                                          const objc::Dictionary& info) override;
  void imagePickerControllerDidCancel(uikit::UIImagePickerController& picker) override;
};
