/*
 * Shows a modal card that lists the stored no-send windows, with a switch on each row, a tap to
 * edit, a swipe to delete and a button to add. The view keeps no copy of the list: it reads the
 * store whenever it needs rows, and changes go to the store before the table is refreshed. Rows,
 * switches and dialogs refer to a window by its index, which is checked again on use. An editor is
 * built by setupUI before present() puts it on the top screen, and closing fades it out before
 * removing it.
 */
#include "settings/no_send/no_send_time_view.h"

#include "platform/dispatch/queue_checker.h"
#include "platform/foundation/string_format.h"
#include "platform/foundation/system_log.h"
#include "platform/objc/class_builder.h"
#include "platform/objc/runtime.h"
#include "platform/uikit/animation.h"
#include "platform/uikit/font.h"
#include "platform/uikit/label.h"
#include "platform/uikit/layout.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/window.h"
#include "settings/no_send/no_send_time_editing.h"
#include "settings/page/top_view_controller.h"
#include "settings/user_agreement.h"
#include "store/settings_store.h"
#include "ui/glass_ui.h"
#include "ui/input_dialog.h"
#include "ui/kit_controls.h"
#include "ui/toast.h"
#include "ui/weak_action.h"

namespace {

// Used both as the card's heading and as the title in the dialog announcement.
constexpr const char* kEditorTitle = "不发送时间段设置";
constexpr const char* kCellIdentifier = "NoSendTimeCell";

TalvoSettingsStore& store() {
  return TalvoSettingsStore::sharedStore();
}

// The order matters: the confirm handlers read text 0 as the start hour and text 1 as the end
// hour. Empty optionals give a form without prefilled hours, as adding does.
std::vector<TalvoFormFieldSpec> hourFields(std::optional<std::string> start, std::optional<std::string> end) {
  return {TalvoFormFieldSpec::fieldWithPlaceholder("开始小时 (0-23)", std::move(start),
                                                   uikit::KeyboardType::NumberPad),
          TalvoFormFieldSpec::fieldWithPlaceholder("结束小时 (0-23)", std::move(end),
                                                   uikit::KeyboardType::NumberPad)};
}

std::optional<std::string> fieldText(const std::vector<std::string>& texts, size_t i) {
  // A short list gives nothing instead of a read past its end. The add function then counts the
  // hour as empty text, and the edit function refuses it.
  if (i >= texts.size()) return std::nullopt;
  return texts[i];
}

// The window of a row still inside the stored list, else nothing (the list changed meanwhile).
std::optional<objc::Value> windowAt(uikit::IndexPath path) {
  objc::Array windows = tl::noSendTimes(store());
  // The row is signed, so a negative one must be ruled out before the cast, which would turn it
  // into a huge index.
  if (path.row < 0 || static_cast<size_t>(path.row) >= windows.size()) return std::nullopt;
  return windows[static_cast<size_t>(path.row)];
}

}  // namespace

void registerTalvoNoSendTimeViewClass() {
  // make() calls this every time, so a class that is already registered is left as it is.
  if (objc::getClass(TalvoNoSendTimeView::kClassName)) return;
  objc::ClassBuilder(TalvoNoSendTimeView::kClassName, uikit::UIView::kClassName)
      .instanceType<TalvoNoSendTimeView>()
      .build();
}

std::shared_ptr<TalvoNoSendTimeView> TalvoNoSendTimeView::make() {
  // The class is registered first because the next line creates the view by its class name.
  registerTalvoNoSendTimeViewClass();
  return uikit::make<TalvoNoSendTimeView>(kClassName);
}

void TalvoNoSendTimeView::showNoSendTimeSettingView() {
  dispatch::checkMainQueue("TalvoNoSendTimeView::showNoSendTimeSettingView");
  // Until the agreement is accepted, this shows the agreement and returns; the same call does not
  // go on to open the editor.
  if (!TalvoUserAgreement::isAccepted(store())) {
    TalvoUserAgreement::show();
    return;
  }
  std::shared_ptr<TalvoNoSendTimeView> editor = make();
  if (!editor) return;
  editor->setupUI();
  editor->present();
}

// --- Building and showing

