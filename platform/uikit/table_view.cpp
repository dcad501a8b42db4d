/*
 * Keeps a table's sections, header views and cells in step with its data source, and lays them out
 * as one column of subviews. reloadData asks the source for every section and row up front, and
 * later queries are answered from the stored sections_. Cells that leave the table go into a pool
 * by reuse identifier, from which the source can dequeue them while it builds rows. A swipe puts a
 * delete button on one cell; tapping it hands the deletion to the source, which must change its
 * data before it calls deleteRows. Cells build their labels and image view on first use.
 */
#include "platform/uikit/table_view.h"

#include <algorithm>

#include "platform/objc/class_builder.h"
#include "platform/objc/exception.h"
#include "platform/uikit/uikit.h"

namespace uikit {

const LabelRef& UITableViewHeaderFooterView::textLabel() {
  if (!text_) {
    text_ = make<UILabel>();
    addSubview(text_);
  }
  return text_;
}

void UITableView::registerCellClass(const std::string& className, const std::string& identifier) {
  registered_[identifier] = className;
}

// Prefers a pooled cell, the longest waiting one first, and otherwise makes one of the class
// registered for the identifier. Only pooled cells get prepareForReuse. An identifier with neither
// a pooled cell nor a registered class gives null.
TableViewCellRef UITableView::dequeueReusableCell(const std::string& identifier) {
  auto& pool = pool_[identifier];
  if (!pool.empty()) {
    TableViewCellRef cell = pool.front();
    pool.erase(pool.begin());
    cell->prepareForReuse();
    return cell;
  }
  auto found = registered_.find(identifier);
  if (found == registered_.end()) return nullptr;
  TableViewCellRef cell = make<UITableViewCell>(found->second);
  if (cell) cell->reuseIdentifier = identifier;
  return cell;
}

void UITableView::recycle(const TableViewCellRef& cell) {
  if (!cell) return;
  cell->removeFromSuperview();
  cell->selected = false;
  // A cell without an identifier cannot be asked for again, so it is not pooled and the table lets
  // go of it.
  if (!cell->reuseIdentifier.empty()) pool_[cell->reuseIdentifier].push_back(cell);
}

// The delegate's height wins. With no delegate, or one that returns no value for this row,
// rowHeight applies.
double UITableView::heightOf(IndexPath path) {
  if (auto d = delegate()) {
    if (std::optional<double> h = delegate_.as([&] { return d->heightForRow(*this, path); })) return *h;
  }
  return rowHeight;
}

void UITableView::reloadData() {
  // Must come before the cells are recycled, or the delete button would travel into the pool with
  // its cell.
  endSwipe();
  for (Section& section : sections_) {
    if (section.header) section.header->removeFromSuperview();
    // Old cells are pooled before the source is asked for new ones, so its dequeue calls can
    // return them during this same reload.
    for (const TableViewCellRef& cell : section.cells) recycle(cell);
  }
  sections_.clear();
  selected_.reset();
  loaded_ = true;
  std::shared_ptr<UITableViewDataSource> source = dataSource();
  if (!source) return;
  dataSource_.as([&] {
    long count = source->numberOfSections(*this);
    for (long s = 0; s < count; ++s) {
      Section section;
      if (std::optional<std::string> title = source->titleForHeader(*this, s)) {
        section.header = make<UITableViewHeaderFooterView>();
        section.header->textLabel()->text = *title;
      }
      long rows = source->numberOfRows(*this, s);
      for (long r = 0; r < rows; ++r) section.cells.push_back(source->cellForRow(*this, {s, r}));
      sections_.push_back(std::move(section));
    }
  });
  layoutRows();
  // A separate pass after layout, so the delegate receives headers that already have their frame,
  // their text and a place in the table.
  for (long s = 0; s < numberOfSections(); ++s) {
    const HeaderFooterViewRef& header = sections_[static_cast<size_t>(s)].header;
    if (header) {
      if (auto d = delegate()) delegate_.as([&] { d->willDisplayHeaderView(*this, header, s); });
    }
  }
}

// Stacks headers and cells from the top with a running y, asking for each height afresh. The
// header label is inset by 16 on both sides, so in a table 320 wide it is 288 wide. It can run
// repeatedly, since it sets frames from scratch.
void UITableView::layoutRows() {
  double width = frame().size.width;
  double y = 0;
  for (size_t s = 0; s < sections_.size(); ++s) {
    Section& section = sections_[s];
    if (section.header) {
      section.header->setFrame(makeRect(0, y, width, kPlainHeaderHeight));
      section.header->textLabel()->setFrame(makeRect(16, 0, width - 32, kPlainHeaderHeight));
      addSubview(section.header);
      y += kPlainHeaderHeight;
    }
    for (size_t r = 0; r < section.cells.size(); ++r) {
      const TableViewCellRef& cell = section.cells[r];
      // The source may have returned null for a row. The row keeps its index but takes up no
      // height.
      if (!cell) continue;
      double h = heightOf({static_cast<long>(s), static_cast<long>(r)});
      cell->setFrame(makeRect(0, y, width, h));
      addSubview(cell);
      y += h;
    }
  }
}

void UITableView::reloadRows(const std::vector<IndexPath>& paths, RowAnimation) {
  std::shared_ptr<UITableViewDataSource> source = dataSource();
  if (!source || !loaded_) return;
  for (IndexPath path : paths) {
    if (!cellForRow(path)) continue;
    TableViewCellRef& slot =
        sections_[static_cast<size_t>(path.section)].cells[static_cast<size_t>(path.row)];
    // Remembered because recycle clears the cell's flag, while selected_ itself keeps the path.
    // The replacement cell is marked again below.
    bool wasSelected = selected_ == path;
    recycle(slot);
    // The source may dequeue here the very cell that was just recycled.
    slot = dataSource_.as([&] { return source->cellForRow(*this, path); });
    if (slot && wasSelected) slot->selected = true;
  }
  layoutRows();
}

// The source must have removed the rows from its own data already. The call compares the loaded
// row counts, less the deleted rows, with what the source now reports, and raises if they differ.
void UITableView::deleteRows(const std::vector<IndexPath>& paths, RowAnimation) {
  std::shared_ptr<UITableViewDataSource> source = dataSource();
  if (!source || !loaded_) return;
  endSwipe();
  std::vector<IndexPath> sorted = paths;
  // Sorting and removing duplicates makes a path given twice count once: rows 2, 0 and 2 become 0
  // and 2, and the expected count drops by two.
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::vector<long> expected;
  for (long s = 0; s < numberOfSections(); ++s) expected.push_back(numberOfRows(s));
  for (IndexPath path : sorted) {
    if (!cellForRow(path))
      objc::raise(objc::kInternalInconsistencyException, "attempt to delete a row that does not exist");
    --expected[static_cast<size_t>(path.section)];
  }
  for (long s = 0; s < numberOfSections(); ++s) {
    // With five loaded rows and two deleted, the source must now answer 3. Every section is
    // checked, including those that lose no row, and this happens before any cell is removed.
    if (dataSource_.as([&] { return source->numberOfRows(*this, s); }) != expected[static_cast<size_t>(s)])
      objc::raise(objc::kInternalInconsistencyException,
                  "invalid update: the number of rows in section " + std::to_string(s) +
                      " after the delete does not match the data source");
  }
  // Goes from the last path to the first so that an erase does not shift rows still to be removed.
  // For rows 1 and 3, erasing 1 first would move the old row 3 to index 2.
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
    auto& cells = sections_[static_cast<size_t>(it->section)].cells;
    recycle(cells[static_cast<size_t>(it->row)]);
    cells.erase(cells.begin() + it->row);
  }
  selected_.reset();
  layoutRows();
}

