/*
 * Shows a modal card on which one friend's feeding settings are viewed and changed. The controls
 * are built once and then filled from the settings store. Each edit goes through
 * updateFriendConfig, which writes the friend's record, refills the controls from the store and
 * then notifies the owner. The view keeps no copy of the record, so what it shows comes from the
 * stored data. Settings without a value of their own are left out of the record, and the view
 * shows the default that applies instead.
 */
#include "petfeed/screens/pet_feed_friend_config_view.h"

#include <algorithm>

#include "petfeed/pet_feed_service.h"
#include "petfeed/screens/friend_config_record.h"
#include "platform/dispatch/queue_checker.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/string_format.h"
#include "platform/uikit/animation.h"
#include "platform/uikit/application.h"
#include "platform/uikit/color.h"
#include "platform/uikit/font.h"
#include "platform/uikit/gesture.h"
#include "platform/uikit/image.h"
#include "platform/uikit/uikit.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"
#include "ui/glass_ui.h"
#include "ui/input_dialog.h"
#include "ui/kit_object.h"
#include "ui/sheets.h"
#include "ui/toast.h"
#include "ui/weak_action.h"

using objc::Value;

namespace {

using View = PetFeedFriendConfigDetailView;

// The positions are the segment indexes that frequencySegmentIndexForConfig returns and
// frequencyChanged reads; reordering the titles means changing both.
constexpr const char* kSegmentTitles[] = {"跟随默认", "每日一次", "每次重启"};
constexpr const char* kDailyEffect = "生效：今日首次启动自动喂食，之后重启自动领奖";
constexpr const char* kPerLaunchEffect = "生效：每次启动自动喂食，免费机会用完后自动火星续喂";
// The record keys clear-all removes ("enabled" and unknown keys stay).
constexpr const char* kOwnSettingKeys[] = {"primary_food",           "backup_food",    "after_feed_msg",
                                           "after_feed_msg_enabled", "frequency_mode", "allow_paid",
                                           "claim_on_relaunch"};

TalvoSettingsStore& store() {
  return TalvoSettingsStore::sharedStore();
}

// Sets the height alone; origin and width stay zero because these views are placed by the vertical
// stack.
template <class T>
std::shared_ptr<T> sized(std::shared_ptr<T> view, double height) {
  view->setFrame(uikit::makeRect(0, 0, 0, height));
  return view;
}

// The fallback stands in for a missing record or a name that is no text; an empty stored name is
// shown as it is.
std::string foodNameOr(const Value& record, std::string_view key, const char* fallback) {
  const std::string* name = record[key]["food_name"].asString();
  return name ? *name : fallback;
}

}  // namespace

// The order matters: the frame and the fields come first because setupUI centres the card in the
// bounds and puts the name in the title, and the controls must exist before reloadFromStore fills
// them. Without a key window the view is still returned, but present() does not show it.
std::shared_ptr<View> View::showWithUid(const std::string& uid, const std::string& displayName,
                                        std::function<void()> onUpdated) {
  dispatch::checkMainQueue("PetFeedFriendConfigDetailView::showWithUid");
  if (uid.empty()) return nullptr;
  auto view = makeKitObject<View>(uikit::UIView::kClassName);
  if (uikit::WindowRef window = TalvoGlassUI::keyWindow()) view->setFrame(window->bounds());
  view->uid = uid;
  view->displayName = displayName;
  view->onUpdated = std::move(onUpdated);
  view->setupUI();
  view->reloadFromStore();
  view->present();
  return view;
}

// --- Building

