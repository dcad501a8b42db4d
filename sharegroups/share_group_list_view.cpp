/*
 * Draws the share groups as a modal card and turns taps on it into calls to ShareGroupManager.
 * init builds the card and loads a snapshot of the groups; present puts it in the window and fades
 * it in. Edits run through dialogs whose callbacks hold the list weakly, write to the manager, and
 * then have reloadGroups take a new snapshot. Once hide has set hiding_, row taps, closing,
 * creating and late friend lookups are ignored. In pick mode a row tap or "关闭" ends in finishPick
 * instead.
 */
#include "sharegroups/share_group_list_view.h"

#include "friends/mutual_friends.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/queue_checker.h"
#include "platform/foundation/system_log.h"
#include "platform/objc/exception.h"
#include "platform/uikit/animation.h"
#include "platform/uikit/font.h"
#include "platform/uikit/layout.h"
#include "platform/uikit/uikit.h"
#include "sharegroups/share_group_manager.h"
#include "ui/card_layout.h"
#include "ui/glass_ui.h"
#include "ui/input_dialog.h"
#include "ui/kit_controls.h"
#include "ui/kit_object.h"
#include "ui/message_dialog.h"
#include "ui/sheets.h"
#include "ui/toast.h"
#include "ui/weak_action.h"

using uikit::IndexPath;

namespace {

constexpr const char* kManageTitle = "分享分组管理";
constexpr const char* kPickTitle = "发送到分组";
constexpr const char* kGroupGone = "该分组已不存在，成员未保存";

const char* const kHelpLines[] = {
    "分享分组功能使用说明",
    "",
    "【功能逻辑】",
    "• 预先把常发的好友编成分组",
    "• 在抖音原生分享面板一键发给整组",
    "• 一次把同一个视频发给组内所有人",
    "",
    "【如何使用】",
    "1. 点击【新建分组】，输入分组名称",
    "2. 进入分组，点击添加成员（从互关好友里勾选）",
    "3. 在设置页开启「分享面板显示发给分组」",
    "4. 刷到想分享的视频，点分享按钮",
    "5. 在分享面板右上角点【发给分组】",
    "6. 选择分组，即可把视频发给整组成员",
    "",
    "【分组管理】",
    "• 点击分组：进入编辑成员",
    "• 成员可随时增删",
    "",
    "【注意事项】",
    "• 仅支持互相关注的好友",
    "• 需先和对方有过聊天会话",
    "• 如遇问题请重启抖音",
    "• 功能仅供学习交流使用",
};

std::string helpText() {
  std::string out;
  // The break goes before a line and only once there is text, so the first line gets none. An
  // empty entry adds just its break: the first three entries give "分享分组功能使用说明\n\n【功能逻辑】", with one
  // blank line between.
  for (const char* line : kHelpLines) out += (out.empty() ? "" : "\n") + std::string(line);
  return out;
}

uikit::ButtonRef systemButton(const std::string& title, double fontSize) {
  uikit::ButtonRef button = TLSystemButton(title);
  button->titleLabel()->font = uikit::UIFont::boldSystemFont(fontSize);
  return button;
}

}  // namespace

uikit::WindowRef TLShareGroupListKeyWindow() {
  return TalvoGlassUI::keyWindow();
}

std::shared_ptr<ShareGroupListView> ShareGroupListView::init() {
  dispatch::checkMainQueue("ShareGroupListView::init");
  // The build steps run on the finished object because setupUI hands sharedSelf() to the backdrop,
  // the table and the button actions.
  auto view = makeKitObject<ShareGroupListView>(uikit::UIView::kClassName);
  try {
    view->setupUI();
    view->reloadGroups();
  } catch (const std::exception& e) {
    // The view may be half built here, which is why later methods test titleLabel, containerView
    // and tableView before using them.
    foundation::SystemLog::current().log(std::string("[ShareGroupListView] init 异常: ") + e.what());
  }
  return view;
}

