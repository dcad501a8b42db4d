/*
 * Shows a modal picker of mutual friends: a searchable table in one or two sections, with buttons
 * to select, confirm and cancel. The selection lives in `mutableFriends`, the picker's own copy of
 * the records; the two filtered lists hold indexes into it and must be rebuilt when its order or
 * the search text changes. Taps change the records, then refresh the rows and the add button.
 * Confirming gives the picked records to a callback if one is set, else archives them in the
 * settings store and posts a notification. Closing goes through hide(), after which further button
 * and row taps do nothing.
 */
#include "friends/mutual_friends_selection_view.h"

#include <set>

#include "friends/default_add_message.h"
#include "friends/friend_avatar.h"
#include "friends/mutual_friend_record.h"
#include "friends/pending_selection.h"
#include "host/host_access.h"
#include "host/id_text.h"
#include "platform/dispatch/queue_checker.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/ns_string.h"
#include "platform/objc/class_builder.h"
#include "platform/objc/guarded.h"
#include "platform/objc/runtime.h"
#include "platform/process.h"
#include "platform/uikit/animation.h"
#include "platform/uikit/color.h"
#include "platform/uikit/font.h"
#include "platform/uikit/image.h"
#include "platform/uikit/layout.h"
#include "platform/uikit/uikit.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"
#include "ui/card_layout.h"
#include "ui/glass_ui.h"
#include "ui/input_dialog.h"
#include "ui/kit_controls.h"
#include "ui/toast.h"
#include "ui/weak_action.h"

using objc::Value;
using uikit::IndexPath;

namespace {

constexpr const char* kFlameSectionTitle = "🔥 火花好友";
constexpr const char* kOtherSectionTitle = "其他互关好友";
constexpr const char* kOnlySectionTitle = "互关好友";
constexpr const char* kStoreModeAddTitle = "添加选中";
constexpr const char* kCallbackModeAddTitle = "保存选中";
constexpr const char* kHandOverFailedText = "保存选中的好友失败，请重新选择";

}  // namespace

void registerMutualFriendsSelectionViewClass() {
  // The UIView class has to exist before a class can be built on top of it.
  uikit::ensureInstalled();
  // Registration runs for each new picker, so a class that is already there ends the call.
  if (objc::getClass(MutualFriendsSelectionView::kClassName)) return;
  objc::ClassBuilder(MutualFriendsSelectionView::kClassName, "UIView")
      .instanceType<MutualFriendsSelectionView>()
      .build();
}

// --- Default message

std::string MutualFriendsSelectionView::getDefaultAddMessage() {
  return TLDefaultAddMessage(TalvoSettingsStore::sharedStore());
}

// Static like its getter: the message belongs to the shared settings store and not to one picker,
// so a change applies to later pickers too.
void MutualFriendsSelectionView::setDefaultAddMessage(const std::optional<std::string>& message) {
  TLSetDefaultAddMessage(TalvoSettingsStore::sharedStore(), message);
}

// --- Building

std::shared_ptr<MutualFriendsSelectionView> MutualFriendsSelectionView::initWithFriends(
    const objc::Array& friends) {
  // Everything from here on builds and lays out views, which UIKit allows on the main queue only.
  dispatch::checkMainQueue("MutualFriendsSelectionView::initWithFriends");
  registerMutualFriendsSelectionViewClass();
  auto view = uikit::make<MutualFriendsSelectionView>(kClassName);
  if (!view) return nullptr;
  // The list as it was passed in stays untouched here and serves the title's counts; selection
  // changes go to the copies made below.
  view->friends = friends;
  for (const Value& f : friends) {
    // An entry that is no dictionary becomes an empty record instead of being dropped, so both
    // lists keep the same length.
    objc::Dictionary record = f.asDictionary() ? *f.asDictionary() : objc::Dictionary{};
    // Clears a selected flag that came in with the record, so a picker starts with nothing picked
    // unless preselection sets it.
    record.insert_or_assign(std::string(kMutualFriendKeySelected), Value(false));
    view->mutableFriends.push_back(std::move(record));
  }
  view->searchText = "";
  // The sort must come before the lists are built. They store positions, so sorting afterwards
  // would leave them pointing at other friends.
  view->sortFriendsForDisplay();
  view->rebuildFilteredLists();
  // The constraints refer to the views made here, so the two calls cannot change places.
  view->setupUI();
  view->setupConstraints();
  return view;
}