void View::setupUI() {
  TalvoGlassUI::applyModalBackdropToView(sharedSelf());
  uikit::Rect screen = uikit::UIScreen::mainScreen()->bounds;
  // Keeps a margin on small screens and caps the card on large ones: a 390 by 844 screen gives 358
  // by 580, a 430 wide one gives 380 instead of 398.
  double width = std::min(screen.size.width - 32, 380.0);
  double height = std::min(screen.size.height - 48, 580.0);
  uikit::Rect own = bounds();

  cardView = uikit::make<uikit::UIView>();
  cardView->setFrame(
      uikit::makeRect((own.size.width - width) / 2, (own.size.height - height) / 2, width, height));
  TalvoGlassUI::installGlassBackgroundInContainer(cardView, 26);
  addSubview(cardView);

  auto title = uikit::make<uikit::UILabel>();
  title->text = displayName.empty() ? "好友喂食配置" : foundation::formatv("「%@」喂食配置", displayName);
  title->font = uikit::UIFont::boldSystemFont(18);
  TalvoGlassUI::styleTitleLabel(title);
  // Leaves room for the close button: on a 358 wide card the title is 282 wide and ends at 300, 8
  // points before the button at 308.
  title->setFrame(uikit::makeRect(18, 16, width - 18 - 8 - 36 - 14, 24));
  cardView->addSubview(title);

  auto close = uikit::UIButton::withType(uikit::UIButton::Type::System);
  close->setTitle("✕");
  close->titleLabel()->font = uikit::UIFont::systemFont(22, uikit::kFontWeightMedium);
  close->tintColor = TalvoGlassUI::secondaryTextColor();
  close->setFrame(uikit::makeRect(width - 14 - 36, 10, 36, 36));
  // The view owns its controls, so a handler with a strong reference back to the view would form a
  // cycle and keep it alive after dismissal.
  close->addAction(uikit::kControlEventTouchUpInside, weakAction(sharedSelf(), &View::dismiss));
  cardView->addSubview(close);

  scrollView = uikit::make<uikit::UIScrollView>();
  scrollView->alwaysBounceVertical = true;
  scrollView->setFrame(uikit::makeRect(16, 52, width - 32, height - 52 - 16));
  auto tap = uikit::make<uikit::UITapGestureRecognizer>();
  // With the UIKit default of true, a recognised tap would cancel the touches of the buttons and
  // switches inside the scroll view.
  tap->cancelsTouchesInView = false;
  tap->addAction(weakAction(sharedSelf(), &View::dismissKeyboard));
  scrollView->addGestureRecognizer(tap);
  cardView->addSubview(scrollView);

  stackView = uikit::make<uikit::UIStackView>();
  stackView->axis = uikit::LayoutAxis::Vertical;
  stackView->spacing = 14;
  stackView->setFrame(uikit::makeRect(0, 0, width - 32, 0));
  scrollView->addSubview(stackView);

  stackView->addArrangedSubview(sized(sectionLabel("喂食频率"), 18));
  frequencyHintLabel = sized(uikit::make<uikit::UILabel>(), 48);
  frequencyHintLabel->font = uikit::UIFont::systemFont(12);
  TalvoGlassUI::styleBodyLabel(frequencyHintLabel);
  frequencyHintLabel->numberOfLines = 0;
  stackView->addArrangedSubview(frequencyHintLabel);
  frequencyControl = sized(
      uikit::UISegmentedControl::withItems({kSegmentTitles[0], kSegmentTitles[1], kSegmentTitles[2]}), 32);
  frequencyControl->addAction(uikit::kControlEventValueChanged,
                              weakAction(sharedSelf(), &View::frequencyChanged));
  stackView->addArrangedSubview(frequencyControl);

  stackView->addArrangedSubview(sized(sectionLabel("食物"), 18));
  // The texts given to the value labels are placeholders until reloadFromStore replaces them,
  // which happens before the card is shown.
  primaryFoodValueLabel = valueLabel("自动");
  stackView->addArrangedSubview(
      rowButtonWithTitle("优先食物", primaryFoodValueLabel, &View::pickPrimaryFood));
  backupFoodValueLabel = valueLabel("未设");
  stackView->addArrangedSubview(rowButtonWithTitle("备选食物", backupFoodValueLabel, &View::pickBackupFood));

  stackView->addArrangedSubview(sized(sectionLabel("喂食后消息"), 18));
  afterFeedMsgSwitch = uikit::make<uikit::UISwitch>();
  TalvoGlassUI::styleLiquidGlassSwitch(afterFeedMsgSwitch);
  afterFeedMsgSwitch->addAction(
      uikit::kControlEventValueChanged,
      weakAction(sharedSelf(), &View::afterFeedMsgSwitchChanged, afterFeedMsgSwitch));
  stackView->addArrangedSubview(switchRowWithTitle("开启单独回复", afterFeedMsgSwitch));
  afterFeedMsgValueLabel = valueLabel("未填写内容");
  afterFeedMsgValueLabel->numberOfLines = 3;
  // Kept as a member because reloadAfterFeedMsgSection dims the row and blocks its taps while the
  // switch is off.
  afterFeedMsgContentRow = rowButtonWithTitle("回复内容", afterFeedMsgValueLabel, &View::editAfterFeedMsg);
  stackView->addArrangedSubview(afterFeedMsgContentRow);

  auto clear = sized(uikit::UIButton::withType(uikit::UIButton::Type::System), 44);
  clear->setTitle("清空该好友所有设置");
  clear->titleLabel()->font = uikit::UIFont::systemFont(15, uikit::kFontWeightMedium);
  clear->tintColor = uikit::UIColor::system("systemRed");
  clear->titleLabel()->textAlignment = uikit::TextAlignment::Center;
  clear->addAction(uikit::kControlEventTouchUpInside, weakAction(sharedSelf(), &View::clearAllSettings));
  stackView->addArrangedSubview(clear);

  auto done = sized(uikit::UIButton::withType(uikit::UIButton::Type::System), 44);
  done->setTitle("完成");
  done->titleLabel()->font = uikit::UIFont::systemFont(17, uikit::kFontWeightSemibold);
  TalvoGlassUI::stylePrimaryButton(done);
  done->addAction(uikit::kControlEventTouchUpInside, weakAction(sharedSelf(), &View::dismiss));
  stackView->addArrangedSubview(done);

  // The stack starts with height 0 and gets its real one from the lowest row edge, so this has to
  // follow the last added row. The row heights add up to 414 and ten gaps of 14 add 140, which
  // makes 554 and a content height of 562.
  double contentHeight = 0;
  for (const uikit::ViewRef& arranged : stackView->arrangedSubviews())
    contentHeight = std::max(contentHeight, arranged->frame().origin.y + arranged->frame().size.height);
  stackView->setFrame(uikit::makeRect(0, 0, width - 32, contentHeight));
  scrollView->contentSize = uikit::Size{width - 32, contentHeight + 8};
}

