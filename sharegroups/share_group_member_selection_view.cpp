#include "sharegroups/share_group_member_selection_view.h"

#include <algorithm>
#include <set>

#include "friends/friend_avatar.h"
#include "platform/dispatch/queue_checker.h"
#include "platform/foundation/ns_string.h"
#include "platform/objc/guarded.h"
#include "platform/objc/runtime.h"
#include "platform/process.h"
#include "platform/uikit/animation.h"
#include "platform/uikit/color.h"
#include "platform/uikit/font.h"
#include "platform/uikit/image.h"
#include "platform/uikit/layout.h"
#include "platform/uikit/uikit.h"
#include "sharegroups/share_group.h"
#include "ui/card_layout.h"
#include "ui/glass_ui.h"
#include "ui/kit_controls.h"
#include "ui/kit_object.h"
#include "ui/weak_action.h"

using objc::Value;
using uikit::IndexPath;

namespace {

constexpr const char* kSelectedKey = "selected";
// A record's text field; "" when missing or not a string.
std::string text(const objc::Dictionary& record, std::string_view key) {
  auto it = record.find(key);
  const std::string* s = it == record.end() ? nullptr : it->second.asString();
  return s ? *s : std::string();
}

bool isSelected(const objc::Dictionary& record) {
  auto it = record.find(kSelectedKey);
  return it != record.end() && it->second.asBool().value_or(false);
}

void setSelected(objc::Dictionary& record, bool selected) {
  record.insert_or_assign(std::string(kSelectedKey), Value(selected));
}

}  // namespace

std::shared_ptr<ShareGroupMemberSelectionView> ShareGroupMemberSelectionView::initWithFriends(
    const objc::Array& friends, const std::vector<std::string>& preselectedUserIds) {
  dispatch::checkMainQueue("ShareGroupMemberSelectionView::initWithFriends");
  auto view = makeKitObject<ShareGroupMemberSelectionView>(uikit::UIView::kClassName);
  std::set<std::string, std::less<>> wanted(preselectedUserIds.begin(), preselectedUserIds.end());
  wanted.erase("");  // a friend without a uid is never preselected
  for (const Value& f : friends) {
    objc::Dictionary record = f.asDictionary() ? *f.asDictionary() : objc::Dictionary{};
    setSelected(record, wanted.count(text(record, ShareGroupMemberKeyUid)) > 0);
    view->allMembers.push_back(std::move(record));
  }
  std::stable_sort(view->allMembers.begin(), view->allMembers.end(),
                   [](const objc::Dictionary& a, const objc::Dictionary& b) {
                     return foundation::localizedCaseInsensitiveCompare(
                                text(a, ShareGroupMemberKeyDisplayName),
                                text(b, ShareGroupMemberKeyDisplayName)) < 0;
                   });
  for (size_t i = 0; i < view->allMembers.size(); ++i) view->filtered.push_back(i);
  view->setupUI();
  view->updateConfirmTitle();
  return view;
}