void MutualFriendsSelectionView::sortFriendsForDisplay() {
  sortMutualFriendsForDisplay(mutableFriends);
}

// Looks at the two shown texts only. With alias "A", nickname "N" and custom id "dy_a", the
// display name is "A" and the subtitle "dy_a", so a search for "N" does not find the friend.
bool MutualFriendsSelectionView::friendMatchesSearch(const objc::Dictionary& record) const {
  if (searchText.empty()) return true;
  return foundation::containsIgnoringCase(MutualFriendRecord::text(record, kMutualFriendKeyDisplayName),
                                          searchText) ||
         foundation::containsIgnoringCase(MutualFriendRecord::text(record, kMutualFriendKeySubTitle),
                                          searchText);
}

// Splits the matching records by flame and keeps their sorted order within each list. Flags true,
// false, true give the flame list {0, 2} and the other list {1}. Storing indexes rather than
// copies means a tick on a row changes the one record that is later handed over.
void MutualFriendsSelectionView::rebuildFilteredLists() {
  filteredFlameFriends.clear();
  filteredOtherFriends.clear();
  for (size_t i = 0; i < mutableFriends.size(); ++i) {
    if (!friendMatchesSearch(mutableFriends[i])) continue;
    (MutualFriendRecord::flag(mutableFriends[i], kMutualFriendKeyHasFlame) ? filteredFlameFriends
                                                                           : filteredOtherFriends)
        .push_back(i);
  }
}

void MutualFriendsSelectionView::setupUI() {
  backgroundColor = uikit::UIColor::clear();
  TalvoGlassUI::applyModalBackdropToView(sharedSelf());

  containerView = TLLaidOut(uikit::make<uikit::UIView>());
  TalvoGlassUI::installGlassBackgroundInContainer(containerView, 26);
  addSubview(containerView);

  // Counted over the input and not the search result, so the title stays the same while the user
  // types. Five friends with two flames read "(5 · 🔥2)"; without a flame the second part is left
  // out.
  size_t flames = 0;
  for (const Value& f : friends)
    if (const objc::Dictionary* d = f.asDictionary();
        d && MutualFriendRecord::flag(*d, kMutualFriendKeyHasFlame))
      ++flames;
  titleLabel = TLLaidOut(uikit::make<uikit::UILabel>());
  titleLabel->text =
      flames >= 1 ? "选择互关好友 (" + std::to_string(friends.size()) + " · 🔥" + std::to_string(flames) + ")"
                  : "选择互关好友 (" + std::to_string(friends.size()) + ")";
  titleLabel->font = uikit::UIFont::boldSystemFont(18);
  TalvoGlassUI::styleTitleLabel(titleLabel);
  titleLabel->textAlignment = uikit::TextAlignment::Center;
  containerView->addSubview(titleLabel);

  settingsButton = TLSystemButton("⚙️");
  settingsButton->titleLabel()->font = uikit::UIFont::systemFont(22);
  containerView->addSubview(settingsButton);

  searchBar = TLLaidOut(uikit::make<uikit::UISearchBar>());
  searchBar->placeholder = "搜索好友...";
  // This pointer shares ownership with the view but points at its search bar delegate base, which
  // may lie at another address than the view itself.
  searchBar->setDelegate(std::shared_ptr<uikit::UISearchBarDelegate>(sharedSelf(), this));
  TalvoGlassUI::styleGlassSearchBar(searchBar);
  searchBar->searchBarStyle = uikit::SearchBarStyle::Minimal;
  containerView->addSubview(searchBar);

  selectAllButton = TLSystemButton("全选");
  deselectAllButton = TLSystemButton("全不选");
  for (const uikit::ButtonRef& b : {selectAllButton, deselectAllButton}) {
    b->setTitleColor(TalvoGlassUI::primaryTextColor());
    b->titleLabel()->font = uikit::UIFont::systemFont(16);
    containerView->addSubview(b);
  }

  tableView = TLPlainTable(std::static_pointer_cast<MutualFriendsSelectionView>(sharedSelf()), kRowHeight);
  TalvoGlassUI::styleGlassTableView(tableView);
  containerView->addSubview(tableView);

  addButton = TLSystemButton(kStoreModeAddTitle);
  TalvoGlassUI::stylePrimaryButton(addButton);
  addButton->titleLabel()->font = uikit::UIFont::boldSystemFont(16);
  cancelButton = TLSystemButton("取消");
  TalvoGlassUI::styleSecondaryButton(cancelButton);
  cancelButton->titleLabel()->font = uikit::UIFont::systemFont(16);
  containerView->addSubview(addButton);
  containerView->addSubview(cancelButton);

  // Each action holds the picker weakly: the window owns it while it is shown.
  using Tap = void (MutualFriendsSelectionView::*)();
  // The first entry spells out the pair type, and the compiler takes the element type of the whole
  // list from it. The braces of the other entries cannot be deduced alone.
  for (auto [button, tapped] :
       {std::pair<uikit::ButtonRef, Tap>{settingsButton, &MutualFriendsSelectionView::settingsButtonTapped},
        {selectAllButton, &MutualFriendsSelectionView::selectAllButtonTapped},
        {deselectAllButton, &MutualFriendsSelectionView::deselectAllButtonTapped},
        {addButton, &MutualFriendsSelectionView::addButtonTapped},
        {cancelButton, &MutualFriendsSelectionView::cancelButtonTapped}})
    button->addAction(uikit::kControlEventTouchUpInside, weakAction(sharedSelf(), tapped));
}