void TalvoNoSendTimeView::setupUI() {
  // The view covers the whole screen as the backdrop, and the card is centered in it.
  setFrame(uikit::UIScreen::mainScreen()->bounds);
  TalvoGlassUI::applyModalBackdropToView(sharedSelf());
  // Starts invisible, so that present() can fade it in to 1.
  alpha = 0;

  auto card = TLLaidOut(uikit::make<uikit::UIView>());
  TalvoGlassUI::installGlassBackgroundInContainer(card, 26);
  addSubview(card);

  auto title = TLLaidOut(uikit::make<uikit::UILabel>());
  title->text = kEditorTitle;
  title->font = uikit::UIFont::boldSystemFont(18);
  title->textAlignment = uikit::TextAlignment::Center;
  TalvoGlassUI::styleTitleLabel(title);
  auto note = TLLaidOut(uikit::make<uikit::UILabel>());
  note->text = "在这些时间段内，即使今天没有自动发送过消息，也不会发送塔沃";
  note->font = uikit::UIFont::systemFont(14);
  note->textAlignment = uikit::TextAlignment::Center;
  note->numberOfLines = 0;
  TalvoGlassUI::styleBodyLabel(note);

  tableView = TLLaidOut(uikit::make<uikit::UITableView>());
  uikit::UITableView& table = *tableView;
  table.style = uikit::TableViewStyle::Plain;
  TalvoGlassUI::styleGlassTableView(tableView);
  // The aliasing constructor gives a pointer to this object's data source side that shares
  // ownership with the editor's own pointer, so no second owner is created for the same object.
  // The delegate below is made the same way.
  table.setDataSource(std::shared_ptr<uikit::UITableViewDataSource>(sharedEditor(), this));
  table.setDelegate(std::shared_ptr<uikit::UITableViewDelegate>(sharedEditor(), this));
  // cellForRow dequeues with this same identifier, so the two must stay in step.
  table.registerCellClass(uikit::UITableViewCell::kClassName, kCellIdentifier);
  table.tag = kTableTag;

  auto add = TLLaidOut(uikit::UIButton::withType(uikit::UIButton::Type::System));
  add->setTitle("添加时间段");
  TalvoGlassUI::stylePrimaryButton(add);
  auto close = TLLaidOut(uikit::UIButton::withType(uikit::UIButton::Type::System));
  close->setTitle("关闭");
  TalvoGlassUI::styleSecondaryButton(close);
  // The five views must be inside the card before the constraints below are activated, since a
  // constraint needs its two views to share an ancestor.
  for (const uikit::ViewRef& v : std::vector<uikit::ViewRef>{title, note, tableView, add, close})
    card->addSubview(v);

  // The top screen's view holds the editor while it shows; the buttons hold it weakly.
  add->addAction(uikit::kControlEventTouchUpInside,
                 weakAction(sharedEditor(), &TalvoNoSendTimeView::addNoSendTimeButtonTapped));
  close->addAction(uikit::kControlEventTouchUpInside,
                   weakAction(sharedEditor(), &TalvoNoSendTimeView::closeNoSendTimeButtonTapped));

  // Trailing and bottom insets are negative because they point back into the card. The two buttons
  // fit side by side: 320 less two margins of 20 and two widths of 120 leaves a gap of 40. The
  // table has no height of its own and takes what remains between the note and the add button.
  uikit::NSLayoutConstraint::activate({
      card->centerXAnchor().equalTo(centerXAnchor()),
      card->centerYAnchor().equalTo(centerYAnchor()),
      card->widthAnchor().equalToConstant(320),
      card->heightAnchor().equalToConstant(500),
      title->topAnchor().equalTo(card->topAnchor(), 20),
      title->leadingAnchor().equalTo(card->leadingAnchor(), 20),
      title->trailingAnchor().equalTo(card->trailingAnchor(), -20),
      note->topAnchor().equalTo(title->bottomAnchor(), 8),
      note->leadingAnchor().equalTo(card->leadingAnchor(), 20),
      note->trailingAnchor().equalTo(card->trailingAnchor(), -20),
      table.topAnchor().equalTo(note->bottomAnchor(), 16),
      table.leadingAnchor().equalTo(card->leadingAnchor()),
      table.trailingAnchor().equalTo(card->trailingAnchor()),
      table.bottomAnchor().equalTo(add->topAnchor(), -16),
      add->leadingAnchor().equalTo(card->leadingAnchor(), 20),
      add->bottomAnchor().equalTo(card->bottomAnchor(), -20),
      add->widthAnchor().equalToConstant(120),
      add->heightAnchor().equalToConstant(44),
      close->trailingAnchor().equalTo(card->trailingAnchor(), -20),
      close->bottomAnchor().equalTo(card->bottomAnchor(), -20),
      close->widthAnchor().equalToConstant(120),
      close->heightAnchor().equalToConstant(44),
  });
}