void ShareGroupMemberSelectionView::setupUI() {
  backgroundColor = uikit::UIColor::clear();
  TalvoGlassUI::applyModalBackdropToView(sharedSelf());
  translatesAutoresizingMaskIntoConstraints = false;

  containerView = uikit::make<uikit::UIView>();
  containerView->translatesAutoresizingMaskIntoConstraints = false;
  TalvoGlassUI::installGlassBackgroundInContainer(containerView, 26);
  addSubview(containerView);

  titleLabel = uikit::make<uikit::UILabel>();
  titleLabel->translatesAutoresizingMaskIntoConstraints = false;
  titleLabel->text = "选择成员";
  titleLabel->font = uikit::UIFont::boldSystemFont(18);
  TalvoGlassUI::styleTitleLabel(titleLabel);
  titleLabel->textAlignment = uikit::TextAlignment::Center;
  containerView->addSubview(titleLabel);

  searchBar = uikit::make<uikit::UISearchBar>();
  searchBar->translatesAutoresizingMaskIntoConstraints = false;
  searchBar->placeholder = "搜索好友...";
  searchBar->setDelegate(std::shared_ptr<uikit::UISearchBarDelegate>(sharedSelf(), this));
  TalvoGlassUI::styleGlassSearchBar(searchBar);
  containerView->addSubview(searchBar);

  selectAllButton = TLSystemButton("全选");
  deselectAllButton = TLSystemButton("全不选");
  for (const uikit::ButtonRef& b : {selectAllButton, deselectAllButton}) {
    b->setTitleColor(TalvoGlassUI::primaryTextColor());
    containerView->addSubview(b);
  }

  tableView = TLPlainTable(std::static_pointer_cast<ShareGroupMemberSelectionView>(sharedSelf()), kRowHeight);
  TalvoGlassUI::styleGlassTableView(tableView);
  containerView->addSubview(tableView);

  confirmButton = TLSystemButton("");
  TalvoGlassUI::stylePrimaryButton(confirmButton);
  confirmButton->titleLabel()->font = uikit::UIFont::boldSystemFont(16);
  cancelButton = TLSystemButton("取消");
  TalvoGlassUI::styleSecondaryButton(cancelButton);
  containerView->addSubview(confirmButton);
  containerView->addSubview(cancelButton);

  // The actions hold the view weakly: its host view owns it while it shows.
  using Tap = void (ShareGroupMemberSelectionView::*)();
  for (auto [button, tapped] :
       {std::pair<uikit::ButtonRef, Tap>{selectAllButton, &ShareGroupMemberSelectionView::selectAllTapped},
        {deselectAllButton, &ShareGroupMemberSelectionView::deselectAllTapped},
        {confirmButton, &ShareGroupMemberSelectionView::confirmTapped},
        {cancelButton, &ShareGroupMemberSelectionView::cancelTapped}})
    button->addAction(uikit::kControlEventTouchUpInside, weakAction(sharedSelf(), tapped));

  uikit::UIView& card = *containerView;
  std::vector<uikit::ConstraintRef> constraints =
      TLListCardConstraints(card, *this, *confirmButton, *cancelButton);
  constraints.insert(constraints.end(),
                     {
                         titleLabel->topAnchor().equalTo(card.topAnchor(), 18),
                         titleLabel->leadingAnchor().equalTo(card.leadingAnchor(), 20),
                         titleLabel->trailingAnchor().equalTo(card.trailingAnchor(), -20),
                         searchBar->topAnchor().equalTo(titleLabel->bottomAnchor(), 8),
                         searchBar->leadingAnchor().equalTo(card.leadingAnchor(), 10),
                         searchBar->trailingAnchor().equalTo(card.trailingAnchor(), -10),
                         selectAllButton->topAnchor().equalTo(searchBar->bottomAnchor(), 8),
                         selectAllButton->leadingAnchor().equalTo(card.leadingAnchor(), 20),
                         deselectAllButton->centerYAnchor().equalTo(selectAllButton->centerYAnchor()),
                         deselectAllButton->trailingAnchor().equalTo(card.trailingAnchor(), -20),
                         tableView->topAnchor().equalTo(selectAllButton->bottomAnchor(), 8),
                         tableView->leadingAnchor().equalTo(card.leadingAnchor()),
                         tableView->trailingAnchor().equalTo(card.trailingAnchor()),
                         tableView->bottomAnchor().equalTo(confirmButton->topAnchor(), -12),
                     });
  uikit::NSLayoutConstraint::activate(constraints);
}

void ShareGroupMemberSelectionView::showInView(const uikit::ViewRef& hostView,
                                               const uikit::ViewControllerRef& presenter) {
  if (!hostView) return;
  alertPresenter = presenter;
  hostView->addSubview(sharedSelf());
  uikit::NSLayoutConstraint::activate({
      topAnchor().equalTo(hostView->topAnchor()),
      bottomAnchor().equalTo(hostView->bottomAnchor()),
      leadingAnchor().equalTo(hostView->leadingAnchor()),
      trailingAnchor().equalTo(hostView->trailingAnchor()),
  });
  setFrame(hostView->bounds());
  hostView->bringSubviewToFront(sharedSelf());
  dialog_ = uikit::announceDialogShown(
      {kClassName, titleLabel->text, "", {"全选", "全不选", confirmButton->currentTitle(), "取消"}});
  alpha = 0;
  containerView->transform = uikit::AffineTransform::scale(0.8, 0.8);
  auto self = std::static_pointer_cast<ShareGroupMemberSelectionView>(sharedSelf());
  uikit::animate(kShowDuration, [self] {
    self->alpha = 1;
    self->containerView->transform = uikit::AffineTransform::identity();
  });
}

void ShareGroupMemberSelectionView::hide() {
  if (closing_) return;
  closing_ = true;
  endEditing(true);
  auto self = std::static_pointer_cast<ShareGroupMemberSelectionView>(sharedSelf());
  uikit::animate(
      kHideDuration, [self] { self->alpha = 0; },
      [self](bool) {
        self->removeFromSuperview();
        uikit::announceDialogDismissed(self->dialog_);
      });
}