// The shared helper places the card and the two bottom buttons; the rest is chained from the title
// down. The table gets no height of its own: it fills what is left between the select buttons and
// 15 points above the add button. Offsets grow to the right and downwards, hence the negative
// values on trailing and bottom edges.
void MutualFriendsSelectionView::setupConstraints() {
  uikit::UIView& card = *containerView;
  std::vector<uikit::ConstraintRef> constraints =
      TLListCardConstraints(card, *this, *addButton, *cancelButton);
  constraints.insert(constraints.end(),
                     {
                         titleLabel->topAnchor().equalTo(card.topAnchor(), 20),
                         titleLabel->leadingAnchor().equalTo(card.leadingAnchor(), 20),
                         titleLabel->trailingAnchor().equalTo(settingsButton->leadingAnchor(), -10),

                         settingsButton->centerYAnchor().equalTo(titleLabel->centerYAnchor()),
                         settingsButton->trailingAnchor().equalTo(card.trailingAnchor(), -20),
                         settingsButton->widthAnchor().equalToConstant(30),
                         settingsButton->heightAnchor().equalToConstant(30),

                         searchBar->topAnchor().equalTo(titleLabel->bottomAnchor(), 10),
                         searchBar->leadingAnchor().equalTo(card.leadingAnchor(), 10),
                         searchBar->trailingAnchor().equalTo(card.trailingAnchor(), -10),

                         selectAllButton->topAnchor().equalTo(searchBar->bottomAnchor(), 10),
                         selectAllButton->leadingAnchor().equalTo(card.leadingAnchor(), 20),
                         selectAllButton->widthAnchor().equalToConstant(60),

                         deselectAllButton->topAnchor().equalTo(searchBar->bottomAnchor(), 10),
                         deselectAllButton->trailingAnchor().equalTo(card.trailingAnchor(), -20),
                         deselectAllButton->widthAnchor().equalToConstant(60),

                         tableView->topAnchor().equalTo(selectAllButton->bottomAnchor(), 10),
                         tableView->leadingAnchor().equalTo(card.leadingAnchor()),
                         tableView->trailingAnchor().equalTo(card.trailingAnchor()),
                         tableView->bottomAnchor().equalTo(addButton->topAnchor(), -15),
                     });
  // Activation needs the views to share an ancestor already, otherwise UIKit raises. setupUI has
  // added them all by now.
  uikit::NSLayoutConstraint::activate(constraints);
}

// --- Presenting and hiding

std::shared_ptr<MutualFriendsSelectionView> MutualFriendsSelectionView::presentWithFriends(
    const objc::Array& friends) {
  // Without a mode step the picker stays in store mode: confirming writes to the settings store,
  // and friends already added cannot be picked.
  return present(friends, {});
}

