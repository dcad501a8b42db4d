/*
 * Builds the message card from top to bottom in fixed frames and handles its taps. Both showing
 * calls go through initWithTitle, which measures the message, places the rows and the confirm
 * button below it and centres the finished card. Confirm and the rows share the base dialog's
 * finished state: confirm claims it, and rows stop responding once it is claimed. The titles
 * stored while building are read again for the announcement.
 */
#include "ui/message_dialog.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/queue_checker.h"
#include "platform/uikit/gesture.h"
#include "platform/uikit/text_measure.h"
#include "ui/glass_ui.h"
#include "ui/weak_action.h"

using uikit::ColorRef;
using uikit::UIColor;

std::shared_ptr<TalvoAboutDialogView> TalvoAboutDialogView::showWithTitle(
    const std::optional<std::string>& title, const std::optional<std::string>& message,
    const std::optional<std::string>& confirmTitle, std::function<void()> onConfirm) {
  return showWithTitle(title, message, {}, confirmTitle, std::move(onConfirm));
}

std::shared_ptr<TalvoAboutDialogView> TalvoAboutDialogView::showWithTitle(
    const std::optional<std::string>& title, const std::optional<std::string>& message,
    const std::vector<TalvoDialogAction>& actions, const std::optional<std::string>& confirmTitle,
    std::function<void()> onConfirm) {
  auto dialog = initWithTitle(title, message, actions, confirmTitle);
  // Stored before show(), so the callback is in place when the button can first be tapped. The
  // dialog is returned whether or not show() could put it on screen.
  dialog->onConfirm = std::move(onConfirm);
  dialog->show();
  return dialog;
}

