/*
 * Builds choice sheets and half-screen alerts out of host classes found by name at run time. For a
 * list, the public method makes one row object per entry and stores the callback on it as an
 * associated object. hostSheet then gives each row a tap block, wraps the rows in a config and a
 * sheet view, and shows that inside a content sheet, which the taps reach through a shared weak
 * slot. platformSheet serves the same lists through UIAlertController. Alerts take a separate
 * path: one host controller is filled and presented on the given or topmost controller.
 */
#include "ui/sheets.h"

#include <memory>

#include "host/host_access.h"
#include "platform/dispatch/queue_checker.h"
#include "platform/objc/associated.h"
#include "platform/objc/guarded.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"
#include "platform/uikit/alert_controller.h"
#include "platform/uikit/application.h"
#include "platform/uikit/layout.h"
#include "platform/uikit/uikit.h"
#include "ui/glass_ui.h"

using objc::Value;

namespace {

constexpr const char* kContentSheetInit = "initWithRootViewController:withTopType:withSheetAligment:";
constexpr const char* kDismiss = "dismissViewControllerAnimated:completion:";

// Wraps a callback as a block that ignores its arguments and returns nil. An empty function still
// gives a callable block that does nothing, so callers may pass null callbacks straight through.
Value block(std::function<void()> fn) {
  return Value(objc::Block([fn = std::move(fn)](const objc::Array&) {
    if (fn) fn();
    return Value();
  }));
}

// Each call has its own guard, so an object that raises on one key still receives the keys set
// after it.
void setKey(const Value& object, const char* key, const Value& value) {
  objc::guarded([&] { objc::setValueForKey(object, key, value); });
}

Value newHostObject(const char* className) {
  objc::Class* cls = tl::host::hostClass(className);
  if (!cls) return {};
  Value made;
  // If alloc or init raises, the assignment is never reached and made stays nil, the same result
  // as for a missing class.
  objc::guarded([&] { made = objc::sendIfResponds(objc::sendIfResponds(cls, "alloc"), "init"); });
  return made;
}

void platformSheet(const std::optional<std::string>& title, const std::vector<TalvoSheetAction>& actions,
                   const uikit::ViewControllerRef& presenter) {
  if (!presenter || actions.empty()) return;
  auto sheet = uikit::UIAlertController::alertControllerWithTitle(title.value_or(""), "",
                                                                  uikit::AlertControllerStyle::ActionSheet);
  for (const TalvoSheetAction& a : actions) {
    std::function<void()> handler = a.handler;
    sheet->addAction(uikit::UIAlertAction::actionWithTitle(
        a.title, a.destructive ? uikit::AlertActionStyle::Destructive : uikit::AlertActionStyle::Default,
        [handler](uikit::UIAlertAction&) {
          if (handler) handler();
        }));
  }
  sheet->addAction(uikit::UIAlertAction::actionWithTitle("取消", uikit::AlertActionStyle::Cancel, nullptr));
  // Where UIKit shows the sheet as a popover, as on iPad, it needs an anchor or presenting raises.
  // The 1 by 1 rectangle starts at the middle of the presenter's view: for 400 by 800 bounds its
  // origin is (200, 400).
  if (uikit::PopoverRef popover = sheet->popoverPresentationController()) {
    uikit::ViewRef view = presenter->view();
    popover->sourceView = view;
    uikit::Rect b = view->bounds();
    popover->sourceRect = uikit::makeRect(b.size.width / 2, b.size.height / 2, 1, 1);
  }
  presenter->presentViewController(sheet, true, {});
}

// The content sheet in the slot, when it answers the dismissal.
Value dismissible(const objc::WeakRef& slot) {
  Value sheet = slot.lock();
  return !sheet.isNil() && objc::respondsTo(sheet, kDismiss) ? sheet : Value();
}

// Selection mode marks the tapped row, reports its title and then dismisses. Otherwise the tap
// dismisses first and the row's handler runs on completion.
void hostSheet(const uikit::ViewControllerRef& presenter, const std::optional<std::string>& title,
               const std::vector<Value>& rows, bool selection) {
  objc::Class* configClass = tl::host::hostClass("AWEPrivacySettingActionSheetConfig");
  objc::Class* sheetClass = tl::host::hostClass("AWEPrivacySettingActionSheet");
  objc::Class* contentClass = tl::host::hostClass("DUXContentSheet");
  if (!configClass || !sheetClass || !contentClass) return;
  // Weak: the sheet holds its rows, whose tap callbacks read the slot.
  auto slot = std::make_shared<objc::WeakRef>();
  // Rows are captured weakly too: each row holds its tap block, so a strong reference inside the
  // block would form a cycle and keep the rows alive.
  std::vector<objc::WeakRef> weakRows(rows.begin(), rows.end());
  for (size_t k = 0; k < rows.size(); ++k) {
    objc::WeakRef self(rows[k]);
    std::function<void()> tapped;
    if (selection) {
      tapped = [weakRows, self, k, slot] {
        // Leaves one row marked: with three rows and k = 1 the flags become 0, 1, 0.
        for (size_t i = 0; i < weakRows.size(); ++i)
          setKey(weakRows[i].lock(), "isSelect", Value(i == k ? 1 : 0));
        Value row = self.lock();
        // The choice is read back from the row. A missing or empty title skips the callback, but
        // the sheet is still dismissed.
        std::string chosen = tl::host::valueForKeyOrNil(row, "title").stringOr("");
        Value callback = objc::getAssociatedObject(row, kTalvoSelectionCallbackKey);
        if (callback.asBlock() && !chosen.empty()) callback.call({Value(chosen)});
        if (Value sheet = dismissible(*slot); !sheet.isNil()) {
          objc::guarded([&] { objc::send(sheet, kDismiss, true, Value()); });
        }
      };
    } else {
      tapped = [self, slot] {
        // Fetched before the dismissal, because the row is held weakly and may be gone when the
        // completion runs; the completion block carries its own reference to the handler.
        Value handler = objc::getAssociatedObject(self.lock(), kTalvoActionHandlerKey);
        if (Value sheet = dismissible(*slot); !sheet.isNil()) {
          objc::guarded([&] { objc::send(sheet, kDismiss, true, block([handler] { handler.call(); })); });
        } else {
          // Without a live sheet to dismiss there is no completion to wait for, so the handler
          // runs at once.
          handler.call();
        }
      };
    }
    setKey(rows[k], "cellTappedBlock", block(std::move(tapped)));
  }
  Value config = newHostObject("AWEPrivacySettingActionSheetConfig");
  objc::Array models(rows.begin(), rows.end());
  setKey(config, "models", Value(std::move(models)));
  setKey(config, "headerText", Value(title.value_or("选择")));
  setKey(config, "headerTitleText", Value(""));
  setKey(config, "needHighLight", Value(false));
  setKey(config, "useCardUIStyle", Value(true));
  setKey(config, "fromHalfScreen", Value(false));
  Value sheetView;
  objc::guarded([&] { sheetView = objc::sendIfResponds(sheetClass, "sheetWithConfig:", config); });
  auto view = uikit::as<uikit::UIView>(sheetView);
  if (!view) return;

  bool dark = TalvoGlassUI::isDarkMode();
  uikit::ColorRef background = dark ? uikit::UIColor::grey255(30) : uikit::UIColor::whiteColor();
  // The content sheet is initialised with a view controller, so the sheet view goes into a plain
  // one. Its interface style follows the same dark flag as the background, so system colours
  // resolved inside it match.
  auto holder = uikit::make<uikit::UIViewController>();
  holder->overrideUserInterfaceStyle =
      dark ? uikit::UserInterfaceStyle::Dark : uikit::UserInterfaceStyle::Light;
  uikit::ViewRef root = holder->view();
  root->backgroundColor = background;
  view->backgroundColor = background;
  // Left on, the autoresizing mask would add constraints that conflict with the four edge anchors.
  // The view must also be in root before activation, as the anchors need a common ancestor.
  view->translatesAutoresizingMaskIntoConstraints = false;
  root->addSubview(view);
  uikit::NSLayoutConstraint::activate(std::vector<uikit::ConstraintRef>{
      view->topAnchor().equalTo(root->topAnchor()), view->leadingAnchor().equalTo(root->leadingAnchor()),
      view->trailingAnchor().equalTo(root->trailingAnchor()),
      view->bottomAnchor().equalTo(root->bottomAnchor())});
  // One guard covers the whole sequence, so a raise at any step skips the rest, including the
  // final show call.
  objc::guarded([&] {
    Value content = objc::send(contentClass, "alloc");
    // Stop unless the sheet can be initialised: an object only allocated must not be messaged.
    if (!objc::respondsTo(content, kContentSheetInit)) return;
    // An init may return a different object than alloc gave, so its result replaces content, and
    // the slot is filled only from that.
    content = objc::send(content, kContentSheetInit, uikit::toValue(holder), 0, 0);
    if (content.isNil()) return;
    *slot = objc::WeakRef(content);
    objc::sendIfResponds(content, "setContentColor:", uikit::toValue(background));
    objc::sendIfResponds(content, "setAutoAlignmentCenter:", true);
    objc::sendIfResponds(content, "setSheetCornerRadius:", 10.0);
    // The close block goes through the weak slot, not content itself, so the sheet view does not
    // keep the content sheet alive.
    if (objc::respondsTo(sheetView, "setCloseBlock:")) {
      objc::send(sheetView, "setCloseBlock:", block([slot] {
                   if (Value sheet = dismissible(*slot); !sheet.isNil()) {
                     objc::guarded([&] { objc::send(sheet, kDismiss, true, Value()); });
                   }
                 }));
    }
    objc::sendIfResponds(content, "showOnViewController:completion:", uikit::toValue(presenter), Value());
  });
}

}  // namespace