std::shared_ptr<MutualFriendsSelectionView> MutualFriendsSelectionView::presentWithFriends(
    const objc::Array& friends, const Value& preselectedUids, ConfirmBlock onConfirm) {
  // Runs inside present(), after the view is built and before it is shown, so capturing the
  // arguments by reference is enough.
  return present(friends, [&](MutualFriendsSelectionView& view) {
    // Has to be set before the preselection, which refreshes the add button and takes its title
    // from whether a block is present.
    view.selectionConfirmedBlock = std::move(onConfirm);
    // Also needed before the preselection: with the added state still in force, a preselected
    // friend who is already added would not be counted as picked.
    view.ignoreAlreadyAddedState = true;
    // Set here as well because the preselection returns early when no uid is wanted, and then it
    // leaves the title alone.
    view.addButton->setTitle(kCallbackModeAddTitle);
    view.setPreselectedUids(preselectedUids);
  });
}

std::shared_ptr<MutualFriendsSelectionView> MutualFriendsSelectionView::present(
    const objc::Array& friends, const std::function<void(MutualFriendsSelectionView&)>& mode) {
  uikit::WindowRef window = TalvoGlassUI::keyWindow();
  // Without a window or without friends nothing is shown, and the caller gets nullptr back. No
  // notification is posted in that case.
  if (!window || friends.empty()) return nullptr;
  std::shared_ptr<MutualFriendsSelectionView> view = initWithFriends(friends);
  if (!view) return nullptr;
  if (mode) mode(*view);

  view->setFrame(window->bounds());
  // Lets the backdrop follow the window when its size changes, for example on rotation; the frame
  // above is only set once.
  view->autoresizingMask = uikit::kAutoresizingFlexibleWidth | uikit::kAutoresizingFlexibleHeight;
  window->addSubview(view);
  window->bringSubviewToFront(view);
  // Announced after the mode step, so the add button's title already carries the mode and the
  // preselected count. The handle is kept because hide() needs it to announce the dismissal.
  view->dialog_ = uikit::announceDialogShown(
      {kClassName, view->titleLabel->text, "", {"全选", "全不选", view->addButton->currentTitle(), "取消"}});

  // The starting point of the animation: transparent and at 92 percent size. Without it the spring
  // below would have nothing to change.
  view->alpha = 0;
  view->containerView->transform = uikit::AffineTransform::scale(0.92, 0.92);
  uikit::animateSpring(0.28, 0, 0.86, 0.5, 0, [view] {
    view->alpha = 1;
    view->containerView->transform = uikit::AffineTransform::identity();
  });
  return view;
}

// Ticks the friends whose uid is in the list. It only adds ticks; uids that match no friend are
// ignored, and a value that is no list counts as empty.
void MutualFriendsSelectionView::setPreselectedUids(const Value& uids) {
  // The ids are gathered as texts since the records' uids are compared as text; an entry that
  // yields no id text is skipped.
  std::set<std::string, std::less<>> wanted;
  if (const objc::Array* list = uids.asArray()) {
    for (const Value& uid : *list) {
      if (std::optional<std::string> text = tl::host::integerOrTextIdText(uid))
        wanted.insert(std::move(*text));
    }
  }
  if (wanted.empty()) return;
  for (objc::Dictionary& record : mutableFriends) {
    if (wanted.count(MutualFriendRecord::text(record, kMutualFriendKeyUid)))
      record.insert_or_assign(std::string(kMutualFriendKeySelected), Value(true));
  }
  // The table is not reloaded here, as present() calls this before the view is in the window.
  rebuildFilteredLists();
  updateAddButtonState();
}

void MutualFriendsSelectionView::hide() {
  // A second call would run the animation again and announce the dismissal twice. The flag is set
  // before the animation starts, so taps during the fade-out are ignored as well.
  if (closing_) return;
  closing_ = true;
  endEditing(true);
  // Both blocks hold the view strongly, which keeps it alive until the completion has removed it,
  // even if the caller lets go earlier.
  auto self = std::static_pointer_cast<MutualFriendsSelectionView>(sharedSelf());
  uikit::animate(
      kHideDuration, 0, uikit::kAnimationOptionCurveEaseInOut,
      [self] {
        self->alpha = 0;
        self->containerView->transform = uikit::AffineTransform::scale(0.8, 0.8);
      },
      [self](bool) {
        // The view leaves the window first, so whoever hears of the dismissal no longer finds it
        // there.
        self->removeFromSuperview();
        uikit::announceDialogDismissed(self->dialog_);
      });
}

// --- Selection

bool MutualFriendsSelectionView::isAdded(const objc::Dictionary& record) const {
  // In callback mode the already-added mark is ignored and such friends can be picked like others;
  // in store mode it locks them.
  return !ignoreAlreadyAddedState && MutualFriendRecord::flag(record, kMutualFriendKeyIsAlreadyAdded);
}