// Only puts up the confirmation button; no row is deleted yet. The source must allow editing the
// row, and a delegate, if there is one, must answer Delete as its style. Without a delegate the
// source's consent is enough.
bool UITableView::swipeToDelete(IndexPath path) {
  std::shared_ptr<UITableViewDataSource> source = dataSource();
  TableViewCellRef cell = cellForRow(path);
  if (!source || !cell || !dataSource_.as([&] { return source->canEditRow(*this, path); })) return false;
  std::shared_ptr<UITableViewDelegate> d = delegate();
  if (d && delegate_.as([&] { return d->editingStyleForRow(*this, path); }) != CellEditingStyle::Delete)
    return false;
  // Comes after the refusals, so a refused swipe leaves an open button alone, while an accepted
  // one replaces it. At most one button is up at a time.
  endSwipe();
  std::optional<std::string> title =
      d ? delegate_.as([&] { return d->titleForDeleteConfirmationButton(*this, path); }) : std::nullopt;
  deleteButton_ = make<UIButton>();
  deleteButton_->setTitle(title.value_or("Delete"));
  Rect f = cell->bounds();
  // Sits against the right edge at full height: in a cell 320 wide it starts at x 240.
  deleteButton_->setFrame(makeRect(f.size.width - 80, 0, 80, f.size.height));
  // The table owns the button and the button keeps this action, so a strong reference would be a
  // cycle that keeps the table alive.
  std::weak_ptr<UITableView> weak = std::static_pointer_cast<UITableView>(sharedSelf());
  deleteButton_->addAction(kControlEventTouchUpInside, [weak] {
    if (auto table = weak.lock()) table->commitSwipedDelete();
  });
  cell->addSubview(deleteButton_);
  swipedCell_ = cell;
  return true;
}

