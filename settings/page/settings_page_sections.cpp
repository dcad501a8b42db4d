/*
 * Builds the sections of the settings page and holds what their rows do when tapped. The store and
 * the own-id reading supply texts and switch states while the models are made. Afterwards the
 * handlers change the store, reach their models through weak slots and use the refresh callback to
 * redraw the table. The send diagnosis reports through a callback, which brings its text to the
 * main queue as a dialog.
 */
#include "settings/page/settings_page_sections.h"

#include <memory>
#include <string>
#include <utility>

#include "engine/talvo_manager.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/queue_checker.h"
#include "platform/objc/kvc.h"
#include "platform/uikit/application.h"
#include "platform/uikit/pasteboard.h"
#include "settings/backup/settings_backup_sheet.h"
#include "settings/page/pet_feed_section.h"
#include "settings/page/settings_page_details.h"
#include "settings/page/settings_page_screens.h"
#include "settings/page/top_view_controller.h"
#include "settings/user_agreement.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"
#include "ui/input_dialog.h"
#include "ui/message_dialog.h"
#include "ui/sheets.h"
#include "ui/toast.h"

#ifndef TALVO_CONTACT_URL
#define TALVO_CONTACT_URL "https://contact.talvo.invalid/author"
#endif
const char* const kTalvoContactURL = TALVO_CONTACT_URL;

