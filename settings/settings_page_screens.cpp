#include "settings/settings_page_screens.h"

#include "sharegroups/share_group_list_view.h"

namespace tl {

// Each opens its screen once that screen exists in the plugin.
void showConfigurationList() {
  // TalvoSettingView::showSettingView();
}
void showNoSendTimeEditor() {
  // TalvoSettingView::showNoSendTimeSettingView();
}
void showUserAgreement() {
  // TalvoSettingView::showUserAgreementAlert();
}
void showShareGroupList() {
  ShareGroupListView::show();
}

}  // namespace tl
