#include "petfeed/screens/pet_feed_settings_card.h"

#include "engine/talvo_error.h"
#include "friends/mutual_friends.h"
#include "friends/mutual_friends_selection_view.h"
#include "host/id_text.h"
#include "petfeed/feed_targets.h"
#include "petfeed/screens/friend_config_record.h"
#include "petfeed/screens/pet_feed_friend_config_view.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/queue_checker.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/string_format.h"
#include "platform/objc/associated.h"
#include "platform/objc/class_builder.h"
#include "platform/uikit/application.h"
#include "platform/uikit/font.h"
#include "platform/uikit/uikit.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"
#include "ui/glass_ui.h"
#include "ui/message_dialog.h"
#include "ui/toast.h"
#include "ui/weak_action.h"

using objc::Value;
using uikit::IndexPath;

const char kPetFeedCardDismissBlockKey[] = "petFeedCardDismissBlock";

namespace {

using Card = TLPetFeedSettingsCardViewController;

constexpr double kCardInset = 20;
constexpr double kButtonHeight = 42;
constexpr double kButtonMargin = 14;

TalvoSettingsStore& store() {
  return TalvoSettingsStore::sharedStore();
}

std::string foodName(const Value& record, std::string_view key, const char* fallback) {
  const std::string* name = record[key]["food_name"].asString();
  return name ? *name : fallback;
}

}  // namespace

void registerPetFeedSettingsCardClass() {
  uikit::ensureInstalled();
  if (objc::getClass(Card::kClassName)) return;
  objc::ClassBuilder(Card::kClassName, uikit::UIViewController::kClassName)
      .instanceType<Card>()
      .method<Card>("viewDidLoad", "v@:", [](Card& self, objc::Args&) { self.viewDidLoad(); })
      .method<Card>("viewWillAppear:", "v@:B",
                    [](Card& self, objc::Args& a) { self.viewWillAppear(a.at(0).asBool().value_or(false)); })
      .build();
}

std::shared_ptr<Card> Card::create() {
  dispatch::checkMainQueue("TLPetFeedSettingsCardViewController::create");
  registerPetFeedSettingsCardClass();
  auto card = uikit::make<Card>();
  if (card) card->modalPresentationStyle = PresentationStyle::OverFullScreen;
  return card;
}

// --- Lifecycle

void Card::viewDidLoad() {
  buildScreen();
  tl_reloadTargets();
}

void Card::viewWillAppear(bool) {
  tl_reloadTargets();
  tableView->reloadData();
}

void Card::buildScreen() {
  modalPresentationStyle = PresentationStyle::OverFullScreen;
  uikit::ViewRef root = view();
  TalvoGlassUI::applyModalBackdropToView(root);
  uikit::Rect screen = root->bounds();
  double width = screen.size.width - 2 * kCardInset;

  cardView = uikit::make<uikit::UIView>();
  cardView->setFrame(uikit::makeRect(kCardInset, (screen.size.height - kCardHeight) / 2, width, kCardHeight));
  TalvoGlassUI::installGlassBackgroundInContainer(cardView, 20);
  root->addSubview(cardView);

  titleLabel = uikit::make<uikit::UILabel>();
  titleLabel->text = "自动喂食设置";
  titleLabel->textAlignment = uikit::TextAlignment::Center;
  TalvoGlassUI::styleTitleLabel(titleLabel);
  titleLabel->setFrame(uikit::makeRect(44, 16, width - 88, 24));
  cardView->addSubview(titleLabel);

  helpButton = uikit::UIButton::withType(uikit::UIButton::Type::System);
  helpButton->setTitle("?");
  helpButton->setTitleColor(TalvoGlassUI::primaryTextColor());
  helpButton->titleLabel()->font = uikit::UIFont::boldSystemFont(18);
  helpButton->backgroundColor = TalvoGlassUI::tertiaryFillColor();
  helpButton->layer()->cornerRadius = 14;
  helpButton->setFrame(uikit::makeRect(width - 14 - 28, 14, 28, 28));
  cardView->addSubview(helpButton);

  double buttonsTop = kCardHeight - kButtonMargin - kButtonHeight;
  tableView = uikit::make<uikit::UITableView>();
  tableView->style = uikit::TableViewStyle::InsetGrouped;
  tableView->rowHeight = kRowHeight;
  tableView->setDataSource(std::shared_ptr<uikit::UITableViewDataSource>(sharedSelf(), this));
  tableView->setDelegate(std::shared_ptr<uikit::UITableViewDelegate>(sharedSelf(), this));
  TalvoGlassUI::styleGlassTableView(tableView);
  tableView->setFrame(uikit::makeRect(0, 50, width, buttonsTop - kButtonMargin - 50));
  cardView->addSubview(tableView);

  double buttonWidth = (width - 16 - 16 - 12) / 2;
  targetButton = uikit::UIButton::withType(uikit::UIButton::Type::System);
  targetButton->setTitle("喂食对象");
  TalvoGlassUI::stylePrimaryButton(targetButton);
  targetButton->setFrame(uikit::makeRect(16, buttonsTop, buttonWidth, kButtonHeight));
  closeButton = uikit::UIButton::withType(uikit::UIButton::Type::System);
  closeButton->setTitle("关闭");
  TalvoGlassUI::styleSecondaryButton(closeButton);
  closeButton->setFrame(uikit::makeRect(16 + buttonWidth + 12, buttonsTop, buttonWidth, kButtonHeight));
  cardView->addSubview(targetButton);
  cardView->addSubview(closeButton);

  // The buttons hold the card weakly: its presenter owns it.
  helpButton->addAction(uikit::kControlEventTouchUpInside,
                        weakAction(sharedSelf(), &Card::tl_showHelpDialog));
  targetButton->addAction(uikit::kControlEventTouchUpInside, weakAction(sharedSelf(), &Card::tl_pickTargets));
  closeButton->addAction(uikit::kControlEventTouchUpInside, weakAction(sharedSelf(), &Card::tl_close));
}

