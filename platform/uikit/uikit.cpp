/*
 * Holds the UIKit state of the current process and registers the runtime classes as a side effect
 * of creating it. The functions that need the state reach it through one accessor, so whichever
 * runs first also installs the classes. The OS version is guarded by a mutex, while the count of
 * off-main-thread calls is atomic.
 */
#include "platform/uikit/uikit.h"

#include <atomic>
#include <mutex>

#include "platform/dispatch/dispatch.h"
#include "platform/process.h"
#include "platform/uikit/alert_controller.h"
#include "platform/uikit/application.h"
#include "platform/uikit/attributed_string.h"
#include "platform/uikit/color.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/font.h"
#include "platform/uikit/gesture.h"
#include "platform/uikit/image.h"
#include "platform/uikit/label.h"
#include "platform/uikit/layer.h"
#include "platform/uikit/layout.h"
#include "platform/uikit/pasteboard.h"
#include "platform/uikit/pickers.h"
#include "platform/uikit/scroll_view.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/text_input.h"
#include "platform/uikit/view.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/visual_effect.h"
#include "platform/uikit/window.h"

namespace uikit {
namespace {

// Per-process UIKit state; made once, registering the classes as it is made.
struct UIKitState {
  // A runtime class names its superclass when it is built, so keep a superclass ahead of its
  // subclasses: the view class comes before labels, controls, scroll views and windows.
  UIKitState() {
    registerColorClass();
    registerFontClass();
    registerAttributedStringClass();
    registerImageClass();
    registerLayerClasses();
    registerLayoutClasses();
    registerViewClass();
    registerLabelClasses();
    registerControlClasses();
    registerScrollViewClasses();
    registerTextInputClasses();
    registerTableClasses();
    registerVisualEffectClasses();
    registerWindowClasses();
    registerApplicationClass();
    registerViewControllerClasses();
    registerGestureClasses();
    registerAlertClasses();
    registerPickerClasses();
    registerPasteboardClass();
  }
  std::mutex mutex;
  std::optional<int> osMajor = 17;
  std::atomic<int> violations{0};
};

UIKitState& state() {
  return platform::Process::current().singleton<UIKitState>([] { return std::make_unique<UIKitState>(); });
}

}  // namespace

void ensureInstalled() {
  state();
}

objc::Value selfValue(const objc::Object& object) {
  // shared_from_this throws when no shared_ptr owns the object yet, so this cannot be called from
  // a constructor. The const cast is needed because a Value refers to a mutable object.
  return objc::Value(std::const_pointer_cast<objc::Object>(object.shared_from_this()));
}

std::optional<int> osMajorVersion() {
  UIKitState& s = state();
  std::lock_guard lock(s.mutex);
  return s.osMajor;
}

void setOSMajorVersion(std::optional<int> major) {
  UIKitState& s = state();
  std::lock_guard lock(s.mutex);
  s.osMajor = major;
}

void noteViewAccess() {
  // Runs on whatever thread touches a view, hence the atomic add. On the main thread the state is
  // not looked up at all.
  if (!dispatch::isMainThread()) state().violations.fetch_add(1);
}

int mainThreadViolations() {
  return state().violations.load();
}

}  // namespace uikit