uikit::LabelRef View::sectionLabel(const std::string& text) {
  auto label = uikit::make<uikit::UILabel>();
  label->text = text;
  label->font = uikit::UIFont::systemFont(13, uikit::kFontWeightSemibold);
  TalvoGlassUI::styleSectionHeaderLabel(label);
  return label;
}

uikit::LabelRef View::valueLabel(const std::string& text) {
  auto label = uikit::make<uikit::UILabel>();
  label->text = text;
  label->font = uikit::UIFont::systemFont(14);
  label->textAlignment = uikit::TextAlignment::Right;
  TalvoGlassUI::styleBodyLabel(label);
  label->numberOfLines = 2;
  return label;
}

uikit::ViewRef View::switchRowWithTitle(const std::string& title, const uikit::SwitchRef& control) {
  uikit::ViewRef row = sized(uikit::make<uikit::UIView>(), 48);
  row->backgroundColor = TalvoGlassUI::fieldFillColor();
  row->layer()->cornerRadius = 12;
  row->setClipsToBounds(true);
  auto label = uikit::make<uikit::UILabel>();
  label->text = title;
  label->font = uikit::UIFont::systemFont(16);
  TalvoGlassUI::styleBodyLabel(label);
  label->tag = kRowTitleTag;
  row->addSubview(label);
  row->addSubview(control);
  return row;
}

