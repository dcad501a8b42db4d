/*
 * Shows the settings panel, where configurations are listed, added, tested, switched, edited and
 * deleted. showSettingView checks the user agreement, then init builds the views, loads the list
 * and subscribes to the friend-pick notifications before show puts the panel in the key window.
 * The table reads the local configs array, which loadConfigs refills from the manager after a
 * change to the set of configurations. During a pick of mutual friends the panel is off screen, an
 * associated object keeps it alive, and state_ decides whether it comes back. Asynchronous results
 * are moved to the main queue before they touch the panel.
 */
#include "settings/configs/talvo_setting_view.h"

#include "engine/talvo_manager.h"
#include "friends/mutual_friends.h"
#include "friends/mutual_friends_selection_view.h"
#include "friends/pending_selection.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/queue_checker.h"
#include "platform/foundation/string_format.h"
#include "platform/foundation/system_log.h"
#include "platform/objc/associated.h"
#include "platform/objc/class_builder.h"
#include "platform/objc/exception.h"
#include "platform/objc/runtime.h"
#include "platform/uikit/animation.h"
#include "platform/uikit/dialog_log.h"
#include "platform/uikit/font.h"
#include "platform/uikit/label.h"
#include "platform/uikit/layout.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/window.h"
#include "settings/configs/config_detail_view.h"
#include "settings/configs/test_send_config.h"
#include "settings/page/top_view_controller.h"
#include "settings/user_agreement.h"
#include "store/settings_store.h"
#include "ui/glass_ui.h"
#include "ui/input_dialog.h"
#include "ui/kit_controls.h"
#include "ui/message_dialog.h"
#include "ui/sheets.h"
#include "ui/toast.h"
#include "ui/weak_action.h"

namespace {

constexpr const char* kTitle = "塔沃设置";

constexpr const char* kHelpMessage =
    "塔沃功能使用说明\n\n【功能逻辑】\n• 每天首次打开抖音时自动检测\n• 自动向已配置的用户发送消息\n"
    "• 每个用户每天只发送一次\n• 仅发送启用状态的配置\n\n【如何获取用户ID】\n获取步骤：\n"
    "1. 打开要添加的用户的聊天窗口\n2. 发送消息：查询id\n3. 自动弹出ID信息弹窗\n4. 点击【复制会话ID】\n"
    "5. 进入自动回复设置\n6. 点击【添加配置】\n7. 粘贴ID，填写消息内容\n8. 保存配置完成\n\n💡 提示：\n"
    "• 私聊/群聊发送\"查询id\"即可获取完整ID\n• 支持私聊和群聊ID查询\n• 建议直接复制粘贴ID\n\n"
    "【图片发送（每个好友可单独设置）】\n• 默认：仅发送文字\n• 可选：文字+图片 / 仅图片\n"
    "• 点击好友进入配置面板，可设置文字/图片\n\n【配置管理】\n• 点击配置：编辑信息\n• 左滑配置：快速删除\n"
    "• 开关按钮：启用/禁用\n• 测试发送：验证配置\n\n【注意事项】\n• 请确保网络连接正常\n• "
    "建议在WiFi环境下使用\n"
    "• 如遇问题请重启抖音\n• 功能仅供学习交流使用";

constexpr const char* kAddMessage =
    "✅ 支持多种输入方式\n\n• 用户ID (如: 12345)\n• 抖音号 (如: username)\n• 昵称 (如: mirelo)\n"
    "• 备注名 (如: 岚柚)\n• 完整会话ID (如: 0:1:123:456)\n• 简化会话ID (如: 123:456)\n"
    "• 群聊ID (如: 987654321)\n\n添加后点击该好友可设置「仅文字 / 文字+图片 / 仅图片」";

void writeLog(const std::string& line) {
  TalvoManager::shared().log().writeLog(line);
}

// The fallback depends on whether a name is present, not on its length: an absent name gives the
// user id, while a present but empty one is returned as "".
std::string nameOf(const TalvoConfig& config) {
  std::optional<std::string> name = config.username();
  return name ? *name : config.userId().value_or("");
}

}  // namespace