// --- Stored records

std::optional<std::string> Card::tl_uidStringFromObject(const Value& value) {
  return tl::host::idTextAsGiven(value);
}

void Card::tl_reloadTargets() {
  selectedTargets.clear();
  Value stored = store().arrayForKey(TalvoSettingsKeyPetFeedPreferredFriends);
  const objc::Array* list = stored.asArray();
  if (!list) return;
  for (const Value& element : *list) {
    const objc::Dictionary* target = element.asDictionary();
    if (!target) continue;
    std::optional<std::string> uid = tl_uidStringFromObject(element["uid"]);
    if (!uid || uid->empty()) continue;
    objc::Dictionary copy = *target;
    copy["uid"] = *uid;
    selectedTargets.emplace_back(std::move(copy));
  }
}

Value Card::tl_friendConfigForUid(const std::string& uid) {
  return tl::petfeed::friendConfigRecord(store(), uid);
}

// The mark shows exactly when a fed friend is sent a message: the same rule the after-feed send reads (the
// friend's own reply switch, its own text, then the default reply).
bool Card::tl_hasEffectiveAfterFeedMsgForUid(const std::string& uid) {
  return tl::petfeed::PetFeedSettings(store()).afterFeedMessageForPeerUid(uid).has_value();
}

void Card::tl_syncFriendConfigsWithTargets(const objc::Array& targets) {
  Value stored = store().dictionaryForKey(TalvoSettingsKeyPetFeedFriendConfigs);
  objc::Dictionary synced;
  for (const Value& target : targets) {
    std::optional<std::string> uid = tl_uidStringFromObject(target["uid"]);
    if (!uid || uid->empty()) continue;
    Value old = stored[*uid];
    objc::Dictionary record = old.asDictionary() ? *old.asDictionary() : objc::Dictionary{};
    if (!tl::petfeed::isStoredNumber(record["enabled"])) record["enabled"] = true;
    synced[*uid] = Value(std::move(record));
  }
  store().setDictionary(Value(std::move(synced)), TalvoSettingsKeyPetFeedFriendConfigs);
}

void Card::tl_updateFriendConfigForUid(const std::string& uid,
                                       const std::function<void(objc::Dictionary&)>& block) {
  tl::petfeed::updateFriendConfigRecord(store(), uid, block);
}

std::string Card::uidAt(long row) const {
  if (row < 0 || row >= static_cast<long>(selectedTargets.size())) return {};
  return tl_uidStringFromObject(selectedTargets[static_cast<size_t>(row)]["uid"]).value_or("");
}

// --- Table

long Card::numberOfSections(uikit::UITableView&) {
  return 1;
}

long Card::numberOfRows(uikit::UITableView&, long) {
  return std::max<long>(1, static_cast<long>(selectedTargets.size()));
}

