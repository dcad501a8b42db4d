// The configuration list's bulk add from the mutual-friends picker: the panel hides and keeps itself alive
// while the picker is open, hands a stored pick to the bulk add, and comes back once the pick is answered.
#include "engine/talvo_manager.h"
#include "friends/mutual_friends.h"
#include "friends/mutual_friends_selection_view.h"
#include "friends/pending_selection.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/string_format.h"
#include "platform/objc/associated.h"
#include "platform/uikit/uikit.h"
#include "settings/talvo_setting_view.h"
#include "ui/glass_ui.h"
#include "ui/toast.h"

namespace {

void writeLog(const std::string& line) {
  TalvoManager::shared().log().writeLog(line);
}

}  // namespace

void TalvoSettingView::observeMutualFriends() {
  foundation::NotificationCenter& center = foundation::NotificationCenter::defaultCenter();
  std::weak_ptr<TalvoSettingView> weak = sharedPanel();
  using Handler = void (TalvoSettingView::*)(const foundation::Notification&);
  for (auto [name, handler] :
       {std::pair<std::string_view, Handler>{TLMutualFriendsDataStoredNotification,
                                             &TalvoSettingView::handleMutualFriendsDataStored},
        {TLMutualFriendsAddedSuccessfullyNotification,
         &TalvoSettingView::handleMutualFriendsAddedSuccessfully},
        {TLMutualFriendsDidCancelNotification, &TalvoSettingView::handleMutualFriendsDidCancel}}) {
    observers_.emplace_back(center, center.addObserver(std::string(name), nullptr,
                                                       [weak, handler = handler](const foundation::Notification& n) {
                                                         if (auto self = weak.lock()) ((*self).*handler)(n);
                                                       }));
  }
}

// While its pick runs the hidden panel is attached to the key window (under its own address), not to
// itself: a process that ends mid-pick then frees it with the window instead of leaking a cycle.
void TalvoSettingView::tl_retainForMutualFriendsPick() {
  uikit::ViewRef holder = TalvoGlassUI::keyWindow();
  if (!holder) holder = sharedSelf();
  objc::setAssociatedObject(uikit::selfValue(*holder), this, uikit::selfValue(*this),
                            objc::AssociationPolicy::RetainNonatomic);
  pickHolder_ = holder;
}

void TalvoSettingView::tl_releaseMutualFriendsPick() {
  if (uikit::ViewRef holder = pickHolder_.lock()) {
    objc::setAssociatedObject(uikit::selfValue(*holder), this, objc::Value(),
                              objc::AssociationPolicy::RetainNonatomic);
  }
  pickHolder_.reset();
}

bool TalvoSettingView::isRetainedForMutualFriendsPick() const {
  uikit::ViewRef holder = pickHolder_.lock();
  return holder && !objc::getAssociatedObject(uikit::selfValue(*holder), this).isNil();
}

void TalvoSettingView::mutualFriendsButtonTapped() {
  writeLog("[TalvoSettingView] 互关好友按钮被点击");
  tl_retainForMutualFriendsPick();
  state_ = State::HiddenForPick;
  hide();
  TalvoToast::showInfoToastWithMessage("正在获取互关好友列表...");
  std::weak_ptr<TalvoSettingView> weak = sharedPanel();
  dispatch::after(kFriendsRequestDelay, dispatch::mainQueue(), [weak] {
    if (!weak.lock()) return;
    MutualFriends::shared().getAllMutualFriendsWithCompletion([weak](std::optional<objc::Array> friends,
                                                                     std::optional<TalvoError> error) {
      dispatch::async(dispatch::mainQueue(), [weak, friends = std::move(friends), error = std::move(error)] {
        auto self = weak.lock();
        if (!self) return;
        if (error) {
          TalvoToast::showErrorToastWithMessage(
              foundation::formatv("获取互关好友失败: %@", error->localizedDescription()));
          self->reshowAfterPick();
          return;
        }
        if (friends && !friends->empty()) {
          self->picker_ = MutualFriendsSelectionView::presentWithFriends(*friends);
          // Without a window for the picker nothing can answer: the list comes back.
          if (!self->picker_.lock()) self->reshowAfterPick();
          return;
        }
        TalvoToast::showInfoToastWithMessage("没有找到互关好友");
        self->reshowAfterPick();
      });
    });
  });
}

bool TalvoSettingView::answersOwnPick(const foundation::Notification& notification) const {
  // Only a panel whose own pick runs answers; the picker names itself as the sender, the bulk add sends
  // its answer without one.
  if (!isRetainedForMutualFriendsPick()) return false;
  if (notification.object.isNil()) return true;
  std::shared_ptr<MutualFriendsSelectionView> picker = picker_.lock();
  return picker && notification.object.asObject().get() == static_cast<const objc::Object*>(picker.get());
}

void TalvoSettingView::reshowAfterPick() {
  tl_releaseMutualFriendsPick();
  picker_.reset();
  // Held for the delay (nothing else holds a hidden panel); shown only when it is still hidden for the
  // pick then, so neither a second answer nor a closed panel makes it appear.
  std::shared_ptr<TalvoSettingView> self = sharedPanel();
  dispatch::after(kReshowDelay, dispatch::mainQueue(), [self] {
    if (self->state_ == State::HiddenForPick) self->show();
  });
}

void TalvoSettingView::handleMutualFriendsDataStored(const foundation::Notification& notification) {
  if (!answersOwnPick(notification)) return;
  writeLog("[TalvoSettingView] 收到好友数据存储通知");
  auto count = notification.userInfo.find("count");
  writeLog(foundation::formatv("[TalvoSettingView] 待处理好友数量: %@",
                               count == notification.userInfo.end() ? objc::Value() : count->second));
  processStoredMutualFriendsData();
}

void TalvoSettingView::processStoredMutualFriendsData() {
  writeLog("[TalvoSettingView] 交给 TalvoManager 统一消费 PendingMutualFriends");
  MutualFriends::shared().consumePendingMutualFriendsSelectionIfNeeded();
}

void TalvoSettingView::handleMutualFriendsAddedSuccessfully(const foundation::Notification& notification) {
  if (!answersOwnPick(notification)) return;
  writeLog("[TalvoSettingView] 批量添加成功，刷新列表");
  loadConfigs();
  reshowAfterPick();
}

void TalvoSettingView::handleMutualFriendsDidCancel(const foundation::Notification& notification) {
  if (!answersOwnPick(notification)) return;
  writeLog("[TalvoSettingView] 收到取消选择通知");
  reshowAfterPick();
}