void registerTalvoSettingViewClasses() {
  // Runs ahead of the early return, so the cell class is ensured on each call; its own check makes
  // a repeat harmless.
  registerTalvoCellClass();
  if (objc::getClass(TalvoSettingView::kClassName)) return;
  objc::ClassBuilder(TalvoSettingView::kClassName, uikit::UIView::kClassName)
      .instanceType<TalvoSettingView>()
      .build();
}

// --- Entry points

void TalvoSettingView::showSettingView() {
  bool accepted = TalvoUserAgreement::isAccepted(TalvoSettingsStore::sharedStore());
  foundation::nsLog("[Talvo] ========== showSettingView 被调用 ==========");
  foundation::nsLog("[Talvo] 调用堆栈: ()");
  foundation::nsLog(std::string("[Talvo] 协议同意状态: ") + (accepted ? "已同意" : "未同意"));
  // Until the agreement is accepted this call ends with the agreement dialog, and no panel is
  // built here.
  if (!accepted) {
    foundation::nsLog("[Talvo] 显示协议弹窗");
    TalvoUserAgreement::show();
    return;
  }
  foundation::nsLog("[Talvo] 直接显示设置界面");
  // No pointer to the panel is kept past this statement, so it lives on through the window that
  // show adds it to.
  if (std::shared_ptr<TalvoSettingView> panel = init()) panel->show();
}

// Call on the main queue. The classes are registered before make, which is given the class by
// name. setupUI comes first because loadConfigs reloads the table it creates. Both catch their own
// standard exceptions, so the catch here mainly serves observeMutualFriends; the panel is still
// returned then, but without some of its observers. A null result means that make gave no panel.
std::shared_ptr<TalvoSettingView> TalvoSettingView::init() {
  dispatch::checkMainQueue("TalvoSettingView::init");
  registerTalvoSettingViewClasses();
  auto panel = uikit::make<TalvoSettingView>(kClassName);
  if (!panel) return nullptr;
  try {
    panel->setupUI();
    panel->loadConfigs();
    panel->observeMutualFriends();
  } catch (const std::exception& e) {
    foundation::nsLog(foundation::formatv("[TalvoSettingView] init: 初始化异常 - %@", std::string(e.what())));
  }
  return panel;
}

// --- Building

