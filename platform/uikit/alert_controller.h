// UIAlertController (alert and action-sheet styles) with its actions, and the popover presentation
// controller an action sheet has on a large screen.
//
// Presented as any controller is; its view shows the title, the message and one button an action (the
// cancel action last, as UIKit orders it), so the driver taps an action by its title. Choosing an action
// dismisses the controller and runs the handler once the dismissal has finished, as UIKit does; a second
// choice before then does nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/dialog_log.h"
#include "platform/uikit/view_controller.h"

namespace uikit {

enum class AlertControllerStyle { ActionSheet = 0, Alert = 1 };
enum class AlertActionStyle { Default = 0, Cancel = 1, Destructive = 2 };
enum class UserInterfaceIdiom { Phone = 0, Pad = 1 };

// The device kind of the current process (a phone unless a test says otherwise).
UserInterfaceIdiom userInterfaceIdiom();
void setUserInterfaceIdiom(UserInterfaceIdiom idiom);

class UIAlertAction;
using AlertActionRef = std::shared_ptr<UIAlertAction>;

class UIAlertAction : public objc::Object {
 public:
  static constexpr const char* kClassName = "UIAlertAction";
  static AlertActionRef actionWithTitle(std::string title, AlertActionStyle style,
                                        std::function<void(UIAlertAction&)> handler);
  std::string title;
  AlertActionStyle style = AlertActionStyle::Default;
  bool enabled = true;
  std::function<void(UIAlertAction&)> handler;
};

class UIPopoverPresentationController : public objc::Object {
 public:
  static constexpr const char* kClassName = "UIPopoverPresentationController";
  std::weak_ptr<UIView> sourceView;
  Rect sourceRect;
};
using PopoverRef = std::shared_ptr<UIPopoverPresentationController>;

class UIAlertController : public UIViewController {
 public:
  static constexpr const char* kClassName = "UIAlertController";
  // The title is the controller's title.
  static std::shared_ptr<UIAlertController> alertControllerWithTitle(std::string title, std::string message,
                                                                     AlertControllerStyle style);
  std::string message;
  AlertControllerStyle preferredStyle = AlertControllerStyle::Alert;

  void addAction(const AlertActionRef& action);
  const std::vector<AlertActionRef>& actions() const { return actions_; }
  // Null for an alert and on a phone.
  PopoverRef popoverPresentationController();

  // A user's choice of the action with this title (the first of that title): false when there is none,
  // it is disabled, or a choice was already made.
  bool chooseAction(const std::string& title);
  // The actions in the order they are shown (the cancel action last).
  std::vector<AlertActionRef> shownActions() const;

  // Builds the view: title, message, a button an action.
  void loadAlertView();

 protected:
  // Announced as a dialog ("alert" or "actionSheet") while presented.
  void presentationBegan() override;
  void dismissalFinished() override;

 private:
  DialogToken announced_ = 0;
  void choose(const AlertActionRef& action);
  std::vector<AlertActionRef> actions_;
  PopoverRef popover_;
  bool chosen_ = false;
};
using AlertControllerRef = std::shared_ptr<UIAlertController>;

void registerAlertClasses();

}  // namespace uikit
