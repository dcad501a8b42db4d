/*
 * Registers the host's settings models and the controller that shows them, and opens a settings
 * screen made from them. The controller is its own table's data source and delegate. At a reload
 * it asks the runtime for the view model and its sections and copies them into a snapshot; the
 * other table callbacks then index into that snapshot, while a row's own values are read from its
 * model when its cell is made or tapped. Opening the screen needs the classes to be registered
 * first, the row model included.
 */
#include "simhost/settings_classes.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/objc/class_builder.h"
#include "platform/objc/guarded.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"
#include "platform/uikit/application.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/label.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view_controller.h"

namespace simhost {
namespace {

using objc::Value;

class SettingsViewModel : public objc::Object {
 public:
  // Weak because the controller holds the view model through ownViewModel: a strong reference back
  // would keep both alive for good.
  objc::WeakRef controllerDelegate;
};

// What one section shows, read from the models at a reload.
struct ShownSection {
  std::string header;
  // The row models themselves, not their texts: a title changed on a model shows the next time its
  // cell is made, even without a new snapshot.
  std::vector<Value> rows;
  std::string footer;
};

// Guarded because key-value coding raises for a key the model does not have, and the models come
// from whoever filled the view model.
Value read(const Value& model, const char* key) {
  return objc::guarded([&] { return objc::valueForKey(model, key); });
}
std::string text(const Value& model, const char* key) {
  return read(model, key).stringOr("");
}
// Takes a boolean as it is and otherwise counts a nonzero integer as true: an integer 2 gives
// true, and nil or a string that holds neither gives false.
bool flag(const Value& model, const char* key) {
  Value v = read(model, key);
  return v.asBool().value_or(v.asInt().value_or(0) != 0);
}

class SettingsController : public uikit::UIViewController,
                           public uikit::UITableViewDataSource,
                           public uikit::UITableViewDelegate {
 public:
  // Only what the built-in viewModel getter answers. The table code sends the viewModel message
  // instead of reading this field, so a subclass or a replaced getter decides what is shown.
  Value ownViewModel;
  // Null until viewDidLoad has run buildTable.
  uikit::TableViewRef table;

  void buildTable() {
    table = uikit::make<uikit::UITableView>();
    table->setFrame(view()->bounds());
    // Asked by message so that an override counts. It is read only here, so a later change of the
    // answer does not restyle a table that already exists; an answer that is no boolean means the
    // plain grouped style.
    Value card = objc::guarded([&] { return objc::send(uikit::selfValue(*this), "useCardUIStyle"); });
    table->style =
        card.asBool().value_or(false) ? uikit::TableViewStyle::InsetGrouped : uikit::TableViewStyle::Grouped;
    auto self = std::dynamic_pointer_cast<SettingsController>(sharedSelf());
    table->setDataSource(self);
    table->setDelegate(self);
    view()->addSubview(table);
  }

  // Takes the snapshot, so it has to run before the other callbacks: they look the section up with
  // at(), which throws for an index the snapshot lacks. Clearing first means that a nil view model
  // or a missing section array leaves an empty table and not the old rows.
  long numberOfSections(uikit::UITableView&) override {
    shown_.clear();
    Value sections = objc::guarded([&] {
      Value model = objc::send(uikit::selfValue(*this), "viewModel");
      return model.isNil() ? Value() : objc::send(model, "sectionDataArray");
    });
    if (const objc::Array* list = sections.asArray()) {
      for (const Value& s : *list) {
        ShownSection shown{text(s, "sectionHeaderTitle"), {}, text(s, "sectionFooterTitle")};
        Value items = read(s, "itemArray");
        // The rows are copied, so a change to the model's array cannot shift the row indexes
        // before the next reload. A section whose itemArray is no array keeps its header and
        // footer and has no rows.
        if (const objc::Array* rows = items.asArray()) shown.rows.assign(rows->begin(), rows->end());
        shown_.push_back(std::move(shown));
      }
    }
    return static_cast<long>(shown_.size());
  }
  // A footer adds one row at the end: two models and a footer give 3, with indexes 0 and 1 for the
  // models and 2 for the footer. cellForRow and didSelectRow recognise the footer by an index not
  // below rows.size().
  long numberOfRows(uikit::UITableView&, long section) override {
    const ShownSection& s = shown_.at(static_cast<size_t>(section));
    return static_cast<long>(s.rows.size()) + (s.footer.empty() ? 0 : 1);
  }
  std::optional<std::string> titleForHeader(uikit::UITableView&, long section) override {
    const std::string& header = shown_.at(static_cast<size_t>(section)).header;
    return header.empty() ? std::nullopt : std::optional<std::string>(header);
  }
  uikit::TableViewCellRef cellForRow(uikit::UITableView& tableView, uikit::IndexPath path) override {
    const ShownSection& s = shown_.at(static_cast<size_t>(path.section));
    if (static_cast<size_t>(path.row) >= s.rows.size()) {
      // The footer has an identifier of its own so that its default-style cells are never reused
      // for rows, which need the subtitle style.
      auto footer = freshCell(tableView, uikit::CellStyle::Default, "footer");
      footer->selectionStyle = uikit::CellSelectionStyle::None;
      footer->textLabel()->text = s.footer;
      // Zero lifts the line limit, so a long footer wraps instead of being cut off.
      footer->textLabel()->numberOfLines = 0;
      return footer;
    }
    return rowCell(tableView, s.rows[static_cast<size_t>(path.row)]);
  }
  void didSelectRow(uikit::UITableView& tableView, uikit::IndexPath path) override {
    tableView.deselectRow(path, true);
    const ShownSection& s = shown_.at(static_cast<size_t>(path.section));
    if (static_cast<size_t>(path.row) >= s.rows.size()) return;
    Value row = s.rows[static_cast<size_t>(path.row)];
    // Type 6 is the switch row, which reacts through its switch and not through a tap. A row
    // without isEnable counts as disabled.
    if (read(row, "cellType").asInt().value_or(0) == 6 || !flag(row, "isEnable")) return;
    read(row, "cellTappedBlock").call();
  }

 private:
  // A cell handed back by an earlier load, emptied of what that row showed, or a new one.
  static uikit::TableViewCellRef freshCell(uikit::UITableView& tableView, uikit::CellStyle style,
                                           const std::string& identifier) {
    uikit::TableViewCellRef cell = tableView.dequeueReusableCell(identifier);
    if (!cell) return uikit::UITableViewCell::withStyle(style, identifier);
    // Both labels are fetched before the loop so that it can tell them from views a former row
    // added, such as a switch or a detail label.
    uikit::LabelRef title = cell->textLabel(), detail = cell->detailTextLabel();  // made on first use
    std::vector<uikit::ViewRef> extra;
    // Collected first and removed afterwards, because removing a view changes the list of subviews
    // being walked.
    for (const uikit::ViewRef& v : cell->contentView()->subviews()) {
      if (v != title && v != detail) extra.push_back(v);
    }
    for (const uikit::ViewRef& v : extra) v->removeFromSuperview();
    title->text.clear();
    if (detail) detail->text.clear();
    cell->accessoryType = uikit::CellAccessoryType::None;
    cell->selectionStyle = uikit::CellSelectionStyle::Default;
    return cell;
  }

  static uikit::TableViewCellRef rowCell(uikit::UITableView& tableView, const Value& row) {
    auto cell = freshCell(tableView, uikit::CellStyle::Subtitle, "row");
    cell->textLabel()->text = text(row, "title");
    if (std::string sub = text(row, "subTitle"); !sub.empty()) cell->detailTextLabel()->text = sub;
    if (std::string detail = text(row, "detail"); !detail.empty()) {
      auto label = uikit::make<uikit::UILabel>();
      label->text = detail;
      cell->contentView()->addSubview(label);
    }
    // A missing cellType reads as 0 and so gives an ordinary row with a disclosure arrow.
    if (read(row, "cellType").asInt().value_or(0) != 6) {
      cell->accessoryType = uikit::CellAccessoryType::DisclosureIndicator;
      return cell;
    }
    cell->selectionStyle = uikit::CellSelectionStyle::None;
    auto toggle = uikit::make<uikit::UISwitch>();
    toggle->on = flag(row, "isSwitchOn");
    toggle->enabled = flag(row, "isEnable");
    // The switch owns this action, so capturing it strongly would make it keep itself alive. The
    // row is captured by value, and its block is looked up at the moment of the change, so one set
    // after the cell was made is used too.
    std::weak_ptr<uikit::UISwitch> weakToggle = toggle;
    toggle->addAction(uikit::kControlEventValueChanged, [row, weakToggle] {
      auto t = weakToggle.lock();
      if (t) read(row, "switchChangedBlock").call({Value(t->on)});
    });
    cell->contentView()->addSubview(toggle);
    return cell;
  }

  std::vector<ShownSection> shown_;
};

Value hostRow(const std::string& title) {
  Value row = objc::send(objc::send(objc::getClass("AWESettingItemModel"), "alloc"), "init");
  objc::setValueForKey(row, "identifier", Value(title));
  objc::setValueForKey(row, "title", Value(title));
  // Not 6, so the row is drawn with a disclosure arrow and no switch.
  objc::setValueForKey(row, "cellType", Value(26));
  objc::setValueForKey(row, "isEnable", Value(true));
  return row;
}

// Sets no footer title, so the table shows exactly one row for each title.
Value hostSection(const std::string& header, const std::vector<std::string>& titles) {
  Value section = objc::send(objc::send(objc::getClass("AWESettingSectionModel"), "alloc"), "init");
  objc::Array rows;
  for (const std::string& t : titles) rows.push_back(hostRow(t));
  objc::setValueForKey(section, "itemArray", Value(std::move(rows)));
  objc::setValueForKey(section, "sectionHeaderTitle", Value(header));
  return section;
}

}  // namespace

bool SettingsClasses::install() {
  uikit::ensureInstalled();
  bool ok =
      objc::ClassBuilder("AWESettingsViewModel", "NSObject")
          .instanceType<SettingsViewModel>()
          .property("colorStyle")
          .property("sectionDataArray")
          .method<SettingsViewModel>(
              "controllerDelegate",
              "@@:", [](SettingsViewModel& self, objc::Args&) { return self.controllerDelegate.lock(); })
          .method<SettingsViewModel>("setControllerDelegate:", "v@:@",
                                     [](SettingsViewModel& self, objc::Args& a) {
                                       self.controllerDelegate = objc::WeakRef(a.at(0));
                                     })
          .build() != nullptr;
  // The build stands to the left of && ok so that it runs even when an earlier class failed; the
  // same holds for the controller below.
  ok = objc::ClassBuilder("AWESettingSectionModel", "NSObject")
               .property("itemArray")
               .property("type")
               .property("sectionHeaderHeight")
               .property("sectionHeaderTitle")
               .property("sectionFooterTitle")
               .build() != nullptr &&
       ok;
  ok =
      objc::ClassBuilder("AWESettingBaseViewController", uikit::UIViewController::kClassName)
              .instanceType<SettingsController>()
              .method<SettingsController>(
                  "viewModel", "@@:", [](SettingsController& self, objc::Args&) { return self.ownViewModel; })
              .method<SettingsController>(
                  "setViewModel:", "v@:@",
                  [](SettingsController& self, objc::Args& a) { self.ownViewModel = a.at(0); })
              .method<SettingsController>("useCardUIStyle",
                                          "B@:", [](SettingsController&, objc::Args&) { return false; })
              .method<SettingsController>(
                  "viewDidLoad", "v@:", [](SettingsController& self, objc::Args&) { self.buildTable(); })
              .method<SettingsController>("tableView", "@@:",
                                          [](SettingsController& self, objc::Args&) {
                                            // Asking for the view loads it, which runs viewDidLoad
                                            // and makes the table. Without this, a caller that
                                            // asks before the screen is shown would get no table.
                                            self.view();
                                            return uikit::toValue(self.table);
                                          })
              .build() != nullptr &&
      ok;
  return ok;
}

Value openHostSettings() {
  return objc::guarded([]() -> Value {
    objc::Class* controllerClass = objc::getClass("AWESettingBaseViewController");
    objc::Class* modelClass = objc::getClass("AWESettingsViewModel");
    if (!controllerClass || !modelClass) return {};
    Value controller = objc::send(objc::send(controllerClass, "alloc"), "init");
    Value model = objc::send(objc::send(modelClass, "alloc"), "init");
    objc::setValueForKey(
        model, "sectionDataArray",
        Value(objc::Array{hostSection("账号", {"账号与安全", "隐私设置"}),
                          hostSection("通用", {"通知设置", "通用设置"}), hostSection("关于", {"关于抖音"})}));
    objc::send(model, "setControllerDelegate:", controller);
    // Done before the page is shown, because the table asks the controller for its view model once
    // it loads its rows.
    objc::send(controller, "setViewModel:", model);
    auto page = uikit::as<uikit::UIViewController>(controller);
    uikit::WindowRef window = uikit::UIApplication::sharedApplication()->keyWindow();
    // Tested before the window is touched, so a failure here leaves the screen as it was.
    if (!page || !window) return {};
    if (!window->rootViewController()) {
      auto profile = uikit::make<uikit::UIViewController>();
      profile->title = "我";
      window->setRootViewController(uikit::UINavigationController::withRoot(profile));
    }
    uikit::ViewControllerRef top = window->rootViewController();
    while (top->presentedViewController()) top = top->presentedViewController();
    // The topmost screen may be a navigation controller or sit inside one; both cases push. Only a
    // screen with neither gets the page presented in a new navigation controller.
    auto nav = std::dynamic_pointer_cast<uikit::UINavigationController>(top);
    if (!nav) nav = top->navigationController();
    if (nav) {
      nav->pushViewController(page, true);
    } else {
      top->presentViewController(uikit::UINavigationController::withRoot(page), true, {});
    }
    return controller;
  });
}

}  // namespace simhost