long ShareGroupMemberSelectionView::selectedCount() const {
  return static_cast<long>(std::count_if(allMembers.begin(), allMembers.end(), isSelected));
}

void ShareGroupMemberSelectionView::updateConfirmTitle() {
  confirmButton->setTitle("确定 (" + std::to_string(selectedCount()) + ")");
}

void ShareGroupMemberSelectionView::selectAllTapped() {
  for (objc::Dictionary& record : allMembers) setSelected(record, true);
  tableView->reloadData();
  updateConfirmTitle();
}

void ShareGroupMemberSelectionView::deselectAllTapped() {
  for (objc::Dictionary& record : allMembers) setSelected(record, false);
  tableView->reloadData();
  updateConfirmTitle();
}

void ShareGroupMemberSelectionView::confirmTapped() {
  if (closing_) return;
  objc::Array picked;
  for (const objc::Dictionary& record : allMembers)
    if (isSelected(record)) picked.push_back(Value(record));
  objc::Array members = ShareGroup::dedupedMembers(Value(std::move(picked)));
  if (auto d = delegate.lock()) d->shareGroupMemberSelectionViewDidConfirmMembers(*this, members);
  hide();
}

void ShareGroupMemberSelectionView::cancelTapped() {
  if (closing_) return;
  if (auto d = delegate.lock()) d->shareGroupMemberSelectionViewDidCancel(*this);
  hide();
}

// --- Table

objc::Dictionary* ShareGroupMemberSelectionView::recordAt(long row) {
  if (row < 0 || static_cast<size_t>(row) >= filtered.size()) return nullptr;
  return &allMembers[filtered[static_cast<size_t>(row)]];
}

long ShareGroupMemberSelectionView::numberOfRows(uikit::UITableView&, long) {
  return static_cast<long>(filtered.size());
}

std::optional<double> ShareGroupMemberSelectionView::heightForRow(uikit::UITableView&, IndexPath) {
  return kRowHeight;
}

uikit::TableViewCellRef ShareGroupMemberSelectionView::cellForRow(uikit::UITableView& table, IndexPath path) {
  uikit::TableViewCellRef cell = table.dequeueReusableCell(kCellIdentifier);
  if (!cell) cell = uikit::UITableViewCell::withStyle(uikit::CellStyle::Subtitle, kCellIdentifier);
  const objc::Dictionary* record = recordAt(path.row);
  if (!record) return cell;
  TLSetupFriendAvatarForCell(cell, kAvatarTag, text(*record, ShareGroupMemberKeyAvatarURL));
  cell->textLabel()->text = text(*record, ShareGroupMemberKeyDisplayName);
  cell->textLabel()->font = uikit::UIFont::systemFont(16);
  uikit::LabelRef detail = cell->detailTextLabel();
  if (detail) detail->text = text(*record, ShareGroupMemberKeySubTitle);
  bool selected = isSelected(*record);
  uikit::ColorRef white = uikit::UIColor::whiteColor();
  cell->accessoryType = selected ? uikit::CellAccessoryType::Checkmark : uikit::CellAccessoryType::None;
  cell->tintColor = selected ? white : uikit::UIColor::systemBlue();
  cell->backgroundColor =
      selected ? uikit::UIColor::systemBlue() : uikit::UIColor::system("systemBackground");
  cell->textLabel()->textColor = selected ? white : uikit::UIColor::system("label");
  if (detail) detail->textColor = selected ? white : uikit::UIColor::system("systemGray");
  return cell;
}

void ShareGroupMemberSelectionView::didSelectRow(uikit::UITableView& table, IndexPath path) {
  table.deselectRow(path, true);
  objc::Dictionary* record = recordAt(path.row);
  if (!record || closing_) return;
  setSelected(*record, !isSelected(*record));
  table.reloadRows({path}, uikit::RowAnimation::None);
  updateConfirmTitle();
}

// --- Search

void ShareGroupMemberSelectionView::searchBarTextDidChange(uikit::UISearchBar&, const std::string& query) {
  filtered.clear();
  for (size_t i = 0; i < allMembers.size(); ++i) {
    if (query.empty() ||
        foundation::containsIgnoringCase(text(allMembers[i], ShareGroupMemberKeyDisplayName), query) ||
        foundation::containsIgnoringCase(text(allMembers[i], ShareGroupMemberKeySubTitle), query))
      filtered.push_back(i);
  }
  tableView->reloadData();
}

void ShareGroupMemberSelectionView::searchBarSearchButtonClicked(uikit::UISearchBar& bar) {
  bar.resignFirstResponder();
}