std::shared_ptr<ShareGroupListView> ShareGroupListView::show() {
  // Checked before init, so without a window nothing is built.
  if (!TLShareGroupListKeyWindow()) return nullptr;
  std::shared_ptr<ShareGroupListView> view = init();
  view->present();
  return view;
}

std::shared_ptr<ShareGroupListView> ShareGroupListView::showPickerWithCompletion(PickCompletion completion) {
  if (!TLShareGroupListKeyWindow()) return nullptr;
  std::shared_ptr<ShareGroupListView> view = init();
  // Set after init has already filled the table. That needs no reload, since rows look the same in
  // both modes and only didSelectRow and closeTapped read the flag.
  view->pickMode = true;
  view->pickCompletion = std::move(completion);
  // Must come before present, which passes the label's text on as the announced dialog title.
  if (view->titleLabel) view->titleLabel->text = kPickTitle;
  view->present();
  return view;
}

std::weak_ptr<ShareGroupListView> ShareGroupListView::weakSelf() {
  return std::static_pointer_cast<ShareGroupListView>(sharedSelf());
}

void ShareGroupListView::setupUI() {
  if (uikit::WindowRef window = TLShareGroupListKeyWindow()) setFrame(window->bounds());
  // The frame above is a one-time copy of the window's bounds; the flexible width and height let
  // the overlay follow later size changes such as rotation.
  autoresizingMask = uikit::kAutoresizingFlexibleWidth | uikit::kAutoresizingFlexibleHeight;
  TalvoGlassUI::applyModalBackdropToView(sharedSelf());

  containerView = uikit::make<uikit::UIView>();
  // Without this, UIKit would turn the autoresizing mask into constraints of its own that conflict
  // with the ones activated below.
  containerView->translatesAutoresizingMaskIntoConstraints = false;
  TalvoGlassUI::installGlassBackgroundInContainer(containerView, 26);
  addSubview(containerView);

  titleLabel = uikit::make<uikit::UILabel>();
  titleLabel->translatesAutoresizingMaskIntoConstraints = false;
  titleLabel->text = kManageTitle;
  titleLabel->font = uikit::UIFont::boldSystemFont(18);
  TalvoGlassUI::styleTitleLabel(titleLabel);
  titleLabel->textAlignment = uikit::TextAlignment::Center;
  containerView->addSubview(titleLabel);

  tableView = TLPlainTable(std::static_pointer_cast<ShareGroupListView>(sharedSelf()), kRowHeight);
  TalvoGlassUI::styleGlassTableView(tableView);
  containerView->addSubview(tableView);

  newGroupButton = systemButton("新建分组", 16);
  TalvoGlassUI::stylePrimaryButton(newGroupButton);
  closeButton = systemButton("关闭", 16);
  TalvoGlassUI::styleSecondaryButton(closeButton);
  helpButton = systemButton("?", 18);
  helpButton->setTitleColor(TalvoGlassUI::primaryTextColor());
  helpButton->backgroundColor = TalvoGlassUI::tertiaryFillColor();
  // Half of the 28-point width and height set in the constraints below, which makes the button a
  // circle; change the three together.
  helpButton->layer()->cornerRadius = 14;
  helpButton->setClipsToBounds(true);
  for (const uikit::ButtonRef& b : {newGroupButton, closeButton, helpButton}) containerView->addSubview(b);

  using Tap = void (ShareGroupListView::*)();
  // Only the first pair spells out its type: the list's element type is deduced from it, and the
  // braced pairs after it convert to that type.
  for (auto [button, tapped] :
       {std::pair<uikit::ButtonRef, Tap>{newGroupButton, &ShareGroupListView::newGroupTapped},
        {closeButton, &ShareGroupListView::closeTapped},
        {helpButton, &ShareGroupListView::showHelpDialog}})
    button->addAction(uikit::kControlEventTouchUpInside, weakAction(sharedSelf(), tapped));

  uikit::UIView& card = *containerView;
  std::vector<uikit::ConstraintRef> constraints =
      TLListCardConstraints(card, *this, *newGroupButton, *closeButton);
  // The title spans the card less 20 points a side so that it centres on the card. The help button
  // covers the strip from 40 to 12 points off the right edge, so it overlaps the label's last 20
  // points; added after the label, it lies on top. The table takes whatever height is left between
  // the title and the buttons.
  constraints.insert(constraints.end(),
                     {
                         titleLabel->topAnchor().equalTo(card.topAnchor(), 20),
                         titleLabel->leadingAnchor().equalTo(card.leadingAnchor(), 20),
                         titleLabel->trailingAnchor().equalTo(card.trailingAnchor(), -20),
                         helpButton->widthAnchor().equalToConstant(28),
                         helpButton->heightAnchor().equalToConstant(28),
                         helpButton->trailingAnchor().equalTo(card.trailingAnchor(), -12),
                         helpButton->centerYAnchor().equalTo(titleLabel->centerYAnchor()),
                         tableView->topAnchor().equalTo(titleLabel->bottomAnchor(), 12),
                         tableView->leadingAnchor().equalTo(card.leadingAnchor()),
                         tableView->trailingAnchor().equalTo(card.trailingAnchor()),
                         tableView->bottomAnchor().equalTo(newGroupButton->topAnchor(), -15),
                     });
  // Activated last because a constraint needs both of its views in one hierarchy, so every
  // addSubview call above has to come first.
  uikit::NSLayoutConstraint::activate(constraints);
}

