// ShareGroupMemberSelectionView: the choice of a share group's members among the mutual friends, shown over
// the group list. A searchable checkmark list of every friend (sorted by display name) with select-all,
// select-none, confirm ("确定 (n)") and cancel. The selection lives in the view's own copies of the friend
// records ("selected"), so a search never loses it; confirm hands the delegate the selected records
// normalised to member records (one per uid). Main queue only, checked (dispatch/queue_checker.h).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/objc/value.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/dialog_log.h"
#include "platform/uikit/label.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/text_input.h"
#include "platform/uikit/view.h"
#include "platform/uikit/view_controller.h"

class ShareGroupMemberSelectionView;

// What the member selection tells the screen that opened it; both answers are optional.
class ShareGroupMemberSelectionDelegate {
 public:
  virtual ~ShareGroupMemberSelectionDelegate() = default;
  virtual void shareGroupMemberSelectionViewDidConfirmMembers(ShareGroupMemberSelectionView&,
                                                              const objc::Array& /*members*/) {}
  virtual void shareGroupMemberSelectionViewDidCancel(ShareGroupMemberSelectionView&) {}
};

class ShareGroupMemberSelectionView : public uikit::UIView,
                                      public uikit::UITableViewDataSource,
                                      public uikit::UITableViewDelegate,
                                      public uikit::UISearchBarDelegate {
 public:
  static constexpr const char* kClassName = "ShareGroupMemberSelectionView";
  static constexpr const char* kCellIdentifier = "ShareGroupMemberCell";
  static constexpr long kAvatarTag = 10087;
  static constexpr double kRowHeight = 60;
  static constexpr double kShowDuration = 0.25;
  static constexpr double kHideDuration = 0.2;

  // The friend records (mutual friend records) and the ids to start selected; never null.
  static std::shared_ptr<ShareGroupMemberSelectionView> initWithFriends(
      const objc::Array& friends, const std::vector<std::string>& preselectedUserIds);

  std::weak_ptr<ShareGroupMemberSelectionDelegate> delegate;
  // The group whose members are being chosen, set by the screen that opens the view and read back with its
  // answer: each selection names its own group, however many are open at once.
  std::string groupId;
  uikit::ViewRef containerView;
  uikit::LabelRef titleLabel;
  uikit::SearchBarRef searchBar;
  uikit::ButtonRef selectAllButton;
  uikit::ButtonRef deselectAllButton;
  uikit::TableViewRef tableView;
  uikit::ButtonRef confirmButton;
  uikit::ButtonRef cancelButton;
  // Every friend, sorted by display name; `filtered` holds positions in it of the rows shown.
  std::vector<objc::Dictionary> allMembers;
  std::vector<size_t> filtered;
  std::weak_ptr<uikit::UIViewController> alertPresenter;

  // Adds the view over `hostView` (edges pinned) and fades it in; nothing without a host view.
  void showInView(const uikit::ViewRef& hostView, const uikit::ViewControllerRef& presenter);
  void hide();
  long selectedCount() const;
  void updateConfirmTitle();
  void selectAllTapped();
  void deselectAllTapped();
  void confirmTapped();
  void cancelTapped();

  long numberOfRows(uikit::UITableView& table, long section) override;
  uikit::TableViewCellRef cellForRow(uikit::UITableView& table, uikit::IndexPath path) override;
  std::optional<double> heightForRow(uikit::UITableView& table, uikit::IndexPath path) override;
  void didSelectRow(uikit::UITableView& table, uikit::IndexPath path) override;
  void searchBarTextDidChange(uikit::UISearchBar& bar, const std::string& text) override;
  void searchBarSearchButtonClicked(uikit::UISearchBar& bar) override;

 private:
  void setupUI();
  objc::Dictionary* recordAt(long row);

  bool closing_ = false;
  uikit::DialogToken dialog_ = 0;
};