bool MutualFriendsSelectionView::isPicked(const objc::Dictionary& record) const {
  // The selected flag alone is not enough: a record that came to be both selected and added is
  // left out of the count and of the result.
  return MutualFriendRecord::flag(record, kMutualFriendKeySelected) && !isAdded(record);
}

// Goes through all records and not the filtered lists, so friends ticked earlier and now hidden by
// a search are still counted and handed over. The result keeps the display order.
std::vector<objc::Dictionary> MutualFriendsSelectionView::pickedFriends() const {
  std::vector<objc::Dictionary> picked;
  for (const objc::Dictionary& record : mutableFriends)
    if (isPicked(record)) picked.push_back(record);
  return picked;
}

std::string MutualFriendsSelectionView::addButtonBaseTitle() const {
  return selectionConfirmedBlock ? kCallbackModeAddTitle : kStoreModeAddTitle;
}

void MutualFriendsSelectionView::updateAddButtonState() {
  // With nothing picked the button shows its plain title, disabled and at half opacity. With three
  // picked in store mode it reads "添加选中 (3)".
  size_t k = pickedFriends().size();
  addButton->setTitle(k >= 1 ? addButtonBaseTitle() + " (" + std::to_string(k) + ")" : addButtonBaseTitle());
  addButton->enabled = k >= 1;
  addButton->alpha = k >= 1 ? 1 : 0.5;
}

void MutualFriendsSelectionView::filterFriendsWithSearchText(const std::optional<std::string>& text) {
  // No text and an empty text both show everyone. Ticks survive a change of search because they
  // sit in the records and not in the lists.
  searchText = text.value_or("");
  rebuildFilteredLists();
  tableView->reloadData();
  updateAddButtonState();
}

void MutualFriendsSelectionView::selectAllButtonTapped() {
  if (closing_) return;
  // Covers the whole list and not just the search result: with 2 of 12 friends shown, all 12 are
  // ticked, except those locked as already added.
  for (objc::Dictionary& record : mutableFriends)
    if (!isAdded(record)) record.insert_or_assign(std::string(kMutualFriendKeySelected), Value(true));
  // A reload is enough here. The filter does not look at the selected flag, so the lists stay
  // valid.
  tableView->reloadData();
  updateAddButtonState();
}

void MutualFriendsSelectionView::deselectAllButtonTapped() {
  if (closing_) return;
  // Added friends are cleared too, which changes no count, since isPicked leaves them out in store
  // mode anyway.
  for (objc::Dictionary& record : mutableFriends)
    record.insert_or_assign(std::string(kMutualFriendKeySelected), Value(false));
  tableView->reloadData();
  updateAddButtonState();
}

void MutualFriendsSelectionView::addButtonTapped() {
  // Keeps a second tap during the fade-out from handing the selection over twice.
  if (closing_) return;
  std::vector<objc::Dictionary> picked = pickedFriends();
  objc::Array list(picked.begin(), picked.end());
  foundation::NotificationCenter& center = foundation::NotificationCenter::defaultCenter();
  if (selectionConfirmedBlock) {
    // The local copy keeps the block alive during the call, even if the callback replaces the
    // member. Callback mode passes an empty list on as well; the check for nothing picked applies
    // to store mode only.
    ConfirmBlock block = selectionConfirmedBlock;
    block(list);
    hide();
    return;
  }
  if (list.empty()) {
    // Nothing picked: the screen that opened the picker comes back, as on cancel.
    center.post(std::string(TLMutualFriendsDidCancelNotification), uikit::selfValue(*this));
    hide();
    return;
  }
  foundation::Result<objc::Data> archive = foundation::KeyedArchiver::archivedData(Value(list));
  if (archive.ok()) {
    // The data must be stored before the notification goes out, so that an observer reading the
    // store in response finds the new selection.
    TalvoSettingsStore::sharedStore().setData(Value(archive.value()), TalvoSettingsKeyPendingMutualFriends);
    center.post(std::string(TLMutualFriendsDataStoredNotification), uikit::selfValue(*this),
                {{"count", Value(static_cast<uint64_t>(list.size()))}});
  } else {
    // Nothing can be handed over: say so, and let the screen that opened the picker come back.
    TalvoToast::showErrorToastWithMessage(kHandOverFailedText);
    center.post(std::string(TLMutualFriendsDidCancelNotification), uikit::selfValue(*this));
  }
  hide();
}

