// TalvoToast: short status messages (success, error, info) shown one at a time as a small blurred card
// near the top of the key window, above whatever the host shows. The three entry points may be called on
// any thread and return at once; the entry is handed to the main queue, where the queue and every view
// live. The card never takes a touch. Each toast announces itself as its card comes on screen, so that a
// transcript or a test reads toasts as a person sees them without looking for cards in the window (dialogs do
// the same through uikit/dialog_log.h).
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dispatch/queue_checker.h"
#include "platform/objc/value.h"
#include "platform/uikit/color.h"
#include "platform/uikit/view.h"
#include "platform/uikit/window.h"

class TalvoToast {
 public:
  static constexpr double kEntranceDuration = 0.28;
  static constexpr double kExitDuration = 0.22;
  static constexpr double kInfoStay = 1.6;
  static constexpr double kOtherStay = 2.0;

  // What a toast announces as it shows: the kind it shows ("success", "error", or "info" for any other) and
  // its text.
  struct Announcement {
    std::string kind;
    std::string text;
  };
  using ShownListener = std::function<void(const Announcement& toast)>;

  // The process's instance, made on first use.
  static TalvoToast& sharedInstance();

  // Called on the main queue for each toast as it shows (not for one dropped for want of a key window); one
  // listener per process, an empty one removes it.
  static void setShownListener(ShownListener listener);

  static void showSuccessToastWithMessage(std::string_view message);
  static void showErrorToastWithMessage(std::string_view message);
  static void showInfoToastWithMessage(std::string_view message);

  // Queues an entry {"message", "type"} on the main queue (a missing message is "", a missing kind "info").
  void addToastToQueue(std::optional<std::string> message, std::optional<std::string> type);

  // Main queue only (the showing ones check it).
  const std::deque<objc::Dictionary>& toastQueue() const { return toastQueue_; }
  bool isShowingToast() const { return isShowingToast_; }
  void processToastQueue();
  void showToastWithInfo(const objc::Dictionary& entry);
  uikit::WindowRef getKeyWindow() const;
  static void tl_addStatusIconToView(const uikit::ViewRef& view, const std::string& type,
                                     const uikit::ColorRef& accentColor);
  // The host theme's answer; light when the host has no theme class or gives no answer.
  static bool tl_isDarkMode();
  static uikit::ColorRef tl_colorForType(const std::string& type, bool darkMode);

 private:
  std::deque<objc::Dictionary> toastQueue_;
  bool isShowingToast_ = false;
  ShownListener shownListener_;
  dispatch::QueueChecker mainQueue_ = dispatch::QueueChecker::main();
};
