// TalvoSettingView: the configuration list, a glass card over the key window of the configured friends
// (TalvoCell rows with a switch each), a help button and four buttons: add one by a typed user, test-send
// one, add many from the mutual-friends picker, close. Tapping a row opens the message editor; swiping it
// deletes the configuration.
//
// While the picker is open the panel hides and the key window keeps it alive; it answers only its own
// picker (the picker's posts, and the bulk add's answer while its own pick runs), and comes back 0.35 s after
// the answer, but only while it is still open.
//
// Until the user agreement (settings/user_agreement.h) is accepted, showSettingView shows it instead.
// Configurations are read and written through the engine's list only. Main queue only, checked
// (dispatch/queue_checker.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/talvo_config.h"
#include "platform/foundation/notification_center.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/dialog_log.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/view.h"
#include "platform/uikit/view_controller.h"
#include "settings/configs/talvo_cell.h"

class MutualFriendsSelectionView;

class TalvoSettingView : public uikit::UIView,
                         public uikit::UITableViewDataSource,
                         public uikit::UITableViewDelegate {
 public:
  static constexpr const char* kClassName = "TalvoSettingView";
  static constexpr double kFadeDuration = 0.3;
  static constexpr double kFriendsRequestDelay = 0.15;
  static constexpr double kReshowDelay = 0.35;
  static constexpr double kTestSendReportDelay = 2.0;

  // The configuration list, or the agreement when it has not been accepted (the settings page, the quick
  // add and the accepted agreement open it).
  static void showSettingView();

  // alloc/init: the panel built, its list loaded and the three mutual-friend notifications observed.
  static std::shared_ptr<TalvoSettingView> init();

  // --- Views and the list
  uikit::ViewRef containerView;
  uikit::TableViewRef tableView;
  std::vector<TalvoConfigRef> configs;

  // --- The configuration list
  void setupUI();
  // Adds the panel to the key window and fades it in (nothing without a key window).
  void show();
  // Fades out, then leaves the window.
  void hide();
  void loadConfigs();
  void showHelpDialog();
  void showAddConfigDialog();
  // The key window's root view controller and the chain it presents, to its end; null without one.
  uikit::ViewControllerRef topViewController();
  void addConfigButtonTapped();
  void testSendButtonTapped();
  void mutualFriendsButtonTapped();
  void closeButtonTapped();
  void testSendMessage(const TalvoConfigRef& config);
  void handleMutualFriendsDataStored(const foundation::Notification& notification);
  void handleMutualFriendsAddedSuccessfully(const foundation::Notification& notification);
  void handleMutualFriendsDidCancel(const foundation::Notification& notification);
  void processStoredMutualFriendsData();
  // Whether the panel is attached to itself for a pick.
  bool isRetainedForMutualFriendsPick() const;

  // --- The table
  long numberOfRows(uikit::UITableView& table, long section) override;
  uikit::TableViewCellRef cellForRow(uikit::UITableView& table, uikit::IndexPath path) override;
  void didSelectRow(uikit::UITableView& table, uikit::IndexPath path) override;
  bool canEditRow(uikit::UITableView& table, uikit::IndexPath path) override;
  std::optional<std::string> titleForDeleteConfirmationButton(uikit::UITableView& table,
                                                              uikit::IndexPath path) override;
  void commitEditingStyle(uikit::UITableView& table, uikit::CellEditingStyle style,
                          uikit::IndexPath path) override;

  std::shared_ptr<TalvoSettingView> sharedPanel() {
    return std::static_pointer_cast<TalvoSettingView>(sharedSelf());
  }

 private:
  // Where the panel stands: a re-show after a pick happens only while it is hidden for one.
  enum class State { Built, Shown, HiddenForPick, Closed };

  void observeMutualFriends();
  void tl_retainForMutualFriendsPick();
  void tl_releaseMutualFriendsPick();
  // Whether a mutual-friend notification is the answer to this panel's own pick.
  bool answersOwnPick(const foundation::Notification& notification) const;
  // Releases the pick and shows the panel again after the delay, if it is still hidden for the pick then.
  void reshowAfterPick();
  void fadeOut(std::function<void()> then);
  void configRowSelected(size_t row);

  State state_ = State::Built;
  uikit::DialogToken dialog_ = 0;
  std::weak_ptr<MutualFriendsSelectionView> picker_;
  std::weak_ptr<uikit::UIView> pickHolder_;  // what keeps the panel alive while its pick runs
  std::vector<foundation::ScopedObserver> observers_;
};

void registerTalvoSettingViewClasses();
