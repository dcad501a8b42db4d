#include "settings/chat_tools/plus_menu_entry.h"

#include <memory>

#include "host/host_access.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/queue_checker.h"
#include "platform/objc/guarded.h"
#include "platform/objc/invocation.h"
#include "platform/objc/runtime.h"
#include "platform/process.h"
#include "platform/uikit/color.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/image.h"
#include "platform/uikit/uikit.h"
#include "settings/page/native_settings_page.h"

namespace {

using objc::Value;

// Set only while the host's plus-list method runs: the component running it.
struct PlusListBuilding {
  bool building = false;
  objc::WeakRef component;
};

PlusListBuilding& building() {
  return platform::Process::current().singleton<PlusListBuilding>(
      [] { return std::make_unique<PlusListBuilding>(); });
}

bool isPluginEntry(const Value& sender) {
  auto button = uikit::as<uikit::UIButton>(sender);
  return button && (button->tag == kTLPlusMenuEntryTag || button->currentTitle() == kTLPlusMenuEntryTitle);
}

bool holdsPluginEntry(const Value& buttons) {
  const objc::Array* list = buttons.asArray();
  if (!list) return false;
  for (const Value& b : *list) {
    if (isPluginEntry(b)) return true;
  }
  return false;
}

// Closes the popover, then opens the settings page on the next turn of the main queue.
void openSettingsPageFrom(const Value& popover) {
  objc::guarded([&] { objc::sendIfResponds(popover, "dismissWithAnimation"); });
  dispatch::async(dispatch::mainQueue(), [] { TLPushTalvoNativeSettingsPage(); });
}

Value titleColor(const Value& plusComponent) {
  Value color = tl::host::answerOrNil(plusComponent, "__buttonTitleColor");
  if (uikit::as<uikit::UIColor>(color)) return color;
  return uikit::toValue(uikit::UIColor::system("label"));
}

}  // namespace

void TLInvokeWithObjects(const Value& target, std::string_view selector,
                         const std::array<Value, 4>& objects) {
  std::optional<objc::Invocation> invocation = objc::Invocation::make(target, objc::sel(selector));
  if (!invocation) return;
  invocation->setTarget(target);
  invocation->setSelector(objc::sel(selector));
  const objc::MethodSignature& signature = invocation->signature();
  for (size_t i = 0; i < objects.size(); ++i) {
    size_t index = i + 2;
    if (objects[i].isNil() || index >= signature.numberOfArguments()) continue;
    // Never an object where the method takes a number or a struct.
    if (!signature.argumentType(index).starts_with("@")) continue;
    invocation->setArgument(index, objects[i]);
  }
  invocation->invoke();
}

void TLInjectPlusMenuEntry(const Value& popover, const Value& plusComponent) {
  dispatch::checkMainQueue("TLInjectPlusMenuEntry");
  if (popover.isNil() || holdsPluginEntry(tl::host::valueForKeyOrNil(popover, "actionButtons"))) return;
  objc::WeakRef weakPopover(popover);
  Value handler(objc::Block([weakPopover](const objc::Array&) {
    openSettingsPageFrom(weakPopover.lock());
    return Value();
  }));
  Value image = uikit::toValue(uikit::UIImage::systemImageNamed("text.bubble.fill"));
  Value title(kTLPlusMenuEntryTitle);
  if (!image.isNil() && objc::respondsTo(popover, "addActionWithImage:title:titleColor:handler:")) {
    TLInvokeWithObjects(popover, "addActionWithImage:title:titleColor:handler:",
                        {image, title, titleColor(plusComponent), handler});
  } else if (objc::respondsTo(popover, "addActionWithTitle:handler:")) {
    TLInvokeWithObjects(popover, "addActionWithTitle:handler:", {title, handler, Value(), Value()});
  } else {
    return;
  }
  if (const objc::Array* buttons = tl::host::valueForKeyOrNil(popover, "actionButtons").asArray()) {
    for (const Value& b : *buttons) {
      auto button = uikit::as<uikit::UIButton>(b);
      if (button && button->currentTitle() == kTLPlusMenuEntryTitle) button->tag = kTLPlusMenuEntryTag;
    }
  }
}

Value TLHookedPopoverShowForView(const tl::host::HookSlot& previous, const Value& self, objc::Sel cmd,
                                 objc::Args& args) {
  PlusListBuilding& state = building();
  if (state.building) objc::guarded([&] { TLInjectPlusMenuEntry(self, state.component.lock()); });
  return previous.callPrevious(self, cmd, args);
}

Value TLHookedPopoverClickAction(const tl::host::HookSlot& previous, const Value& self, objc::Sel cmd,
                                 objc::Args& args) {
  if (!args.empty() && isPluginEntry(args[0])) {
    openSettingsPageFrom(self);
    return {};
  }
  return previous.callPrevious(self, cmd, args);
}

Value TLHookedShowBarPlusList(const tl::host::HookSlot& previous, const Value& self, objc::Sel cmd,
                              objc::Args& args) {
  PlusListBuilding& state = building();
  // Cleared however the host's method ends, so that no later popover counts as being built.
  struct Building {
    PlusListBuilding& state;
    Building(PlusListBuilding& s, const Value& component) : state(s) {
      state.building = true;
      state.component = objc::WeakRef(component);
    }
    ~Building() {
      state.building = false;
      state.component = objc::WeakRef();
    }
  };
  Value result;
  {
    Building scope(state, self);
    result = previous.callPrevious(self, cmd, args);
  }
  objc::guarded([&] { TLInjectPlusMenuEntry(tl::host::valueForKeyOrNil(self, "plusListPopView"), self); });
  return result;
}