void TalvoActionSheetView::showWithTitle(const std::optional<std::string>& title,
                                         const std::vector<TalvoSheetAction>& actions,
                                         const uikit::ViewControllerRef& presenter) {
  dispatch::checkMainQueue("TalvoActionSheetView::showWithTitle");
  if (!presenter || actions.empty()) return;
  // The row class alone decides the route: once it exists hostSheet is used, and a class missing
  // there does not lead back to the platform sheet.
  if (!tl::host::hostClass("AWESettingItemModel")) return platformSheet(title, actions, presenter);
  std::vector<Value> rows;
  for (const TalvoSheetAction& a : actions) {
    Value row = newHostObject("AWESettingItemModel");
    setKey(row, "identifier", Value(a.title));
    setKey(row, "title", Value(a.title));
    setKey(row, "isSelect", Value(false));
    if (a.handler) {
      objc::guarded([&] {
        // hostSheet's tap block looks the handler up under this same key, so the two must stay in
        // step.
        objc::setAssociatedObject(row, kTalvoActionHandlerKey, block(a.handler),
                                  objc::AssociationPolicy::Copy);
      });
    }
    rows.push_back(row);
  }
  hostSheet(presenter, title, rows, false);
}

void TalvoActionSheetView::showSystemActionsWithTitle(const std::optional<std::string>& title,
                                                      const std::vector<TalvoSheetAction>& actions,
                                                      const uikit::ViewControllerRef& presenter) {
  dispatch::checkMainQueue("TalvoActionSheetView::showSystemActionsWithTitle");
  platformSheet(title, actions, presenter);
}

