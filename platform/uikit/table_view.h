// UITableView with its data source and delegate, UITableViewCell and UITableViewHeaderFooterView.
//
// The data source and the delegate are held weakly, as in UIKit. The table loads its rows when it first
// joins a window (with a data source) and on reloadData; every row is loaded (there is no scrolling), one
// under the other at its height, each section under its header. Reloading hands the cells back to a reuse
// pool by identifier, so a data source that dequeues gets the old cells again, in row order: a screen that
// forgets to reset a cell's state shows it. A tap on a row selects it and tells the delegate.
#pragma once

#include <compare>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/controls.h"
#include "platform/uikit/geometry.h"
#include "platform/uikit/handed_over.h"
#include "platform/uikit/label.h"

namespace uikit {

enum class TableViewStyle { Plain = 0, Grouped = 1, InsetGrouped = 2 };
enum class SeparatorStyle { None = 0, SingleLine = 1 };
enum class CellEditingStyle { None = 0, Delete = 1, Insert = 2 };
enum class RowAnimation {
  Fade = 0,
  Right = 1,
  Left = 2,
  Top = 3,
  Bottom = 4,
  None = 5,
  Middle = 6,
  Automatic = 100
};

struct IndexPath {
  long section = 0;
  long row = 0;
  auto operator<=>(const IndexPath&) const = default;
};

class UITableView;
class UITableViewCell;
using TableViewCellRef = std::shared_ptr<UITableViewCell>;

class UITableViewDataSource {
 public:
  virtual ~UITableViewDataSource() = default;
  virtual long numberOfSections(UITableView&) { return 1; }
  virtual long numberOfRows(UITableView& table, long section) = 0;
  virtual TableViewCellRef cellForRow(UITableView& table, IndexPath path) = 0;
  // A plain header showing the title; none for nullopt.
  virtual std::optional<std::string> titleForHeader(UITableView&, long) { return std::nullopt; }
  // Whether a swipe offers to edit (delete) the row.
  virtual bool canEditRow(UITableView&, IndexPath) { return false; }
  // The user confirmed the edit of the row (its delete button).
  virtual void commitEditingStyle(UITableView&, CellEditingStyle, IndexPath) {}
};

class UITableViewDelegate {
 public:
  virtual ~UITableViewDelegate() = default;
  // The table's rowHeight for nullopt.
  virtual std::optional<double> heightForRow(UITableView&, IndexPath) { return std::nullopt; }
  virtual void willDisplayHeaderView(UITableView&, const ViewRef&, long) {}
  virtual void didSelectRow(UITableView&, IndexPath) {}
  virtual CellEditingStyle editingStyleForRow(UITableView&, IndexPath) { return CellEditingStyle::Delete; }
  // The delete button's title; "Delete" for nullopt.
  virtual std::optional<std::string> titleForDeleteConfirmationButton(UITableView&, IndexPath) {
    return std::nullopt;
  }
};

class UITableViewHeaderFooterView : public UIView {
 public:
  static constexpr const char* kClassName = "UITableViewHeaderFooterView";
  std::string reuseIdentifier;
  const LabelRef& textLabel();

 private:
  LabelRef text_;
};
using HeaderFooterViewRef = std::shared_ptr<UITableViewHeaderFooterView>;

class UITableView : public UIView {
 public:
  static constexpr const char* kClassName = "UITableView";
  static constexpr double kPlainHeaderHeight = 28;
  TableViewStyle style = TableViewStyle::Plain;
  SeparatorStyle separatorStyle = SeparatorStyle::SingleLine;
  ColorRef separatorColor;
  EdgeInsets separatorInset{0, 15, 0, 0};
  double sectionHeaderTopPadding = 22;
  double rowHeight = 44;
  bool allowsSelection = true;

  void setDataSource(std::weak_ptr<UITableViewDataSource> source) { dataSource_.set(std::move(source)); }
  void setDelegate(std::weak_ptr<UITableViewDelegate> delegate) { delegate_.set(std::move(delegate)); }
  std::shared_ptr<UITableViewDataSource> dataSource() const { return dataSource_.lock(); }
  std::shared_ptr<UITableViewDelegate> delegate() const { return delegate_.lock(); }

