/*
 * Builds the row models for automatic pet feeding and answers their taps and switches. Each
 * builder fills a content struct with text read from the settings store, adds handlers and turns
 * it into a row. A handler that changes a setting writes the store first, then copies the new
 * state into its row model and calls the page's refresh, so what is drawn follows what is stored.
 * The reply switch and the reply text row share one model slot, because the first decides whether
 * the second is enabled. A run by hand leaves the main queue and returns to it for its toast and
 * refresh.
 */
#include "settings/page/pet_feed_section.h"

#include <memory>
#include <utility>

#include "petfeed/pet_feed_service.h"
#include "petfeed/screens/pet_feed_settings_card.h"
#include "petfeed/screens/pet_feed_today_log_view_controller.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/string_format.h"
#include "platform/objc/associated.h"
#include "platform/objc/guarded.h"
#include "platform/objc/runtime.h"
#include "settings/page/pet_feed_result_toast.h"
#include "settings/page/top_view_controller.h"
#include "settings/user_agreement.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"
#include "ui/input_dialog.h"
#include "ui/sheets.h"
#include "ui/toast.h"

namespace tl {
namespace {

using objc::Value;

constexpr const char* kDailyOption = "每日一次";
constexpr const char* kPerLaunchOption = "每次重启抖音一次";

TalvoSettingsStore& store() {
  return TalvoSettingsStore::sharedStore();
}

// The reply content row's state: enabled with the reply switch, its detail the trimmed text.
void showDefaultReplyOn(const Value& row) {
  setModelValue(row, "isEnable",
                Value(store().boolForKey(TalvoSettingsKeyPetFeedDefaultAfterFeedMsgEnabled, false)));
  setModelValue(row, "detail", Value(petFeedDefaultReplyDetail(store())));
}

// --- The feature's switch

void confirmPetFeedEnabled(const SettingsModelSlot& slot, const SettingsRefresh& refresh) {
  // The single way out of the dialog: store, row model and page change together, so the switch
  // cannot show a state that was not stored.
  auto finish = [slot, refresh](bool on) {
    store().setBool(on, TalvoSettingsKeyPetFeedEnabled);
    setModelValue(slot->lock(), "isSwitchOn", Value(on));
    refresh();
  };
  auto dialog = TalvoCustomInputView::initWithTitle(
      "确认开启自动喂食", "功能仅用于学习交流\n请遵守相关法律法规\n本功能免费，请勿为此付费", std::nullopt,
      "请输入：心里有数", "确认开启");
  // Without a dialog nothing has to be undone, since the caller has already set the row to off and
  // refreshed the page.
  if (!dialog) return;
  dialog->onConfirm = [finish](const std::string& typed) {
    // The comparison is exact and the input is not trimmed: the phrase with one trailing space is
    // refused, which stores false and shows the error toast.
    bool accepted = typed == TalvoUserAgreement::kPhrase;
    finish(accepted);
    if (!accepted) TalvoToast::showErrorToastWithMessage("输入错误，开关已关闭");
  };
  dialog->onCancel = [finish] { finish(false); };
  dialog->show();
  refresh();
}

Value enabledRow(const SettingsRefresh& refresh) {
  // The slot is made before the row so that the handlers can capture it; they look the model up
  // through it only when they run.
  SettingsModelSlot slot = makeSettingsModelSlot();
  SettingsRowContent content = settingsRowContent(
      "TalvoPetFeedEnabled", "启用自动喂食", "关闭后不会自动触发，也不会执行测试喂食", "ic_msg_outlined_20");
  content.kind = SettingsRowContent::Kind::Switch;
  content.switchOn = store().boolForKey(TalvoSettingsKeyPetFeedEnabled, false);
  content.switchChanged = [slot, refresh](bool on) {
    // Nothing is stored on the way on: the switch shows on only after the phrase.
    if (!on) store().setBool(false, TalvoSettingsKeyPetFeedEnabled);
    // Set to off in both directions. Turning off is finished at this point, while turning on waits
    // for the dialog to call finish(true), and the refresh puts the tapped switch back until then.
    setModelValue(slot->lock(), "isSwitchOn", Value(false));
    refresh();
    if (on) confirmPetFeedEnabled(slot, refresh);
  };
  return makeSettingsRow(content, slot);
}

// --- Tap rows

Value cardRow(const SettingsRefresh& refresh) {
  SettingsModelSlot slot = makeSettingsModelSlot();
  SettingsRowContent content =
      settingsRowContent("TalvoPetFeedSettingsCard", "自动喂食设置",
                         "喂食对象（独立开关）、优先食物、备选食物", "ic_user_outlined_20");
  content.detail = petFeedTargetsDetail(store());
  content.tapped = [slot, refresh] {
    // The detail is plain text worked out when the row was built, so it has to be counted again
    // once the card, where targets are added and deleted, has closed.
    showPetFeedSettingsCard([slot, refresh] {
      setModelValue(slot->lock(), "detail", Value(petFeedTargetsDetail(store())));
      refresh();
    });
  };
  return makeSettingsRow(content, slot);
}

Value frequencyRow(const SettingsRefresh& refresh) {
  SettingsModelSlot slot = makeSettingsModelSlot();
  SettingsRowContent content = settingsRowContent("TalvoPetFeedFrequency", "默认喂食频率",
                                                  "未单独设置的好友跟随此频率", "ic_calendar_outlined_20");
  content.detail = petFeedFrequencyDetail(store());
  content.tapped = [slot, refresh] {
    // petFeedFrequencyDetail returns one of the two option strings itself, so the current value
    // passed to the sheet matches an entry of its list exactly.
    TalvoActionSheetView::showSelectionWithTitle(
        "选择默认喂食频率", {kDailyOption, kPerLaunchOption}, petFeedFrequencyDetail(store()),
        [slot, refresh](const std::string& chosen) {
          // The store keeps the mode constant, not the label shown. A label other than the
          // per-launch one is stored as daily, the same fallback that petFeedFrequencyDetail uses
          // when reading.
          store().setString(std::string(chosen == kPerLaunchOption ? petfeed::kPetFeedModePerLaunch
                                                                   : petfeed::kPetFeedModeDaily),
                            TalvoSettingsKeyPetFeedFrequencyMode);
          Value row = slot->lock();
          setModelValue(row, "detail", Value(chosen));
          objc::guarded([&] { objc::sendIfResponds(row, "refreshCell"); });
          refresh();
        },
        TLTopViewController());
  };
  return makeSettingsRow(content, slot);
}

// The slot comes from the caller instead of being made here, because the handler of the reply
// switch must reach this row's model too.
Value defaultReplyContentRow(const SettingsRefresh& refresh, const SettingsModelSlot& slot) {
  SettingsRowContent content = settingsRowContent("TalvoPetFeedDefaultReplyContent", "默认回复内容",
                                                  "可用 {name} 代替对方名字", "ic_edit_outlined_20");
  content.detail = petFeedDefaultReplyDetail(store());
  content.enabled = store().boolForKey(TalvoSettingsKeyPetFeedDefaultAfterFeedMsgEnabled, false);
  content.tapped = [slot, refresh] {
    // Read again at the tap, since `enabled` above only describes the moment the row was built.
    if (!store().boolForKey(TalvoSettingsKeyPetFeedDefaultAfterFeedMsgEnabled, false)) {
      TalvoToast::showInfoToastWithMessage("请先开启「默认喂食后回复」");
      return;
    }
    // The field starts with the stored text as it is, or empty when nothing is stored, whereas the
    // row's detail shows it trimmed.
    auto dialog = TalvoCustomInputView::initWithTitle(
        "默认回复内容", "成功喂食后自动发送\n留空则关闭实际发送",
        store().stringForKey(TalvoSettingsKeyPetFeedDefaultAfterFeedMsg).value_or(""), "例如：已喂完～",
        "保存");
    if (!dialog) return;
    dialog->onConfirm = [slot, refresh](const std::string& typed) {
      std::string text = foundation::trimWhitespaceAndNewlines(typed);
      // Text that trims to nothing clears the setting instead of storing a blank: " \n " becomes
      // nullopt, and the row then shows "未填写内容".
      store().setString(text.empty() ? std::nullopt : std::optional<std::string>(text),
                        TalvoSettingsKeyPetFeedDefaultAfterFeedMsg);
      showDefaultReplyOn(slot->lock());
      refresh();
    };
    dialog->show();
  };
  return makeSettingsRow(content, slot);
}

Value manualTriggerRow(const SettingsRefresh& refresh) {
  SettingsRowContent content = settingsRowContent("TalvoPetFeedManualTrigger", "手动触发喂食",
                                                  "按当前喂食对象立即执行一次", "ic_msg_outlined_20");
  content.tapped = [refresh] {
    // The feature's switch promises that nothing is fed while it is off, a run by hand included.
    if (!store().boolForKey(TalvoSettingsKeyPetFeedEnabled, false)) {
      TalvoToast::showInfoToastWithMessage("请先开启「启用自动喂食」");
      return;
    }
    TalvoBottomAlertView::showAlertWithTitle(
        "确认手动触发", "确定立即执行一次喂食吗？", "取消", "确认", nullptr,
        [refresh] { startPetFeedRunByHand(refresh); }, TLTopViewController());
  };
  return makeSettingsRow(content);
}

// Its count follows every record written while the page is open (a run by hand, the launch's rounds).
Value todayRecordsRow(const SettingsRefresh& refresh) {
  SettingsRowContent content =
      settingsRowContent("TalvoPetFeedTodayRecords", "查看今日记录", "区分自动喂食与自动领奖，含频率策略说明",
                         "ic_eye_outlined_20");
  content.detail = petFeedTodayRecordsDetail();
  content.tapped = [] { showPetFeedTodayLog(); };
  Value row = makeSettingsRow(content);
  // The notification center keeps the block, so the block holds the row weakly; a strong reference
  // would keep the row alive for as long as it is observed.
  objc::WeakRef weak(row);
  foundation::NotificationCenter::defaultCenter().addObserver(
      petfeed::kPetFeedRecordAddedNotification, dispatch::mainQueue(), std::weak_ptr<void>(row.asObject()),
      [weak, refresh](const foundation::Notification&) {
        Value shown = weak.lock();
        // The row may be gone by the time the block runs on the main queue; then there is no
        // detail to update and no page to refresh.
        if (shown.isNil()) return;
        setModelValue(shown, "detail", Value(petFeedTodayRecordsDetail()));
        refresh();
      });
  return row;
}

}  // namespace

std::string petFeedTargetsDetail(TalvoSettingsStore& store) {
  // asArray gives null for a value that is not a list, so a dictionary stored under this key
  // counts as no targets. A list of two entries gives "2 人"; the entries themselves are not looked
  // into.
  const objc::Array* targets = store.arrayForKey(TalvoSettingsKeyPetFeedPreferredFriends).asArray();
  size_t count = targets ? targets->size() : 0;
  return count == 0 ? "未选对象" : foundation::formatv("%ld 人", int64_t(count));
}

std::string petFeedFrequencyDetail(TalvoSettingsStore& store) {
  // Only the per-launch mode is compared, so a missing key and an unknown mode such as "weekly"
  // both read as daily.
  return store.stringForKey(TalvoSettingsKeyPetFeedFrequencyMode) == petfeed::kPetFeedModePerLaunch
             ? kPerLaunchOption
             : kDailyOption;
}

std::string petFeedDefaultReplyDetail(TalvoSettingsStore& store) {
  // The switch is checked before the text: while it is off, a stored reply stays in the store but
  // is not shown.
  if (!store.boolForKey(TalvoSettingsKeyPetFeedDefaultAfterFeedMsgEnabled, false)) return "请先开启默认回复";
  std::string text = foundation::trimWhitespaceAndNewlines(
      store.stringForKey(TalvoSettingsKeyPetFeedDefaultAfterFeedMsg).value_or(""));
  return text.empty() ? "未填写内容" : text;
}

// Does not look at the feature's own switch; the manual row checks that before it asks for
// confirmation, and another caller would have to do the same.
void startPetFeedRunByHand(const SettingsRefresh& refresh) {
  // The starting toast obeys the same switch as the result toast, so with toasts off a run shows
  // neither.
  if (store().boolForKey(TalvoSettingsKeyPetFeedToastEnabled, false))
    TalvoToast::showInfoToastWithMessage("开始执行手动触发喂食...");
  dispatch::async(dispatch::globalQueue(), [refresh] {
    petfeed::PetFeedService::shared().feedFirstFlameFriendWithCompletion(
        [refresh](bool success, std::string message) {
          // The completion may come on another queue, and the refresh belongs on the main one.
          // TLShowPetFeedResultToast queues its toast once more, so the refresh runs before the
          // toast goes up.
          dispatch::async(dispatch::mainQueue(), [refresh, success, message = std::move(message)] {
            TLShowPetFeedResultToast(success, message);
            refresh();
          });
        },
        "manual");
  });
}

std::string petFeedTodayRecordsDetail() {
  return foundation::formatv(
      "%ld 条", int64_t(petfeed::PetFeedService::shared().records().todayFeedDisplayRecords().size()));
}

void showPetFeedSettingsCard(std::function<void()> closed) {
  uikit::ViewControllerRef top = TLTopViewController();
  // With no screen to present on, the card is not made and `closed` is never called.
  if (!top) return;
  auto card = TLPetFeedSettingsCardViewController::create();
  card->modalPresentationStyle = uikit::UIViewController::PresentationStyle::OverFullScreen;
  top->presentViewController(card, true, nullptr);
  if (closed) {
    // The callback is attached to the card as an associated block under the key the card's header
    // provides. It therefore lives with the card, and this function keeps no state after it
    // returns.
    objc::setAssociatedObject(uikit::selfValue(*card), kPetFeedCardDismissBlockKey,
                              Value(objc::Block([closed = std::move(closed)](const objc::Array&) {
                                closed();
                                return Value();
                              })),
                              objc::AssociationPolicy::CopyNonatomic);
  }
}

void showPetFeedTodayLog() {
  uikit::ViewControllerRef top = TLTopViewController();
  if (!top) return;
  auto log = TLPetFeedTodayLogViewController::create();
  // A push keeps the page's back navigation. Only a top screen without a navigation controller
  // gets a new one, presented full screen with the log as its root.
  if (auto navigation = top->navigationController()) return navigation->pushViewController(log, true);
  auto navigation = uikit::UINavigationController::withRoot(log);
  navigation->modalPresentationStyle = uikit::UIViewController::PresentationStyle::FullScreen;
  top->presentViewController(navigation, true, nullptr);
}

}  // namespace tl

