// ShareGroupListView: the share groups' one screen, a full-window overlay over the key window with a glass
// card listing the groups ("%lu 人" each).
//
// Manage mode (show) creates groups, and through a group's action sheet edits its members (the member
// selection over the mutual friends), renames it or deletes it. The friend lookup may take a while, and the
// list stays usable meanwhile: each member selection carries the id of its own group, and one whose group
// has been deleted meanwhile saves nothing and says so. Pick mode (showPickerWithCompletion) hands
// the tapped group back, or none on "关闭", once, after the dialog starts hiding. Each call makes a new
// dialog, held by the window while it shows. Main queue only, checked (dispatch/queue_checker.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/controls.h"
#include "platform/uikit/dialog_log.h"
#include "platform/uikit/label.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/view.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"
#include "sharegroups/share_group.h"
#include "sharegroups/share_group_member_selection_view.h"

class ShareGroupListView : public uikit::UIView,
                           public uikit::UITableViewDataSource,
                           public uikit::UITableViewDelegate,
                           public ShareGroupMemberSelectionDelegate {
 public:
  static constexpr const char* kClassName = "ShareGroupListView";
  static constexpr const char* kCellIdentifier = "ShareGroupCell";
  static constexpr double kRowHeight = 54;
  static constexpr double kPresentDuration = 0.3;
  static constexpr double kHideDuration = 0.25;

  using PickCompletion = std::function<void(const ShareGroupRef& group)>;

  // Manage mode, as the settings page opens it. Null without a key window.
  static std::shared_ptr<ShareGroupListView> show();
  // Pick mode: `completion` gets the tapped group, or null on "关闭". Null (and no answer) without a key
  // window.
  static std::shared_ptr<ShareGroupListView> showPickerWithCompletion(PickCompletion completion);

  // Builds the card and loads the rows; a failure while building is logged and the view returned as built.
  static std::shared_ptr<ShareGroupListView> init();

  uikit::ViewRef containerView;
  uikit::TableViewRef tableView;
  uikit::LabelRef titleLabel;
  uikit::ButtonRef newGroupButton;
  uikit::ButtonRef closeButton;
  uikit::ButtonRef helpButton;
  std::vector<ShareGroupRef> groups;
  bool pickMode = false;
  PickCompletion pickCompletion;

  void reloadGroups();
  void present();
  void hide();
  // The key window's root controller, followed up its presented controllers.
  uikit::ViewControllerRef alertPresenter() const;
  void showHelpDialog();
  void closeTapped();
  void newGroupTapped();
  void showActionsForGroup(const ShareGroupRef& group);
  void renameGroup(const ShareGroupRef& group);
  void editMembersForGroup(const ShareGroupRef& group);
  bool isHiding() const { return hiding_; }

  long numberOfRows(uikit::UITableView& table, long section) override;
  uikit::TableViewCellRef cellForRow(uikit::UITableView& table, uikit::IndexPath path) override;
  std::optional<double> heightForRow(uikit::UITableView& table, uikit::IndexPath path) override;
  void didSelectRow(uikit::UITableView& table, uikit::IndexPath path) override;
  void shareGroupMemberSelectionViewDidConfirmMembers(ShareGroupMemberSelectionView& view,
                                                      const objc::Array& members) override;

 private:
  void setupUI();
  std::weak_ptr<ShareGroupListView> weakSelf();
  // Takes the pick callback (once), hides, then answers with `group`.
  void finishPick(const ShareGroupRef& group);

  bool hiding_ = false;
  uikit::DialogToken dialog_ = 0;
};

// The window the group list goes to: the first key window of the connected window scenes, else the
// application's first window.
uikit::WindowRef TLShareGroupListKeyWindow();