void ShareGroupListView::reloadGroups() {
  // The vector is a copy but its elements are the manager's own group objects. A rename therefore
  // shows through the old snapshot, while a created or deleted group appears or goes only after
  // this call.
  groups = ShareGroupManager::shared().allGroups();
  if (tableView) tableView->reloadData();
}

void ShareGroupListView::present() {
  uikit::WindowRef window = TLShareGroupListKeyWindow();
  if (!window) return;
  window->addSubview(sharedSelf());
  window->bringSubviewToFront(sharedSelf());
  // The token is kept for hide, which reports this same dialog as dismissed.
  dialog_ =
      uikit::announceDialogShown({kClassName, titleLabel ? titleLabel->text : "", "", {"新建分组", "关闭"}});
  // The starting state is set outside the animation block, so the card fades from 0 to 1 and grows
  // from 0.8 to full size.
  alpha = 0;
  if (containerView) containerView->transform = uikit::AffineTransform::scale(0.8, 0.8);
  auto self = std::static_pointer_cast<ShareGroupListView>(sharedSelf());
  uikit::animate(kPresentDuration, [self] {
    self->alpha = 1;
    if (self->containerView) self->containerView->transform = uikit::AffineTransform::identity();
  });
}

void ShareGroupListView::hide() {
  if (hiding_) return;
  // Nothing lowers this flag again, so a hidden list is not reused; each opening builds a new
  // view.
  hiding_ = true;
  endEditing(true);
  auto self = std::static_pointer_cast<ShareGroupListView>(sharedSelf());
  uikit::animate(
      kHideDuration,
      [self] {
        self->alpha = 0;
        if (self->containerView) self->containerView->transform = uikit::AffineTransform::scale(0.8, 0.8);
      },
      [self](bool) {
        // The finished flag is ignored so that the view leaves the window even if the animation is
        // cut short. Removal drops the window's reference, and the captured `self` keeps the view
        // alive for reading dialog_ on the next line.
        self->removeFromSuperview();
        uikit::announceDialogDismissed(self->dialog_);
      });
}

// UIKit presents only from a controller that is not already presenting, hence the walk to the end
// of the chain. Returns null without a window or root controller.
uikit::ViewControllerRef ShareGroupListView::alertPresenter() const {
  uikit::WindowRef window = TLShareGroupListKeyWindow();
  uikit::ViewControllerRef top = window ? window->rootViewController() : nullptr;
  while (top && top->presentedViewController()) top = top->presentedViewController();
  return top;
}

