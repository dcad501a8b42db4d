// TalvoNoSendTimeView: the no-send window editor, an overlay over the top screen with a glass card that
// lists the stored windows ("noSendTimes"): add, edit by tapping a row, a switch per row and swipe delete.
// Every change goes through settings/no_send/no_send_time_editing.h, which stores the whole list; the editor
// keeps no copy and reads the stored list for every row.
//
// Each opening makes a new editor. The top screen's view holds it while it shows; closing fades it out and
// removes it, which frees it. Without a top screen nothing shows and the editor goes with its caller.
// Main queue only, checked (dispatch/queue_checker.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/controls.h"
#include "platform/uikit/dialog_log.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/view.h"

class TalvoNoSendTimeView : public uikit::UIView,
                            public uikit::UITableViewDataSource,
                            public uikit::UITableViewDelegate {
 public:
  static constexpr const char* kClassName = "TalvoNoSendTimeView";
  static constexpr long kTableTag = 9999;
  static constexpr double kFadeDuration = 0.3;

  // The editor over the top screen, or the agreement when it has not been accepted.
  static void showNoSendTimeSettingView();

  uikit::TableViewRef tableView;

  // --- Actions
  void addNoSendTimeButtonTapped();
  void addNoSendTime();
  void showEditNoSendTimeDialog(size_t index, int64_t startHour, int64_t endHour);
  void noSendTimeSwitchChanged(const uikit::UISwitch& toggle);
  void closeNoSendTimeButtonTapped();

  // --- The table: one row per stored window
  long numberOfRows(uikit::UITableView& table, long section) override;
  uikit::TableViewCellRef cellForRow(uikit::UITableView& table, uikit::IndexPath path) override;
  void didSelectRow(uikit::UITableView& table, uikit::IndexPath path) override;
  bool canEditRow(uikit::UITableView& table, uikit::IndexPath path) override;
  std::optional<std::string> titleForDeleteConfirmationButton(uikit::UITableView& table,
                                                              uikit::IndexPath path) override;
  void commitEditingStyle(uikit::UITableView& table, uikit::CellEditingStyle style,
                          uikit::IndexPath path) override;

  std::shared_ptr<TalvoNoSendTimeView> sharedEditor() {
    return std::static_pointer_cast<TalvoNoSendTimeView>(sharedSelf());
  }

 private:
  static std::shared_ptr<TalvoNoSendTimeView> make();
  void setupUI();
  // Adds the overlay to the top screen's view and fades it in; false without a top screen.
  bool present();
  void reloadTable();

  uikit::DialogToken dialog_ = 0;
};

void registerTalvoNoSendTimeViewClass();
