// The no-send window editor: a card over the top screen listing the stored windows (tag-9999 table), with
// add, edit by tapping a row, a switch per row and swipe delete; every change goes through
// settings/no_send_time_editing.h, which stores the whole list.
#include "platform/foundation/string_format.h"
#include "platform/foundation/system_log.h"
#include "platform/objc/associated.h"
#include "platform/uikit/animation.h"
#include "platform/uikit/font.h"
#include "platform/uikit/label.h"
#include "platform/uikit/layout.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/window.h"
#include "settings/no_send_time_editing.h"
#include "settings/talvo_setting_view.h"
#include "settings/user_agreement.h"
#include "store/settings_store.h"
#include "ui/glass_ui.h"
#include "ui/input_dialog.h"
#include "ui/kit_controls.h"
#include "ui/toast.h"

namespace {

constexpr const char* kEditorTitle = "不发送时间段设置";
// Registered on the table in showNoSendTimeSettings and asked for in noSendTimeCell; the two must
// match for a dequeue to give a cell.
constexpr const char* kCellIdentifier = "NoSendTimeCell";

// "keepAlive", "noSendTimeOverlayView" and "noSendTimeTableView". The shown overlay keeps the editor's panel
// alive and the panel refers to its overlay and table weakly, so no cycle outlives the screen: closing it,
// or the window going with the process, releases the panel.
const char kKeepAliveKey = 0;
// All three keys hold zero. Only their addresses tell the associations apart, so each needs its
// own variable and is passed by address.
const char kOverlayKey = 0;
const char kTableKey = 0;

TalvoSettingsStore& store() {
  return TalvoSettingsStore::sharedStore();
}

// Retains the value unless told otherwise. A nil value drops the association, which is how closing
// makes the overlay let go of the panel.
void attach(const uikit::UIView& owner, const char* key, const objc::Value& value,
            objc::AssociationPolicy policy = objc::AssociationPolicy::RetainNonatomic) {
  objc::setAssociatedObject(uikit::selfValue(owner), key, value, policy);
}

// The order is a contract with the confirm handlers, which read text 0 as the start hour and text
// 1 as the end hour. Without a value a field opens with no preset hour.
std::vector<TalvoFormFieldSpec> hourFields(std::optional<std::string> start, std::optional<std::string> end) {
  return {TalvoFormFieldSpec::fieldWithPlaceholder("开始小时 (0-23)", std::move(start),
                                                   uikit::KeyboardType::NumberPad),
          TalvoFormFieldSpec::fieldWithPlaceholder("结束小时 (0-23)", std::move(end),
                                                   uikit::KeyboardType::NumberPad)};
}

// A missing field becomes an empty optional instead of a read past the end, and the editing
// functions get to judge it.
std::optional<std::string> fieldText(const std::vector<std::string>& texts, size_t i) {
  if (i >= texts.size()) return std::nullopt;
  return texts[i];
}

}  // namespace

// This pointer ends with the call, so the panel must be attached to its overlay by then to live
// on.
void TalvoSettingView::showNoSendTimeSettingView() {
  if (!TalvoUserAgreement::isAccepted(store())) {
    TalvoUserAgreement::show();
    return;
  }
  if (std::shared_ptr<TalvoSettingView> panel = init()) panel->showNoSendTimeSettings();
}

// Empty until showNoSendTimeSettings has attached an overlay; the caller has to check.
uikit::ViewRef TalvoSettingView::noSendTimeOverlayView() const {
  return uikit::as<uikit::UIView>(objc::getAssociatedObject(uikit::selfValue(*this), &kOverlayKey));
}

uikit::TableViewRef TalvoSettingView::noSendTimeTableView() const {
  return uikit::as<uikit::UITableView>(objc::getAssociatedObject(uikit::selfValue(*this), &kTableKey));
}