void TalvoSettingView::setupUI() {
  try {
    uikit::WindowRef window = TalvoGlassUI::keyWindow();
    if (window) setFrame(window->bounds());
    TalvoGlassUI::applyModalBackdropToView(sharedSelf());

    containerView = TLLaidOut(uikit::make<uikit::UIView>());
    TalvoGlassUI::installGlassBackgroundInContainer(containerView, 26);
    addSubview(containerView);

    auto header = TLLaidOut(uikit::make<uikit::UIView>());
    containerView->addSubview(header);
    auto title = TLLaidOut(uikit::make<uikit::UILabel>());
    title->text = kTitle;
    title->font = uikit::UIFont::boldSystemFont(18);
    TalvoGlassUI::styleTitleLabel(title);
    title->textAlignment = uikit::TextAlignment::Center;
    header->addSubview(title);
    uikit::ButtonRef help = TLSystemButton("?");
    help->setTitleColor(TalvoGlassUI::primaryTextColor());
    help->titleLabel()->font = uikit::UIFont::boldSystemFont(18);
    help->backgroundColor = TalvoGlassUI::tertiaryFillColor();
    help->layer()->cornerRadius = 14;
    help->setClipsToBounds(true);
    header->addSubview(help);

    tableView = TLLaidOut(uikit::make<uikit::UITableView>());
    tableView->style = uikit::TableViewStyle::Plain;
    // The aliasing constructor shares the panel's existing reference count while pointing at its
    // data source base. A new shared_ptr made from `this` alone would start a second count and
    // destroy the panel twice. The delegate below is passed the same way.
    tableView->setDataSource(std::shared_ptr<uikit::UITableViewDataSource>(sharedPanel(), this));
    tableView->setDelegate(std::shared_ptr<uikit::UITableViewDelegate>(sharedPanel(), this));
    TalvoGlassUI::styleGlassTableView(tableView);
    // cellForRow dequeues under this identifier and casts the result to TalvoCell, so the class
    // and identifier must match the ones used there.
    tableView->registerCellClass(TalvoCell::kClassName, TalvoCell::kReuseIdentifier);
    containerView->addSubview(tableView);

    auto buttons = TLLaidOut(uikit::make<uikit::UIView>());
    containerView->addSubview(buttons);
    uikit::ButtonRef add = TLSystemButton("添加配置");
    TalvoGlassUI::stylePrimaryButton(add);
    uikit::ButtonRef test = TLSystemButton("测试发送");
    TalvoGlassUI::styleAccentButton(test, uikit::UIColor::system("systemOrange"));
    uikit::ButtonRef friends = TLSystemButton("选择互关好友");
    TalvoGlassUI::styleAccentButton(friends, uikit::UIColor::system("systemRed"));
    uikit::ButtonRef close = TLSystemButton("关闭");
    TalvoGlassUI::styleSecondaryButton(close);
    for (const uikit::ButtonRef& b : {add, test, friends, close}) buttons->addSubview(b);

    // The window holds the panel while it shows; the buttons hold it weakly.
    using Tap = void (TalvoSettingView::*)();
    // The first entry spells out the pair type and the braced ones after it take theirs from it,
    // so the full form has to stay in first place.
    for (auto [button, tapped] : {std::pair<uikit::ButtonRef, Tap>{help, &TalvoSettingView::showHelpDialog},
                                  {add, &TalvoSettingView::addConfigButtonTapped},
                                  {test, &TalvoSettingView::testSendButtonTapped},
                                  {friends, &TalvoSettingView::mutualFriendsButtonTapped},
                                  {close, &TalvoSettingView::closeButtonTapped}})
      button->addAction(uikit::kControlEventTouchUpInside, weakAction(sharedPanel(), tapped));

    uikit::UIView& card = *containerView;
    // Activated after all addSubview calls, since constraints need their views to share an
    // ancestor. In the 350 by 500 card the button area is 350 - 40 = 310 wide, so two equal
    // buttons with a gap of 10 get 150 each, and two rows of 40 plus a gap of 10 fill its height
    // of 90. The table runs from 20 + 30 + 20 = 70 down to 500 - 20 - 90 - 20 = 370, which leaves
    // it 300 high.
    uikit::NSLayoutConstraint::activate({
        card.centerXAnchor().equalTo(centerXAnchor()),
        card.centerYAnchor().equalTo(centerYAnchor()),
        card.widthAnchor().equalToConstant(350),
        card.heightAnchor().equalToConstant(500),
        header->topAnchor().equalTo(card.topAnchor(), 20),
        header->leadingAnchor().equalTo(card.leadingAnchor(), 20),
        header->trailingAnchor().equalTo(card.trailingAnchor(), -20),
        header->heightAnchor().equalToConstant(30),
        title->centerXAnchor().equalTo(header->centerXAnchor()),
        title->centerYAnchor().equalTo(header->centerYAnchor()),
        help->trailingAnchor().equalTo(header->trailingAnchor()),
        help->centerYAnchor().equalTo(header->centerYAnchor()),
        help->widthAnchor().equalToConstant(28),
        help->heightAnchor().equalToConstant(28),
        tableView->topAnchor().equalTo(header->bottomAnchor(), 20),
        tableView->leadingAnchor().equalTo(card.leadingAnchor()),
        tableView->trailingAnchor().equalTo(card.trailingAnchor()),
        tableView->bottomAnchor().equalTo(buttons->topAnchor(), -20),
        buttons->leadingAnchor().equalTo(card.leadingAnchor(), 20),
        buttons->trailingAnchor().equalTo(card.trailingAnchor(), -20),
        buttons->bottomAnchor().equalTo(card.bottomAnchor(), -20),
        buttons->heightAnchor().equalToConstant(90),
        add->topAnchor().equalTo(buttons->topAnchor()),
        add->leadingAnchor().equalTo(buttons->leadingAnchor()),
        add->heightAnchor().equalToConstant(40),
        test->topAnchor().equalTo(buttons->topAnchor()),
        test->leadingAnchor().equalTo(add->trailingAnchor(), 10),
        test->trailingAnchor().equalTo(buttons->trailingAnchor()),
        test->widthAnchor().equalTo(add->widthAnchor()),
        test->heightAnchor().equalToConstant(40),
        friends->topAnchor().equalTo(add->bottomAnchor(), 10),
        friends->leadingAnchor().equalTo(buttons->leadingAnchor()),
        friends->heightAnchor().equalToConstant(40),
        close->topAnchor().equalTo(test->bottomAnchor(), 10),
        close->leadingAnchor().equalTo(friends->trailingAnchor(), 10),
        close->trailingAnchor().equalTo(buttons->trailingAnchor()),
        close->widthAnchor().equalTo(friends->widthAnchor()),
        close->heightAnchor().equalToConstant(40),
    });
  } catch (const std::exception& e) {
    foundation::nsLog(foundation::formatv("[TalvoSettingView] setupUI: 异常 - %@", std::string(e.what())));
    // After a failure the panel becomes a half-transparent black layer over the screen.
    // containerView and tableView may still be null at this point, which is why show, fadeOut and
    // loadConfigs test them before use.
    backgroundColor = uikit::UIColor::black()->withAlpha(0.5);
    setFrame(uikit::UIScreen::mainScreen()->bounds);
  }
}