void UITableView::endSwipe() {
  if (deleteButton_) deleteButton_->removeFromSuperview();
  deleteButton_ = nullptr;
  swipedCell_.reset();
}

void UITableView::commitSwipedDelete() {
  TableViewCellRef cell = swipedCell_.lock();
  // The path is looked up at the time of the tap. If the cell is gone or no longer in the table,
  // there is no path, and the tap just takes the button away. It has to come before endSwipe,
  // which resets swipedCell_.
  std::optional<IndexPath> path = cell ? indexPathForCell(*cell) : std::nullopt;
  endSwipe();
  std::shared_ptr<UITableViewDataSource> source = dataSource();
  // The table removes nothing itself here; changing the data and then updating the table is up to
  // the source.
  if (path && source)
    dataSource_.as([&] { source->commitEditingStyle(*this, CellEditingStyle::Delete, *path); });
}

// Counts loaded cells and does not ask the source, so deleteRows can use it as the count from
// before the change.
long UITableView::numberOfRows(long section) const {
  if (section < 0 || section >= numberOfSections()) return 0;
  return static_cast<long>(sections_[static_cast<size_t>(section)].cells.size());
}

TableViewCellRef UITableView::cellForRow(IndexPath path) const {
  // This also covers a bad section, for which numberOfRows gives 0 so that no row passes. Null is
  // returned as well for a valid row whose cell the source left null.
  if (path.row < 0 || path.row >= numberOfRows(path.section)) return nullptr;
  return sections_[static_cast<size_t>(path.section)].cells[static_cast<size_t>(path.row)];
}

std::optional<IndexPath> UITableView::indexPathForCell(const UITableViewCell& cell) const {
  for (size_t s = 0; s < sections_.size(); ++s) {
    const auto& cells = sections_[s].cells;
    for (size_t r = 0; r < cells.size(); ++r) {
      if (cells[r].get() == &cell) return IndexPath{static_cast<long>(s), static_cast<long>(r)};
    }
  }
  return std::nullopt;
}

// Lists all loaded cells in section and row order, without regard to the scroll position.
std::vector<TableViewCellRef> UITableView::visibleCells() const {
  std::vector<TableViewCellRef> out;
  for (const Section& section : sections_) {
    for (const TableViewCellRef& cell : section.cells) {
      if (cell) out.push_back(cell);
    }
  }
  return out;
}

HeaderFooterViewRef UITableView::headerView(long section) const {
  if (section < 0 || section >= numberOfSections()) return nullptr;
  return sections_[static_cast<size_t>(section)].header;
}

// Selection from code: at most one path is remembered, and the delegate is not told.
void UITableView::selectRow(IndexPath path) {
  if (selected_) {
    if (TableViewCellRef old = cellForRow(*selected_)) old->selected = false;
  }
  TableViewCellRef cell = cellForRow(path);
  if (!cell) return;
  cell->selected = true;
  selected_ = path;
}

