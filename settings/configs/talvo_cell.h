// TalvoCell: a row of the configuration list: always of the subtitle style, with a switch as its
// accessory that reports each change to onToggleEnabled.
#pragma once

#include <functional>
#include <string>

#include "engine/talvo_config.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/table_view.h"

class TalvoCell : public uikit::UITableViewCell {
 public:
  static constexpr const char* kClassName = "TalvoCell";
  static constexpr const char* kReuseIdentifier = "TalvoCell";
  TalvoCell();

  TalvoConfigRef config;
  std::function<void(bool enabled)> onToggleEnabled;
  uikit::SwitchRef enabledSwitch;

  // Stores the configuration and fills in the texts (the name, else the user id; the detail by payload
  // mode) and the switch.
  void configureWithConfig(const TalvoConfigRef& config);
  // The detail line for a configuration, `resolved` giving today's text of its template.
  static std::string detailTextForConfig(const TalvoConfig& config, const std::string& resolved);

 private:
  void build();
};

void registerTalvoCellClass();
