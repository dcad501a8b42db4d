/*
 * Follows the host's comment panel from opening to dismissal and lets the user send the pressed
 * comment to a share group. Opening the panel and setting or sharing a comment model report to
 * ShareCapture before the host's own method runs. A tap on the added button refreshes that capture
 * from the remembered parameter, lets the user pick a group and hands the group to
 * ShareGroupSender. Dismissal drops both the remembered parameter and the captured comment.
 */
#include "sharegroups/comment_panel_hooks.h"

#include "platform/objc/guarded.h"
#include "platform/objc/runtime.h"
#include "platform/process.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view_controller.h"
#include "sharegroups/share_capture.h"
#include "sharegroups/share_group.h"
#include "sharegroups/share_group_button.h"
#include "sharegroups/share_group_list_view.h"
#include "sharegroups/share_group_manager.h"
#include "sharegroups/share_group_sender.h"
#include "ui/toast.h"

using objc::Value;

namespace {

// Must stay the selector under which TLCommentPanelShareGroupTapped is added to the panel
// controller, or the button's tap finds no method.
constexpr const char* kTapSelector = "sg_commentShareGroupTapped";

// Kept per process and weakly, so this record does not extend the life of the host's parameter;
// the strong reference is the one ShareCapture holds.
struct CurrentCommentPanel {
  objc::WeakRef param;
};

CurrentCommentPanel& currentPanel() {
  return platform::Process::current().singleton<CurrentCommentPanel>(
      [] { return std::make_unique<CurrentCommentPanel>(); });
}

Value firstArgument(const objc::Args& args) {
  return args.empty() ? Value() : args[0];
}

uikit::ViewRef controllerView(const Value& controller) {
  auto c = uikit::as<uikit::UIViewController>(controller);
  return c ? c->view() : nullptr;
}

// Reports to the sender (never raising into the host), then runs the host's own method.
template <class Report>
Value reportFirst(const tl::host::HookSlot& previous, const Value& self, objc::Sel cmd, objc::Args& args,
                  Report&& report) {
  objc::guarded([&] { report(); });
  return previous.callPrevious(self, cmd, args);
}

}  // namespace

Value TLCurrentCommentPanelParam() {
  return currentPanel().param.lock();
}

Value TLHookedCommentPanelShow(const tl::host::HookSlot& previous, const Value& self, objc::Sel cmd,
                               objc::Args& args) {
  Value param = firstArgument(args);
  // Set outside the guarded report, so the parameter is remembered even when the capture raises. A
  // call without arguments stores nil and so forgets the previous panel.
  currentPanel().param = objc::WeakRef(param);
  return reportFirst(previous, self, cmd, args,
                     [&] { ShareCapture::shared().captureCommentPanelParam(param); });
}

Value TLHookedCommentPanelDismiss(const tl::host::HookSlot& previous, const Value& self, objc::Sel cmd,
                                  objc::Args& args) {
  currentPanel().param = objc::WeakRef();
  return reportFirst(previous, self, cmd, args, [] { ShareCapture::shared().clearCommentShareCapture(); });
}

Value TLHookedCommentPanelViewDidAppear(const tl::host::HookSlot& previous, const Value& self, objc::Sel cmd,
                                        objc::Args& args) {
  // Here the host's method goes first, unlike in the reporting hooks, so the button is added to a
  // view the host has already handled. Its result is returned whatever happens to the button.
  Value result = previous.callPrevious(self, cmd, args);
  objc::guarded([&] {
    if (!TLShareGroupButtonWanted()) return;
    uikit::ViewRef view = controllerView(self);
    // The host can call this again for the same controller, for instance after another screen
    // covered it; the tag lookup keeps a second button from being added.
    if (!view || TLFindShareGroupButton(view, kTLCommentShareGroupButtonTag)) return;
    uikit::ButtonRef button = TLMakeShareGroupButton(kTLCommentShareGroupButtonTag);
    TLPlaceShareGroupButton(button, view, 0, 16);
    view->bringSubviewToFront(button);
    button->addTarget(self, objc::sel(kTapSelector), uikit::kControlEventTouchUpInside);
  });
  return result;
}

Value TLHookedCommentPanelViewWillDisappear(const tl::host::HookSlot& previous, const Value& self,
                                            objc::Sel cmd, objc::Args& args) {
  objc::guarded([&] {
    // Removed before the host's own method runs; the next appearance makes a new button.
    if (uikit::ButtonRef button = TLFindShareGroupButton(controllerView(self), kTLCommentShareGroupButtonTag))
      button->removeFromSuperview();
  });
  return previous.callPrevious(self, cmd, args);
}

// The order of the checks decides which message the user sees: missing groups are reported first,
// then a missing comment, and the picker opens when both are there.
Value TLCommentPanelShareGroupTapped(const Value&, objc::Sel, objc::Args&) {
  if (!ShareGroupManager::shared().hasGroups()) {
    TalvoToast::showErrorToastWithMessage("暂无分享分组，请先在设置里创建");
    return {};
  }
  // Captures the open panel's comment again, since a share object may have replaced the kept model
  // after the panel opened. Once the host has released the parameter this step is skipped and the
  // comment already kept is used.
  if (Value param = TLCurrentCommentPanelParam(); !param.isNil())
    objc::guarded([&] { ShareCapture::shared().captureCommentPanelParam(param); });
  // Answers by building a complete share implementation and discarding it, so it also fails when
  // the host lacks the class to send with.
  if (!ShareCapture::shared().canSendCurrentComment()) {
    TalvoToast::showErrorToastWithMessage("未获取到当前评论，请重新长按评论打开面板");
    return {};
  }
  ShareGroupListView::showPickerWithCompletion([](const ShareGroupRef& group) {
    if (!group) return;
    TalvoToast::showInfoToastWithMessage("正在发送评论给「" + group->title() + "」...");
    ShareGroupSender::shared().sendCurrentCommentToGroup(
        group, std::nullopt, [](bool success, long count, const std::optional<std::string>& error) {
          TLToastShareResult(success, count, error, "评论已发送给 %ld 人");
        });
  });
  return {};
}

// Both captures write the same kept model, so their order matters. If the receiver holds A and the
// argument is B, the kept model becomes A and then B; if the argument is nil, it stays A.
Value TLHookedCommentImplSetCommentShareModel(const tl::host::HookSlot& previous, const Value& self,
                                              objc::Sel cmd, objc::Args& args) {
  Value model = firstArgument(args);
  // The receiver still holds its previous model; a failure in the first capture skips the second.
  return reportFirst(previous, self, cmd, args, [&] {
    ShareCapture::shared().captureCurrentCommentShareImpl(self);
    ShareCapture::shared().captureCommentShareModel(model);
  });
}

// The arguments are not looked at: the comment is read from the receiver, which holds its model by
// the time it is asked to share.
Value TLHookedCommentImplShareMessage(const tl::host::HookSlot& previous, const Value& self, objc::Sel cmd,
                                      objc::Args& args) {
  return reportFirst(previous, self, cmd, args,
                     [&] { ShareCapture::shared().captureCurrentCommentShareImpl(self); });
}
