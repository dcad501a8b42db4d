// The settings page's host models: rows (AWESettingItemModel) and sections (AWESettingSectionModel) made
// with alloc/init and filled by key-value coding, and the refresh callback that has the page's table show
// the models again. Every section of the page, the pet feed's included, builds its rows here. Every host
// call is guarded; a missing class gives nil models. Main queue only, checked (dispatch/queue_checker.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/objc/value.h"

namespace tl {

// The page's refresh callback: the controller's tableView (when it answers it) is sent reloadData (when it
// answers that). It holds the controller weakly, so the page's models, which hold the callback, never keep
// their own controller alive.
using SettingsRefresh = std::function<void()>;
SettingsRefresh makeSettingsRefresh(const objc::Value& controller);

// What a row model carries. A tap row (cellType 26) runs `tapped`; a switch row (cellType 6) shows
// `switchOn` and runs `switchChanged` with the switch's new state.
struct SettingsRowContent {
  enum class Kind { Tap, Switch };
  std::string identifier;
  std::string title;
  std::optional<std::string> subTitle;  // not set when absent
  std::string detail;
  std::string icon;
  bool svgIcon = true;  // svgIconImageName, else iconImageName
  Kind kind = Kind::Tap;
  std::optional<bool> switchOn = false;  // isSwitchOn; not set when absent
  bool enabled = true;
  long colorStyle = 0;
  std::function<void()> tapped;
  std::function<void(bool)> switchChanged;
};

// A tap row with a second line; a switch row starts from it too (its kind and handler set on it).
SettingsRowContent settingsRowContent(std::string identifier, std::string title, std::string subTitle,
                                      std::string icon, std::function<void()> tapped = {});

// A row or section model that its own handlers reach without holding it (the model holds them): empty
// until the model is made with it.
using SettingsModelSlot = std::shared_ptr<objc::WeakRef>;
SettingsModelSlot makeSettingsModelSlot();

// A new row model filled from `content`; nil when the host has no row class. With a slot, the slot then
// refers to the new model.
objc::Value makeSettingsRow(const SettingsRowContent& content, const SettingsModelSlot& slot = nullptr);

// A switch row (from `content`) bound to the boolean setting `key`, shown as stored (`defaultValue` when
// missing). A change that `refused` turns down (it shows why) stores nothing and the row shows the stored
// value again, refreshed; any other change is stored, the row shows it and `stored` runs. Either may be
// empty.
objc::Value makeStoredSwitchRow(SettingsRowContent content, std::string_view key, bool defaultValue,
                                const SettingsRefresh& refresh, std::function<bool(bool)> refused = {},
                                std::function<void(bool)> stored = {});

// A new section model (type 0, header height 40) over `rows`; no footer when absent.
objc::Value makeSettingsSection(const std::string& header, const std::optional<std::string>& footer,
                                objc::Array rows);

// Sets one key of a host model, guarded.
void setModelValue(const objc::Value& model, std::string_view key, const objc::Value& value);

// A new instance of the host class of that name (alloc, init), guarded; nil when the class is missing.
objc::Value newHostInstance(std::string_view className);

}  // namespace tl
