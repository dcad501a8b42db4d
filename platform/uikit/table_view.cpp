#include "platform/uikit/table_view.h"

#include "platform/objc/class_builder.h"
#include "platform/uikit/uikit.h"

namespace uikit {

std::shared_ptr<UITableViewCell> UITableViewCell::withStyle(CellStyle style, std::string reuseIdentifier) {
  auto cell = make<UITableViewCell>();
  cell->style = style;
  cell->reuseIdentifier = std::move(reuseIdentifier);
  return cell;
}

const ViewRef& UITableViewCell::contentView() {
  if (!content_) {
    content_ = make<UIView>();
    content_->setFrame(bounds());
    addSubview(content_);
  }
  return content_;
}

const LabelRef& UITableViewCell::textLabel() {
  if (!text_) {
    text_ = make<UILabel>();
    contentView()->addSubview(text_);
  }
  return text_;
}

LabelRef UITableViewCell::detailTextLabel() {
  if (style == CellStyle::Default) return nullptr;
  if (!detail_) {
    detail_ = make<UILabel>();
    contentView()->addSubview(detail_);
  }
  return detail_;
}

void registerTableClasses() {
  objc::ClassBuilder(UITableView::kClassName, "UIScrollView").instanceType<UITableView>().build();
  objc::ClassBuilder(UITableViewCell::kClassName, UIView::kClassName)
      .instanceType<UITableViewCell>()
      .method<UITableViewCell>("contentView", "@@:",
                               [](UITableViewCell& self, objc::Args&) { return toValue(self.contentView()); })
      .method<UITableViewCell>(
          "textLabel", "@@:", [](UITableViewCell& self, objc::Args&) { return toValue(self.textLabel()); })
      .build();
}

}  // namespace uikit