void TLAppendPetFeedSettingsRows(objc::Array& rows, const tl::SettingsRefresh& refresh) {
  using namespace tl;
  // Created ahead of both reply rows: the switch row is appended first and captures the slot, and
  // the text row appended after it is the one built with it.
  SettingsModelSlot contentSlot = makeSettingsModelSlot();
  rows.push_back(enabledRow(refresh));
  rows.push_back(cardRow(refresh));
  rows.push_back(frequencyRow(refresh));
  rows.push_back(makeStoredSwitchRow(
      settingsRowContent("TalvoPetFeedDefaultReplyEnabled", "默认喂食后回复",
                         "好友未单独设置回复内容时，成功喂食后发送此消息", "ic_msg_outlined_20"),
      TalvoSettingsKeyPetFeedDefaultAfterFeedMsgEnabled, false, refresh, {}, [contentSlot, refresh](bool) {
        // showDefaultReplyOn reads the switch from the store, not from the callback's argument, so
        // it depends on the switch row having stored the new value before this callback runs.
        showDefaultReplyOn(contentSlot->lock());
        refresh();
      }));
  rows.push_back(defaultReplyContentRow(refresh, contentSlot));
  rows.push_back(makeStoredSwitchRow(
      settingsRowContent("TalvoPetFeedToastEnabled", "显示喂食提示",
                         "开启后自动/手动喂食完成时显示汇总 Toast", "ic_bell_outlined_20"),
      TalvoSettingsKeyPetFeedToastEnabled, false, refresh));
  rows.push_back(manualTriggerRow(refresh));
  rows.push_back(todayRecordsRow(refresh));
}