void TalvoActionSheetView::showSelectionWithTitle(const std::optional<std::string>& title,
                                                  const std::vector<std::string>& options,
                                                  const std::string& currentValue,
                                                  std::function<void(const std::string&)> selectionChanged,
                                                  const uikit::ViewControllerRef& presenter) {
  dispatch::checkMainQueue("TalvoActionSheetView::showSelectionWithTitle");
  if (!presenter || options.empty()) return;
  if (!tl::host::hostClass("AWESettingItemModel")) {
    // The platform sheet gets no selection mark, so currentValue is not used on this path. Each
    // action keeps its own copy of option and selectionChanged, since it runs after this loop has
    // ended.
    std::vector<TalvoSheetAction> actions;
    for (const std::string& option : options) {
      actions.push_back(TalvoSheetAction::actionWithTitle(option, [selectionChanged, option] {
        if (selectionChanged) selectionChanged(option);
      }));
    }
    return platformSheet(title, actions, presenter);
  }
  // One block serves all rows; hostSheet calls it with the tapped row's title as its single
  // argument. Without selectionChanged it stays nil and the rows carry no callback.
  Value callback;
  if (selectionChanged) {
    callback = Value(objc::Block([selectionChanged](const objc::Array& args) {
      selectionChanged(args.empty() ? std::string() : args[0].stringOr(""));
      return Value();
    }));
  }
  std::vector<Value> rows;
  for (const std::string& option : options) {
    Value row = newHostObject("AWESettingItemModel");
    setKey(row, "identifier", Value(option));
    setKey(row, "title", Value(option));
    // Marked by text: with options A and B and currentValue B, the second is selected. A value not
    // among the options marks none, and equal options are marked alike until a tap.
    setKey(row, "isSelect", Value(option == currentValue));
    if (!callback.isNil()) {
      objc::guarded([&] {
        objc::setAssociatedObject(row, kTalvoSelectionCallbackKey, callback, objc::AssociationPolicy::Copy);
      });
    }
    rows.push_back(row);
  }
  hostSheet(presenter, title, rows, true);
}