void ShareGroupListView::showHelpDialog() {
  TalvoAboutDialogView::showWithTitle("使用说明", helpText(), "知道了", nullptr);
}

void ShareGroupListView::finishPick(const ShareGroupRef& group) {
  // The callback is taken out before anything else runs, so a second call finds none and the
  // answer is given once. The explicit null matters because a moved-from std::function is left in
  // an unspecified state.
  PickCompletion completion = std::move(pickCompletion);
  pickCompletion = nullptr;
  // Comes before the callback so that isHiding() is already true when the caller gets its answer.
  hide();
  if (completion) completion(group);
}

void ShareGroupListView::closeTapped() {
  if (hiding_) return;
  // Closing counts as an answer in pick mode: the caller gets null rather than silence.
  if (pickMode) return finishPick(nullptr);
  hide();
}

void ShareGroupListView::newGroupTapped() {
  if (hiding_) return;
  std::shared_ptr<TalvoCustomInputView> dialog =
      TalvoCustomInputView::initWithTitle("新建分组", "输入分组名称", std::nullopt, "例如：好兄弟", "创建");
  if (!dialog) return;
  std::weak_ptr<ShareGroupListView> weak = weakSelf();
  dialog->onConfirm = [weak](const std::string& title) {
    // The group is created even if the list has gone by now; only the refresh depends on it. A
    // blank title is left to the manager, which puts in its default name.
    ShareGroupManager::shared().createGroupWithTitle(title);
    if (auto self = weak.lock()) self->reloadGroups();
  };
  dialog->show();
}

void ShareGroupListView::showActionsForGroup(const ShareGroupRef& group) {
  if (!group) return;
  std::weak_ptr<ShareGroupListView> weak = weakSelf();
  // Deleting needs only the id and goes ahead without the list, whereas editing and renaming do
  // nothing once the list is gone. No confirmation is asked before the delete.
  std::string id = group->groupId();
  TalvoActionSheetView::showWithTitle(
      group->title(),
      {TalvoSheetAction::actionWithTitle("编辑成员",
                                         [weak, group] {
                                           if (auto self = weak.lock()) self->editMembersForGroup(group);
                                         }),
       TalvoSheetAction::actionWithTitle("重命名",
                                         [weak, group] {
                                           if (auto self = weak.lock()) self->renameGroup(group);
                                         }),
       TalvoSheetAction::destructiveActionWithTitle("删除分组",
                                                    [weak, id] {
                                                      ShareGroupManager::shared().removeGroup(id);
                                                      if (auto self = weak.lock()) self->reloadGroups();
                                                    })},
      alertPresenter());
}

void ShareGroupListView::renameGroup(const ShareGroupRef& group) {
  if (!group) return;
  std::shared_ptr<TalvoCustomInputView> dialog =
      TalvoCustomInputView::initWithTitle("重命名分组", std::nullopt, group->title(), "分组名称", "保存");
  if (!dialog) return;
  std::weak_ptr<ShareGroupListView> weak = weakSelf();
  // The answer finds its group by id at the moment of confirming, so a group deleted while the
  // dialog was open is not renamed. Blank input leaves the title as it was, because the manager
  // ignores it.
  std::string id = group->groupId();
  dialog->onConfirm = [weak, id](const std::string& title) {
    ShareGroupManager::shared().renameGroup(id, title);
    if (auto self = weak.lock()) self->reloadGroups();
  };
  dialog->show();
}

