/*
 * Implements alerts and action sheets as view controllers that build their own view. A button tap
 * or a direct call goes to chooseAction, which looks the action up by title, and then to choose,
 * which spends the alert's single choice and runs the handler, after the dismissal if the alert is
 * presented. The buttons and the dialog announcement both take their order from shownActions, so
 * they agree. Reading or setting the idiom needs a running process, because it is kept as a
 * process singleton.
 */
#include "platform/uikit/alert_controller.h"

#include "platform/objc/class_builder.h"
#include "platform/objc/code_owner.h"
#include "platform/process.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/label.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/window.h"

namespace uikit {
namespace {

// Main thread only, as every view is.
struct Idiom {
  // A new process starts as a phone again, since the old value ends with the process that held it.
  UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone;
};

Idiom& idiomState() {
  return platform::Process::current().singleton<Idiom>([] { return std::make_unique<Idiom>(); });
}

}  // namespace

UserInterfaceIdiom userInterfaceIdiom() {
  return idiomState().idiom;
}
void setUserInterfaceIdiom(UserInterfaceIdiom idiom) {
  idiomState().idiom = idiom;
}

AlertActionRef UIAlertAction::actionWithTitle(std::string title, AlertActionStyle style,
                                              std::function<void(UIAlertAction&)> handler) {
  auto action = make<UIAlertAction>();
  action->title = std::move(title);
  action->style = style;
  // An empty handler is left empty instead of being wrapped, because choose() tests for that
  // before calling it.
  if (handler) action->handler = objc::ownedByRunningCode(std::move(handler));
  return action;
}

std::shared_ptr<UIAlertController> UIAlertController::alertControllerWithTitle(std::string title,
                                                                               std::string message,
                                                                               AlertControllerStyle style) {
  auto alert = make<UIAlertController>();
  alert->title = std::move(title);
  alert->message = std::move(message);
  alert->preferredStyle = style;
  alert->modalPresentationStyle = PresentationStyle::OverFullScreen;
  return alert;
}

void UIAlertController::addAction(const AlertActionRef& action) {
  // Null actions are dropped here, so the loops over actions_ can dereference each entry without a
  // check.
  if (action) actions_.push_back(action);
}

PopoverRef UIAlertController::popoverPresentationController() {
  if (preferredStyle != AlertControllerStyle::ActionSheet || userInterfaceIdiom() != UserInterfaceIdiom::Pad)
    return nullptr;
  // Made on first request and kept, so the source view and rectangle a caller sets are still there
  // at the next call. The style and idiom are checked again each time.
  if (!popover_) popover_ = make<UIPopoverPresentationController>();
  return popover_;
}

// Keeps the added order within each group: A, Cancel, B is shown as A, B, Cancel. actions_ itself
// stays as added.
std::vector<AlertActionRef> UIAlertController::shownActions() const {
  std::vector<AlertActionRef> shown, cancels;
  for (const AlertActionRef& a : actions_)
    (a->style == AlertActionStyle::Cancel ? cancels : shown).push_back(a);
  shown.insert(shown.end(), cancels.begin(), cancels.end());
  return shown;
}

bool UIAlertController::chooseAction(const std::string& title) {
  for (const AlertActionRef& a : actions_) {
    if (a->title != title) continue;
    // The first action added with this title decides. If it is disabled the answer is false, even
    // when a later one with the same title is enabled.
    if (!a->enabled || chosen_) return false;
    choose(a);
    return true;
  }
  return false;
}

void UIAlertController::choose(const AlertActionRef& action) {
  // Set before anything else runs, so a second choice during the dismissal or from inside the
  // handler is refused. Nothing in this class clears it, so an alert takes one choice in its life.
  chosen_ = true;
  // Captures the action by shared pointer, so the handler can still run if the controller is
  // released during the dismissal.
  auto run = [action] {
    if (action->handler) action->handler(*action);
  };
  // With no presenter there is no dismissal to wait for, so the handler runs at once.
  if (!presentingViewController()) {
    run();
    return;
  }
  dismissViewController(true, run);
}

void UIAlertController::presentationBegan() {
  DialogAnnouncement dialog{
      preferredStyle == AlertControllerStyle::ActionSheet ? "actionSheet" : "alert", title, message, {}};
  for (const AlertActionRef& a : shownActions()) dialog.buttons.push_back(a->title);
  // The token ties the later dismissal to this announcement; dismissalFinished() hands it back and
  // resets it to 0.
  announced_ = announceDialogShown(std::move(dialog));
}

void UIAlertController::dismissalFinished() {
  announceDialogDismissed(announced_);
  announced_ = 0;
}

void UIAlertController::loadAlertView() {
  Rect screen = UIScreen::mainScreen()->bounds;
  auto root = make<UIView>();
  root->setFrame(screen);
  auto card = make<UIView>();
  double width = screen.size.width - 16;
  root->addSubview(card);
  // y is the running offset inside the card and ends as its height. With a title, a message and
  // two buttons it goes 12, 36, 60, 117, 174. On a screen 844 high the card then starts at 844 -
  // 174 - 34 = 636.
  double y = 12;
  auto addLabel = [&](const std::string& text, double size) {
    // An empty title or message takes no space, so what follows moves up.
    if (text.empty()) return;
    auto label = make<UILabel>();
    label->text = text;
    label->font = UIFont::systemFont(size);
    label->numberOfLines = 0;
    label->textAlignment = TextAlignment::Center;
    label->setFrame(makeRect(16, y, width - 32, 20));
    card->addSubview(label);
    y += 24;
  };
  addLabel(title, 13);
  addLabel(message, 13);
  // The alert owns its view, which owns the buttons and their closures. A strong reference here
  // would close that cycle and keep the alert alive for good.
  std::weak_ptr<UIAlertController> weakSelf = std::static_pointer_cast<UIAlertController>(sharedSelf());
  for (const AlertActionRef& action : shownActions()) {
    auto button = UIButton::withType(UIButton::Type::System);
    button->setTitle(action->title);
    button->enabled = action->enabled;
    button->setFrame(makeRect(0, y, width, 57));
    std::string title = action->title;
    // The tap goes through chooseAction(), so the action's enabled flag is read again at that
    // moment; the button holds only the value from when the view was built.
    button->addAction(kControlEventTouchUpInside, [weakSelf, title] {
      if (auto self = weakSelf.lock()) self->chooseAction(title);
    });
    card->addSubview(button);
    y += 57;
  }
  // The card is placed last because its height, and so its top edge, is known only once all
  // buttons are laid out.
  card->setFrame(makeRect(8, screen.size.height - y - 34, width, y));
  setView(root);
}

void registerAlertClasses() {
  objc::ClassBuilder(UIAlertAction::kClassName, "NSObject")
      .instanceType<UIAlertAction>()
      .method<UIAlertAction>("title",
                             "@@:", [](UIAlertAction& self, objc::Args&) { return objc::Value(self.title); })
      .build();
  objc::ClassBuilder(UIPopoverPresentationController::kClassName, "NSObject")
      .instanceType<UIPopoverPresentationController>()
      .build();
  // Registering loadView on this class is what makes the controller's view come from
  // loadAlertView(). The type string "v@:" is the Objective-C encoding for no result and no
  // arguments beyond self and the selector.
  objc::ClassBuilder(UIAlertController::kClassName, UIViewController::kClassName)
      .instanceType<UIAlertController>()
      .method<UIAlertController>("loadView",
                                 "v@:", [](UIAlertController& self, objc::Args&) { self.loadAlertView(); })
      .build();
}

}  // namespace uikit
