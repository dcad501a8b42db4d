/*
 * Registers five Objective-C style classes and builds their views from key-value data. The models
 * in a config become row buttons; a tap goes back to the model's own block, then every row is
 * marked again from its model. The config kept on an action sheet is also how a content sheet
 * later finds its header and rows, so the action sheet has to be made before the content sheet is
 * initialized around it. Both controllers fill in what they will announce before they are
 * presented; their shared base announces it when presentation begins and withdraws it when
 * dismissal finishes.
 */
#include "simhost/sheet_classes.h"

#include <string>
#include <vector>

#include "platform/objc/class_builder.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/dialog_log.h"
#include "platform/uikit/label.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/view_driver.h"

namespace simhost {
namespace {

using objc::Value;

// Reads a key as text; a value that is not a string becomes an empty string, so callers need no
// check of their own.
std::string text(const Value& object, const char* key) {
  return objc::valueForKey(object, key).stringOr("");
}

uikit::ButtonRef button(const std::string& title, std::function<void()> action) {
  auto b = uikit::UIButton::withType(uikit::UIButton::Type::System);
  b->setTitle(title);
  b->addAction(uikit::kControlEventTouchUpInside, std::move(action));
  return b;
}

uikit::LabelRef label(const std::string& text) {
  auto l = uikit::make<uikit::UILabel>();
  l->text = text;
  return l;
}

// A presented host controller that announces itself while on screen.
class AnnouncedController : public uikit::UIViewController {
 public:
  // Read when presentation begins, so the initializer or configuration method has to fill it
  // first.
  uikit::DialogAnnouncement shown;

 protected:
  void presentationBegan() override { token_ = uikit::announceDialogShown(shown); }
  // The exchange clears the token as it is handed over, so one announcement is withdrawn at most
  // once.
  void dismissalFinished() override { uikit::announceDialogDismissed(std::exchange(token_, 0)); }

