// The screens the settings page opens that belong to other parts of the plugin: the configuration list,
// the no-send editor, the user agreement and the share-group list. Main queue only, checked
// (dispatch/queue_checker.h).
#pragma once

namespace tl {

void showConfigurationList();
void showNoSendTimeEditor();
void showUserAgreement();
void showShareGroupList();

}  // namespace tl