// The caller passes in the value label and keeps it, so a reload changes its text without
// rebuilding the row. The tap recogniser sits on the whole row, not just on the chevron.
uikit::ViewRef View::rowButtonWithTitle(const std::string& title, const uikit::LabelRef& value,
                                        void (View::*action)()) {
  uikit::ViewRef row = sized(uikit::make<uikit::UIView>(), 48);
  row->backgroundColor = TalvoGlassUI::fieldFillColor();
  row->layer()->cornerRadius = 12;
  row->setClipsToBounds(true);
  auto tap = uikit::make<uikit::UITapGestureRecognizer>();
  tap->addAction(weakAction(sharedSelf(), action));
  row->addGestureRecognizer(tap);
  auto label = uikit::make<uikit::UILabel>();
  label->text = title;
  label->font = uikit::UIFont::systemFont(16);
  TalvoGlassUI::styleBodyLabel(label);
  row->addSubview(label);
  row->addSubview(value);
  auto chevron = uikit::make<uikit::UIImageView>();
  chevron->image = uikit::UIImage::systemImageNamed("chevron.right");
  chevron->tintColor = TalvoGlassUI::secondaryTextColor();
  row->addSubview(chevron);
  return row;
}

// --- Reading

Value View::friendConfig() {
  Value record = tl::petfeed::friendConfigRecord(store(), uid);
  // A missing record becomes an empty dictionary, so readers can look up keys without a nil check.
  return record.isNil() ? Value(objc::Dictionary{}) : record;
}

// A missing or empty global setting counts as daily.
std::string View::globalFrequencyMode() {
  std::optional<std::string> mode = store().stringForKey(TalvoSettingsKeyPetFeedFrequencyMode);
  return mode && !mode->empty() ? *mode : std::string(tl::petfeed::kPetFeedModeDaily);
}

std::string View::globalFrequencyLabel() {
  return globalFrequencyMode() == tl::petfeed::kPetFeedModePerLaunch ? "每次重启抖音" : "每日一次";
}

std::string View::effectiveFrequencyMode() {
  return tl::petfeed::PetFeedService::shared().settings().effectiveFrequencyModeForPeerUid(uid);
}

// The hint has two texts, so any effective mode other than daily is described as per launch.
bool View::isDailyEffectiveFrequency() {
  return effectiveFrequencyMode() == tl::petfeed::kPetFeedModeDaily;
}

// The reverse of frequencyChanged: a missing or unknown mode selects segment 0, which follows the
// default.
long View::frequencySegmentIndexForConfig() {
  const std::string* mode = friendConfig()["frequency_mode"].asString();
  if (mode && *mode == tl::petfeed::kPetFeedModeDaily) return 1;
  if (mode && *mode == tl::petfeed::kPetFeedModePerLaunch) return 2;
  return 0;
}

void View::reloadFromStore() {
  reloadFrequencySection();
  Value record = friendConfig();
  primaryFoodValueLabel->text = foodNameOr(record, "primary_food", "自动");
  backupFoodValueLabel->text = foodNameOr(record, "backup_food", "未设");
  reloadAfterFeedMsgSection();
}

void View::reloadFrequencySection() {
  long index = frequencySegmentIndexForConfig();
  // In UIKit, setting the index from code sends no value-changed event, so a reload does not run
  // frequencyChanged and write again.
  frequencyControl->setSelectedSegmentIndex(index);
  // Taken from the effective mode, not from the segment, because segment 0 leaves the mode to the
  // global setting.
  std::string effect = isDailyEffectiveFrequency() ? kDailyEffect : kPerLaunchEffect;
  frequencyHintLabel->text =
      index == 1   ? foundation::formatv("已单独设为「每日一次」\n%@", effect)
      : index == 2 ? foundation::formatv("已单独设为「每次重启抖音」\n%@", effect)
                   : foundation::formatv("跟随全局默认：%@\n%@", globalFrequencyLabel(), effect);
}

void View::reloadAfterFeedMsgSection() {
  Value record = friendConfig();
  const std::string* text = record["after_feed_msg"].asString();
  bool hasText = text && !text->empty();
  // The switch as the pet feed reads it (a flag as the settings store reads one). None: on with an own text,
  // or while the global reply goes to this friend, so that an off switch always means nothing is sent.
  std::optional<bool> stored = TalvoSettingsStore::booleanReading(record["after_feed_msg_enabled"]);
  // A stored flag wins, even a false one beside a stored text. Without a flag, an own text is
  // enough to turn the switch on, and the global reply is looked up just when there is no such
  // text.
  bool on = stored
                ? *stored
                : hasText || tl::petfeed::PetFeedService::shared().settings().afterFeedMessageForPeerUid(uid);
  afterFeedMsgSwitch->on = on;
  // An own text is shown whatever the switch says; the other two texts tell an enabled reply
  // without content from a disabled one.
  afterFeedMsgValueLabel->text = hasText ? *text : on ? "未填写内容" : "关闭时不发送（不跟随全局）";
  afterFeedMsgContentRow->alpha = on ? 1 : 0.45;
  afterFeedMsgContentRow->userInteractionEnabled = on;
}

