#include "sharegroups/video_share_button.h"

#include "host/host_access.h"
#include "platform/objc/class_builder.h"
#include "platform/objc/guarded.h"
#include "platform/objc/runtime.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view_controller.h"
#include "sharegroups/share_capture.h"
#include "sharegroups/share_group.h"
#include "sharegroups/share_group_button.h"
#include "sharegroups/share_group_list_view.h"
#include "sharegroups/share_group_sender.h"
#include "sharegroups/share_panel_hooks.h"
#include "ui/toast.h"

using objc::Value;

namespace {

constexpr const char* kTapSelector = "buttonTapped:";

// The panel's content view when it is a view, else its main view.
uikit::ViewRef hostViewOf(const Value& panel) {
  if (auto content = uikit::as<uikit::UIView>(tl::host::valueForKeyOrNil(panel, "contentView")))
    return content;
  auto controller = uikit::as<uikit::UIViewController>(panel);
  return controller ? controller->view() : nullptr;
}

}  // namespace

Value SGVideoSharePanelBridge::bridgeClass() {
  uikit::ensureInstalled();
  objc::Class* cls = objc::getClass(kClassName);
  if (!cls) {
    cls = objc::ClassBuilder(kClassName, "NSObject")
              .classMethod(kTapSelector, "v@:@",
                           [](const Value&, objc::Sel, objc::Args& args) {
                             buttonTapped(args.empty() ? Value() : args[0]);
                             return Value();
                           })
              .build();
  }
  return objc::classValue(cls);
}

void TLAddSharePanelButtonIfNeeded(const Value& panel) {
  if (!TLShareGroupButtonWanted()) return;
  uikit::ViewRef hostView = hostViewOf(panel);
  if (!hostView) return;
  uikit::ButtonRef button = TLFindShareGroupButton(hostView, kTLVideoShareGroupButtonTag);
  if (!button) {
    button = TLMakeShareGroupButton(kTLVideoShareGroupButtonTag);
    TLPlaceShareGroupButton(button, hostView, 8, 58);
  }
  button->removeTargetsForControlEvents(uikit::kControlEventTouchUpInside);
  button->addTarget(SGVideoSharePanelBridge::bridgeClass(), objc::sel(kTapSelector),
                    uikit::kControlEventTouchUpInside);
  if (button->superview()) button->superview()->bringSubviewToFront(button);
}

void TLCloseSharePanel(const Value& panel) {
  if (panel.isNil()) return;
  objc::guarded([&] {
    if (objc::respondsTo(panel, "dismissWithCompletion:")) {
      objc::send(panel, "dismissWithCompletion:", Value());
    } else if (objc::respondsTo(panel, "dismissSharePanelWithScene:completion:")) {
      objc::send(panel, "dismissSharePanelWithScene:completion:", Value(int64_t{0}), Value());
    } else if (auto controller = uikit::as<uikit::UIViewController>(panel);
               controller && controller->presentingViewController()) {
      controller->dismissViewController(true, nullptr);
    }
  });
}

void SGVideoSharePanelBridge::buttonTapped(const Value&) {
  Value panel = TLCurrentSharePanel();
  if (panel.isNil()) return TalvoToast::showErrorToastWithMessage("分享面板已关闭，请重新打开");
  objc::guarded([&] { ShareCapture::shared().captureShareContextFromPanel(panel); });
  if (!ShareCapture::shared().canSendCurrentVideo())
    return TalvoToast::showErrorToastWithMessage("未获取到当前视频，请重开分享面板");
  objc::WeakRef weakPanel(panel);
  ShareGroupListView::showPickerWithCompletion([weakPanel](const ShareGroupRef& group) {
    if (!group) return;
    TalvoToast::showInfoToastWithMessage("正在发送给「" + group->title() + "」...");
    ShareGroupSender::shared().sendCurrentVideoToGroup(
        group, std::nullopt, [weakPanel](bool success, long count, const std::optional<std::string>& error) {
          TLToastShareResult(success, count, error, "已发送给 %ld 人");
          TLCloseSharePanel(weakPanel.lock());
        });
  });
}
