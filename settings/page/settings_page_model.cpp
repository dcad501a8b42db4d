/*
 * Builds the settings page's row and section models out of host classes found by name. A row's
 * content is copied key by key onto a new host instance, which then holds its callbacks as blocks.
 * A handler that must change its own row goes through a slot: makeStoredSwitchRow creates the
 * slot, gives it to the handler, and makeSettingsRow fills it once the row exists. A change then
 * goes to the store and the row, while a refused one ends in a reload of the table.
 */
#include "settings/page/settings_page_model.h"

#include <utility>

#include "host/host_access.h"
#include "platform/dispatch/queue_checker.h"
#include "platform/objc/guarded.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"
#include "store/settings_store.h"

namespace tl {

using objc::Value;

Value newHostInstance(std::string_view className) {
  objc::Class* cls = host::hostClass(className);
  if (!cls) return {};
  return objc::guarded([&] { return objc::sendIfResponds(objc::sendIfResponds(cls, "alloc"), "init"); });
}

// Guards one key at a time, so a raise on one leaves the others to be set. A nil model is ignored,
// which lets handlers pass a locked slot without checking it.
void setModelValue(const Value& model, std::string_view key, const Value& value) {
  if (model.isNil()) return;
  objc::guarded([&] { objc::setValueForKey(model, key, value); });
}

SettingsRowContent settingsRowContent(std::string identifier, std::string title, std::string subTitle,
                                      std::string icon, std::function<void()> tapped) {
  SettingsRowContent content;
  content.identifier = std::move(identifier);
  content.title = std::move(title);
  content.subTitle = std::move(subTitle);
  content.icon = std::move(icon);
  content.tapped = std::move(tapped);
  return content;
}

// The pointer is shared because a handler copies it before the model exists; filling the one
// reference later reaches those copies.
SettingsModelSlot makeSettingsModelSlot() {
  return std::make_shared<objc::WeakRef>();
}

Value makeSettingsRow(const SettingsRowContent& content, const SettingsModelSlot& slot) {
  dispatch::checkMainQueue("makeSettingsRow");
  Value row = newHostInstance("AWESettingItemModel");
  // Filled before the nil check, so a reused slot doesn't go on pointing at an earlier row.
  if (slot) *slot = objc::WeakRef(row);
  if (row.isNil()) return {};
  setModelValue(row, "identifier", Value(content.identifier));
  setModelValue(row, "title", Value(content.title));
  if (content.subTitle) setModelValue(row, "subTitle", Value(*content.subTitle));
  setModelValue(row, "detail", Value(content.detail));
  setModelValue(row, "type", Value(0));
  setModelValue(row, content.svgIcon ? "svgIconImageName" : "iconImageName", Value(content.icon));
  bool isSwitch = content.kind == SettingsRowContent::Kind::Switch;
  setModelValue(row, "cellType", Value(isSwitch ? 6 : 26));
  setModelValue(row, "colorStyle", Value(content.colorStyle));
  setModelValue(row, "isEnable", Value(content.enabled));
  if (content.switchOn) setModelValue(row, "isSwitchOn", Value(*content.switchOn));
  if (!isSwitch && content.tapped) {
    setModelValue(row, "cellTappedBlock", Value(objc::Block([tapped = content.tapped](const objc::Array&) {
                    tapped();
                    return Value();
                  })));
  }
  if (isSwitch && content.switchChanged) {
    setModelValue(row, "switchChangedBlock",
                  Value(objc::Block([changed = content.switchChanged](const objc::Array& args) {
                    bool on = false;
                    // A boolean argument is taken as it is, a number counts as on unless it is 0,
                    // and no argument or one of another kind means off.
                    if (!args.empty()) on = args[0].asBool().value_or(args[0].asInt().value_or(0) != 0);
                    changed(on);
                    return Value();
                  })));
  }
  return row;
}

Value makeStoredSwitchRow(SettingsRowContent content, std::string_view key, bool defaultValue,
                          const SettingsRefresh& refresh, std::function<bool(bool)> refused,
                          std::function<void(bool)> stored) {
  SettingsModelSlot slot = makeSettingsModelSlot();
  content.kind = SettingsRowContent::Kind::Switch;
  content.switchOn = TalvoSettingsStore::sharedStore().boolForKey(key, defaultValue);
  // `key` is captured as a view, so its characters must outlive the row, as a constant's do. The
  // slot keeps the handler from holding the row that holds it, which would be a cycle.
  content.switchChanged = [slot, key, defaultValue, refresh, refused = std::move(refused),
                           stored = std::move(stored)](bool on) {
    TalvoSettingsStore& store = TalvoSettingsStore::sharedStore();
    Value row = slot->lock();
    if (refused && refused(on)) {
      // With false stored, a refused switch to on sets the row back to false, and the reload makes
      // the table show it. `refresh` must be callable whenever `refused` is given.
      setModelValue(row, "isSwitchOn", Value(store.boolForKey(key, defaultValue)));
      refresh();
      return;
    }
    // Stored first, so the `stored` callback runs with the new value already readable.
    store.setBool(on, key);
    setModelValue(row, "isSwitchOn", Value(on));
    if (stored) stored(on);
  };
  return makeSettingsRow(content, slot);
}

Value makeSettingsSection(const std::string& header, const std::optional<std::string>& footer,
                          objc::Array rows) {
  dispatch::checkMainQueue("makeSettingsSection");
  Value section = newHostInstance("AWESettingSectionModel");
  if (section.isNil()) return {};
  setModelValue(section, "itemArray", Value(std::move(rows)));
  setModelValue(section, "type", Value(0));
  setModelValue(section, "sectionHeaderHeight", Value(40));
  setModelValue(section, "sectionHeaderTitle", Value(header));
  if (footer) setModelValue(section, "sectionFooterTitle", Value(*footer));
  return section;
}

SettingsRefresh makeSettingsRefresh(const Value& controller) {
  objc::WeakRef weak(controller);
  return [weak] {
    Value page = weak.lock();
    if (page.isNil()) return;
    objc::guarded([&] {
      if (!objc::respondsTo(page, "tableView")) return;
      objc::sendIfResponds(objc::valueForKey(page, "tableView"), "reloadData");
    });
  };
}

}  // namespace tl