// --- Showing and hiding

void TalvoSettingView::show() {
  uikit::WindowRef window = TalvoGlassUI::keyWindow();
  // Returns before state_ changes, so a panel that finds no key window keeps its earlier state.
  if (!window) return;
  state_ = State::Shown;
  window->addSubview(sharedSelf());
  // A nonzero dialog_ means the panel is already announced, so a second show does not announce it
  // again. fadeOut resets it to 0, and the next show after that announces anew.
  if (!dialog_) {
    dialog_ = uikit::announceDialogShown(
        {kClassName, kTitle, "", {"?", "添加配置", "测试发送", "选择互关好友", "关闭"}});
  }
  // The start values are set outside the animation block so that there is something to animate
  // from: the 350 by 500 card begins at 280 by 400 and grows to full size.
  alpha = 0;
  if (containerView) containerView->transform = uikit::AffineTransform::scale(0.8, 0.8);
  std::shared_ptr<TalvoSettingView> self = sharedPanel();
  uikit::animate(kFadeDuration, [self] {
    self->alpha = 1;
    if (self->containerView) self->containerView->transform = uikit::AffineTransform::identity();
  });
}

void TalvoSettingView::fadeOut(std::function<void()> then) {
  // Both blocks hold the panel strongly, because removeFromSuperview can drop the window's hold on
  // it while the completion still has to read and reset dialog_.
  std::shared_ptr<TalvoSettingView> self = sharedPanel();
  uikit::animate(
      kFadeDuration,
      [self] {
        self->alpha = 0;
        if (self->containerView) self->containerView->transform = uikit::AffineTransform::scale(0.8, 0.8);
      },
      [self, then = std::move(then)](bool) {
        self->removeFromSuperview();
        uikit::announceDialogDismissed(self->dialog_);
        self->dialog_ = 0;
        // Runs last, so the callback finds the panel detached and dialog_ already cleared. hide
        // passes an empty function, hence the test.
        if (then) then();
      });
}

// Leaves state_ to the caller: closeButtonTapped sets Closed and mutualFriendsButtonTapped sets
// HiddenForPick beforehand, and reshowAfterPick later goes by that value.
void TalvoSettingView::hide() {
  fadeOut({});
}

