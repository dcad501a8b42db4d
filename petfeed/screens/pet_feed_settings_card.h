// TLPetFeedSettingsCardViewController: the card on which the user chooses the feed targets: the stored
// targets ("petFeedPreferredFriends") in run order, each with its own switch ("enabled" of its record in
// "petFeedFriendConfigs") and a summary of its foods and reply; a pick from the mutual friends (the picker
// in callback mode, the stored targets pre-selected), a swipe delete, a tap opening the friend's own
// settings, a help text and close.
//
// The card keeps no copy beyond the list it shows: it reads the store when its view loads, each time it is
// about to appear and after a pick, and each change is its own store write. Closing runs the callback the
// opener attached under kPetFeedCardDismissBlockKey, after the dismissal. Main queue only, checked
// (dispatch/queue_checker.h).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/objc/value.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/label.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/view.h"
#include "platform/uikit/view_controller.h"

// The associated-object key (its address) of the callback the card runs once it has closed.
extern const char kPetFeedCardDismissBlockKey[];

class TLPetFeedSettingsCardViewController : public uikit::UIViewController,
                                            public uikit::UITableViewDataSource,
                                            public uikit::UITableViewDelegate {
 public:
  static constexpr const char* kClassName = "TLPetFeedSettingsCardViewController";
  static constexpr const char* kCellIdentifier = "PetFeedFriendCell";
  static constexpr double kRowHeight = 62;
  static constexpr double kCardHeight = 460;

  // A new card (alloc/init); the opener presents it.
  static std::shared_ptr<TLPetFeedSettingsCardViewController> create();

  // --- Views
  uikit::ViewRef cardView;
  uikit::LabelRef titleLabel;
  uikit::ButtonRef helpButton;
  uikit::TableViewRef tableView;
  uikit::ButtonRef targetButton;
  uikit::ButtonRef closeButton;

  // The listed targets: copies of the stored dictionaries with a usable uid, "uid" as text.
  objc::Array selectedTargets;

  // --- Lifecycle (sent through the runtime)
  void viewDidLoad();
  void viewWillAppear(bool animated);

  // --- Actions
  void tl_close();
  void tl_showHelpDialog();
  void tl_pickTargets();
  void tl_friendSwitchChanged(const uikit::UISwitch& control);

  // --- Internal operations
  void tl_reloadTargets();
  static std::optional<std::string> tl_uidStringFromObject(const objc::Value& value);
  objc::Value tl_friendConfigForUid(const std::string& uid);
  bool tl_hasEffectiveAfterFeedMsgForUid(const std::string& uid);
  void tl_syncFriendConfigsWithTargets(const objc::Array& targets);
  void tl_updateFriendConfigForUid(const std::string& uid,
                                   const std::function<void(objc::Dictionary&)>& block);

  // --- Table
  long numberOfSections(uikit::UITableView& table) override;
  long numberOfRows(uikit::UITableView& table, long section) override;
  uikit::TableViewCellRef cellForRow(uikit::UITableView& table, uikit::IndexPath path) override;
  void didSelectRow(uikit::UITableView& table, uikit::IndexPath path) override;
  bool canEditRow(uikit::UITableView& table, uikit::IndexPath path) override;
  uikit::CellEditingStyle editingStyleForRow(uikit::UITableView& table, uikit::IndexPath path) override;
  std::optional<std::string> titleForDeleteConfirmationButton(uikit::UITableView& table,
                                                              uikit::IndexPath path) override;
  void commitEditingStyle(uikit::UITableView& table, uikit::CellEditingStyle style,
                          uikit::IndexPath path) override;

  // The help dialog's message.
  static std::string helpMessage();

 private:
  void buildScreen();
  void applyPick(const objc::Array& picked);
  // The uid text of the listed target at `row`, "" when there is none.
  std::string uidAt(long row) const;
};

// Registers the card's runtime class in the current process; done by create().
void registerPetFeedSettingsCardClass();