// Builds the overlay, card, controls and constraints first and only then asks for a top screen.
// Ownership, display and the dialog announcement follow only when there is one.
void TalvoSettingView::showNoSendTimeSettings() {
  auto overlay = uikit::make<uikit::UIView>();
  overlay->setFrame(uikit::UIScreen::mainScreen()->bounds);
  TalvoGlassUI::applyModalBackdropToView(overlay);
  // Starts transparent, so that the animation at the end has something to fade in from.
  overlay->alpha = 0;

  auto card = TLLaidOut(uikit::make<uikit::UIView>());
  TalvoGlassUI::installGlassBackgroundInContainer(card, 26);
  overlay->addSubview(card);

  auto title = TLLaidOut(uikit::make<uikit::UILabel>());
  title->text = kEditorTitle;
  title->font = uikit::UIFont::boldSystemFont(18);
  title->textAlignment = uikit::TextAlignment::Center;
  TalvoGlassUI::styleTitleLabel(title);
  auto note = TLLaidOut(uikit::make<uikit::UILabel>());
  note->text = "在这些时间段内，即使今天没有自动发送过消息，也不会发送塔沃";
  note->font = uikit::UIFont::systemFont(14);
  note->textAlignment = uikit::TextAlignment::Center;
  // Zero means no limit on lines, so the note wraps within the card: 320 wide less 20 on each side
  // leaves it 280.
  note->numberOfLines = 0;
  TalvoGlassUI::styleBodyLabel(note);

  auto table = TLLaidOut(uikit::make<uikit::UITableView>());
  table->style = uikit::TableViewStyle::Plain;
  TalvoGlassUI::styleGlassTableView(table);
  // The pointer shares the panel's existing owner count and merely points at its data source side.
  // One made from a bare `this` would start a second count and free the panel twice.
  table->setDataSource(std::shared_ptr<uikit::UITableViewDataSource>(sharedPanel(), this));
  table->setDelegate(std::shared_ptr<uikit::UITableViewDelegate>(sharedPanel(), this));
  table->registerCellClass(uikit::UITableViewCell::kClassName, kCellIdentifier);
  table->tag = kNoSendTimeTableTag;

  auto add = TLLaidOut(uikit::UIButton::withType(uikit::UIButton::Type::System));
  add->setTitle("添加时间段");
  TalvoGlassUI::stylePrimaryButton(add);
  auto close = TLLaidOut(uikit::UIButton::withType(uikit::UIButton::Type::System));
  close->setTitle("关闭");
  TalvoGlassUI::styleSecondaryButton(close);
  for (const uikit::ViewRef& v : std::vector<uikit::ViewRef>{title, note, table, add, close})
    card->addSubview(v);

  // The panel lives through "keepAlive"; the buttons hold it weakly.
  std::weak_ptr<TalvoSettingView> weak = sharedPanel();
  add->addAction(uikit::kControlEventTouchUpInside, [weak] {
    if (auto self = weak.lock()) self->addNoSendTimeButtonTapped();
  });
  close->addAction(uikit::kControlEventTouchUpInside, [weak] {
    if (auto self = weak.lock()) self->closeNoSendTimeButtonTapped();
  });

  // Runs after the views are in place, because a constraint needs its two views in one hierarchy.
  // The table has no height of its own: it fills what the title and note leave above the buttons,
  // which take 20 + 44 + 16 = 80 of the card's 500 at the bottom. Across, two buttons of 120 and
  // margins of 20 leave 40 between them.
  uikit::NSLayoutConstraint::activate({
      card->centerXAnchor().equalTo(overlay->centerXAnchor()),
      card->centerYAnchor().equalTo(overlay->centerYAnchor()),
      card->widthAnchor().equalToConstant(320),
      card->heightAnchor().equalToConstant(500),
      title->topAnchor().equalTo(card->topAnchor(), 20),
      title->leadingAnchor().equalTo(card->leadingAnchor(), 20),
      title->trailingAnchor().equalTo(card->trailingAnchor(), -20),
      note->topAnchor().equalTo(title->bottomAnchor(), 8),
      note->leadingAnchor().equalTo(card->leadingAnchor(), 20),
      note->trailingAnchor().equalTo(card->trailingAnchor(), -20),
      table->topAnchor().equalTo(note->bottomAnchor(), 16),
      table->leadingAnchor().equalTo(card->leadingAnchor()),
      table->trailingAnchor().equalTo(card->trailingAnchor()),
      table->bottomAnchor().equalTo(add->topAnchor(), -16),
      add->leadingAnchor().equalTo(card->leadingAnchor(), 20),
      add->bottomAnchor().equalTo(card->bottomAnchor(), -20),
      add->widthAnchor().equalToConstant(120),
      add->heightAnchor().equalToConstant(44),
      close->trailingAnchor().equalTo(card->trailingAnchor(), -20),
      close->bottomAnchor().equalTo(card->bottomAnchor(), -20),
      close->widthAnchor().equalToConstant(120),
      close->heightAnchor().equalToConstant(44),
  });

  // Nothing to show it on: the panel goes with its caller instead of waiting for the process to end.
  uikit::ViewControllerRef top = topViewController();
  if (!top) return;
  // From here the overlay owns the panel. Without this the panel could go as soon as the opening
  // call returns, and the buttons' weak pointers would then find nothing to act on.
  attach(*overlay, &kKeepAliveKey, uikit::toValue(sharedPanel()));
  attach(*this, &kOverlayKey, uikit::toValue(overlay), objc::AssociationPolicy::Assign);
  attach(*this, &kTableKey, uikit::toValue(table), objc::AssociationPolicy::Assign);
  top->view()->addSubview(overlay);
  foundation::nsLog(
      foundation::formatv("不发送时间段设置：当前有 %lu 个时间段", tl::noSendTimes(store()).size()));
  // The token is kept for closeNoSendTimeButtonTapped, which hands it back when the overlay is
  // gone.
  dialog_ = uikit::announceDialogShown({kClassName, kEditorTitle, "", {"添加时间段", "关闭"}});
  uikit::animate(kFadeDuration, [overlay] { overlay->alpha = 1; });
}