  // Cells made by a runtime class (a UITableViewCell or subclass) when the pool has none.
  void registerCellClass(const std::string& className, const std::string& identifier);
  // A cell from the pool (prepareForReuse sent), else a registered class's new cell, else null.
  TableViewCellRef dequeueReusableCell(const std::string& identifier);

  void reloadData();
  void reloadRows(const std::vector<IndexPath>& paths, RowAnimation animation = RowAnimation::None);
  // Removes the rows' cells; the data source must then count that many rows fewer in their sections, or
  // the table raises NSInternalInconsistencyException, as UIKit does.
  void deleteRows(const std::vector<IndexPath>& paths, RowAnimation animation = RowAnimation::Automatic);
  bool hasLoaded() const { return loaded_; }

  // From the last load.
  long numberOfSections() const { return static_cast<long>(sections_.size()); }
  long numberOfRows(long section) const;
  TableViewCellRef cellForRow(IndexPath path) const;
  std::optional<IndexPath> indexPathForCell(const UITableViewCell& cell) const;
  std::vector<TableViewCellRef> visibleCells() const;
  HeaderFooterViewRef headerView(long section) const;

  // A user's tap on the row: selects it, then tells the delegate. False when selection is off or there
  // is no such row.
  bool selectRowByUser(IndexPath path);
  void selectRow(IndexPath path);
  void deselectRow(IndexPath path, bool animated);

  // A user's swipe across the row: when the data source lets it be edited with the delete style, the row
  // shows its delete button (tapping it commits the delete); false otherwise.
  bool swipeToDelete(IndexPath path);
  // The delete button a swiped row shows, or null.
  ButtonRef deleteConfirmationButton() const { return deleteButton_; }
  std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }

 protected:
  void movedToWindow() override;

 private:
  struct Section {
    HeaderFooterViewRef header;
    std::vector<TableViewCellRef> cells;
  };
  void recycle(const TableViewCellRef& cell);
  void layoutRows();
  double heightOf(IndexPath path);

  HandedOver<UITableViewDataSource> dataSource_;
  HandedOver<UITableViewDelegate> delegate_;
  std::map<std::string, std::string> registered_;
  std::map<std::string, std::vector<TableViewCellRef>> pool_;
  std::vector<Section> sections_;
  std::optional<IndexPath> selected_;
  bool loaded_ = false;
  ButtonRef deleteButton_;
  std::weak_ptr<UITableViewCell> swipedCell_;
  void endSwipe();
  void commitSwipedDelete();
};
using TableViewRef = std::shared_ptr<UITableView>;

enum class CellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class CellAccessoryType { None = 0, DisclosureIndicator = 1, DetailDisclosureButton = 2, Checkmark = 3 };
enum class CellSelectionStyle { None = 0, Blue = 1, Gray = 2, Default = 3 };

class UITableViewCell : public UIView {
 public:
  static constexpr const char* kClassName = "UITableViewCell";
  static std::shared_ptr<UITableViewCell> withStyle(CellStyle style, std::string reuseIdentifier = {});
  CellStyle style = CellStyle::Default;
  std::string reuseIdentifier;
  CellAccessoryType accessoryType = CellAccessoryType::None;
  CellSelectionStyle selectionStyle = CellSelectionStyle::Default;
  bool selected = false;
  // Made on first use, inside the content view.
  const ViewRef& contentView();
  const LabelRef& textLabel();
  // Null for the default style, as in UIKit.
  LabelRef detailTextLabel();
  const ImageViewRef& imageView();
  // A view shown at the row's trailing edge (a switch), in place of the accessory type's mark.
  const ViewRef& accessoryView() const { return accessoryView_; }
  void setAccessoryView(const ViewRef& view);
  // Sent (through the runtime) when the table hands the cell out again; UIKit's resets nothing the screen
  // set.
  void prepareForReuse();

  // The table the cell is in, or null.
  std::shared_ptr<UITableView> tableView() const;
  std::string stateSummary() const override;

 private:
  ViewRef content_;
  LabelRef text_;
  LabelRef detail_;
  ImageViewRef image_;
  ViewRef accessoryView_;
};

void registerTableClasses();

}  // namespace uikit
