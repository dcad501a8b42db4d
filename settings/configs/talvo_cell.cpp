/*
 * Fills one row of the configuration list with a title, a detail line and an on/off switch. The
 * first configureWithConfig builds the switch and colours, and later calls on a reused cell refill
 * the same views. detailTextForConfig picks the detail line from the payload and text modes, and
 * the switch reports to whatever onToggleEnabled holds when it changes.
 */
#include "settings/configs/talvo_cell.h"

#include "engine/talvo_manager.h"
#include "platform/foundation/ns_string.h"
#include "platform/objc/class_builder.h"
#include "platform/objc/runtime.h"
#include "platform/uikit/uikit.h"
#include "ui/glass_ui.h"

void registerTalvoCellClass() {
  uikit::ensureInstalled();
  if (objc::getClass(TalvoCell::kClassName)) return;
  objc::ClassBuilder(TalvoCell::kClassName, uikit::UITableViewCell::kClassName)
      .instanceType<TalvoCell>()
      .build();
}

TalvoCell::TalvoCell() {
  style = uikit::CellStyle::Subtitle;
}

void TalvoCell::build() {
  backgroundColor = uikit::UIColor::clear();
  textLabel()->textColor = TalvoGlassUI::primaryTextColor();
  detailTextLabel()->textColor = TalvoGlassUI::secondaryTextColor();
  selectionStyle = uikit::CellSelectionStyle::Default;
  enabledSwitch = uikit::make<uikit::UISwitch>();
  TalvoGlassUI::styleLiquidGlassSwitch(enabledSwitch);
  // The cell owns the switch and the switch owns this action, so a strong capture would form a
  // cycle.
  std::weak_ptr<TalvoCell> weak = std::static_pointer_cast<TalvoCell>(sharedSelf());
  enabledSwitch->addAction(uikit::kControlEventValueChanged, [weak] {
    auto self = weak.lock();
    if (self && self->onToggleEnabled) self->onToggleEnabled(self->enabledSwitch->on);
  });
  setAccessoryView(enabledSwitch);
}

void TalvoCell::configureWithConfig(const TalvoConfigRef& shown) {
  // Always the subtitle style, whatever the cell was made with.
  style = uikit::CellStyle::Subtitle;
  if (!enabledSwitch) build();
  config = shown;
  if (!shown) return;
  TalvoConfigFields f = shown->fields();
  textLabel()->text = f.username ? *f.username : f.userId.value_or("");
  std::string resolved;
  // The two image modes build their detail line without `resolved`, so the template is not
  // resolved for them.
  if (f.payloadMode != TalvoPayloadModeImage && f.payloadMode != TalvoPayloadModeTextThenImage)
    resolved = TalvoManager::shared().templates().resolvedMessageForConfig(*shown);
  detailTextLabel()->text = detailTextForConfig(*shown, resolved);
  enabledSwitch->on = f.enabled;
}

std::string TalvoCell::detailTextForConfig(const TalvoConfig& config, const std::string& resolved) {
  TalvoConfigFields f = config.fields();
  std::string message = f.message.value_or("");
  if (f.payloadMode == TalvoPayloadModeImage)
    return config.hasConfiguredImage() ? "仅图片" : "仅图片（未选图）";
  if (f.payloadMode == TalvoPayloadModeTextThenImage)
    return "文字+图片" + std::string(config.hasConfiguredImage() ? "" : "（未选图）") + " · " + message;
  if (f.textMode == TalvoTextModeDailyLine) return "每日随机 · 今日：" + resolved;
  // A brace in either text marks a template: "Hi {x}" resolved to "Hi Bo" shows the resolved text,
  // while a plain "Hi" falls through and is shown as it is.
  if (foundation::contains(message, "{") || foundation::contains(resolved, "{"))
    return "模板 · 今日：" + resolved;
  return message;
}