void TalvoSettingView::addNoSendTimeButtonTapped() {
  foundation::nsLog("添加时间段按钮被点击");
  addNoSendTime();
}

// The panel caches no rows, so a reload is all the screen needs after a change: each cell reads
// the stored list anew. Does nothing when no table is attached.
void TalvoSettingView::reloadNoSendTimeTable() {
  if (uikit::TableViewRef table = noSendTimeTableView()) table->reloadData();
}

void TalvoSettingView::addNoSendTime() {
  std::shared_ptr<TalvoFormInputView> form = TalvoFormInputView::initWithTitle(
      "添加时间段", "输入时间段（24小时制）", hourFields(std::nullopt, std::nullopt), "确定");
  if (!form) return;
  std::weak_ptr<TalvoSettingView> weak = sharedPanel();
  // The handler stores first and needs the panel only to redraw. If the editor is gone when the
  // form is confirmed, the window is still stored and just the reload is skipped.
  form->onConfirm = [weak](const std::vector<std::string>& texts) {
    // The result is the refusal text to show; an empty one means the window was taken.
    if (std::optional<std::string> refused =
            tl::addNoSendTime(store(), fieldText(texts, 0), fieldText(texts, 1))) {
      TalvoToast::showErrorToastWithMessage(*refused);
      return;
    }
    if (auto self = weak.lock()) self->reloadNoSendTimeTable();
  };
  form->show();
}

// The index is fixed when the dialog opens and used when it is confirmed, so it names the right
// window only while the list keeps its order in between. The hours are prefilled as plain numbers,
// 7 as "7", the form in which they are typed.
void TalvoSettingView::showEditNoSendTimeDialog(size_t index, int64_t startHour, int64_t endHour) {
  std::shared_ptr<TalvoFormInputView> form = TalvoFormInputView::initWithTitle(
      "编辑时间段", "修改时间段（24小时制）",
      hourFields(foundation::formatv("%ld", startHour), foundation::formatv("%ld", endHour)), "确定");
  if (!form) return;
  std::weak_ptr<TalvoSettingView> weak = sharedPanel();
  form->onConfirm = [weak, index](const std::vector<std::string>& texts) {
    if (std::optional<std::string> refused =
            tl::editNoSendTime(store(), index, fieldText(texts, 0), fieldText(texts, 1))) {
      TalvoToast::showErrorToastWithMessage(*refused);
      return;
    }
    if (auto self = weak.lock()) self->reloadNoSendTimeTable();
  };
  form->show();
}