uikit::TableViewCellRef Card::cellForRow(uikit::UITableView& table, IndexPath path) {
  uikit::TableViewCellRef cell = table.dequeueReusableCell(kCellIdentifier);
  if (!cell) {
    cell = uikit::UITableViewCell::withStyle(uikit::CellStyle::Subtitle, kCellIdentifier);
    TalvoGlassUI::styleGlassPlainCell(cell);
  }
  if (selectedTargets.empty()) {
    cell->textLabel()->text = "未选择喂食对象";
    cell->detailTextLabel()->text = "点击下方「喂食对象」按钮进行选择";
    cell->accessoryType = uikit::CellAccessoryType::None;
    cell->setAccessoryView(nullptr);
    cell->selectionStyle = uikit::CellSelectionStyle::None;
    return cell;
  }
  const Value& target = selectedTargets[static_cast<size_t>(path.row)];
  std::string uid = uidAt(path.row);
  const std::string* shownName = target["displayName"].asString();
  std::string name = shownName ? *shownName : uid;
  if (name.empty()) name = "未知好友";
  cell->textLabel()->text = foundation::formatv("%ld. %@", int64_t(path.row + 1), name);

  Value record = tl_friendConfigForUid(uid);
  cell->detailTextLabel()->text = foundation::formatv(
      "优先:%@  备选:%@%@", foodName(record, "primary_food", "自动"), foodName(record, "backup_food", "未设"),
      std::string(tl_hasEffectiveAfterFeedMsgForUid(uid) ? "  ✉回复" : ""));
  cell->accessoryType = uikit::CellAccessoryType::DisclosureIndicator;
  auto toggle = uikit::make<uikit::UISwitch>();
  TalvoGlassUI::styleLiquidGlassSwitch(toggle);
  toggle->tag = path.row;
  Value enabled = record["enabled"];
  toggle->on = !tl::petfeed::isStoredNumber(enabled) || foundation::boolValue(enabled);
  toggle->addAction(uikit::kControlEventValueChanged,
                    weakAction(sharedSelf(), &Card::tl_friendSwitchChanged, toggle));
  cell->setAccessoryView(toggle);
  cell->selectionStyle = uikit::CellSelectionStyle::Default;
  return cell;
}

void Card::didSelectRow(uikit::UITableView& table, IndexPath path) {
  table.deselectRow(path, true);
  if (selectedTargets.empty() || path.row >= static_cast<long>(selectedTargets.size())) return;
  std::string uid = uidAt(path.row);
  const std::string* name = selectedTargets[static_cast<size_t>(path.row)]["displayName"].asString();
  std::weak_ptr<UIViewController> weak = sharedSelf();
  PetFeedFriendConfigDetailView::showWithUid(uid, name ? *name : uid, [weak] {
    if (auto self = std::dynamic_pointer_cast<Card>(weak.lock())) self->tableView->reloadData();
  });
}

bool Card::canEditRow(uikit::UITableView&, IndexPath) {
  return true;
}

uikit::CellEditingStyle Card::editingStyleForRow(uikit::UITableView&, IndexPath) {
  return uikit::CellEditingStyle::Delete;
}

std::optional<std::string> Card::titleForDeleteConfirmationButton(uikit::UITableView&, IndexPath) {
  return "删除";
}

void Card::commitEditingStyle(uikit::UITableView& table, uikit::CellEditingStyle style, IndexPath path) {
  if (style != uikit::CellEditingStyle::Delete) return;
  if (path.row < 0 || path.row >= static_cast<long>(selectedTargets.size())) return;
  std::string uid = uidAt(path.row);
  selectedTargets.erase(selectedTargets.begin() + path.row);
  store().setArray(Value(selectedTargets), TalvoSettingsKeyPetFeedPreferredFriends);
  if (!uid.empty()) {
    Value stored = store().dictionaryForKey(TalvoSettingsKeyPetFeedFriendConfigs);
    objc::Dictionary configs = stored.asDictionary() ? *stored.asDictionary() : objc::Dictionary{};
    configs.erase(uid);
    store().setDictionary(Value(std::move(configs)), TalvoSettingsKeyPetFeedFriendConfigs);
  }
  if (selectedTargets.empty()) {
    table.reloadData();
    return;
  }
  table.deleteRows({path});
  // The rows below moved up: their numbers and switches follow the list again.
  std::vector<IndexPath> visible;
  for (long row = 0; row < static_cast<long>(selectedTargets.size()); ++row) visible.push_back({0, row});
  table.reloadRows(visible);
}

