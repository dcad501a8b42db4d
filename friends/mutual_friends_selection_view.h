// MutualFriendsSelectionView: the picker of mutual friends, a searchable multi-select card over the key
// window with spark friends first.
//
// Store mode (presentWithFriends:) hands the pick to the bulk add through the settings store: a keyed
// archive of the picked records under "pendingMutualFriendsData", announced by "MutualFriendsDataStored"
// {"count"}. Callback mode (with pre-selected uids and a confirm callback) ignores the marks of friends
// already added and gives the pick to the callback. Cancel posts "MutualFriendsDidCancel" in both modes, and
// so does a store-mode confirm with nothing picked, or whose pick cannot be archived (with an error toast),
// so the screen that opened the picker is restored. The
// picker is the sender of what it posts, so a screen can tell its own picker's answer from another's.
//
// The picker hides in 0.3 s and is then removed; while it hides it takes no more taps. A row's avatar is
// loaded by the host's image view (a newer load of a reused row supersedes an older one). The picker also
// owns the default add message, with a small dialog to change it. Main queue only, checked
// (dispatch/queue_checker.h).
#pragma once

#include <functional>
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

class MutualFriendsSelectionView : public uikit::UIView,
                                   public uikit::UITableViewDataSource,
                                   public uikit::UITableViewDelegate,
                                   public uikit::UISearchBarDelegate {
 public:
  static constexpr const char* kClassName = "MutualFriendsSelectionView";
  static constexpr const char* kCellIdentifier = "MutualFriendCell";
  static constexpr long kAvatarTag = 10086;
  static constexpr double kRowHeight = 60;
  static constexpr double kHideDuration = 0.3;

  using ConfirmBlock = std::function<void(const objc::Array& picked)>;

  // Store mode. Nothing (null) without a key window or friends.
  static std::shared_ptr<MutualFriendsSelectionView> presentWithFriends(const objc::Array& friends);
  // Callback mode; `preselectedUids` is a list of texts or numbers (anything else counts as empty).
  static std::shared_ptr<MutualFriendsSelectionView> presentWithFriends(const objc::Array& friends,
                                                                        const objc::Value& preselectedUids,
                                                                        ConfirmBlock onConfirm);
  // The default add message ("🔥" when missing or blank) and its setter (nothing or blank is ignored).
  static std::string getDefaultAddMessage();
  static void setDefaultAddMessage(const std::optional<std::string>& message);

  static std::shared_ptr<MutualFriendsSelectionView> initWithFriends(const objc::Array& friends);

  // --- Views
  uikit::ViewRef containerView;
  uikit::LabelRef titleLabel;
  uikit::ButtonRef settingsButton;
  uikit::SearchBarRef searchBar;
  uikit::ButtonRef selectAllButton;
  uikit::ButtonRef deselectAllButton;
  uikit::TableViewRef tableView;
  uikit::ButtonRef addButton;
  uikit::ButtonRef cancelButton;

  // --- State
  std::vector<objc::Dictionary> mutableFriends;
  // Positions in mutableFriends of the records the search shows, split by spark.
  std::vector<size_t> filteredFlameFriends;
  std::vector<size_t> filteredOtherFriends;
  std::string searchText;
  bool ignoreAlreadyAddedState = false;
  objc::Array friends;
  ConfirmBlock selectionConfirmedBlock;

  // --- Operations
  void sortFriendsForDisplay();
  bool friendMatchesSearch(const objc::Dictionary& record) const;
  void rebuildFilteredLists();
  void setupUI();
  void setupConstraints();
  void filterFriendsWithSearchText(const std::optional<std::string>& text);
  void selectAllButtonTapped();
  void deselectAllButtonTapped();
  void updateAddButtonState();
  void addButtonTapped();
  void cancelButtonTapped();
  void settingsButtonTapped();
  void hide();
  void setupAvatarForCell(const uikit::TableViewCellRef& cell, const objc::Dictionary& record);

  bool isAdded(const objc::Dictionary& record) const;
  bool isPicked(const objc::Dictionary& record) const;
  std::vector<objc::Dictionary> pickedFriends() const;
  // The base title of the add button: "保存选中" in callback mode, else "添加选中".
  std::string addButtonBaseTitle() const;
  bool isClosing() const { return closing_; }

  // --- Table and search bar
  long numberOfSections(uikit::UITableView& table) override;
  long numberOfRows(uikit::UITableView& table, long section) override;
  uikit::TableViewCellRef cellForRow(uikit::UITableView& table, uikit::IndexPath path) override;
  std::optional<std::string> titleForHeader(uikit::UITableView& table, long section) override;
  std::optional<double> heightForRow(uikit::UITableView& table, uikit::IndexPath path) override;
  void willDisplayHeaderView(uikit::UITableView& table, const uikit::ViewRef& header, long section) override;
  void didSelectRow(uikit::UITableView& table, uikit::IndexPath path) override;
  void searchBarTextDidChange(uikit::UISearchBar& bar, const std::string& text) override;
  void searchBarSearchButtonClicked(uikit::UISearchBar& bar) override;
  void searchBarCancelButtonClicked(uikit::UISearchBar& bar) override;

 private:
  static std::shared_ptr<MutualFriendsSelectionView> present(
      const objc::Array& friends, const std::function<void(MutualFriendsSelectionView&)>& mode);
  // The positions of the section's records: the spark list or the other list.
  const std::vector<size_t>& rowsOf(long section) const;
  bool showsFlameSection(long section) const;
  void setPreselectedUids(const objc::Value& uids);

  bool closing_ = false;
  uikit::DialogToken dialog_ = 0;
};

// Registers the picker's runtime class (a UIView) in the current process; done by initWithFriends.
void registerMutualFriendsSelectionViewClass();