void TalvoSettingView::noSendTimeSwitchChanged(const uikit::UISwitch& toggle) {
  // The tag is the row number set in noSendTimeCell. A negative one must stop here, since the cast
  // below would turn -1 into the largest size_t.
  if (toggle.tag < 0) return;
  tl::setNoSendTimeEnabled(store(), static_cast<size_t>(toggle.tag), toggle.on);
  // The row's tint follows the stored state, not the switch, so it changes only when the cell is
  // built again.
  reloadNoSendTimeTable();
}

void TalvoSettingView::closeNoSendTimeButtonTapped() {
  foundation::nsLog("关闭按钮被点击");
  uikit::ViewRef overlay = noSendTimeOverlayView();
  if (!overlay) return;
  // Held strongly, unlike in the button handlers, because the completion block still needs the
  // panel after the fade.
  std::shared_ptr<TalvoSettingView> self = sharedPanel();
  uikit::animate(
      kFadeDuration, [overlay] { overlay->alpha = 0; },
      [self, overlay](bool) {
        overlay->removeFromSuperview();
        uikit::announceDialogDismissed(self->dialog_);
        self->dialog_ = 0;
        // Dropped last. The block's own `self` and `overlay` keep both objects alive through the
        // steps above, so the token is reset on a live panel; they go when the block does.
        attach(*overlay, &kKeepAliveKey, objc::Value());
      });
}

// Fills one row from the stored list. A path outside the list, or a window for which no row text
// can be made, returns the cell before a switch is added.
uikit::TableViewCellRef TalvoSettingView::noSendTimeCell(uikit::UITableView& table, uikit::IndexPath path) {
  uikit::TableViewCellRef cell = table.dequeueReusableCell(kCellIdentifier);
  objc::Array windows = tl::noSendTimes(store());
  // The negative test comes before the cast, which would hide it. With an empty list even row 0
  // stops here, as 0 >= 0.
  if (!cell || path.row < 0 || static_cast<size_t>(path.row) >= windows.size()) return cell;
  // Refers into the local list, so it must not be kept beyond this call or captured by the
  // switch's handler.
  const objc::Value& window = windows[static_cast<size_t>(path.row)];
  std::optional<std::string> text = tl::noSendTimeRowText(window);
  if (!text) return cell;
  cell->textLabel()->text = *text;
  cell->textLabel()->font = uikit::UIFont::systemFont(16);
  // A window without "enabled" never applies, so it shows off, as one switched off does.
  bool on = tl::noSendTimeShownOn(window);
  // Each pass makes a new switch, so a reused cell does not carry a handler or tag from the row it
  // showed before.
  auto toggle = uikit::make<uikit::UISwitch>();
  TalvoGlassUI::styleLiquidGlassSwitch(toggle);
  // The row number doubles as the index into the stored list when the switch changes.
  toggle->tag = path.row;
  toggle->on = on;
  std::weak_ptr<TalvoSettingView> weak = sharedPanel();
  // The switch owns its handler. Capturing it strongly there would make it keep itself alive, so
  // the handler takes a weak pointer and does nothing once either side is gone.
  std::weak_ptr<uikit::UISwitch> weakToggle = toggle;
  toggle->addAction(uikit::kControlEventValueChanged, [weak, weakToggle] {
    auto self = weak.lock();
    auto shown = weakToggle.lock();
    if (self && shown) self->noSendTimeSwitchChanged(*shown);
  });
  cell->setAccessoryView(toggle);
  cell->backgroundColor = uikit::UIColor::system(on ? "systemGreen" : "systemRed")->withAlpha(0.1);
  return cell;
}
