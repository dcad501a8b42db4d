/*
 * Asks for a fixed phrase in a dialog and records the acceptance in the settings store, where
 * isAccepted() reads it back. The right phrase leads on to the configuration list, another text
 * shows an error and schedules the dialog again, and cancelling asks the process to exit.
 */
#include "settings/user_agreement.h"

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/queue_checker.h"
#include "platform/process.h"
#include "settings/configs/talvo_setting_view.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"
#include "ui/input_dialog.h"
#include "ui/toast.h"

namespace {

constexpr int kDeclinedExitStatus = 0;
constexpr const char* kDeclinedExitReason = "the user agreement was declined";

}  // namespace

bool TalvoUserAgreement::isAccepted(TalvoSettingsStore& store) {
  return store.boolForKey(TalvoSettingsKeyAgreementAccepted, false);
}

bool TalvoUserAgreement::accept(TalvoSettingsStore& store, const std::optional<std::string>& typed) {
  // An absent text compares unequal to the phrase, so it is refused like a wrong one.
  if (typed != kPhrase) return false;
  store.setBool(true, TalvoSettingsKeyAgreementAccepted);
  return true;
}

void TalvoUserAgreement::show() {
  dispatch::checkMainQueue("TalvoUserAgreement::show");
  std::shared_ptr<TalvoCustomInputView> dialog = TalvoCustomInputView::initWithTitle(
      "使用协议", "功能仅学习交流使用\n请遵守相关法律法规\n本插件免费使用无需授权\n本地运行无任何时间限制",
      std::nullopt, "请输入：心里有数", "同意并继续");
  if (!dialog) return;
  dialog->onConfirm = [](const std::string& typed) {
    if (accept(TalvoSettingsStore::sharedStore(), typed)) {
      TalvoSettingView::showSettingView();
      return;
    }
    TalvoToast::showErrorToastWithMessage(kRefused);
    // The retry builds a new dialog through show(); the lambda captures nothing, so the wait keeps
    // no reference to the old one.
    dispatch::after(kRetryDelay, dispatch::mainQueue(), [] { show(); });
  };
  dialog->onCancel = [] { platform::Process::current().exit(kDeclinedExitStatus, kDeclinedExitReason); };
  dialog->show();
}
