/*
 * Forwards requests from the settings page to screens kept elsewhere in the plugin. The functions
 * hold no state: each checks that it is on the main queue, as UIKit work requires, then calls the
 * static show method of one screen.
 */
#include "settings/page/settings_page_screens.h"

#include "platform/dispatch/queue_checker.h"
#include "settings/configs/talvo_setting_view.h"
#include "settings/no_send/no_send_time_view.h"
#include "settings/user_agreement.h"
#include "sharegroups/share_group_list_view.h"

namespace tl {

// Each opens its screen.
void showConfigurationList() {
  dispatch::checkMainQueue("showConfigurationList");
  TalvoSettingView::showSettingView();
}
void showNoSendTimeEditor() {
  dispatch::checkMainQueue("showNoSendTimeEditor");
  TalvoNoSendTimeView::showNoSendTimeSettingView();
}
void showUserAgreement() {
  dispatch::checkMainQueue("showUserAgreement");
  TalvoUserAgreement::show();
}
void showShareGroupList() {
  dispatch::checkMainQueue("showShareGroupList");
  ShareGroupListView::show();
}

}  // namespace tl