// --- Actions

void Card::tl_friendSwitchChanged(const uikit::UISwitch& control) {
  std::string uid = uidAt(control.tag);
  if (uid.empty()) return;
  bool on = control.on;
  tl_updateFriendConfigForUid(uid, [on](objc::Dictionary& record) { record["enabled"] = on; });
}

void Card::tl_pickTargets() {
  TalvoToast::showInfoToastWithMessage("正在获取互关好友...");
  objc::Array preselected;
  Value stored = store().arrayForKey(TalvoSettingsKeyPetFeedPreferredFriends);
  if (const objc::Array* list = stored.asArray()) {
    for (const Value& element : *list) {
      if (!element.asDictionary()) continue;
      std::optional<std::string> uid = tl_uidStringFromObject(element["uid"]);
      if (uid && !uid->empty()) preselected.emplace_back(*uid);
    }
  }
  std::weak_ptr<UIViewController> weak = sharedSelf();
  MutualFriends::shared().getAllMutualFriendsWithCompletion(
      [weak, preselected](std::optional<objc::Array> friends, std::optional<TalvoError> error) {
        dispatch::async(dispatch::mainQueue(), [weak, preselected, friends = std::move(friends),
                                                error = std::move(error)] {
          auto self = std::dynamic_pointer_cast<Card>(weak.lock());
          if (!self) return;
          if (error || !friends) {
            std::string text = error ? error->localizedDescription() : "";
            TalvoToast::showErrorToastWithMessage(
                foundation::formatv("获取互关好友失败: %@", text.empty() ? std::string("未知错误") : text));
            return;
          }
          // The picker shows nothing for an empty list: say that there is nobody to pick.
          if (friends->empty()) {
            TalvoToast::showInfoToastWithMessage("没有找到互关好友");
            return;
          }
          MutualFriendsSelectionView::presentWithFriends(
              *friends, Value(preselected), [self](const objc::Array& picked) { self->applyPick(picked); });
        });
      });
}

void Card::applyPick(const objc::Array& picked) {
  objc::Array targets;
  for (const Value& record : picked) {
    const objc::Dictionary* dict = record.asDictionary();
    std::optional<std::string> uid = tl_uidStringFromObject(record["uid"]);
    if (!dict || !uid || uid->empty()) continue;
    objc::Dictionary copy = *dict;
    copy["uid"] = *uid;
    targets.emplace_back(std::move(copy));
  }
  store().setArray(Value(targets), TalvoSettingsKeyPetFeedPreferredFriends);
  store().setDictionary(Value(), TalvoSettingsKeyPetFeedPreferredFriend);
  tl_syncFriendConfigsWithTargets(targets);
  tl_reloadTargets();
  tableView->reloadData();
  TalvoToast::showSuccessToastWithMessage(
      foundation::formatv("已保存 %ld 个喂食对象", int64_t(targets.size())));
}

std::string Card::helpMessage() {
  static constexpr const char* kLines[] = {
      "自动喂食设置说明",
      "",
      "【喂食对象】",
      "• 点击底部「喂食对象」选择互关好友",
      "• 列表顺序即尝试喂食顺序",
      "",
      "【好友开关】",
      "• 每个好友右侧开关可独立启用/停用",
      "• 关闭后该好友不会参与自动喂食",
      "",
      "【好友配置】",
      "• 点击某个好友进入单独配置页",
      "• 可设置单独频率、食物与回复",
      "• 未单独设置的项目跟随外层全局默认",
      "",
      "【执行逻辑】",
      "• 「每日一次」：今日首次启动自动喂食，之后重启自动领奖",
      "• 「每次重启」：每次启动自动喂食，免费后用火星续喂",
      "• 单独设为「每次重启」的好友会继续每次喂",
      "• 喂食成功后会自动领取亲密度奖励",
      "• 未选择喂食对象时不会执行喂食",
  };
  std::string message;
  for (size_t i = 0; i < std::size(kLines); ++i) {
    if (i > 0) message += "\n";
    message += kLines[i];
  }
  return message;
}

void Card::tl_showHelpDialog() {
  TalvoAboutDialogView::showWithTitle("使用说明", helpMessage(), "知道了", nullptr);
}

void Card::tl_close() {
  Value callback = objc::getAssociatedObject(uikit::selfValue(*this), kPetFeedCardDismissBlockKey);
  dismissViewController(true, [callback] {
    if (callback.asBlock()) callback.call();
  });
}
