/*
 * Turns picker answers into completionBlock calls and cleans up after them. An unset
 * completionBlock is skipped, while the file cleanup or the dismissal still runs. A cancel reaches
 * the callback for images, as a null image, but not for documents.
 */
#include "ui/picker_delegates.h"

#include "platform/foundation/file_system.h"
#include "platform/foundation/system_log.h"
#include "ui/kit_object.h"

std::shared_ptr<TalvoBackupPickerDelegate> TalvoBackupPickerDelegate::make() {
  return makeKitObject<TalvoBackupPickerDelegate>("NSObject");
}

void TalvoBackupPickerDelegate::documentPickerDidPickDocumentsAtURLs(uikit::UIDocumentPickerViewController&,
                                                                     const std::vector<std::string>& urls) {
  // The callback runs before the temporary file is deleted, so that file still exists during the
  // call.
  if (!urls.empty() && completionBlock) completionBlock(urls.front());
  cleanupTempFile();
}

void TalvoBackupPickerDelegate::documentPickerWasCancelled(uikit::UIDocumentPickerViewController&) {
  cleanupTempFile();
}

void TalvoBackupPickerDelegate::cleanupTempFile() {
  // tempFilePath stays set after removal; a second call finds no file and returns here without
  // logging.
  if (!tempFilePath || tempFilePath->empty() || !foundation::fileExists(*tempFilePath)) return;
  foundation::Status removed = foundation::removeItem(*tempFilePath);
  if (!removed) foundation::SystemLog::current().log("[Talvo] 清理临时文件失败: " + removed.error().message);
}

std::shared_ptr<TalvoImagePickerDelegate> TalvoImagePickerDelegate::make() {
  return makeKitObject<TalvoImagePickerDelegate>("NSObject");
}

void TalvoImagePickerDelegate::imagePickerControllerDidFinishPickingMediaWithInfo(
    uikit::UIImagePickerController& picker, const objc::Dictionary& info) {
  auto found = info.find(uikit::kImagePickerControllerOriginalImage);
  // A missing entry gives null, which the callback cannot tell from a cancel.
  uikit::ImageRef image = found == info.end() ? nullptr : uikit::as<uikit::UIImage>(found->second);
  if (completionBlock) completionBlock(image);
  picker.dismissViewController(true, {});
}

void TalvoImagePickerDelegate::imagePickerControllerDidCancel(uikit::UIImagePickerController& picker) {
  if (completionBlock) completionBlock(nullptr);
  picker.dismissViewController(true, {});
}