std::shared_ptr<TalvoAboutDialogView> TalvoAboutDialogView::initWithTitle(
    const std::optional<std::string>& title, const std::optional<std::string>& message,
    const std::vector<TalvoDialogAction>& actions, const std::optional<std::string>& confirm) {
  dispatch::checkMainQueue("TalvoAboutDialogView::initWithTitle");
  auto d = makeDialog<TalvoAboutDialogView>();
  d->buildBackdrop(0.3, 0.2);
  bool dark = d->darkMode();
  ColorRef card = dark ? UIColor::grey255(30) : UIColor::whiteColor();
  ColorRef text = dark ? UIColor::rgb255(230, 230, 235) : UIColor::rgb255(45, 47, 56);
  ColorRef body = dark ? UIColor::rgb255(180, 180, 185) : UIColor::rgb255(124, 124, 130);
  ColorRef hairline = dark ? UIColor::grey255(60) : UIColor::grey255(230);
  d->contentView->backgroundColor = card;
  d->confirmTitle = confirm && !confirm->empty() ? *confirm : "确定";
  d->dialogActions = actions;

  auto font = uikit::UIFont::systemFont(15);
  std::string shown = message.value_or("");
  // The height limit of 1e9 is in effect no limit, so h is the full text height at the card's
  // inner width, 300 - 2 * 20 = 260.
  double h = uikit::boundingRectWithSize(
                 shown, {260, 1e9},
                 uikit::kStringDrawingUsesLineFragmentOrigin | uikit::kStringDrawingUsesFontLeading, font)
                 .height;
  // A measured 100 gives 104; 258 would give 262 and is capped at 260.
  double textH = std::min(std::ceil(h) + 4, kMaxTextHeight);

  d->titleLabel = uikit::make<uikit::UILabel>();
  d->titleLabel->setFrame(uikit::makeRect(20, 20, 260, 24));
  d->titleLabel->text = title.value_or("");
  d->titleLabel->textAlignment = uikit::TextAlignment::Center;
  d->titleLabel->font = uikit::UIFont::systemFont(18, uikit::kFontWeightMedium);
  d->titleLabel->textColor = text;
  d->contentView->addSubview(d->titleLabel);

  auto tv = uikit::make<uikit::UITextView>();
  tv->setFrame(uikit::makeRect(20, 54, 260, textH));
  tv->editable = false;
  tv->selectable = true;
  tv->backgroundColor = card;
  // With no insets or padding the lines get the full measured width; otherwise they could wrap
  // more often and outgrow textH.
  tv->textContainerInset = {};
  tv->lineFragmentPadding = 0;
  // Tests h rather than textH: a text of 258 fills the capped area but still fits, so it does not
  // scroll.
  tv->scrollEnabled = h > kMaxTextHeight;
  tv->showsVerticalScrollIndicator = h > kMaxTextHeight;
  tv->attributedText = uikit::NSAttributedString::make(
      shown, body, font,
      uikit::ParagraphStyle{uikit::TextAlignment::Center, uikit::LineBreakMode::CharWrapping});
  d->messageTextView = tv;
  d->contentView->addSubview(tv);

  auto line = [&](double y) {
    auto v = uikit::make<uikit::UIView>();
    v->backgroundColor = hairline;
    v->setFrame(uikit::makeRect(0, y, 300, 0.5));
    d->contentView->addSubview(v);
  };
  auto button = [&](const std::string& title, double y, double height, std::function<void()> action) {
    auto b = uikit::UIButton::withType(uikit::UIButton::Type::System);
    b->setFrame(uikit::makeRect(0, y, 300, height));
    b->setTitle(title);
    b->setTitleColor(text);
    b->titleLabel()->font = uikit::UIFont::systemFont(16);
    b->addAction(uikit::kControlEventTouchUpInside, std::move(action));
    d->contentView->addSubview(b);
    return b;
  };
  // The running top edge of the next row. With textH 104 it starts at 170, each row adds 44 plus a
  // 0.5 hairline, and two rows leave it at 259, so confirm starts at 259.5 and the card is 312.5
  // high.
  double y = 54 + textH + 12;
  for (size_t i = 0; i < actions.size(); ++i) {
    // The index is the tag that actionTapped() looks up in dialogActions, so rows and list must
    // keep the same order.
    long tag = static_cast<long>(i);
    button(actions[i].title, y, 44, [tapped = weakAction(d, &TalvoAboutDialogView::actionTapped), tag] {
      tapped(tag);
    })->tag = tag;
    line(y + 44);
    y += 44.5;
  }
  line(y);
  d->confirmButton =
      button(d->confirmTitle, y + 0.5, 53, weakAction(d, &TalvoAboutDialogView::confirmTapped));
  double height = y + 0.5 + 53;
  // Placed last, when the height is known: on a 390 by 844 screen a 312.5-pt card lands at 45,
  // 265.75.
  uikit::Rect screen = d->bounds();
  d->contentView->setFrame(
      uikit::makeRect((screen.size.width - 300) / 2, (screen.size.height - height) / 2, 300, height));

  auto tap = uikit::make<uikit::UITapGestureRecognizer>();
  // The dialog holds the recogniser and so this action; a strong capture would be a cycle that
  // keeps the dialog alive.
  std::weak_ptr<TalvoAboutDialogView> weak = d;
  tap->addAction([weak](uikit::UIGestureRecognizer& r) {
    if (auto self = weak.lock()) self->backgroundTapped(r.locationInView(self));
  });
  d->addGestureRecognizer(tap);
  return d;
}

// finish() lets only the first call through, so a second tap during the fade-out does nothing. The
// callback runs before dismiss(), and a dialog without one still closes.
void TalvoAboutDialogView::confirmTapped() {
  if (!finish()) return;
  if (onConfirm) onConfirm();
  dismiss();
}

// Never calls finish(), so a row can run again and again until confirm. The sign is tested before
// the cast, as -1 would turn into a huge index.
void TalvoAboutDialogView::actionTapped(long tag) {
  if (isFinished() || tag < 0 || tag >= static_cast<long>(dialogActions.size())) return;
  const TalvoDialogAction& action = dialogActions[static_cast<size_t>(tag)];
  if (action.handler) action.handler();
}

// The point is in the dialog's coordinates, like the card's frame. Editing ends for the whole
// window, because the focused field may belong to the screen behind the dialog.
void TalvoAboutDialogView::backgroundTapped(uikit::Point point) {
  if (uikit::rectContains(contentView->frame(), point)) return;
  uikit::WindowRef window = this->window();
  if (!window) window = TalvoGlassUI::keyWindow();
  if (window) window->endEditing(true);
}

uikit::DialogAnnouncement TalvoAboutDialogView::announcement() const {
  uikit::DialogAnnouncement a{"message", titleLabel->text, messageTextView->displayText(), {}};
  // Buttons are listed as they stand on the card, rows first and confirm last.
  for (const TalvoDialogAction& action : dialogActions) a.buttons.push_back(action.title);
  a.buttons.push_back(confirmTitle);
  return a;
}