// Picks a window, then walks down from its root. No window, or a tab bar without a selected
// controller, gives null, so callers must check the result.
uikit::ViewControllerRef TalvoBottomAlertView::topViewController() {
  dispatch::checkMainQueue("TalvoBottomAlertView::topViewController");
  uikit::ApplicationRef app = uikit::UIApplication::sharedApplication();
  uikit::WindowRef window;
  for (const uikit::WindowSceneRef& scene : app->connectedScenes()) {
    if (scene->activationState != uikit::UIWindowScene::ActivationState::ForegroundActive) continue;
    for (const uikit::WindowRef& w : scene->windows()) {
      if (w->isKeyWindow()) {
        window = w;
        break;
      }
    }
    // The break above leaves only the window loop; this one ends the scene loop too.
    if (window) break;
  }
  if (!window) window = app->keyWindow();
  uikit::ViewControllerRef top = window ? window->rootViewController() : nullptr;
  while (top && top->presentedViewController()) top = top->presentedViewController();
  // Containers can nest, so the step repeats: a tab bar whose selected tab is a navigation
  // controller gives first that controller, then its visible one. A null top fails both casts and
  // is returned.
  for (;;) {
    if (auto tabs = std::dynamic_pointer_cast<uikit::UITabBarController>(top)) {
      top = tabs->selectedViewController();
    } else if (auto nav = std::dynamic_pointer_cast<uikit::UINavigationController>(top)) {
      top = nav->visibleViewController() ? nav->visibleViewController() : nav->topViewController();
    } else {
      return top;
    }
  }
}

Value TalvoBottomAlertView::showAlertWithTitle(const std::optional<std::string>& title,
                                               const std::optional<std::string>& message,
                                               const std::optional<std::string>& cancelButtonText,
                                               const std::optional<std::string>& confirmButtonText,
                                               std::function<void()> cancelAction,
                                               std::function<void()> confirmAction,
                                               const uikit::ViewControllerRef& presenter) {
  dispatch::checkMainQueue("TalvoBottomAlertView::showAlertWithTitle");
  Value controller = newHostObject("AFDPrivacyHalfScreenViewController");
  if (controller.isNil()) return {};
  std::string cancelText = cancelButtonText && !cancelButtonText->empty() ? *cancelButtonText : "取消";
  std::string confirmText = confirmButtonText && !confirmButtonText->empty() ? *confirmButtonText : "确定";
  Value cancel = block(cancelAction);
  Value confirm = block(confirmAction);
  Value dismissed = block([cancel] { cancel.call(); });
  objc::guarded([&] {
    for (const char* key : {"closeButtonClickedBlock", "slideDismissBlock", "tapDismissBlock"})
      objc::setValueForKey(controller, key, dismissed);
  });
  // The selector has nine parts and the arguments must follow them in order. The right button's
  // block comes before the left's, so confirm precedes cancel; swapped, the buttons would run each
  // other's callback.
  constexpr const char* kConfig =
      "configWithImageView:lockImage:defaultLockState:titleLabelText:contentLabelText:leftCancelButtonText:"
      "rightConfirmButtonText:rightBtnClickedBlock:leftButtonClickedBlock:";
  if (objc::respondsTo(controller, kConfig)) {
    objc::guarded([&] {
      objc::send(
          controller, objc::sel(kConfig),
          objc::Args{Value(), Value(), Value(false), Value(title.value_or("")), Value(message.value_or("")),
                     Value(cancelText), Value(confirmText), confirm, cancel});
    });
  }
  setKey(controller, "useCardUIStyle", Value(true));
  uikit::ViewControllerRef target = presenter ? presenter : topViewController();
  // UIKit does not dependably present on a controller in mid-transition, so the call gives up
  // here. Neither callback runs then, and the nil result is the caller's only sign.
  if (!target || target->isBeingPresented() || target->isBeingDismissed()) return {};
  if (!objc::respondsTo(controller, "presentOnViewController:")) return {};
  bool presented =
      objc::guarded([&] { objc::send(controller, "presentOnViewController:", uikit::toValue(target)); });
  return presented ? controller : Value();
}

Value TalvoBottomAlertView::showInfoWithTitle(const std::optional<std::string>& title,
                                              const std::optional<std::string>& message,
                                              const uikit::ViewControllerRef& presenter) {
  dispatch::checkMainQueue("TalvoBottomAlertView::showInfoWithTitle");
  // Without a cancel text the left button gets its default, 取消, and the null callbacks become
  // blocks that do nothing.
  return showAlertWithTitle(title, message, std::nullopt, "知道了", nullptr, nullptr, presenter);
}
