// The settings page's host models: rows (AWESettingItemModel) and sections (AWESettingSectionModel) made
// with alloc/init and filled by key-value coding, and the refresh callback that has the page's table show
// the models again. Every host call is guarded; a missing class gives nil models. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/objc/value.h"

namespace tl {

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

// A new row model filled from `content`; nil when the host has no row class.
objc::Value makeSettingsRow(const SettingsRowContent& content);
// A new section model (type 0, header height 40) over `rows`; no footer when absent.
objc::Value makeSettingsSection(const std::string& header, const std::optional<std::string>& footer,
                                objc::Array rows);

// Sets one key of a host model, guarded.
void setModelValue(const objc::Value& model, std::string_view key, const objc::Value& value);

// The page's refresh callback: the controller's tableView (when it answers it) is sent reloadData (when it
// answers that). It holds the controller weakly, so the page's models, which hold the callback, never keep
// their own controller alive.
using SettingsRefresh = std::function<void()>;
SettingsRefresh makeSettingsRefresh(const objc::Value& controller);

// A new instance of the host class of that name (alloc, init), guarded; nil when the class is missing.
objc::Value newHostInstance(std::string_view className);

}  // namespace tl