void TalvoSettingView::closeButtonTapped() {
  state_ = State::Closed;
  hide();
}

// --- The list

void TalvoSettingView::loadConfigs() {
  foundation::nsLog("[TalvoSettingView] loadConfigs: 开始加载配置");
  try {
    std::vector<TalvoConfigRef> all = TalvoManager::shared().configs().getAllConfigs();
    foundation::nsLog(foundation::formatv("[TalvoSettingView] loadConfigs: 获取到 %lu 个配置", all.size()));
    // The array is replaced before the table reloads, because numberOfRows and cellForRow answer
    // from it during the reload.
    configs = std::move(all);
    foundation::nsLog(
        foundation::formatv("[TalvoSettingView] loadConfigs: 设置到本地数组，数量: %lu", configs.size()));
    if (tableView) tableView->reloadData();
    foundation::nsLog("[TalvoSettingView] loadConfigs: 刷新表格完成");
  } catch (const std::exception& e) {
    foundation::nsLog(
        foundation::formatv("[TalvoSettingView] loadConfigs: 异常 - %@", std::string(e.what())));
    // Array and table are emptied together, so the row count on screen keeps matching configs and
    // no old row can be tapped.
    configs.clear();
    if (tableView) tableView->reloadData();
  }
}

uikit::ViewControllerRef TalvoSettingView::topViewController() {
  return TLPresentedTopViewController();
}

void TalvoSettingView::showHelpDialog() {
  TalvoAboutDialogView::showWithTitle("使用说明", kHelpMessage, "知道了", {});
}

// --- Add

void TalvoSettingView::addConfigButtonTapped() {
  showAddConfigDialog();
}

void TalvoSettingView::showAddConfigDialog() {
  auto field = [](const char* placeholder) {
    return TalvoFormFieldSpec::fieldWithPlaceholder(placeholder, std::nullopt, uikit::KeyboardType::Default);
  };
  std::shared_ptr<TalvoFormInputView> form = TalvoFormInputView::initWithTitle(
      "添加塔沃配置", kAddMessage,
      {field("用户ID/抖音号/昵称/备注名/会话ID"), field("用户名（显示用）"), field("消息内容")}, "添加");
  if (!form) return;
  // The form and the user lookup can outlast the panel. If it is gone when the lookup ends, the
  // reload is skipped and the result toast still appears.
  std::weak_ptr<TalvoSettingView> weak = sharedPanel();
  form->onConfirm = [weak](const std::vector<std::string>& texts) {
    // The index follows the order of the fields above: 0 user, 1 display name, 2 message. A
    // missing entry reads as empty, so with two texts text(2) is "" and the check below rejects
    // the input.
    auto text = [&](size_t i) { return i < texts.size() ? texts[i] : std::string(); };
    std::string user = text(0), name = text(1), message = text(2);
    // The display name is optional and is passed on even when empty.
    if (user.empty() || message.empty()) {
      TalvoToast::showErrorToastWithMessage("请填写用户信息和消息内容");
      return;
    }
    TalvoToast::showInfoToastWithMessage("正在智能识别用户信息，请稍候...");
    TalvoManager::shared().users().smartAddConfigWithUserInput(
        user, name, message, [weak](bool success, std::optional<std::string> error) {
          // The toasts and the table reload are interface work, so the result is moved to the main
          // queue whichever thread the lookup answers on.
          dispatch::async(dispatch::mainQueue(), [weak, success, error] {
            if (!success) {
              TalvoToast::showErrorToastWithMessage(error ? *error : "添加失败，请检查输入是否正确");
              return;
            }
            if (auto self = weak.lock()) self->loadConfigs();
            TalvoToast::showSuccessToastWithMessage("配置添加成功");
          });
        });
  };
  form->show();
}

// --- Test send

