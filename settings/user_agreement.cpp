// The user agreement: the exact phrase opens the configuration list, another text asks again, and
// cancelling ends the app.
#include "platform/dispatch/dispatch.h"
#include "platform/process.h"
#include "settings/no_send_time_editing.h"
#include "settings/talvo_setting_view.h"
#include "store/settings_store.h"
#include "ui/input_dialog.h"
#include "ui/toast.h"

namespace {

constexpr int kDeclinedExitStatus = 0;
constexpr const char* kDeclinedExitReason = "the user agreement was declined";

}  // namespace

void TalvoSettingView::showUserAgreementAlert() {
  std::shared_ptr<TalvoCustomInputView> dialog = TalvoCustomInputView::initWithTitle(
      "使用协议", "功能仅学习交流使用\n请遵守相关法律法规\n本插件免费使用无需授权\n本地运行无任何时间限制",
      std::nullopt, "请输入：心里有数", "同意并继续");
  if (!dialog) return;
  dialog->onConfirm = [](const std::string& typed) {
    if (tl::acceptAgreement(TalvoSettingsStore::sharedStore(), typed)) {
      showSettingView();
      return;
    }
    TalvoToast::showErrorToastWithMessage(tl::kAgreementRefused);
    dispatch::after(kAgreementRetryDelay, dispatch::mainQueue(), [] { showUserAgreementAlert(); });
  };
  dialog->onCancel = [] { platform::Process::current().exit(kDeclinedExitStatus, kDeclinedExitReason); };
  dialog->show();
}