// --- Writing

void View::updateFriendConfig(const std::function<void(objc::Dictionary&)>& change) {
  // The store is written first, then the controls are refilled, then the owner is told, so
  // `onUpdated` can read the new record. An empty uid stops here, so the owner is not notified of
  // a change that was not stored.
  if (!change || uid.empty()) return;
  tl::petfeed::updateFriendConfigRecord(store(), uid, change);
  reloadFromStore();
  if (onUpdated) onUpdated();
}

void View::frequencyChanged() {
  long index = frequencyControl->selectedSegmentIndex();
  updateFriendConfig([index](objc::Dictionary& record) {
    if (index == 1) {
      record["frequency_mode"] = std::string(tl::petfeed::kPetFeedModeDaily);
    } else if (index == 2) {
      record["frequency_mode"] = std::string(tl::petfeed::kPetFeedModePerLaunch);
    } else {
      // Removing the key, instead of storing the present default, lets the friend follow later
      // changes of the global mode.
      record.erase("frequency_mode");
    }
    // These two keys go with any frequency choice, including the return to the default, so they do
    // not outlive the mode they were stored beside.
    record.erase("allow_paid");
    record.erase("claim_on_relaunch");
  });
}

void View::afterFeedMsgSwitchChanged(const uikit::UISwitch& control) {
  bool on = control.on;
  updateFriendConfig([on](objc::Dictionary& record) {
    // Stored as an explicit false when switched off; with the key removed,
    // reloadAfterFeedMsgSection could turn the switch on again because of the global reply.
    record["after_feed_msg_enabled"] = on;
    // Switching off discards the text, so switching on again starts without one.
    if (!on) record.erase("after_feed_msg");
  });
}

void View::editAfterFeedMsg() {
  // The row is already blocked while the switch is off; this check covers other calls of the
  // method.
  if (!afterFeedMsgSwitch->on) {
    TalvoToast::showInfoToastWithMessage("请先开启「开启单独回复」");
    return;
  }
  const std::string* current = friendConfig()["after_feed_msg"].asString();
  auto dialog = TalvoCustomInputView::initWithTitle(
      "喂食成功后发消息", "留空则使用全局默认回复（若已开启）\n可用 {name} 代替对方名字",
      current ? *current : std::string(), "例如：已喂完～", "保存");
  if (!dialog) return;
  // The dialog holds the view until it answers.
  auto self = std::static_pointer_cast<View>(sharedSelf());
  // The record is read again on confirmation, so changes stored while the dialog was open are
  // kept.
  dialog->onConfirm = [self](const std::string& typed) {
    std::string text = foundation::trimWhitespaceAndNewlines(typed);
    self->updateFriendConfig([text](objc::Dictionary& record) {
      record["after_feed_msg_enabled"] = true;
      // A text of nothing but whitespace is empty after trimming. It removes the own text but
      // leaves the flag true, so the switch stays on without content.
      if (text.empty()) {
        record.erase("after_feed_msg");
      } else {
        record["after_feed_msg"] = text;
      }
    });
  };
  dialog->show();
}

void View::pickPrimaryFood() {
  pickFoodForConfigKey("primary_food", "选择优先食物");
}

void View::pickBackupFood() {
  pickFoodForConfigKey("backup_food", "选择备选食物");
}

// Follows the chain of presented controllers to its end, since UIKit does not present from a
// controller that is already presenting another. Null without a key window or a root controller.
uikit::ViewControllerRef View::presentingHostViewController() {
  uikit::WindowRef window = TalvoGlassUI::keyWindow();
  uikit::ViewControllerRef top = window ? window->rootViewController() : nullptr;
  while (top && top->presentedViewController()) top = top->presentedViewController();
  return top;
}