// Selection by a tap: respects allowsSelection and tells the delegate afterwards, when the cell
// and selected_ are already up to date.
bool UITableView::selectRowByUser(IndexPath path) {
  if (!allowsSelection || !cellForRow(path)) return false;
  selectRow(path);
  if (auto d = delegate()) delegate_.as([&] { d->didSelectRow(*this, path); });
  return true;
}

void UITableView::deselectRow(IndexPath path, bool) {
  if (TableViewCellRef cell = cellForRow(path)) cell->selected = false;
  // Deselecting some other row must not forget the current selection.
  if (selected_ == path) selected_.reset();
}

// Loads the rows the first time the table moves with a source in place. Once loaded_ is set, later
// moves keep the existing cells.
void UITableView::movedToWindow() {
  if (!loaded_ && dataSource()) reloadData();
}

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

// Null for the default style, so callers must check the result, unlike that of textLabel().
LabelRef UITableViewCell::detailTextLabel() {
  if (style == CellStyle::Default) return nullptr;
  if (!detail_) {
    detail_ = make<UILabel>();
    contentView()->addSubview(detail_);
  }
  return detail_;
}

const ImageViewRef& UITableViewCell::imageView() {
  if (!image_) {
    image_ = make<UIImageView>();
    // Index 0 puts the image behind the labels, even when they were created first.
    contentView()->insertSubview(image_, 0);
  }
  return image_;
}

void UITableViewCell::setAccessoryView(const ViewRef& view) {
  if (accessoryView_) accessoryView_->removeFromSuperview();
  accessoryView_ = view;
  // Added to the cell itself and not to contentView(). Passing null just removes the old view.
  if (view) addSubview(view);
}

void UITableViewCell::prepareForReuse() {
  // Sent as an Objective-C message so that a cell class registered at run time can supply its own
  // method.
  objc::sendIfResponds(selfValue(*this), "prepareForReuse");
}

// Gives null for a recycled cell, since recycling takes it out of its superview.
std::shared_ptr<UITableView> UITableViewCell::tableView() const {
  for (ViewRef v = superview(); v; v = v->superview()) {
    if (auto table = std::dynamic_pointer_cast<UITableView>(v)) return table;
  }
  return nullptr;
}

std::string UITableViewCell::stateSummary() const {
  std::string s;
  if (selected) s = "selected";
  const char* accessory = accessoryType == CellAccessoryType::Checkmark             ? "checkmark"
                          : accessoryType == CellAccessoryType::DisclosureIndicator ? "disclosure"
                                                                                    : "";
  // The space is added only after "selected", giving "selected checkmark" or plain "checkmark".
  if (*accessory) s += s.empty() ? accessory : std::string(" ") + accessory;
  return s;
}

void registerTableClasses() {
  // The base prepareForReuse does nothing. Calling the C++ method of that name from it would send
  // the message again and never end.
  auto noop = [](const objc::Value&, objc::Sel, objc::Args&) { return objc::Value(); };
  objc::ClassBuilder(UITableView::kClassName, "UIScrollView")
      .instanceType<UITableView>()
      .method<UITableView>("reloadData", "v@:", [](UITableView& self, objc::Args&) { self.reloadData(); })
      .build();
  objc::ClassBuilder(UITableViewHeaderFooterView::kClassName, UIView::kClassName)
      .instanceType<UITableViewHeaderFooterView>()
      .method<UITableViewHeaderFooterView>(
          "textLabel",
          "@@:", [](UITableViewHeaderFooterView& self, objc::Args&) { return toValue(self.textLabel()); })
      .build();
  objc::ClassBuilder(UITableViewCell::kClassName, UIView::kClassName)
      .instanceType<UITableViewCell>()
      .method<UITableViewCell>("contentView", "@@:",
                               [](UITableViewCell& self, objc::Args&) { return toValue(self.contentView()); })
      .method<UITableViewCell>(
          "textLabel", "@@:", [](UITableViewCell& self, objc::Args&) { return toValue(self.textLabel()); })
      .method<UITableViewCell>(
          "imageView", "@@:", [](UITableViewCell& self, objc::Args&) { return toValue(self.imageView()); })
      .method("prepareForReuse", "v@:", noop)
      .build();
}

}  // namespace uikit