 private:
  uikit::DialogToken token_ = 0;
};

// The sheet view's rows as buttons, re-marked after each tap.
void fillSheet(const uikit::ViewRef& sheet, const Value& config) {
  objc::WeakRef weakSheet(uikit::toValue(sheet));  // the sheet holds its close button
  sheet->addSubview(label(text(config, "headerText")));
  // The buttons hold the rows' models; the marking reads the buttons weakly (the sheet holds them).
  std::vector<std::pair<std::weak_ptr<uikit::UIButton>, Value>> rows;
  // Strong references that last until this function ends. Each pass below adds to buttons and rows
  // together, so one index names the same row in both.
  std::vector<uikit::ButtonRef> buttons;
  // When models is not an array, the sheet has just its header and close button.
  if (const objc::Array* models = objc::valueForKey(config, "models").asArray()) {
    for (const Value& model : *models) {
      buttons.push_back(button(text(model, "title"), {}));
      rows.emplace_back(buttons.back(), model);
      sheet->addSubview(buttons.back());
    }
  }
  // Captures a copy of rows, and each row button's action then holds a copy of mark. Strong button
  // references here would form a cycle from button to action to rows and back, and the buttons
  // would never be freed.
  auto mark = [rows] {
    for (const auto& [weakButton, model] : rows) {
      Value marked = objc::valueForKey(model, "isSelect");
      // The selection may be stored as a bool or a number. When there is no bool, the integer
      // decides: 1 marks the row, 0 does not, and a value that is neither leaves it unmarked.
      if (auto b = weakButton.lock()) b->selected = marked.asBool().value_or(marked.asInt().value_or(0) != 0);
    }
  };
  mark();
  // Actions are added in a second pass because mark has to know all the rows, not just those made
  // so far.
  for (size_t i = 0; i < buttons.size(); ++i) {
    Value model = rows[i].second;
    buttons[i]->addAction(uikit::kControlEventTouchUpInside, [model, mark] {
      // The model's block runs before the marking, so a selection it changes shows at once,
      // including on rows other than the tapped one.
      objc::valueForKey(model, "cellTappedBlock").call();
      mark();
    });
  }
  // The block is looked up at the tap, not now, so closeBlock can be set after sheetWithConfig:
  // has returned.
  sheet->addSubview(
      button("关闭", [weakSheet] { objc::valueForKey(weakSheet.lock(), "closeBlock").call(); }));
}

}  // namespace

bool SheetClasses::install() {
  uikit::ensureInstalled();  // the sheet and the dialogs build on UIView and UIViewController
  bool ok = objc::ClassBuilder("AWESettingItemModel", "NSObject")
                .property("identifier")
                .property("title")
                .property("isSelect")  // a number, as the host's sheet sets and reads it
                .property("cellTappedBlock", "@?")
                // What the settings screens show of a row (simhost/settings_classes.h).
                .property("subTitle")
                .property("detail")
                .property("type")
                .property("svgIconImageName")
                .property("iconImageName")
                .property("cellType")
                .property("colorStyle")
                .property("isEnable")
                .property("isSwitchOn")
                .property("switchChangedBlock", "@?")
                .build();
  // In this and the following registrations, build() stands left of && so that it runs even when
  // an earlier one failed. If the first gives false and the second true, ok stays false but both
  // were attempted.
  ok = objc::ClassBuilder("AWEPrivacySettingActionSheetConfig", "NSObject")
           .property("models")
           .property("headerText")
           .property("headerTitleText")
           .property("needHighLight", "B")
           .property("useCardUIStyle", "B")
           .property("fromHalfScreen", "B")
           .build() &&
       ok;
  ok = objc::ClassBuilder("AWEPrivacySettingActionSheet", uikit::UIView::kClassName)
           .instanceType<uikit::UIView>()
           .property("config")
           .property("closeBlock", "@?")
           .classMethod("sheetWithConfig:", "@@:@",
                        [](const Value& cls, objc::Sel, objc::Args& a) -> Value {
                          // Allocates through the receiver, so a subclass sent this message gets
                          // an instance of itself.
                          Value sheet = objc::send(objc::send(cls, "alloc"), "init");
                          // The content sheet recognizes this view by its non-nil config, so the
                          // config must be stored as well as used to fill the rows.
                          objc::setValueForKey(sheet, "config", a.at(0));
                          fillSheet(uikit::as<uikit::UIView>(sheet), a.at(0));
                          return sheet;
                        })
           .build() &&
       ok;
  ok = objc::ClassBuilder("DUXContentSheet", uikit::UIViewController::kClassName)
           .instanceType<AnnouncedController>()
           .property("rootViewController")
           .property("contentColor")
           .property("autoAlignmentCenter", "B")
           .property("sheetCornerRadius", "d")
           .method<AnnouncedController>(
               "initWithRootViewController:withTopType:withSheetAligment:", "@@:@qq",
               [](AnnouncedController& self, objc::Args& a) -> Value {
                 Value me = uikit::selfValue(self);
                 objc::setValueForKey(me, "rootViewController", a.at(0));
                 auto root = uikit::as<uikit::UIViewController>(a.at(0));
                 auto view = uikit::make<uikit::UIView>();
                 view->setFrame(uikit::UIScreen::mainScreen()->bounds);
                 // With no view controller as root, the result is a bare screen-sized view and an
                 // empty announcement.
                 if (root) {
                   self.addChildViewController(root);
                   view->addSubview(root->view());
                   // The sheet reads as the action sheet inside it: its header and rows.
                   for (const uikit::ViewRef& v : uikit::allViews(root->view())) {
                     // The tree also holds views such as labels and buttons, so the key is read
                     // just from views that answer to it.
                     Value config = objc::respondsTo(uikit::toValue(v), "config")
                                        ? objc::valueForKey(uikit::toValue(v), "config")
                                        : Value();
                     if (config.isNil()) continue;
                     // Assigned afresh for each view with a config, so with several the last one
                     // visited is what gets announced.
                     self.shown = {"hostSheet", text(config, "headerText"), "", {}};
                     if (const objc::Array* models = objc::valueForKey(config, "models").asArray()) {
                       // Titles come from the models, not the buttons: models "A" and "B" are
                       // announced as exactly those two, without the sheet's close button.
                       for (const Value& m : *models) self.shown.buttons.push_back(text(m, "title"));
                     }
                   }
                 }
                 self.setView(view);
                 return me;
               })
           .method<AnnouncedController>("showOnViewController:completion:", "v@:@@?",
                                        [](AnnouncedController& self, objc::Args& a) {
                                          auto presenter = uikit::as<uikit::UIViewController>(a.at(0));
                                          Value done = a.size() > 1 ? a[1] : Value();
                                          // Without a presenter nothing is shown and the
                                          // completion block does not run.
                                          if (presenter) {
                                            presenter->presentViewController(self.sharedSelf(), true,
                                                                             [done] { done.call(); });
                                          }
                                        })
           .build() &&
       ok;
  ok = objc::ClassBuilder("AFDPrivacyHalfScreenViewController", uikit::UIViewController::kClassName)
           .instanceType<AnnouncedController>()
           .property("closeButtonClickedBlock", "@?")
           .property("slideDismissBlock", "@?")
           .property("tapDismissBlock", "@?")
           .property("useCardUIStyle", "B")
           .property("configArguments")
           .method<AnnouncedController>(
               "configWithImageView:lockImage:defaultLockState:titleLabelText:contentLabelText:"
               "leftCancelButtonText:rightConfirmButtonText:rightBtnClickedBlock:leftButtonClickedBlock:",
               "v@:@@B@@@@@?@?",
               [](AnnouncedController& self, objc::Args& a) {
                 // Keeps all arguments in selector order, including the images and lock state that
                 // the view built below does not use.
                 objc::Array args;
                 for (size_t i = 0; i < a.size(); ++i) args.push_back(a[i]);
                 objc::setValueForKey(uikit::selfValue(self), "configArguments", Value(std::move(args)));
                 std::string title = a.at(3).stringOr(""), content = a.at(4).stringOr("");
                 std::string left = a.at(5).stringOr(""), right = a.at(6).stringOr("");
                 // The order flips here: the texts arrive left then right (5, 6), but the blocks
                 // arrive right then left (7, 8). Pairing them by position would swap the buttons'
                 // actions.
                 Value rightBlock = a.at(7), leftBlock = a.at(8);
                 self.shown = {"halfScreen", title, content, {left, right}};
                 auto view = uikit::make<uikit::UIView>();
                 view->setFrame(uikit::UIScreen::mainScreen()->bounds);
                 view->addSubview(label(title));
                 view->addSubview(label(content));
                 // The controller holds the view, which holds the buttons and their actions, so a
                 // strong reference in the actions would keep the controller alive for good.
                 std::weak_ptr<uikit::UIViewController> weak = self.sharedSelf();
                 for (auto [title, block] : {std::pair{left, leftBlock}, std::pair{right, rightBlock}}) {
                   // The capture copies the block out of the loop's pair, which is gone by the
                   // time the button is tapped.
                   view->addSubview(button(title, [weak, block = block] {
                     // Dismissal is requested before the block runs. The block runs even when the
                     // controller no longer exists.
                     if (auto c = weak.lock()) c->dismissViewController(true, {});
                     block.call();
                   }));
                 }
                 self.setView(view);
               })
           .method<AnnouncedController>("presentOnViewController:", "v@:@",
                                        [](AnnouncedController& self, objc::Args& a) {
                                          auto presenter = uikit::as<uikit::UIViewController>(a.at(0));
                                          if (presenter)
                                            presenter->presentViewController(self.sharedSelf(), true, {});
                                        })
           .build() &&
       ok;
  return ok;
}

// Runs the block alone and does not dismiss the controller itself. Anything other than a block
// under the key, nil included, gives false.
bool halfScreenGesture(const Value& controller, std::string_view blockKey) {
  Value block = objc::valueForKey(controller, blockKey);
  if (!block.asBlock()) return false;
  block.call();
  return true;
}

}  // namespace simhost