void View::pickFoodForConfigKey(const std::string& key, const std::string& title) {
  uikit::ViewControllerRef host = presentingHostViewController();
  TalvoToast::showInfoToastWithMessage("正在刷新食物列表...");
  // The pending list holds the view until it arrives.
  auto self = std::static_pointer_cast<View>(sharedSelf());
  tl::petfeed::PetFeedService::shared().loadAvailableFoodsWithCompletion(
      [self, host, key, title](objc::Array foods, std::optional<std::string> error) {
        // An error is reported before the empty list is checked, so a failed load shows its own
        // message instead of the general one about no foods.
        if (error && !error->empty()) {
          TalvoToast::showErrorToastWithMessage(*error);
          return;
        }
        if (foods.empty()) {
          TalvoToast::showErrorToastWithMessage("未获取到可用食物");
          return;
        }
        // A nil food stands for the automatic choice and removes the key, which brings back the
        // fallback text in the row. Otherwise the whole option record is stored: its name feeds
        // the row label, while the later match uses its id.
        auto choose = [self, key](Value food) {
          self->updateFriendConfig([key, food](objc::Dictionary& record) {
            if (food.isNil()) {
              record.erase(key);
            } else {
              record[key] = food;
            }
          });
        };
        std::vector<TalvoSheetAction> actions;
        actions.push_back(
            TalvoSheetAction::actionWithTitle("自动选择（推荐）", [choose] { choose(Value()); }));
        for (const Value& food : foods) {
          const std::string* name = food["food_name"].asString();
          // A food named 苹果 with closeness 9 and price 3 becomes "苹果  +9亲密度  3火星".
          std::string line = foundation::formatv(
              "%@  +%ld亲密度  %ld火星", name ? *name : std::string("未知食物"),
              foundation::integerValue(food["gain_closeness"]), foundation::integerValue(food["food_price"]));
          actions.push_back(TalvoSheetAction::actionWithTitle(line, [choose, food] { choose(food); }));
        }
        TalvoActionSheetView::showSystemActionsWithTitle(title, actions, host);
      });
}

void View::clearAllSettings() {
  // Removes the listed keys one by one instead of dropping the record, so "enabled" survives. The
  // reload that follows puts the frequency back on segment 0 and both food rows on their fallback
  // texts.
  updateFriendConfig([](objc::Dictionary& record) {
    for (const char* key : kOwnSettingKeys) record.erase(key);
  });
  TalvoToast::showInfoToastWithMessage("已清空该好友的单独设置");
}

// --- Showing

void View::present() {
  uikit::WindowRef window = TalvoGlassUI::keyWindow();
  if (!window) return;
  setFrame(window->bounds());
  autoresizingMask = uikit::kAutoresizingFlexibleWidth | uikit::kAutoresizingFlexibleHeight;
  window->addSubview(sharedSelf());
  window->bringSubviewToFront(sharedSelf());
  // The start state is set outside the animation block; inside it there would be nothing to
  // animate from.
  alpha = 0;
  cardView->transform = uikit::AffineTransform::scale(kHiddenCardScale, kHiddenCardScale);
  auto self = std::static_pointer_cast<View>(sharedSelf());
  uikit::animate(kPresentDuration, [self] {
    self->alpha = 1;
    self->cardView->transform = uikit::AffineTransform::identity();
  });
}

void View::dismiss() {
  // Both the ✕ and the 完成 button end here, and a second tap during the fade would otherwise start
  // another animation. The flag is not reset in this method; showWithUid makes a new view for each
  // showing.
  if (dismissing_) return;
  dismissing_ = true;
  dismissKeyboard();
  auto self = std::static_pointer_cast<View>(sharedSelf());
  uikit::animate(
      kDismissDuration,
      [self] {
        self->alpha = 0;
        self->cardView->transform = uikit::AffineTransform::scale(kHiddenCardScale, kHiddenCardScale);
      },
      [self](bool) { self->removeFromSuperview(); });
}

void View::dismissKeyboard() {
  endEditing(true);
}
