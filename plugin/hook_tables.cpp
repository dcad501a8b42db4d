#include "plugin/hook_tables.h"

#include <vector>

#include "petfeed/game/bridge_capture.h"
#include "petfeed/sparks/spark_achieve_hooks.h"
#include "plugin/launch_trigger.h"
#include "settings/chat_tools/chat_menu_items.h"
#include "settings/chat_tools/id_query.h"
#include "settings/chat_tools/plus_menu_entry.h"
#include "settings/page/settings_page_hooks.h"
#include "sharegroups/comment_panel_hooks.h"
#include "sharegroups/share_panel_hooks.h"

namespace tl::host {

// Each table lists its entries in installation order, a class's entries together, one line each:
//   hook("AppDelegate", "application:didFinishLaunchingWithOptions:", &TLHookedDidFinishLaunching),
//   addedMethod("SomeController", "sg_someAction", "v@:", &TLSomeAction),
// Host classes they cover:
//   main: AWESettingBaseViewController, BDXBridgeRequestMethod, AWEIMStreakAchieveServerDataFetcher,
//     AWEIMStreakServerDataPrefetchComponent, TIMXOSendMessage, TIMXSenderMessageTemplate, AppDelegate,
//     AWESettingsViewModel
//   share panel: AWEIMShareAndForwardAwemeImpl, AWEShareContext, AWEIMShareModel, AWESharePanelViewModel,
//     UIViewController (viewWillAppear:, viewDidAppear:)
//   comment panel: AWECommentLongPressPanelAdaptar,
//     _TtC33AWECommentLongPressPanelSwiftImpl35CommentLongPressPanelViewController (viewDidAppear:,
//     viewWillDisappear:, added sg_commentShareGroupTapped "v@:"), AWEIMShareAndForwardCommentShareImpl,
//     AWEIMShareAndForwardEntertainmentCommentShareImpl, AWEIMShareAndForwardHotSpotCommentShareImpl
//   plus menu: AFDLeftExtensionPopoverSheetView, AWEIMMessageTabPlusButtonComponent
//   chat menu: AWEIMCustomMenuComponent

const std::vector<HookEntry> kMainHooks = {
    hook("AWESettingBaseViewController", "useCardUIStyle", &TLHookedUseCardUIStyle),
    hook("AWESettingBaseViewController", "viewModel", &TLHookedSettingViewModel),
    hook("BDXBridgeRequestMethod",
         "callWithParamModel:completionHandler:", &TLHookedBridgeCallWithParamModel),
    hook("AWEIMStreakAchieveServerDataFetcher",
         "fetchAchieveServerDataWithRequest:preCompletion:postCompletion:", &TLHookedFetchAchieveServerData),
    hook("AWEIMStreakServerDataPrefetchComponent",
         "p_asyncHandleAchieveServerDataResponse:success:trackDataChangeAfterPageOpen:"
         "updateExtKeyAndDataModules:"
         "fetchStartTime:dayChangePartUpdateKeyArray:",
         &TLHookedHandleAchieveServerDataResponse),
    hook("TIMXOSendMessage", "setMessageType:", &TLHookedSendMessageSetMessageType),
    hook("TIMXOSendMessage", "topViewController", &TLHookedSendMessageTopViewController),
    hook("TIMXSenderMessageTemplate", "setContent:", &TLHookedTemplateSetContent),
    hook("TIMXSenderMessageTemplate", "setConversation:", &TLHookedTemplateSetConversation),
    hook("TIMXSenderMessageTemplate", "setMessageType:", &TLHookedTemplateSetMessageType),
    hook("AppDelegate", "application:didFinishLaunchingWithOptions:", &TLHookedDidFinishLaunching),
    hook("AWESettingsViewModel", "sectionDataArray", &TLHookedSectionDataArray),
};
const std::vector<HookEntry> kSharePanelHooks = {
    hook("AWEIMShareAndForwardAwemeImpl", "setShareContext:", &TLHookedAwemeImplSetShareContext),
    hook("AWEIMShareAndForwardAwemeImpl",
         "willTransferToShareListVC:", &TLHookedAwemeImplWillTransferToShareListVC),
    hook("AWEIMShareAndForwardAwemeImpl", "shareMessage", &TLHookedAwemeImplShareMessage),
    hook("AWEIMShareAndForwardAwemeImpl", "aweModel", &TLHookedAwemeImplAweModel),
    hook("AWEShareContext", "setTarget:", &TLHookedShareContextSetTarget),
    hook("AWEIMShareModel", "setToSessionID:", &TLHookedShareModelSetToSessionID),
    hook("AWESharePanelViewModel", "setAweme:", &TLHookedSharePanelViewModelSetAweme),
    hook("AWESharePanelViewModel", "setContext:", &TLHookedSharePanelViewModelSetContext),
    hook("UIViewController", "viewWillAppear:", &TLHookedViewControllerViewWillAppear),
    hook("UIViewController", "viewDidAppear:", &TLHookedViewControllerViewDidAppear),
};
const std::vector<HookEntry> kCommentPanelHooks = {
    hook("AWECommentLongPressPanelAdaptar",
         "showLongPressPanelWithParam:config:showSheetCompletion:dismissSheetCompletion:",
         &TLHookedCommentPanelShow),
    hook("AWECommentLongPressPanelAdaptar", "dismissLongPressPanel:", &TLHookedCommentPanelDismiss),
    hook(kTLCommentPanelControllerClassName, "viewDidAppear:", &TLHookedCommentPanelViewDidAppear),
    hook(kTLCommentPanelControllerClassName, "viewWillDisappear:", &TLHookedCommentPanelViewWillDisappear),
    addedMethod(kTLCommentPanelControllerClassName, "sg_commentShareGroupTapped",
                "v@:", &TLCommentPanelShareGroupTapped),
    hook("AWEIMShareAndForwardCommentShareImpl",
         "setCommentShareModel:", &TLHookedCommentImplSetCommentShareModel),
    hook("AWEIMShareAndForwardCommentShareImpl", "shareMessage", &TLHookedCommentImplShareMessage),
    hook("AWEIMShareAndForwardEntertainmentCommentShareImpl",
         "setCommentShareModel:", &TLHookedCommentImplSetCommentShareModel),
    hook("AWEIMShareAndForwardHotSpotCommentShareImpl",
         "setCommentShareModel:", &TLHookedCommentImplSetCommentShareModel),
};
const std::vector<HookEntry> kPlusMenuHooks = {
    hook("AFDLeftExtensionPopoverSheetView",
         "showForView:sourceRect:direction:", &TLHookedPopoverShowForView),
    hook("AFDLeftExtensionPopoverSheetView", "clickAction:", &TLHookedPopoverClickAction),
    hook("AWEIMMessageTabPlusButtonComponent", "p_showBarPlusList:", &TLHookedShowBarPlusList),
};
const std::vector<HookEntry> kChatMenuHooks = {
    hook("AWEIMCustomMenuComponent",
         "msg_showMenuForBubbleFrameInScreen:tapLocationInScreen:menuItemList:moreEmoticon:onCell:extra:",
         &TLHookedShowMenuForBubble),
    hook("AWEIMCustomMenuComponent",
         "msg_showMenuForBubbleFrameInScreen:tapLocationInScreen:menuItemList:menuPanelOptions:moreEmoticon:"
         "onCell:extra:",
         &TLHookedShowMenuForBubble),
    hook("AWEIMCustomMenuComponent",
         "msg_showMenuForBubbleFrameInScreen:highLocationInScreen:lowLocationInScreen:tryHighLocationFirst:"
         "menuItemList:menuPanelOptions:onCell:extra:",
         &TLHookedShowMenuForBubble),
};

std::span<const HookEntry> mainHookTable() {
  return kMainHooks;
}
std::span<const HookEntry> sharePanelHookTable() {
  return kSharePanelHooks;
}
std::span<const HookEntry> commentPanelHookTable() {
  return kCommentPanelHooks;
}
std::span<const HookEntry> plusMenuHookTable() {
  return kPlusMenuHooks;
}
std::span<const HookEntry> chatMenuHookTable() {
  return kChatMenuHooks;
}

}  // namespace tl::host

void TLInstallHooks() {
  tl::host::installHookTable(tl::host::mainHookTable(), tl::host::HookSlots::current());
}
void TLInstallSharePanelHooks() {
  tl::host::installHookTable(tl::host::sharePanelHookTable(), tl::host::HookSlots::current());
}
void TLInstallCommentPanelHooks() {
  tl::host::installHookTable(tl::host::commentPanelHookTable(), tl::host::HookSlots::current());
}
void TLInstallPlusMenuHooks() {
  tl::host::installHookTable(tl::host::plusMenuHookTable(), tl::host::HookSlots::current());
}
void TLInstallChatMenuHooks() {
  tl::host::installHookTable(tl::host::chatMenuHookTable(), tl::host::HookSlots::current());
}