// Answers false, with nothing added or announced, when there is no top view controller to show the
// editor on.
bool TalvoNoSendTimeView::present() {
  uikit::ViewControllerRef top = TLPresentedTopViewController();
  if (!top) return false;
  top->view()->addSubview(sharedSelf());
  foundation::nsLog(
      foundation::formatv("不发送时间段设置：当前有 %lu 个时间段", tl::noSendTimes(store()).size()));
  // The value is kept so that closing can announce the dismissal of this same dialog.
  dialog_ = uikit::announceDialogShown({kClassName, kEditorTitle, "", {"添加时间段", "关闭"}});
  std::shared_ptr<TalvoNoSendTimeView> self = sharedEditor();
  uikit::animate(kFadeDuration, [self] { self->alpha = 1; });
  return true;
}

void TalvoNoSendTimeView::closeNoSendTimeButtonTapped() {
  foundation::nsLog("关闭按钮被点击");
  // An editor that is no longer in a view has nothing to close, so a call after the removal ends
  // here.
  if (!superview()) return;
  std::shared_ptr<TalvoNoSendTimeView> self = sharedEditor();
  uikit::animate(
      kFadeDuration, [self] { self->alpha = 0; },
      [self](bool) {
        // Runs when the fade has ended; removing the view earlier would cut the fade short. The
        // captured self keeps the editor alive after its parent lets go of it, so dialog_ can
        // still be read and then cleared.
        self->removeFromSuperview();
        uikit::announceDialogDismissed(self->dialog_);
        self->dialog_ = 0;
      });
}

// --- Add, edit, switch

void TalvoNoSendTimeView::addNoSendTimeButtonTapped() {
  foundation::nsLog("添加时间段按钮被点击");
  addNoSendTime();
}

void TalvoNoSendTimeView::reloadTable() {
  // The table exists only once setupUI has run.
  if (tableView) tableView->reloadData();
}

void TalvoNoSendTimeView::addNoSendTime() {
  std::shared_ptr<TalvoFormInputView> form = TalvoFormInputView::initWithTitle(
      "添加时间段", "输入时间段（24小时制）", hourFields(std::nullopt, std::nullopt), "确定");
  if (!form) return;
  // The form may outlast the editor. Holding the editor weakly lets it go, and a confirmed window
  // is still stored; only the reload is skipped.
  std::weak_ptr<TalvoNoSendTimeView> weak = sharedEditor();
  form->onConfirm = [weak](const std::vector<std::string>& texts) {
    // A returned text means that nothing was stored, so it is shown as an error and the table is
    // left alone.
    if (std::optional<std::string> refused =
            tl::addNoSendTime(store(), fieldText(texts, 0), fieldText(texts, 1))) {
      TalvoToast::showErrorToastWithMessage(*refused);
      return;
    }
    if (auto self = weak.lock()) self->reloadTable();
  };
  form->show();
}

// Opens the form with the window's present hours filled in, so that confirming without a change
// passes the duplicate check, which leaves out the window's own index.
void TalvoNoSendTimeView::showEditNoSendTimeDialog(size_t index, int64_t startHour, int64_t endHour) {
  std::shared_ptr<TalvoFormInputView> form = TalvoFormInputView::initWithTitle(
      "编辑时间段", "修改时间段（24小时制）",
      hourFields(foundation::formatv("%ld", startHour), foundation::formatv("%ld", endHour)), "确定");
  if (!form) return;
  std::weak_ptr<TalvoNoSendTimeView> weak = sharedEditor();
  // The index is fixed when the form opens. If the list has become too short for it by the time of
  // confirming, the edit stores nothing and reports no error, and the reload then shows the list
  // as it is.
  form->onConfirm = [weak, index](const std::vector<std::string>& texts) {
    if (std::optional<std::string> refused =
            tl::editNoSendTime(store(), index, fieldText(texts, 0), fieldText(texts, 1))) {
      TalvoToast::showErrorToastWithMessage(*refused);
      return;
    }
    if (auto self = weak.lock()) self->reloadTable();
  };
  form->show();
}