namespace tl {
namespace {

using objc::Value;

TalvoSettingsStore& store() {
  return TalvoSettingsStore::sharedStore();
}

// Shows the agreement and answers true while it is not accepted.
bool agreementMissing() {
  if (TalvoUserAgreement::isAccepted(store())) return false;
  // The caller drops its action while this is on show; nothing here resumes it once the agreement
  // is accepted.
  showUserAgreement();
  return true;
}

// Reads the id afresh on a tap. After a raise this dialog shows the failure text, unlike the row's
// detail, which falls back on the stored id.
void showOwnUserId() {
  OwnUserIdReading reading = readOwnUserId(store());
  std::optional<std::string> result =
      reading.raised ? std::optional<std::string>(kOwnUserIdFailed) : reading.id;
  TalvoAboutDialogView::showWithTitle(
      "我的用户ID", result.value_or(std::string(kOwnUserIdUnavailable)), "复制", [result] {
        // `result` may hold the failure text instead of an id, so the placeholders are ruled out
        // before anything reaches the pasteboard.
        if (!result || *result == kOwnUserIdFailed || *result == kOwnUserIdUnavailable) return;
        uikit::UIPasteboard::generalPasteboard()->setString(*result);
        TalvoToast::showSuccessToastWithMessage("用户ID已复制到剪贴板");
      });
}

void runDiagnosis(unsigned option, const char* progress) {
  TalvoToast::showInfoToastWithMessage(progress);
  TalvoManager::shared().sendState().diagnoseTodaySendStatusWithResendOptions(option, [](std::string report) {
    // Dialogs belong on the main queue and the callback may come on another, so the report is
    // moved over there before it is shown.
    dispatch::async(dispatch::mainQueue(), [report = std::move(report)] {
      TalvoAboutDialogView::showWithTitle("今日实际发送状态", report.empty() ? "无可检测的配置" : report,
                                          "确定", {});
    });
  });
}

// Puts a question in front of runDiagnosis, which runs from the confirm handler. `progress` is
// captured as a bare pointer and read after this returns, so it must be a string literal or live
// as long.
void confirmThenDiagnose(const char* title, const char* message, const char* confirm, unsigned option,
                         const char* progress) {
  TalvoBottomAlertView::showAlertWithTitle(
      title, message, "取消", confirm, {}, [option, progress] { runDiagnosis(option, progress); },
      TLTopViewController());
}

// Options 0 and 1 run as soon as they are picked. Options 2 and 4 can send a message twice, as
// their texts warn, and so pass through confirmThenDiagnose first.
void showDiagnosisSheet() {
  TalvoActionSheetView::showWithTitle(
      "检测发送状态",
      {TalvoSheetAction::actionWithTitle("仅检测", [] { runDiagnosis(0, "正在核对聊天记录，请稍候"); }),
       TalvoSheetAction::actionWithTitle("检测并补发未发送项",
                                         [] { runDiagnosis(1, "正在核对并准备补发，请稍候"); }),
       TalvoSheetAction::destructiveActionWithTitle(
           "检测并补发无法核对项",
           [] {
             confirmThenDiagnose(
                 "强制补发无法核对项？",
                 "这些配置无法从聊天记录确认是否已发送。继续可能对其实已送达的好友重复发送（含图片）。",
                 "仍要补发", 2, "正在核对并强制补发，请稍候");
           }),
       TalvoSheetAction::destructiveActionWithTitle(
           "手动补发全部",
           [] {
             confirmThenDiagnose("手动补发全部？",
                                 "将对所有已启用配置清除今日发送标记并重新发送，即使聊天记录显示已发送也会再"
                                 "次发送（含图片时可能重复）。",
                                 "全部重发", 4, "正在核对并准备全部重发，请稍候");
           })},
      TLTopViewController());
}

// The keyword dialog; a confirmed non-empty text becomes the keyword, the row's detail and the footer's.
void editKeyword(const SettingsModelSlot& row, const SettingsModelSlot& section,
                 const SettingsRefresh& refresh) {
  if (agreementMissing()) return;
  auto dialog =
      TalvoCustomInputView::initWithTitle("设置ID查询关键词", "输入触发ID查询的关键词\n仅支持精确匹配",
                                          idQueryKeyword(store()), "输入关键词", "确定");
  // Holds slots, not models: if the page is gone by the time of the confirm, the two model changes
  // do nothing and the keyword is still stored.
  dialog->onConfirm = [row, section, refresh](const std::string& text) {
    if (text.empty()) return;
    store().setString(text, TalvoSettingsKeyIDQueryKeyword);
    // The models keep their own copies of the texts, so both must be set before the refresh can
    // show the new keyword.
    setModelValue(row->lock(), "detail", Value(text));
    setModelValue(section->lock(), "sectionFooterTitle", Value(idQueryFooter(text)));
    refresh();
  };
  dialog->show();
}

Value userSection() {
  SettingsRowContent id = settingsRowContent("MyUserId", "我的ID", "", "ic_user_outlined_20", &showOwnUserId);
  id.detail = ownUserIdDetail(store());
  return makeSettingsSection("用户信息", std::nullopt, {makeSettingsRow(id)});
}

// The keyword row's handler changes both its row and the section's footer, neither of which exists
// when the handler is made. It gets two empty slots, filled by makeSettingsRow and by the
// assignment after the section is built.
Value dailyMessageSection(const SettingsRefresh& refresh) {
  SettingsModelSlot keywordRow = makeSettingsModelSlot();
  SettingsModelSlot section = makeSettingsModelSlot();
  // Read once, so the row's detail and the footer name the same keyword.
  std::string keyword = idQueryKeyword(store());

  SettingsRowContent keywordContent = settingsRowContent(
      "TalvoIDQueryKeyword", "ID查询关键词", "设置触发ID查询的关键词", "ic_pensketch_outlined_20",
      [keywordRow, section, refresh] { editKeyword(keywordRow, section, refresh); });
  keywordContent.detail = keyword;
  SettingsRowContent noSend = settingsRowContent("TalvoNoSendTime", "不发送时间段", "设置不发送塔沃的时间段",
                                                 "ic_eyeslash_outlined_16", &showNoSendTimeEditor);
  noSend.detail = noSendTimesSummary(store().arrayForKey(TalvoSettingsKeyNoSendTimes));
  Value keywordModel = makeSettingsRow(keywordContent, keywordRow);

  objc::Array rows = {
      makeStoredSwitchRow(
          settingsRowContent("QIXXEnableTalvo", "启用塔沃", "每日自动发送消息功能", "ic_msg_outlined_20"),
          TalvoSettingsKeyEnableTalvo, false, refresh, [](bool) { return agreementMissing(); },
          [](bool on) {
            // The new value is already in the store when this runs; turning the switch off leaves
            // the manager alone.
            if (on) TalvoManager::shared().tl_scheduleAutoSendCheckWithRetry();
          }),
      makeSettingsRow(
          settingsRowContent("TalvoConfig", "塔沃设置", "", "ic_msg_outlined_20", &showConfigurationList)),
      makeSettingsRow(settingsRowContent("TalvoSendDiagnose", "检测发送状态",
                                         "核对聊天记录；可补发未发送、无法核对项或手动全部重发",
                                         "ic_eye_outlined_20", &showDiagnosisSheet)),
      keywordModel,
      makeSettingsRow(noSend),
      makeStoredSwitchRow(settingsRowContent("TalvoToastEnabled", "显示发送提示",
                                             "开启后显示\"每日已发送\"等Toast提示", "ic_bell_outlined_20"),
                          TalvoSettingsKeyToastEnabled, false, refresh),
      makeStoredSwitchRow(
          settingsRowContent("TalvoAllSentToastEnabled", "显示已全部发送提示",
                             "开启后每次打开抖音显示\"今日已全部发送\"", "ic_check_circle_outlined_20"),
          TalvoSettingsKeyAllSentToastEnabled, false, refresh,
          [](bool on) {
            // Turning off passes whatever the main switch holds. With the main switch off, a
            // change to on shows the alert and answers true, so the row goes back to its stored
            // state.
            if (!on || store().boolForKey(TalvoSettingsKeyToastEnabled, false)) return false;
            TalvoBottomAlertView::showInfoWithTitle("提示", "请先开启「显示发送提示」主开关",
                                                    TLTopViewController());
            return true;
          }),
  };
  // The section needs its finished rows, so its slot is filled last.
  Value model = makeSettingsSection("塔沃", idQueryFooter(keyword), std::move(rows));
  *section = objc::WeakRef(model);
  return model;
}

Value petFeedSection(const SettingsRefresh& refresh) {
  objc::Array rows;
  TLAppendPetFeedSettingsRows(rows, refresh);
  return makeSettingsSection("自动喂食", "「每日一次」重启自动领奖；「每次重启」自动火星续喂，均由频率决定",
                             std::move(rows));
}

// The button's switch takes its default from a named constant, where the switches of the
// daily-message section pass false.
Value shareGroupSection(const SettingsRefresh& refresh) {
  return makeSettingsSection(
      "分享分组", "预建好友分组，在抖音分享面板一键把视频发给整组",
      {makeSettingsRow(settingsRowContent("TalvoShareGroups", "分享分组管理",
                                          "预建好友分组，后续分享视频时一键发给整组", "ic_msg_outlined_20",
                                          &showShareGroupList)),
       makeStoredSwitchRow(
           settingsRowContent("TalvoShareGroupButton", "分享面板显示「发给分组」",
                              "开启后在抖音原生分享面板右上角显示按钮，一键把当前视频发给整组",
                              "ic_share_outlined_20"),
           TalvoSettingsKeyShareGroupButtonEnabled, TalvoSettingsDefaultShareGroupButtonEnabled, refresh)});
}

Value backupSection() {
  return makeSettingsSection(
      "数据备份", std::nullopt,
      {makeSettingsRow(settingsRowContent("TalvoBackupRestore", "插件备份与恢复",
                                          "备份/恢复开关状态、用户配置、查询关键词、不发送时间段",
                                          "ic_gearsimplify_outlined_20", &TLShowSettingsBackupSheet))});
}

Value aboutSection() {
  // Made without settingsRowContent, which would set a subtitle even when it is empty; here it
  // stays absent.
  SettingsRowContent about;
  about.identifier = "TalvoAbout";
  about.title = "关于插件";
  about.detail = std::string(kSettingsPageVersion);
  about.icon = "awe-settings-icon-about";
  about.svgIcon = false;
  about.switchOn.reset();
  about.tapped = [] { TalvoAboutDialogView::showWithTitle("关于塔沃", settingsAboutText(), "确定", {}); };
  // Starts as a copy and so inherits the iconImageName choice, the absent subtitle and the absent
  // switch state; fields that differ must be set after this line.
  SettingsRowContent feedback = about;
  feedback.identifier = "TalvoFeedback";
  feedback.title = "Bug反馈或建议";
  feedback.detail = "联系作者";
  feedback.icon = "awe-settings-icon-feedback";
  feedback.tapped = [] { uikit::UIApplication::sharedApplication()->openURL(kTalvoContactURL, {}, {}); };
  return makeSettingsSection("关于插件", std::nullopt, {makeSettingsRow(about), makeSettingsRow(feedback)});
}

}  // namespace

std::string settingsAboutText() {
  // Uses the same constant as the about row and the host list's entry, so the three show one
  // version.
  return "版本: 塔沃 v" + std::string(kSettingsPageVersion) +
         "\n感谢使用塔沃插件\n\n作者: 塔沃开发组\n公众号: "
         "塔沃小站\n\n基于开源项目QIXX框架开发\n感谢QIXX，感谢Orvel开源\n\n"
         "功能说明:\n• 自动发送消息给指定用户\n• 支持历史消息检测\n• 支持不发送时间段设置\n• "
         "支持数据备份与恢复\n\n"
         "本插件仅供学习交流使用\n请遵守相关法律法规";
}

objc::Array buildSettingsPageSections(const SettingsRefresh& refresh) {
  dispatch::checkMainQueue("buildSettingsPageSections");
  objc::Array sections;
  // The order in the braces is the order on the page. The loop takes copies because an initializer
  // list's elements are const and can't be moved from.
  for (Value section : {userSection(), dailyMessageSection(refresh), petFeedSection(refresh),
                        shareGroupSection(refresh), backupSection(), aboutSection()}) {
    // Without the host's section class the sections come out nil and the answer is an empty array.
    if (!section.isNil()) sections.push_back(std::move(section));
  }
  return sections;
}

}  // namespace tl