void ShareGroupListView::editMembersForGroup(const ShareGroupRef& group) {
  if (!group) return;
  TalvoToast::showInfoToastWithMessage("正在获取互关好友列表...");
  std::weak_ptr<ShareGroupListView> weak = weakSelf();
  std::string id = group->groupId();
  MutualFriends::shared().getAllMutualFriendsWithCompletion(
      [weak, id](std::optional<objc::Array> friends, std::optional<TalvoError> error) {
        // The lookup may answer on a host thread; the dialog is touched on the main queue only.
        dispatch::async(
            dispatch::mainQueue(), [weak, id, friends = std::move(friends), error = std::move(error)] {
              auto self = weak.lock();
              // Tested before any toast, so a lookup that ends after the list was closed stays
              // silent, on failure as well as on success.
              if (!self || self->hiding_) return;
              if (error) return TalvoToast::showErrorToastWithMessage(error->localizedDescription());
              if (!friends || friends->empty())
                return TalvoToast::showErrorToastWithMessage("没有找到互关好友");
              // Looked up again after the wait so that the ticks show the members as they are now.
              // If the group was deleted meanwhile the selection still opens, with nobody ticked,
              // and the loss is reported on saving.
              ShareGroupRef current = ShareGroupManager::shared().groupWithId(id);
              std::shared_ptr<ShareGroupMemberSelectionView> selection =
                  ShareGroupMemberSelectionView::initWithFriends(
                      *friends, current ? current->memberUserIds() : std::vector<std::string>{});
              // Several lookups can overlap, so the target group travels with its selection
              // instead of sitting in a field of the list, where a later edit would overwrite it.
              selection->groupId = id;
              // Aliasing constructor: the pointer shares ownership with `self` but points at its
              // delegate base.
              selection->delegate = std::shared_ptr<ShareGroupMemberSelectionDelegate>(self, self.get());
              selection->showInView(self, self->alertPresenter());
            });
      });
}

void ShareGroupListView::shareGroupMemberSelectionViewDidConfirmMembers(ShareGroupMemberSelectionView& view,
                                                                        const objc::Array& members) {
  if (view.groupId.empty()) return;
  bool saved = ShareGroupManager::shared().setMembers(objc::Value(members), view.groupId);
  // Runs on failure too, so that the row of a group that no longer exists disappears.
  reloadGroups();
  if (!saved) return TalvoToast::showErrorToastWithMessage(kGroupGone);
  TalvoToast::showSuccessToastWithMessage("已保存 " + std::to_string(members.size()) + " 名成员");
}

// --- Table

long ShareGroupListView::numberOfRows(uikit::UITableView&, long) {
  return static_cast<long>(groups.size());
}

std::optional<double> ShareGroupListView::heightForRow(uikit::UITableView&, IndexPath) {
  return kRowHeight;
}

uikit::TableViewCellRef ShareGroupListView::cellForRow(uikit::UITableView& table, IndexPath path) {
  uikit::TableViewCellRef cell = table.dequeueReusableCell(kCellIdentifier);
  if (!cell) {
    cell = uikit::UITableViewCell::withStyle(uikit::CellStyle::Value1, kCellIdentifier);
    cell->accessoryType = uikit::CellAccessoryType::DisclosureIndicator;
  }
  // The sign is tested before the cast, since a negative row would turn into a huge size_t. A cell
  // is returned even for a row out of range, because the table needs one: with 2 groups, row 2
  // gets a cell without new text.
  if (path.row < 0 || static_cast<size_t>(path.row) >= groups.size()) return cell;
  const ShareGroupRef& group = groups[static_cast<size_t>(path.row)];
  // Both texts are set on each pass, as a reused cell still shows those of its previous row.
  cell->textLabel()->text = group->title();
  if (uikit::LabelRef detail = cell->detailTextLabel())
    detail->text = std::to_string(group->members().size()) + " 人";
  return cell;
}

void ShareGroupListView::didSelectRow(uikit::UITableView& table, IndexPath path) {
  // Done before the checks, so the highlight clears even when the tap is then ignored.
  table.deselectRow(path, true);
  if (hiding_ || path.row < 0 || static_cast<size_t>(path.row) >= groups.size()) return;
  // A copy rather than a reference into `groups`: the pick callback runs inside finishPick, and a
  // reload from there would replace the vector.
  ShareGroupRef group = groups[static_cast<size_t>(path.row)];
  if (pickMode) return finishPick(group);
  showActionsForGroup(group);
}
