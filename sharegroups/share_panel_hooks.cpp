/*
 * Replaces methods on the host's share objects and on view controllers so that the video being
 * shared is known later. Each replacement goes through hostFirst, which lets the host's method
 * finish before anything is read. The share object then goes to ShareCapture, or for a share model
 * to ShareConversations. Appearing controllers are recognised by class name alone, and the
 * recognised one is held weakly in state kept through the current process.
 */
#include "sharegroups/share_panel_hooks.h"

#include "host/host_access.h"
#include "platform/objc/guarded.h"
#include "platform/objc/runtime.h"
#include "platform/process.h"
#include "sharegroups/share_capture.h"
#include "sharegroups/share_conversations.h"
#include "sharegroups/share_values.h"
#include "sharegroups/video_share_button.h"

namespace {

using objc::Value;

// Weak, so remembering a panel does not keep it alive after the host has dismissed it.
struct CurrentSharePanel {
  objc::WeakRef panel;
};

CurrentSharePanel& currentPanel() {
  return platform::Process::current().singleton<CurrentSharePanel>(
      [] { return std::make_unique<CurrentSharePanel>(); });
}

Value firstArgument(const objc::Args& args) {
  return args.empty() ? Value() : args[0];
}

// Runs the host's own method, then the capture, which never raises into the host.
template <class Capture>
Value hostFirst(const tl::host::HookSlot& previous, const Value& self, objc::Sel cmd, objc::Args& args,
                Capture&& capture) {
  // Called outside the guard: something raised by the host's own method passes on to its caller,
  // and the capture is skipped. The result is taken before the capture, so a failing capture
  // cannot change what the host gets back.
  Value result = previous.callPrevious(self, cmd, args);
  objc::guarded([&] { capture(); });
  return result;
}

// Whether the controller is a share panel; one is remembered and its context captured.
bool rememberIfSharePanel(const Value& controller) {
  objc::Class* cls = objc::classOf(controller);
  // A controller that is not recognised leaves the remembered panel as it was, so a later ordinary
  // screen does not clear it.
  if (!cls || !TLIsSharePanelClassName(cls->name())) return false;
  currentPanel().panel = objc::WeakRef(controller);
  // Guarded here as well as in hostFirst, so that a failed capture still returns true and
  // viewDidAppear goes on to the button.
  objc::guarded([&] { ShareCapture::shared().captureShareContextFromPanel(controller); });
  return true;
}

}  // namespace

// Matches case-sensitive parts of the name, and the order of the tests decides. "Live" refuses
// first, so AWELiveSharePanelViewController fails although it contains SharePanelViewController.
// The two accepted parts come before the exclusions, so AWESharePanelContainerShareListPanel
// passes through ShareListPanel despite containing SharePanelContainer. Other names need
// SharePanel without the Container or List ending: AWENewSharePanel passes,
// AWESharePanelListController does not.
bool TLIsSharePanelClassName(std::string_view name) {
  auto has = [&](std::string_view part) { return name.find(part) != std::string_view::npos; };
  if (name.empty() || has("Live")) return false;
  if (has("ShareListPanel") || has("SharePanelViewController")) return true;
  return has("SharePanel") && !has("SharePanelContainer") && !has("SharePanelList");
}

Value TLCurrentSharePanel() {
  return currentPanel().panel.lock();
}

Value TLHookedAwemeImplSetShareContext(const tl::host::HookSlot& previous, const Value& self, objc::Sel cmd,
                                       objc::Args& args) {
  return hostFirst(previous, self, cmd, args, [&] { ShareCapture::shared().captureCurrentShareImpl(self); });
}

Value TLHookedAwemeImplWillTransferToShareListVC(const tl::host::HookSlot& previous, const Value& self,
                                                 objc::Sel cmd, objc::Args& args) {
  return hostFirst(previous, self, cmd, args, [&] { ShareCapture::shared().captureCurrentShareImpl(self); });
}

Value TLHookedAwemeImplShareMessage(const tl::host::HookSlot& previous, const Value& self, objc::Sel cmd,
                                    objc::Args& args) {
  return hostFirst(previous, self, cmd, args, [&] { ShareCapture::shared().captureCurrentShareImpl(self); });
}

Value TLHookedAwemeImplAweModel(const tl::host::HookSlot& previous, const Value& self, objc::Sel cmd,
                                objc::Args& args) {
  return hostFirst(previous, self, cmd, args, [&] { ShareCapture::shared().captureCurrentShareImpl(self); });
}

Value TLHookedShareContextSetTarget(const tl::host::HookSlot& previous, const Value& self, objc::Sel cmd,
                                    objc::Args& args) {
  // Here self is the context itself, and it is captured after the host's setter has had its chance
  // to store the new target.
  return hostFirst(previous, self, cmd, args,
                   [&] { ShareCapture::shared().captureCurrentShareContext(self); });
}

Value TLHookedShareModelSetToSessionID(const tl::host::HookSlot& previous, const Value& self, objc::Sel cmd,
                                       objc::Args& args) {
  return hostFirst(previous, self, cmd, args, [&] { ShareConversations::shared().cacheShareModel(self); });
}

Value TLHookedSharePanelViewModelSetAweme(const tl::host::HookSlot& previous, const Value& self,
                                          objc::Sel cmd, objc::Args& args) {
  // Taken before the host's method runs, because that method receives args by mutable reference.
  Value aweme = firstArgument(args);
  return hostFirst(previous, self, cmd, args, [&] {
    Value context = tl::host::valueForKeyOrNil(self, "context");
    // Leaves only the capture: with no video or no context nothing is written, and the host's
    // result is still returned.
    if (aweme.isNil() || context.isNil()) return;
    // Both keys are tried, and the capture below follows even if a write fails.
    sharegroups::setGuarded(context, "target", aweme);
    sharegroups::setGuarded(context, "aweme", aweme);
    ShareCapture::shared().captureCurrentShareContext(context);
  });
}

Value TLHookedSharePanelViewModelSetContext(const tl::host::HookSlot& previous, const Value& self,
                                            objc::Sel cmd, objc::Args& args) {
  Value context = firstArgument(args);
  return hostFirst(previous, self, cmd, args,
                   [&] { ShareCapture::shared().captureCurrentShareContext(context); });
}

Value TLHookedViewControllerViewWillAppear(const tl::host::HookSlot& previous, const Value& self,
                                           objc::Sel cmd, objc::Args& args) {
  return hostFirst(previous, self, cmd, args, [&] { rememberIfSharePanel(self); });
}

Value TLHookedViewControllerViewDidAppear(const tl::host::HookSlot& previous, const Value& self,
                                          objc::Sel cmd, objc::Args& args) {
  return hostFirst(previous, self, cmd, args, [&] {
    // Only a recognised panel gets the button. This runs at each appearance, so the same panel can
    // come through here more than once.
    if (rememberIfSharePanel(self)) TLAddSharePanelButtonIfNeeded(self);
  });
}