void TalvoNoSendTimeView::noSendTimeSwitchChanged(const uikit::UISwitch& toggle) {
  // Cast to size_t, a negative tag would become a huge index.
  if (toggle.tag < 0) return;
  tl::setNoSendTimeEnabled(store(), static_cast<size_t>(toggle.tag), toggle.on);
  // The row's tint depends on the flag too, so the row is drawn again from what is now stored.
  reloadTable();
}

// --- The table

long TalvoNoSendTimeView::numberOfRows(uikit::UITableView&, long) {
  size_t count = tl::noSendTimes(store()).size();
  foundation::nsLog(foundation::formatv("时间段表格 numberOfRowsInSection: %lu", count));
  return static_cast<long>(count);
}

uikit::TableViewCellRef TalvoNoSendTimeView::cellForRow(uikit::UITableView& table, uikit::IndexPath path) {
  uikit::TableViewCellRef cell = table.dequeueReusableCell(kCellIdentifier);
  std::optional<objc::Value> window = windowAt(path);
  if (!cell || !window) return cell;
  std::optional<std::string> text = tl::noSendTimeRowText(*window);
  if (!text) return cell;
  cell->textLabel()->text = *text;
  cell->textLabel()->font = uikit::UIFont::systemFont(16);
  // A window without "enabled" never applies, so it shows off, as one switched off does.
  bool on = tl::noSendTimeShownOn(*window);
  // A new switch is made each time, so a reused cell does not keep a tag and action that belong to
  // another row.
  auto toggle = uikit::make<uikit::UISwitch>();
  TalvoGlassUI::styleLiquidGlassSwitch(toggle);
  // The tag carries the row to noSendTimeSwitchChanged, which uses it as the index of the window
  // to change.
  toggle->tag = path.row;
  toggle->on = on;
  toggle->addAction(uikit::kControlEventValueChanged,
                    weakAction(sharedEditor(), &TalvoNoSendTimeView::noSendTimeSwitchChanged, toggle));
  cell->setAccessoryView(toggle);
  // The tint follows the same reading as the switch: faint green for on, faint red for off or for
  // a window without the flag.
  cell->backgroundColor = uikit::UIColor::system(on ? "systemGreen" : "systemRed")->withAlpha(0.1);
  return cell;
}

void TalvoNoSendTimeView::didSelectRow(uikit::UITableView& table, uikit::IndexPath path) {
  table.deselectRow(path, true);
  // Read from the store again, because the list may have changed since the row was drawn; a row
  // that is gone opens no form.
  std::optional<objc::Value> window = windowAt(path);
  if (!window) return;
  // A missing hour is offered as 0: a window with just a start hour of 1 opens as 1 and 0, and
  // confirming stores both.
  showEditNoSendTimeDialog(static_cast<size_t>(path.row), (*window)["startHour"].asInt().value_or(0),
                           (*window)["endHour"].asInt().value_or(0));
}

// Every row may be edited, which is what lets the table offer the swipe to delete.
bool TalvoNoSendTimeView::canEditRow(uikit::UITableView&, uikit::IndexPath) {
  return true;
}

std::optional<std::string> TalvoNoSendTimeView::titleForDeleteConfirmationButton(uikit::UITableView&,
                                                                                 uikit::IndexPath) {
  return "删除";
}

void TalvoNoSendTimeView::commitEditingStyle(uikit::UITableView& table, uikit::CellEditingStyle style,
                                             uikit::IndexPath path) {
  // windowAt also guards the cast below, as it gives nothing for a row that is negative or past
  // the end.
  if (style != uikit::CellEditingStyle::Delete || !windowAt(path)) return;
  // The store must shrink before deleteRows: the table then asks numberOfRows again and expects
  // one row fewer than before.
  tl::removeNoSendTime(store(), static_cast<size_t>(path.row));
  table.deleteRows({path}, uikit::RowAnimation::Fade);
  // The rows below moved up: their switches must name their new rows.
  table.reloadData();
}
