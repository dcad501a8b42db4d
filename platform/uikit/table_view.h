// UITableView and UITableViewCell: the look the screens set (separators, paddings, cell labels). Data
// sources and cell reuse are not modelled yet.
#pragma once

#include <memory>
#include <string>

#include "platform/uikit/geometry.h"
#include "platform/uikit/label.h"

namespace uikit {

enum class TableViewStyle { Plain = 0, Grouped = 1, InsetGrouped = 2 };
enum class SeparatorStyle { None = 0, SingleLine = 1 };

class UITableView : public UIView {
 public:
  static constexpr const char* kClassName = "UITableView";
  TableViewStyle style = TableViewStyle::Plain;
  SeparatorStyle separatorStyle = SeparatorStyle::SingleLine;
  ColorRef separatorColor;
  EdgeInsets separatorInset{0, 15, 0, 0};
  double sectionHeaderTopPadding = 22;
  double rowHeight = 44;
};
using TableViewRef = std::shared_ptr<UITableView>;

enum class CellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };

class UITableViewCell : public UIView {
 public:
  static constexpr const char* kClassName = "UITableViewCell";
  static std::shared_ptr<UITableViewCell> withStyle(CellStyle style, std::string reuseIdentifier = {});
  CellStyle style = CellStyle::Default;
  std::string reuseIdentifier;
  // Made on first use, inside the content view.
  const ViewRef& contentView();
  const LabelRef& textLabel();
  // Null for the default style, as in UIKit.
  LabelRef detailTextLabel();

 private:
  ViewRef content_;
  LabelRef text_;
  LabelRef detail_;
};
using TableViewCellRef = std::shared_ptr<UITableViewCell>;

void registerTableClasses();

}  // namespace uikit