void TalvoSettingView::testSendButtonTapped() {
  // Stops here on an empty list, as the sheet would have nothing to choose from.
  if (configs.empty()) {
    TalvoToast::showErrorToastWithMessage("请先添加配置");
    return;
  }
  std::vector<TalvoSheetAction> actions;
  std::weak_ptr<TalvoSettingView> weak = sharedPanel();
  for (const TalvoConfigRef& config : configs) {
    // A name "Bo" with the message "Hi" gives "Bo - Hi"; with no message set the title is "Bo - ".
    std::string title = nameOf(*config) + " - " + config->message().value_or("");
    // The action holds the configuration itself rather than its row, so it tests the entry the
    // user saw even if configs has been reloaded since.
    actions.push_back(TalvoSheetAction::actionWithTitle(title, [weak, config] {
      if (auto self = weak.lock()) self->testSendMessage(config);
    }));
  }
  TalvoActionSheetView::showWithTitle("选择测试配置", actions, topViewController());
}

void TalvoSettingView::testSendMessage(const TalvoConfigRef& config) {
  if (!config) return;
  TalvoToast::showInfoToastWithMessage("正在测试发送消息...");
  TalvoManager& manager = TalvoManager::shared();
  manager.sendMessageToUser(TLMakeTestSendConfig(*config, manager.templates()));
  // This toast follows a fixed delay and does not depend on the outcome of the send, so its text
  // asks the user to check that the message arrived.
  dispatch::after(kTestSendReportDelay, dispatch::mainQueue(),
                  [] { TalvoToast::showInfoToastWithMessage("测试发送完成，请检查消息是否收到"); });
}

// --- The bulk add from the mutual-friends picker: the panel hides and is kept alive while the picker is
// open, hands a stored pick to the bulk add, and comes back once the pick is answered.

void TalvoSettingView::observeMutualFriends() {
  foundation::NotificationCenter& center = foundation::NotificationCenter::defaultCenter();
  std::shared_ptr<TalvoSettingView> self = sharedPanel();
  using Handler = void (TalvoSettingView::*)(const foundation::Notification&);
  for (auto [name, handler] :
       {std::pair<std::string_view, Handler>{TLMutualFriendsDataStoredNotification,
                                             &TalvoSettingView::handleMutualFriendsDataStored},
        {TLMutualFriendsAddedSuccessfullyNotification,
         &TalvoSettingView::handleMutualFriendsAddedSuccessfully},
        {TLMutualFriendsDidCancelNotification, &TalvoSettingView::handleMutualFriendsDidCancel}}) {
    // The null sender subscribes to posts from any sender, so the handlers filter with
    // answersOwnPick. They hold the panel weakly, so being subscribed does not keep it alive.
    // observers_ stores each token together with its center.
    observers_.emplace_back(center,
                            center.addObserver(std::string(name), nullptr, weakAction(self, handler)));
  }
}

// While its pick runs the hidden panel is attached to the key window (under its own address), not to
// itself: a process that ends mid-pick then frees it with the window instead of leaking a cycle.
void TalvoSettingView::tl_retainForMutualFriendsPick() {
  uikit::ViewRef holder = TalvoGlassUI::keyWindow();
  // With no key window the panel holds itself. That is a real cycle, and it lasts until
  // tl_releaseMutualFriendsPick clears the entry.
  if (!holder) holder = sharedSelf();
  objc::setAssociatedObject(uikit::selfValue(*holder), this, uikit::selfValue(*this),
                            objc::AssociationPolicy::RetainNonatomic);
  // Remembered because another window may be key by the time of the release, and the entry has to
  // be cleared on the view that carries it.
  pickHolder_ = holder;
}

// Storing a nil value under the same key drops the hold. If the holder is already gone, its
// associated objects went with it and just the pointer is reset. This may end the last lasting
// hold on the panel, so a caller that goes on using it needs a strong pointer of its own.
void TalvoSettingView::tl_releaseMutualFriendsPick() {
  if (uikit::ViewRef holder = pickHolder_.lock()) {
    objc::setAssociatedObject(uikit::selfValue(*holder), this, objc::Value(),
                              objc::AssociationPolicy::RetainNonatomic);
  }
  pickHolder_.reset();
}

