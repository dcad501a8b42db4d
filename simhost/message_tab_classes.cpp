/*
 * Registers the message tab, its plus component and the popover as runtime classes, and puts the
 * tab on the key window. A tap on "+" goes from the button's action to the component's
 * p_showBarPlusList:, which fills a new popover and shows it. A tap on an entry goes through
 * clickAction: to the handler at the same index, since the popover keeps buttons and handlers in
 * two parallel arrays. The host entries' handlers record their titles in a shared State. install()
 * has to come before openMessageTab(), which looks the classes up by name.
 */
#include "simhost/message_tab_classes.h"

#include <mutex>

#include "platform/dispatch/dispatch.h"
#include "platform/objc/class_builder.h"
#include "platform/objc/guarded.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"
#include "platform/uikit/application.h"
#include "platform/uikit/color.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/image.h"
#include "platform/uikit/label.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"

namespace simhost {

using objc::Args;
using objc::Sel;
using objc::Value;

namespace {

constexpr const char* kPopoverClass = "AFDLeftExtensionPopoverSheetView";
constexpr const char* kComponentClass = "AWEIMMessageTabPlusButtonComponent";
constexpr const char* kTabClass = "AWEIMMessageTabViewController";

// The host's own popover entries and their symbols.
const std::pair<const char*, const char*> kHostEntries[] = {
    {"发起群聊", "person.2"}, {"添加朋友", "person.badge.plus"}, {"扫一扫", "qrcode.viewfinder"}};

// Returns a copy; a property that holds no array gives an empty one, so a new popover needs no
// setup before its first entry. A change to the copy reaches the object only when it is written
// back, as addEntry() does.
objc::Array arrayFor(const Value& object, std::string_view key) {
  const objc::Array* held = objc::valueForKey(object, key).asArray();
  return held ? *held : objc::Array{};
}

// Adds an entry to the popover: its button (a tap sends the popover clickAction:) and its handler. The
// host's own entries come in this way too, so they do not depend on the popover's public add methods.
void addEntry(const Value& popover, const Value& image, const Value& title, const Value& color,
              const Value& handler) {
  auto view = uikit::as<uikit::UIView>(popover);
  if (!view) return;
  auto button = uikit::UIButton::withType(uikit::UIButton::Type::System);
  button->setTitle(title.stringOr(""));
  // An image or colour of another type, or nil, leaves the button's default in place.
  // addActionWithTitle:handler: relies on this and passes nil for both.
  if (auto picture = uikit::as<uikit::UIImage>(image)) button->setImage(picture);
  if (auto tint = uikit::as<uikit::UIColor>(color)) button->setTitleColor(tint);
  // The button sends itself as the argument, and clickAction: looks for it in actionButtons.
  button->addTarget(popover, objc::sel("clickAction:"), uikit::kControlEventTouchUpInside);
  objc::Array buttons = arrayFor(popover, "actionButtons");
  objc::Array handlers = arrayFor(popover, "actionHandlers");
  buttons.push_back(uikit::toValue(button));
  // An entry without a handler still takes a slot, so a button and its handler keep the same
  // index. With a first entry that has none, the second entry's button and handler are both at
  // index 1.
  handlers.push_back(handler.isNil() ? objc::nsNull() : handler);
  objc::setValueForKey(popover, "actionButtons", Value(std::move(buttons)));
  objc::setValueForKey(popover, "actionHandlers", Value(std::move(handlers)));
  // Before the popover is shown, the button only waits in actionButtons, and
  // showForView:sourceRect:direction: attaches it.
  if (view->superview()) view->addSubview(button);  // already on screen
}

}  // namespace

// Shared, because the registered methods and the entries' handlers capture it and can outlive the
// MessageTabClasses that made it. The mutex guards hostActions.
struct MessageTabClasses::State {
  mutable std::mutex mutex;
  FaultSettings<MessageTabFaults> faults;
  std::vector<std::string> hostActions;
};

MessageTabClasses::MessageTabClasses() : state_(std::make_shared<State>()) {}

bool MessageTabClasses::install() {
  // Has to come first: two of the classes below derive from UIKit classes and need them
  // registered.
  uikit::ensureInstalled();
  std::shared_ptr<State> s = state_;
  bool ok = objc::ClassBuilder(kPopoverClass, uikit::UIView::kClassName)
                .instanceType<uikit::UIView>()
                .property("actionButtons")
                .property("actionHandlers")
                .method("addActionWithImage:title:titleColor:handler:", "v@:@@@@?",
                        [](const Value& self, Sel, Args& a) {
                          addEntry(self, objc::argument(a, 0), objc::argument(a, 1), objc::argument(a, 2),
                                   objc::argument(a, 3));
                          return Value();
                        })
                .method("addActionWithTitle:handler:", "v@:@@?",
                        [](const Value& self, Sel, Args& a) {
                          addEntry(self, Value(), objc::argument(a, 0), Value(), objc::argument(a, 1));
                          return Value();
                        })
                .method("showForView:sourceRect:direction:", "v@:@{CGRect={CGPoint=dd}{CGSize=dd}}q",
                        [](const Value& self, Sel, Args&) {
                          auto view = uikit::as<uikit::UIView>(self);
                          uikit::WindowRef window = uikit::UIApplication::sharedApplication()->keyWindow();
                          // Without a key window the popover stays off screen but keeps its
                          // entries, so a later call can still show them.
                          if (!view || !window) return Value();
                          window->addSubview(view);
                          for (const Value& b : arrayFor(self, "actionButtons")) {
                            if (auto button = uikit::as<uikit::UIView>(b)) view->addSubview(button);
                          }
                          return Value();
                        })
                .method("clickAction:", "v@:@",
                        [](const Value& self, Sel, Args& a) {
                          // Both arrays are copies, so a handler that adds entries does not
                          // disturb this loop.
                          objc::Array buttons = arrayFor(self, "actionButtons");
                          objc::Array handlers = arrayFor(self, "actionHandlers");
                          // The tapped button's position picks the handler: the third button runs
                          // handlers[2]. A sender that is not in the list runs nothing and leaves
                          // the popover up.
                          for (size_t i = 0; i < buttons.size() && i < handlers.size(); ++i) {
                            if (buttons[i] != objc::argument(a, 0)) continue;
                            // Dismissed first, so the popover is already off the window when the
                            // handler runs and perhaps shows a screen of its own.
                            objc::send(self, "dismissWithAnimation");
                            handlers[i].call();
                            break;
                          }
                          return Value();
                        })
                .method("dismissWithAnimation", "v@:",
                        [](const Value& self, Sel, Args&) {
                          if (auto view = uikit::as<uikit::UIView>(self)) view->removeFromSuperview();
                          return Value();
                        })
                .build() != nullptr;
  // `&=` does not short-circuit, so a name that was taken does not keep the later classes from
  // being registered; the result is true only when all three were built.
  ok &=
      objc::ClassBuilder(kComponentClass, "NSObject")
          .property("plusListPopView")
          .method("__buttonTitleColor", "@@:",
                  [](const Value&, Sel, Args&) { return uikit::toValue(uikit::UIColor::rgb255(22, 24, 35)); })
          .method("p_showBarPlusList:", "v@:@",
                  [s](const Value& self, Sel, Args& a) {
                    // A new popover for each call, so entries added to an earlier one do not carry
                    // over.
                    Value popover = objc::send(objc::send(objc::getClass(kPopoverClass), "alloc"), "init");
                    Value color = objc::sendIfResponds(self, "__buttonTitleColor");
                    for (const auto& [title, symbol] : kHostEntries) {
                      std::string name = title;
                      // Holds its own copy of the title and a share of the state, since it runs
                      // long after this loop has ended.
                      Value handler(objc::Block([s, name](const objc::Array&) {
                        std::lock_guard lock(s->mutex);
                        s->hostActions.push_back(name);
                        return Value();
                      }));
                      addEntry(popover, uikit::toValue(uikit::UIImage::systemImageNamed(symbol)),
                               Value(title), color, handler);
                    }
                    // Sent once the host's entries are in and before the popover is shown. Code
                    // that runs in the setter finds the full list, and an entry it adds there
                    // still appears.
                    objc::send(self, "setPlusListPopView:", popover);
                    Value source = objc::argument(a, 0);
                    // Captures by value, because the delayed path runs after this method has
                    // returned and its arguments are gone.
                    auto show = [popover, source] {
                      objc::send(popover, "showForView:sourceRect:direction:", source,
                                 objc::Rect{{330, 44}, {44, 44}}, int64_t{0});
                    };
                    if (s->faults.get().showPopoverLater) {
                      // The delayed showing starts from the main queue and not from the sender's
                      // call, so it gets a guarded call of its own.
                      dispatch::async(dispatch::mainQueue(), [show] { objc::guarded(show); });
                    } else {
                      show();
                    }
                    return Value();
                  })
          .build() != nullptr;
  ok &= objc::ClassBuilder(kTabClass, uikit::UIViewController::kClassName)
            .instanceType<uikit::UIViewController>()
            .property("plusButtonComponent")
            .build() != nullptr;
  return ok;
}

Value MessageTabClasses::openMessageTab() {
  return objc::guarded([]() -> Value {
    uikit::WindowRef window = uikit::UIApplication::sharedApplication()->keyWindow();
    Value tab = objc::send(objc::send(objc::getClass(kTabClass), "alloc"), "init");
    auto controller = uikit::as<uikit::UIViewController>(tab);
    // Checked before anything is attached, so on failure the window keeps its current root.
    if (!window || !controller) return {};
    Value component = objc::send(objc::send(objc::getClass(kComponentClass), "alloc"), "init");
    // The tab takes the component over: the local goes away on return, and the button's action
    // below holds only a weak reference.
    objc::setValueForKey(tab, "plusButtonComponent", component);
    controller->title = "消息";
    auto view = uikit::make<uikit::UIView>();
    view->setFrame(uikit::UIScreen::mainScreen()->bounds);
    auto title = uikit::make<uikit::UILabel>();
    title->text = "消息";
    view->addSubview(title);
    auto plus = uikit::UIButton::withType(uikit::UIButton::Type::System);
    plus->setTitle("+");
    // The button owns its action, so a strong reference to the button inside the action would be a
    // cycle that keeps it alive.
    objc::WeakRef weakComponent(component);
    std::weak_ptr<uikit::UIButton> weakPlus = plus;
    plus->addAction(uikit::kControlEventTouchUpInside, [weakComponent, weakPlus] {
      Value target = weakComponent.lock();
      // The button goes along as the argument and ends up as the source view of
      // showForView:sourceRect:direction:.
      objc::guarded([&] { objc::send(target, "p_showBarPlusList:", uikit::toValue(weakPlus.lock())); });
    });
    view->addSubview(plus);
    controller->setView(view);
    window->setRootViewController(uikit::UINavigationController::withRoot(controller));
    return tab;
  });
}

// A copy taken under the lock; a title appears once for each time its handler ran.
std::vector<std::string> MessageTabClasses::hostActions() const {
  std::lock_guard lock(state_->mutex);
  return state_->hostActions;
}

// p_showBarPlusList: reads the settings on each call, so a change applies from the next tap
// without another install().
FaultSettings<MessageTabFaults>& MessageTabClasses::faults() {
  return state_->faults;
}

}  // namespace simhost