void MutualFriendsSelectionView::cancelButtonTapped() {
  if (closing_) return;
  // Posted in callback mode too; the confirm block is not called on cancel.
  foundation::NotificationCenter::defaultCenter().post(std::string(TLMutualFriendsDidCancelNotification),
                                                       uikit::selfValue(*this));
  hide();
}

void MutualFriendsSelectionView::settingsButtonTapped() {
  if (closing_) return;
  std::shared_ptr<TalvoCustomInputView> dialog =
      TalvoCustomInputView::initWithTitle("设置默认消息", "设置添加互换好友时的默认消息内容",
                                          getDefaultAddMessage(), "输入默认消息（如：🔥）", "确定");
  if (!dialog) return;
  // The block captures nothing and uses static functions only, so it works even if the picker is
  // gone when the dialog is confirmed.
  dialog->onConfirm = [](const std::string& text) {
    // White space alone is no message.
    if (!TLIsNonBlankText(text)) return;
    setDefaultAddMessage(text);
    TalvoToast::showSuccessToastWithMessage("默认消息已设置为：" + text);
  };
  dialog->show();
}

// --- Table

bool MutualFriendsSelectionView::showsFlameSection(long section) const {
  // With both lists filled, section 0 is the flame section and section 1 the other. With only one
  // filled, the single section shows that one. With both empty the answer is false, which leads to
  // the other list and zero rows.
  if (!filteredFlameFriends.empty() && !filteredOtherFriends.empty()) return section == 0;
  return !filteredFlameFriends.empty();
}

const std::vector<size_t>& MutualFriendsSelectionView::rowsOf(long section) const {
  return showsFlameSection(section) ? filteredFlameFriends : filteredOtherFriends;
}

long MutualFriendsSelectionView::numberOfSections(uikit::UITableView&) {
  // One section remains even when the search matches nobody, so the table shows a header above no
  // rows.
  return !filteredFlameFriends.empty() && !filteredOtherFriends.empty() ? 2 : 1;
}

long MutualFriendsSelectionView::numberOfRows(uikit::UITableView&, long section) {
  return static_cast<long>(rowsOf(section).size());
}

std::optional<std::string> MutualFriendsSelectionView::titleForHeader(uikit::UITableView&, long section) {
  if (showsFlameSection(section)) return kFlameSectionTitle;
  // The "other" title makes sense only beside a flame section. Without flame friends in the result
  // the single section gets the neutral title.
  return filteredFlameFriends.empty() ? kOnlySectionTitle : kOtherSectionTitle;
}

std::optional<double> MutualFriendsSelectionView::heightForRow(uikit::UITableView&, IndexPath) {
  return kRowHeight;
}

void MutualFriendsSelectionView::willDisplayHeaderView(uikit::UITableView&, const uikit::ViewRef& header,
                                                       long) {
  // Only the standard header view has the label styled here; any other kind is left as it is.
  if (auto h = std::dynamic_pointer_cast<uikit::UITableViewHeaderFooterView>(header)) {
    h->textLabel()->textColor = TalvoGlassUI::secondaryTextColor();
    h->textLabel()->font = uikit::UIFont::systemFont(13, uikit::kFontWeightSemibold);
  }
}

