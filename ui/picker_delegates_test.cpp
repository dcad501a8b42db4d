/*
 * Drives both picker delegates through pickers presented over a simulated main window. The picker
 * tests build a new PickerFixture for each case, attach a delegate, present, pick or cancel, and
 * then check what completionBlock reported and what was left behind. Simulated time is advanced
 * after each step so that it completes. One further test calls cleanupTempFile directly.
 */
#include "ui/picker_delegates.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/system_log.h"
#include "platform/objc/associated.h"
#include "platform/process.h"
#include "platform/uikit/application.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view_driver.h"

namespace {

struct PickerFixture {
  // Declared first, so it is built before the window and controller and destroyed after them.
  platform::Process process;
  uikit::WindowRef window = uikit::installMainWindow();
  uikit::ViewControllerRef root = uikit::make<uikit::UIViewController>();
  PickerFixture() { window->setRootViewController(root); }
  void settle() { process.simulated().advanceBy(1); }
  // An export file in the sandbox.
  std::string exportFile() {
    std::filesystem::path path = process.sandboxRoot() / "tmp" / "export.talvo";
    // ofstream does not create missing directories. The temporary stream closes at the end of its
    // statement, so the file is written before its path is returned.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "backup";
    return path.string();
  }
};

// The delegate reaches the picker as its callers attach it: as an associated object, the picker holding
// its delegate only weakly.
template <class Picker, class Delegate>
void attach(const std::shared_ptr<Picker>& picker, const std::shared_ptr<Delegate>& delegate) {
  // The association is keyed by this variable's address, not its value, so it must be static to
  // outlive the call.
  static const char key = 0;
  picker->setDelegate(delegate);
  objc::setAssociatedObject(uikit::toValue(picker), &key, uikit::toValue(delegate));
}

TEST(BackupPicker, PickedOrCancelledTheExportFileGoesAndOnlyAPickIsReported) {
  struct Case {
    const char* name;
    std::vector<std::string> picked;  // empty with cancel: the user cancelled
    bool cancel;
    std::vector<std::string> reported;
  };
  // The first case picks two paths and expects one report, the first path as a file URL. The other
  // two expect none, yet the export file must be gone in all three.
  const Case cases[] = {
      {"two picked: the first is reported", {"/tmp/a.json", "/tmp/b.json"}, false, {"file:///tmp/a.json"}},
      {"nothing picked", {}, false, {}},
      {"cancelled", {}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PickerFixture f;
    std::vector<std::string> reported;
    auto picker = uikit::UIDocumentPickerViewController::forOpeningContentTypes({"public.data"}, true);
    {
      // The local reference ends with this block; from there the associated object keeps the
      // delegate alive, as the picker's weak reference would not.
      auto delegate = TalvoBackupPickerDelegate::make();
      delegate->completionBlock = [&](const std::string& url) { reported.push_back(url); };
      delegate->tempFilePath = f.exportFile();
      attach(picker, delegate);
    }
    ASSERT_TRUE(f.root->presentViewController(picker, true, {}));
    f.settle();
    ASSERT_TRUE(c.cancel ? uikit::cancelPicker(f.window) : uikit::pickFiles(f.window, c.picked));
    f.settle();
    EXPECT_EQ(reported, c.reported);
    EXPECT_FALSE(foundation::fileExists(f.process.sandboxRoot() / "tmp" / "export.talvo"));
  }
}

TEST(BackupPicker, WithoutAnExportFileNothingIsRemoved) {
  PickerFixture f;
  auto delegate = TalvoBackupPickerDelegate::make();
  // First with tempFilePath unset, then with a path to no file: both return before removeItem, so
  // no failure is logged.
  delegate->cleanupTempFile();
  delegate->tempFilePath = (f.process.sandboxRoot() / "absent").string();
  delegate->cleanupTempFile();
  EXPECT_FALSE(f.process.systemLog().contains("[Talvo] 清理临时文件失败"));
}

TEST(ImagePicker, ThePickedImageOrNilThenThePickerCloses) {
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancel" : "pick");
    PickerFixture f;
    std::vector<std::string> reported;
    auto picker = uikit::make<uikit::UIImagePickerController>();
    {
      auto delegate = TalvoImagePickerDelegate::make();
      delegate->completionBlock = [&](const uikit::ImageRef& image) {
        // The pixel width identifies the image: the 12 by 9 picture reports "12", a null image
        // "nil".
        reported.push_back(image ? std::to_string(image->pixelWidth()) : "nil");
      };
      attach(picker, delegate);
    }
    ASSERT_TRUE(f.root->presentViewController(picker, true, {}));
    f.settle();
    ASSERT_TRUE(cancel
                    ? uikit::cancelPicker(f.window)
                    : uikit::pickImage(f.window, uikit::UIImage::filled(12, 9, *uikit::UIColor::white(1))));
    f.settle();
    EXPECT_EQ(reported, (std::vector<std::string>{cancel ? "nil" : "12"}));
    EXPECT_EQ(f.root->presentedViewController(), nullptr) << "the delegate closes the picker";
  }
}

}  // namespace