// Doubles as the test for a running pick: true from tl_retainForMutualFriendsPick until the
// release, and false as well once the holder has been destroyed.
bool TalvoSettingView::isRetainedForMutualFriendsPick() const {
  uikit::ViewRef holder = pickHolder_.lock();
  return holder && !objc::getAssociatedObject(uikit::selfValue(*holder), this).isNil();
}

void TalvoSettingView::mutualFriendsButtonTapped() {
  writeLog("[TalvoSettingView] 互关好友按钮被点击");
  // Must come before hide, since the end of the fade takes the panel out of the window, and
  // without this entry the panel could be freed before the friends arrive.
  tl_retainForMutualFriendsPick();
  state_ = State::HiddenForPick;
  hide();
  TalvoToast::showInfoToastWithMessage("正在获取互关好友列表...");
  std::weak_ptr<TalvoSettingView> weak = sharedPanel();
  dispatch::after(kFriendsRequestDelay, dispatch::mainQueue(), [weak] {
    // The pick's holder keeps the panel alive through the delay, so a failed lock means that the
    // holder went away, and no request is made.
    if (!weak.lock()) return;
    MutualFriends::shared().getAllMutualFriendsWithCompletion([weak](std::optional<objc::Array> friends,
                                                                     std::optional<TalvoError> error) {
      dispatch::async(dispatch::mainQueue(), [weak, friends = std::move(friends), error = std::move(error)] {
        auto self = weak.lock();
        if (!self) return;
        // The error is tested first, so a result with both an error and friends counts as a
        // failure. Each way on from here either leaves a picker open or calls reshowAfterPick; a
        // new branch that did neither would leave the panel hidden and still held.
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
  // A post without a sender is accepted by any panel with a running pick, so two such panels would
  // both respond to it.
  if (notification.object.isNil()) return true;
  std::shared_ptr<MutualFriendsSelectionView> picker = picker_.lock();
  // The picker is cast to objc::Object so that both sides compare as the same base type. A post
  // from another panel's picker gives false, and so does one that arrives after this panel's
  // picker has gone.
  return picker && notification.object.asObject().get() == static_cast<const objc::Object*>(picker.get());
}

void TalvoSettingView::reshowAfterPick() {
  // Ending the pick first makes answersOwnPick return false from here on, so a later notification
  // is ignored during the delay. The caller must hold the panel strongly across this call.
  tl_releaseMutualFriendsPick();
  picker_.reset();
  // Held for the delay (nothing else holds a hidden panel); shown only when it is still hidden for the
  // pick then, so neither a second answer nor a closed panel makes it appear.
  std::shared_ptr<TalvoSettingView> self = sharedPanel();
  dispatch::after(kReshowDelay, dispatch::mainQueue(), [self] {
    // state_ is read after the delay, not when the block is queued, so a change made in between
    // counts. show then sets Shown, which makes a second queued block do nothing.
    if (self->state_ == State::HiddenForPick) self->show();
  });
}

void TalvoSettingView::handleMutualFriendsDataStored(const foundation::Notification& notification) {
  if (!answersOwnPick(notification)) return;
  writeLog("[TalvoSettingView] 收到好友数据存储通知");
  // The count is used for the log line alone; a post without it logs a nil value and is processed
  // all the same.
  auto count = notification.userInfo.find("count");
  writeLog(foundation::formatv("[TalvoSettingView] 待处理好友数量: %@",
                               count == notification.userInfo.end() ? objc::Value() : count->second));
  // The pick stays open after this: the panel remains hidden and held until the added or the
  // cancel notification reaches it.
  processStoredMutualFriendsData();
}

void TalvoSettingView::processStoredMutualFriendsData() {
  writeLog("[TalvoSettingView] 交给 TalvoManager 统一消费 PendingMutualFriends");
  MutualFriends::shared().consumePendingMutualFriendsSelectionIfNeeded();
}

void TalvoSettingView::handleMutualFriendsAddedSuccessfully(const foundation::Notification& notification) {
  if (!answersOwnPick(notification)) return;
  writeLog("[TalvoSettingView] 批量添加成功，刷新列表");
  // Reloaded while the panel is still hidden, so it reappears with the new entries already in the
  // list.
  loadConfigs();
  reshowAfterPick();
}

void TalvoSettingView::handleMutualFriendsDidCancel(const foundation::Notification& notification) {
  if (!answersOwnPick(notification)) return;
  writeLog("[TalvoSettingView] 收到取消选择通知");
  reshowAfterPick();
}

// --- The table

long TalvoSettingView::numberOfRows(uikit::UITableView&, long) {
  foundation::nsLog(foundation::formatv("塔沃表格 numberOfRowsInSection: %lu", configs.size()));
  return static_cast<long>(configs.size());
}

uikit::TableViewCellRef TalvoSettingView::cellForRow(uikit::UITableView& table, uikit::IndexPath path) {
  auto cell = std::dynamic_pointer_cast<TalvoCell>(table.dequeueReusableCell(TalvoCell::kReuseIdentifier));
  // A row outside configs returns the cell unconfigured, and a cell of another type, or none at
  // all, returns null through the cast above.
  if (!cell || path.row < 0 || static_cast<size_t>(path.row) >= configs.size()) return cell;
  TalvoConfigRef config = configs[static_cast<size_t>(path.row)];
  cell->configureWithConfig(config);
  // Set anew each time a cell is filled, so the switch of a reused cell acts on the configuration
  // it now shows. The configuration is captured instead of the row, because row numbers shift
  // after a delete.
  cell->onToggleEnabled = [config](bool enabled) {
    // Changes the object that configs also points to, so the list is up to date without a reload;
    // the next line hands the same object to the manager.
    config->setEnabled(enabled);
    TalvoManager::shared().configs().addTalvoConfig(config);
    TalvoToast::showSuccessToastWithMessage(enabled ? "已启用" : "已禁用");
  };
  return cell;
}

void TalvoSettingView::didSelectRow(uikit::UITableView& table, uikit::IndexPath path) {
  // Comes before the range check, so the highlight is cleared even for a row that is no longer in
  // configs.
  table.deselectRow(path, true);
  if (path.row >= 0 && static_cast<size_t>(path.row) < configs.size())
    configRowSelected(static_cast<size_t>(path.row));
}

bool TalvoSettingView::canEditRow(uikit::UITableView&, uikit::IndexPath) {
  return true;
}

std::optional<std::string> TalvoSettingView::titleForDeleteConfirmationButton(uikit::UITableView&,
                                                                              uikit::IndexPath) {
  return "删除";
}

void TalvoSettingView::commitEditingStyle(uikit::UITableView&, uikit::CellEditingStyle style,
                                          uikit::IndexPath path) {
  if (style != uikit::CellEditingStyle::Delete || path.row < 0) return;
  auto row = static_cast<size_t>(path.row);
  if (row >= configs.size()) return;
  // Removal goes by user id; the row just serves to find it. The local array is then refilled from
  // the manager instead of being edited here, so both keep the same content.
  TalvoManager::shared().configs().removeTalvoConfigForUserId(configs[row]->userId());
  loadConfigs();
  TalvoToast::showSuccessToastWithMessage("配置已删除");
}

// The row must be below configs.size(), which didSelectRow checks, as the index here is not tested
// again. The weak capture lets the detail view outlive the panel, in which case its callback does
// nothing.
void TalvoSettingView::configRowSelected(size_t row) {
  std::weak_ptr<TalvoSettingView> weak = sharedPanel();
  TalvoConfigDetailView::showWithConfig(configs[row], [weak] {
    if (auto self = weak.lock()) self->loadConfigs();
  });
}