uikit::TableViewCellRef MutualFriendsSelectionView::cellForRow(uikit::UITableView& table, IndexPath path) {
  // The cell may come from another row, so everything that depends on the record is set again
  // below in both directions. Setting a colour or checkmark only when it applies would leave the
  // old row's look behind.
  uikit::TableViewCellRef cell = table.dequeueReusableCell(kCellIdentifier);
  if (!cell) cell = uikit::UITableViewCell::withStyle(uikit::CellStyle::Subtitle, kCellIdentifier);
  const std::vector<size_t>& rows = rowsOf(path.section);
  // A path that no longer fits the current lists gets the cell without content instead of reading
  // past the end.
  if (path.row < 0 || static_cast<size_t>(path.row) >= rows.size()) return cell;
  const objc::Dictionary& record = mutableFriends[rows[static_cast<size_t>(path.row)]];
  bool flame = MutualFriendRecord::flag(record, kMutualFriendKeyHasFlame);
  bool added = isAdded(record);
  bool selected = MutualFriendRecord::flag(record, kMutualFriendKeySelected);

  setupAvatarForCell(cell, record);
  std::string title = MutualFriendRecord::text(record, kMutualFriendKeyDisplayName);
  if (flame) title = "🔥 " + title;
  if (added) title += " ✓";
  cell->textLabel()->text = title;
  cell->textLabel()->font = uikit::UIFont::systemFont(16);

  std::vector<std::string> parts;
  // A flame friend with 12 days and subtitle "xm" who is already added reads "火花 12 天 · xm · 已添加".
  // Missing parts are left out together with their separator.
  int64_t days = MutualFriendRecord::integer(record, kMutualFriendKeyChatDays);
  if (flame && days >= 1) parts.push_back("火花 " + std::to_string(days) + " 天");
  if (std::string sub = MutualFriendRecord::text(record, kMutualFriendKeySubTitle); !sub.empty())
    parts.push_back(sub);
  if (added) parts.push_back("已添加");
  std::string detail;
  for (const std::string& p : parts) detail += (detail.empty() ? "" : " · ") + p;
  if (uikit::LabelRef label = cell->detailTextLabel()) {
    label->text = detail;
    label->font = uikit::UIFont::systemFont(14);
  }
  // The checkmark follows the raw flag, while the background below puts the added state first.
  cell->accessoryType = selected ? uikit::CellAccessoryType::Checkmark : uikit::CellAccessoryType::None;

  uikit::ColorRef white = uikit::UIColor::whiteColor();
  bool coloured = added || selected;
  // The order of the cases decides: added wins over selected, and a selected flame friend gets
  // orange before the plain blue is considered.
  cell->backgroundColor = added               ? uikit::UIColor::systemGreen()
                          : selected && flame ? uikit::UIColor::system("systemOrange")
                          : selected          ? uikit::UIColor::systemBlue()
                                              : uikit::UIColor::clear();
  // The checkmark is drawn in the tint colour, so on a coloured row it has to be white; blue would
  // vanish on the blue background.
  cell->tintColor = coloured ? white : uikit::UIColor::systemBlue();
  cell->textLabel()->textColor = coloured ? white : TalvoGlassUI::primaryTextColor();
  if (uikit::LabelRef label = cell->detailTextLabel()) {
    label->textColor = coloured ? white
                       : flame  ? uikit::UIColor::system("systemOrange")
                                : TalvoGlassUI::secondaryTextColor();
  }
  return cell;
}

void MutualFriendsSelectionView::setupAvatarForCell(const uikit::TableViewCellRef& cell,
                                                    const objc::Dictionary& record) {
  TLSetupFriendAvatarForCell(cell, kAvatarTag, MutualFriendRecord::text(record, kMutualFriendKeyAvatarURL));
}

void MutualFriendsSelectionView::didSelectRow(uikit::UITableView& table, IndexPath path) {
  // Comes before the checks below, so the row's highlight goes away even when the tap changes
  // nothing.
  table.deselectRow(path, true);
  if (closing_) return;
  const std::vector<size_t>& rows = rowsOf(path.section);
  if (path.row < 0 || static_cast<size_t>(path.row) >= rows.size()) return;
  // A reference into `mutableFriends`, not a copy, so that flipping the flag below changes what
  // pickedFriends() later collects.
  objc::Dictionary& record = mutableFriends[rows[static_cast<size_t>(path.row)]];
  if (isAdded(record)) return;
  record.insert_or_assign(std::string(kMutualFriendKeySelected),
                          Value(!MutualFriendRecord::flag(record, kMutualFriendKeySelected)));
  // One row is enough: the flag affects neither the sort nor the section, so no other row moves.
  table.reloadRows({path}, uikit::RowAnimation::None);
  updateAddButtonState();
}

// --- Search bar

void MutualFriendsSelectionView::searchBarTextDidChange(uikit::UISearchBar&, const std::string& text) {
  filterFriendsWithSearchText(text);
}

void MutualFriendsSelectionView::searchBarSearchButtonClicked(uikit::UISearchBar& bar) {
  // Only puts the keyboard away. The filter has already been applied with each change of the text.
  bar.resignFirstResponder();
}

void MutualFriendsSelectionView::searchBarCancelButtonClicked(uikit::UISearchBar& bar) {
  bar.setText("");
  bar.resignFirstResponder();
  // The filter is reset directly, without relying on setText to report the change. The selection
  // stays as it was.
  filterFriendsWithSearchText("");
}
