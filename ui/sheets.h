// Choices and confirmations in the host app's own look.
//
// TalvoActionSheetView shows a list of actions, or a single choice among option texts, in the host's
// setting-item action sheet inside the host's content sheet; only when the host lacks its row class
// (AWESettingItemModel) does it use the platform's action sheet instead. When the host lacks anything else
// the sheet needs, or a host call raises, nothing is shown and nothing is reported. A row's handler runs
// once the sheet has closed. The sheet's shared slot holds the content sheet weakly, so a shown sheet is
// freed once the host lets it go.
//
// TalvoBottomAlertView drives the host's half-screen dialog (no fallback): the left button, the close
// button, a slide down and a tap outside all run the cancel callback; the right button runs the confirm
// callback. Every host class is looked up by name and every host call guarded. Main queue only, checked
// (dispatch/queue_checker.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/objc/value.h"
#include "platform/uikit/view_controller.h"

struct TalvoSheetAction {
  std::string title;
  std::function<void()> handler;  // may be empty
  bool destructive = false;
  static TalvoSheetAction actionWithTitle(std::string title, std::function<void()> handler) {
    return {std::move(title), std::move(handler), false};
  }
  static TalvoSheetAction destructiveActionWithTitle(std::string title, std::function<void()> handler) {
    return {std::move(title), std::move(handler), true};
  }
};

// The keys under which a row model carries its callback.
inline constexpr const char* kTalvoActionHandlerKey = "tlActionHandler";
inline constexpr const char* kTalvoSelectionCallbackKey = "tlSelectionCallback";

class TalvoActionSheetView {
 public:
  TalvoActionSheetView() = delete;
  static void showWithTitle(const std::optional<std::string>& title,
                            const std::vector<TalvoSheetAction>& actions,
                            const uikit::ViewControllerRef& presenter);
  static void showSystemActionsWithTitle(const std::optional<std::string>& title,
                                         const std::vector<TalvoSheetAction>& actions,
                                         const uikit::ViewControllerRef& presenter);
  static void showSelectionWithTitle(const std::optional<std::string>& title,
                                     const std::vector<std::string>& options, const std::string& currentValue,
                                     std::function<void(const std::string&)> selectionChanged,
                                     const uikit::ViewControllerRef& presenter);
};

class TalvoBottomAlertView {
 public:
  TalvoBottomAlertView() = delete;
  // The host dialog's controller, or nil when nothing was shown.
  static objc::Value showAlertWithTitle(const std::optional<std::string>& title,
                                        const std::optional<std::string>& message,
                                        const std::optional<std::string>& cancelButtonText,
                                        const std::optional<std::string>& confirmButtonText,
                                        std::function<void()> cancelAction,
                                        std::function<void()> confirmAction,
                                        const uikit::ViewControllerRef& presenter);
  static objc::Value showInfoWithTitle(const std::optional<std::string>& title,
                                       const std::optional<std::string>& message,
                                       const uikit::ViewControllerRef& presenter);
  // The controller a presentation goes to when none is given: the foreground scene's key window's root,
  // down its presented chain, then through tab bars and navigation stacks.
  static uikit::ViewControllerRef topViewController();
};
