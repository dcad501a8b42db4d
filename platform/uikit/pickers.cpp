/*
 * Answers the document and image pickers on the user's behalf and converts between paths and file
 * URLs. Each picker accepts one answer, guarded by its answered flag. The two differ in order: the
 * document picker tells its delegate from the completion of its own dismissal, the image picker
 * calls its delegate directly. Which image sources exist is shared state of the current process,
 * behind a mutex.
 */
#include "platform/uikit/pickers.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <system_error>

#include "platform/foundation/url.h"
#include "platform/objc/class_builder.h"
#include "platform/process.h"
#include "platform/uikit/uikit.h"

namespace uikit {
namespace {

// The document picker closes first, then tells (at once when it is not presented).
void closeThenTell(UIViewController& picker, std::function<void()> tell) {
  // When presented, tell runs as the dismissal's completion, which can come after pick() or
  // cancel() has returned, so the callback must own what it uses.
  if (picker.presentingViewController()) {
    picker.dismissViewController(true, std::move(tell));
  } else {
    tell();
  }
}

// The image sources this process's phone offers, by SourceType.
struct ImageSources {
  std::mutex mutex;
  // Indexed by the integer value of SourceType: library 0, camera 1, saved album 2. A new source
  // type needs an entry here, or both accessors would index past the end.
  bool available[3] = {true, false, true};
};

ImageSources& imageSources() {
  return platform::Process::current().singleton<ImageSources>(
      [] { return std::make_unique<ImageSources>(); });
}

}  // namespace

bool UIImagePickerController::isSourceTypeAvailable(SourceType type) {
  ImageSources& s = imageSources();
  std::lock_guard lock(s.mutex);
  return s.available[static_cast<int>(type)];
}

void UIImagePickerController::setSourceTypeAvailable(SourceType type, bool available) {
  ImageSources& s = imageSources();
  std::lock_guard lock(s.mutex);
  s.available[static_cast<int>(type)] = available;
}

void UIImagePickerControllerDelegate::imagePickerControllerDidFinishPickingMediaWithInfo(
    UIImagePickerController& picker, const objc::Dictionary&) {
  // An overriding delegate has to dismiss the picker itself or call this version.
  picker.dismissViewController(true, {});
}

void UIImagePickerControllerDelegate::imagePickerControllerDidCancel(UIImagePickerController& picker) {
  picker.dismissViewController(true, {});
}

std::string fileURLForPath(const std::string& pathOrURL) {
  // Looks for "://" anywhere, so a URL of any scheme passes through and is not percent-encoded a
  // second time.
  if (pathOrURL.find("://") != std::string::npos) return pathOrURL;
  return "file://" + foundation::percentEncode(pathOrURL, foundation::UrlCharacterSet::URLPathAllowed);
}

std::string pathForFileURL(const std::string& urlOrPath) {
  constexpr std::string_view kScheme = "file://";
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  if (urlOrPath.rfind(kScheme, 0) != 0) return urlOrPath;
  return foundation::percentDecode(urlOrPath.substr(kScheme.size())).value_or("");
}

std::shared_ptr<UIDocumentPickerViewController> UIDocumentPickerViewController::forOpeningContentTypes(
    std::vector<std::string> types, bool asCopy) {
  auto picker = make<UIDocumentPickerViewController>();
  picker->contentTypes = std::move(types);
  picker->asCopy = asCopy;
  return picker;
}

std::shared_ptr<UIDocumentPickerViewController> UIDocumentPickerViewController::forExportingURLs(
    std::vector<std::string> urls, bool asCopy) {
  auto picker = make<UIDocumentPickerViewController>();
  // The non-empty list is what selects export mode; with an empty one pick() treats the files as
  // opened documents.
  picker->exportURLs = std::move(urls);
  picker->asCopy = asCopy;
  return picker;
}

bool UIDocumentPickerViewController::pick(const std::vector<std::string>& files) {
  if (answered_) return false;
  // Set before any work, so a second answer given during the dismissal or from the delegate is
  // refused.
  answered_ = true;
  std::vector<std::string> urls;
  for (const std::string& f : files) {
    // In open mode the files are only turned into URLs; nothing on disk is read or checked.
    if (exportURLs.empty()) {
      urls.push_back(fileURLForPath(f));
      continue;
    }
    // Every exported file goes into every picked folder, so two files and two folders give up to
    // four URLs.
    for (const std::string& exported : exportURLs) {
      std::filesystem::path from(pathForFileURL(exported));
      // Only the file name is kept from the source: "/tmp/a.json" exported to "/docs" becomes
      // "/docs/a.json".
      std::filesystem::path to = std::filesystem::path(pathForFileURL(f)) / from.filename();
      std::error_code error;
      // This overload reports failure through error instead of throwing, so one failed copy does
      // not stop the others. A file of the same name in the folder is replaced.
      std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
      if (!error) urls.push_back(fileURLForPath(to.string()));
    }
  }
  // The callback holds the picker and its own copy of the URLs, so both last until the dismissal
  // completes.
  auto self = std::static_pointer_cast<UIDocumentPickerViewController>(sharedSelf());
  closeThenTell(*this, [self, urls] {
    // The delegate is looked up when the callback runs, so one that has gone in the meantime is
    // skipped.
    if (auto d = self->delegate())
      self->delegate_.as([&] { d->documentPickerDidPickDocumentsAtURLs(*self, urls); });
  });
  return true;
}

bool UIDocumentPickerViewController::cancel() {
  if (answered_) return false;
  answered_ = true;
  auto self = std::static_pointer_cast<UIDocumentPickerViewController>(sharedSelf());
  closeThenTell(*this, [self] {
    if (auto d = self->delegate()) self->delegate_.as([&] { d->documentPickerWasCancelled(*self); });
  });
  return true;
}

bool UIImagePickerController::pick(const ImageRef& image) {
  if (answered_) return false;
  answered_ = true;
  objc::Dictionary info;
  // A null image leaves the key out altogether, so a delegate must not count on finding it.
  if (image) info[kImagePickerControllerOriginalImage] = toValue(image);
  if (auto d = delegate()) {
    delegate_.as([&] { d->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info); });
  } else {
    // With no delegate left to close the picker, it closes itself.
    dismissViewController(true, {});
  }
  return true;
}

bool UIImagePickerController::cancel() {
  if (answered_) return false;
  answered_ = true;
  if (auto d = delegate()) {
    delegate_.as([&] { d->imagePickerControllerDidCancel(*this); });
  } else {
    dismissViewController(true, {});
  }
  return true;
}

void registerPickerClasses() {
  objc::ClassBuilder(UIDocumentPickerViewController::kClassName, UIViewController::kClassName)
      .instanceType<UIDocumentPickerViewController>()
      .build();
  objc::ClassBuilder(UIImagePickerController::kClassName, UINavigationController::kClassName)
      .instanceType<UIImagePickerController>()
      .build();
}

}  // namespace uikit
