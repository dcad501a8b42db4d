// TalvoAboutDialogView: a title, a message of any length (scrolling past 260 pt) and a confirm button on a
// 300-pt card, with optional action rows (TalvoDialogAction) between message and confirm that run their
// handler and keep the dialog open. Confirm runs once, then the dialog fades out. Main queue only, checked
// (dispatch/queue_checker.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/controls.h"
#include "platform/uikit/label.h"
#include "platform/uikit/text_input.h"
#include "ui/overlay_dialog.h"

struct TalvoDialogAction {
  std::string title;
  std::function<void()> handler;  // may be empty
  static TalvoDialogAction actionWithTitle(std::string title, std::function<void()> handler) {
    return {std::move(title), std::move(handler)};
  }
};

class TalvoAboutDialogView : public TalvoOverlayDialog {
 public:
  static constexpr const char* kClassName = "TalvoAboutDialogView";
  static constexpr double kMaxTextHeight = 260;

  static std::shared_ptr<TalvoAboutDialogView> showWithTitle(const std::optional<std::string>& title,
                                                             const std::optional<std::string>& message,
                                                             const std::optional<std::string>& confirmTitle,
                                                             std::function<void()> onConfirm);
  static std::shared_ptr<TalvoAboutDialogView> showWithTitle(const std::optional<std::string>& title,
                                                             const std::optional<std::string>& message,
                                                             const std::vector<TalvoDialogAction>& actions,
                                                             const std::optional<std::string>& confirmTitle,
                                                             std::function<void()> onConfirm);
  static std::shared_ptr<TalvoAboutDialogView> initWithTitle(const std::optional<std::string>& title,
                                                             const std::optional<std::string>& message,
                                                             const std::vector<TalvoDialogAction>& actions,
                                                             const std::optional<std::string>& confirmTitle);

  uikit::LabelRef titleLabel;
  uikit::TextViewRef messageTextView;
  uikit::ButtonRef confirmButton;
  std::string confirmTitle;
  std::vector<TalvoDialogAction> dialogActions;
  std::function<void()> onConfirm;

  void confirmTapped();
  // The row with this tag (its place in the list); any other tag does nothing.
  void actionTapped(long tag);
  // Outside the card it ends editing; inside it does nothing.
  void backgroundTapped(uikit::Point pointInDialog);

 protected:
  uikit::DialogAnnouncement announcement() const override;
};
