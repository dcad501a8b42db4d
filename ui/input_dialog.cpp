/*
 * Builds and runs the card dialogs that ask for one or more lines of text. build lays the card out
 * from top to bottom, each position following from the message height and the field count, and
 * stores the resulting frame as restingFrame. Keyboard notifications then raise the card from
 * where it is and later return it to that frame. The buttons and the Return key lead to
 * confirmTapped or cancelTapped, which pass through finish(), then report(), then dismiss(). The
 * two concrete dialogs differ in the field specs they hand to build and in how report calls their
 * callbacks.
 */
#include "ui/input_dialog.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/queue_checker.h"
#include "platform/uikit/animation.h"
#include "platform/uikit/gesture.h"
#include "platform/uikit/keyboard.h"
#include "platform/uikit/text_measure.h"
#include "ui/weak_action.h"

using uikit::ColorRef;
using uikit::UIColor;

namespace {

// The colours for one theme, picked once while build runs; the caret colour is the same in both.
struct Palette {
  ColorRef card, text, secondary, hairline, field, caret;
};

Palette palette(bool dark) {
  return dark ? Palette{UIColor::grey255(30), UIColor::rgb255(230, 230, 235), UIColor::rgb255(160, 160, 165),
                        UIColor::grey255(60), UIColor::grey255(45),           UIColor::rgb255(11, 223, 154)}
              : Palette{UIColor::whiteColor(), UIColor::rgb255(45, 47, 56), UIColor::rgb255(124, 124, 130),
                        UIColor::grey255(230), UIColor::grey255(245),       UIColor::rgb255(11, 223, 154)};
}

// An empty string counts as absent, so a caller passing "" also gets the fallback.
std::string orDefault(const std::optional<std::string>& text, const char* fallback) {
  return text && !text->empty() ? *text : fallback;
}

uikit::ViewRef hairline(const ColorRef& colour, uikit::Rect frame) {
  auto line = uikit::make<uikit::UIView>();
  line->backgroundColor = colour;
  line->setFrame(frame);
  return line;
}

}  // namespace

// A null placeholder becomes empty text, while the default text stays optional so that build can
// tell whether to fill the field.
TalvoFormFieldSpec TalvoFormFieldSpec::fieldWithPlaceholder(std::optional<std::string> placeholder,
                                                            std::optional<std::string> defaultText,
                                                            uikit::KeyboardType keyboardType) {
  return {placeholder.value_or(""), std::move(defaultText), keyboardType};
}

// Needs at least one field spec, because the separator position uses size() - 1 on an unsigned
// count, and a dialog already held by a shared_ptr, because it calls sharedSelf(). Run it once per
// dialog: fields_ and the subviews are appended to, not replaced.
void TalvoInputDialog::build(const std::optional<std::string>& title,
                             const std::optional<std::string>& message,
                             const std::vector<TalvoFormFieldSpec>& wantedFields,
                             const std::optional<std::string>& confirmTitle,
                             uikit::ReturnKeyType lastReturnKey) {
  buildBackdrop(0.3, 0.2);
  Palette p = palette(darkMode());
  contentView->backgroundColor = p.card;

  titleLabel = uikit::make<uikit::UILabel>();
  titleLabel->setFrame(uikit::makeRect(20, 20, 260, 24));
  titleLabel->text = title.value_or("");
  titleLabel->textAlignment = uikit::TextAlignment::Center;
  titleLabel->font = uikit::UIFont::systemFont(18, uikit::kFontWeightMedium);
  titleLabel->textColor = p.text;
  contentView->addSubview(titleLabel);

  // The title ends at 20 + 24 = 44, so without a message the fields start 20 below it.
  double fieldTop = 64;
  if (message && !message->empty()) {
    auto font = uikit::UIFont::systemFont(13);
    // The width is fixed at the label's 260 and the height is practically unlimited, so the text
    // wraps and reports its full height. Rounding up keeps the last line from being cut.
    double h = uikit::boundingRectWithSize(
                   *message, {260, 1e9},
                   uikit::kStringDrawingUsesLineFragmentOrigin | uikit::kStringDrawingUsesFontLeading, font)
                   .height;
    messageLabel = uikit::make<uikit::UILabel>();
    messageLabel->setFrame(uikit::makeRect(20, 52, 260, std::ceil(h)));
    messageLabel->text = *message;
    messageLabel->textAlignment = uikit::TextAlignment::Center;
    messageLabel->numberOfLines = 0;
    messageLabel->font = font;
    messageLabel->textColor = p.secondary;
    contentView->addSubview(messageLabel);
    // For a measured height of 31.2 the label is 32 high and ends at 52 + 32 = 84; the fields
    // start at 96, which leaves 12 between them.
    fieldTop = std::ceil(h) + 64;
  }

  // Held weakly because the dialog owns its fields; a strong reference back would keep both alive
  // for good.
  std::weak_ptr<uikit::UITextFieldDelegate> delegate = std::dynamic_pointer_cast<uikit::UITextFieldDelegate>(
      std::static_pointer_cast<TalvoInputDialog>(sharedSelf()));
  for (size_t i = 0; i < wantedFields.size(); ++i) {
    const TalvoFormFieldSpec& wanted = wantedFields[i];
    auto field = uikit::make<uikit::UITextField>();
    // Fields are 40 high and 48 apart, leaving a gap of 8.
    field->setFrame(uikit::makeRect(20, fieldTop + 48.0 * static_cast<double>(i), 260, 40));
    field->backgroundColor = p.field;
    field->textColor = p.text;
    field->placeholder = wanted.placeholder;
    // The plain placeholder cannot carry a colour, so the attributed one repeats the text with the
    // secondary colour.
    field->attributedPlaceholder = uikit::NSAttributedString::make(wanted.placeholder, p.secondary);
    // An empty view 10 wide keeps the text off the rounded edge. UIKit hides a left view by
    // default, hence the mode set below.
    auto pad = uikit::make<uikit::UIView>();
    pad->setFrame(uikit::makeRect(0, 0, 10, 40));
    field->setLeftView(pad);
    field->leftViewMode = uikit::TextFieldViewMode::Always;
    field->layer()->cornerRadius = 8;
    field->tintColor = p.caret;
    field->setDelegate(delegate);
    field->keyboardAppearance =
        darkMode() ? uikit::KeyboardAppearance::Dark : uikit::KeyboardAppearance::Light;
    field->keyboardType = wanted.keyboardType;
    // Matches textFieldShouldReturn: Next moves on to the following field, and the last field's
    // key confirms.
    field->returnKeyType = i + 1 == wantedFields.size() ? lastReturnKey : uikit::ReturnKeyType::Next;
    if (wanted.defaultText && !wanted.defaultText->empty()) field->text = *wanted.defaultText;
    contentView->addSubview(field);
    fields_.push_back(field);
  }

  // The last field's top plus its 40 height plus a gap of 20. One field and no message gives 64 +
  // 0 + 60 = 124; a second field makes it 172.
  double separatorY = fieldTop + 48.0 * static_cast<double>(wantedFields.size() - 1) + 60;
  contentView->addSubview(hairline(p.hairline, uikit::makeRect(0, separatorY, kCardWidth, 0.5)));
  double rowY = separatorY + 0.5;
  std::shared_ptr<TalvoInputDialog> self = std::static_pointer_cast<TalvoInputDialog>(sharedSelf());
  auto button = [&](const std::string& text, const ColorRef& colour, double x, double width,
                    void (TalvoInputDialog::*action)()) {
    auto b = uikit::UIButton::withType(uikit::UIButton::Type::System);
    b->setFrame(uikit::makeRect(x, rowY, width, 55.5));
    b->setTitle(text);
    b->setTitleColor(colour);
    b->addAction(uikit::kControlEventTouchUpInside, weakAction(self, action));
    contentView->addSubview(b);
    return b;
  };
  // The cancel button covers x 0 to 149.5, the divider the next 0.5 and the confirm button 150 to
  // 300, so a change to one width must be matched in the others.
  cancelButton = button("取消", p.secondary, 0, 149.5, &TalvoInputDialog::cancelTapped);
  contentView->addSubview(hairline(p.hairline, uikit::makeRect(149.5, rowY, 0.5, 55.5)));
  confirmButton = button(orDefault(confirmTitle, "确定"), p.text, 150, 150, &TalvoInputDialog::confirmTapped);

  uikit::Rect screen = uikit::UIScreen::mainScreen()->bounds;
  double height = separatorY + 0.5 + 55.5;
  // Centres the card across the screen and puts its middle at a third of the screen height, which
  // leaves room for the keyboard. With one field and no message the height is 124 + 56 = 180, so
  // on a screen 900 high the top is 300 - 90 = 210.
  restingFrame = uikit::makeRect((screen.size.width - kCardWidth) / 2, screen.size.height / 3 - height / 2,
                                 kCardWidth, height);
  contentView->setFrame(restingFrame);

  // Taps on the backdrop and on the card both just end editing; a tap outside the card does not
  // close the dialog.
  for (auto [view, action] : {std::pair{uikit::ViewRef(sharedSelf()), &TalvoInputDialog::backgroundTapped},
                              std::pair{contentView, &TalvoInputDialog::contentBackgroundTapped}}) {
    auto recognizer = uikit::make<uikit::UITapGestureRecognizer>();
    recognizer->addAction(weakAction(self, action));
    view->addGestureRecognizer(recognizer);
  }
  // Comes after restingFrame is set, since the hide handler sends the card back to it.
  startObservingKeyboard(&TalvoInputDialog::keyboardWillShow, &TalvoInputDialog::keyboardWillHide);
  // Follows the number of fields, not the class: a form with a single field is announced as
  // "input".
  kind_ = wantedFields.size() == 1 ? "input" : "form";
}

std::vector<std::string> TalvoInputDialog::texts() const {
  std::vector<std::string> out;
  for (const uikit::TextFieldRef& f : fields_) out.push_back(f->text);
  return out;
}

// Reads the labels and buttons directly, so build must have run. A dialog without a message has no
// messageLabel and reports an empty string.
uikit::DialogAnnouncement TalvoInputDialog::announcement() const {
  return {kind_,
          titleLabel->text,
          messageLabel ? messageLabel->text : "",
          {cancelButton->currentTitle(), confirmButton->currentTitle()}};
}

// Focusing the first field brings up the keyboard, which in turn leads to keyboardWillShow.
void TalvoInputDialog::didAppear() {
  if (!fields_.empty()) fields_.front()->becomeFirstResponder();
}

void TalvoInputDialog::confirmTapped() {
  // When finish() answers false, nothing is reported or dismissed. The confirm button, the Return
  // key and the cancel button all meet this same gate.
  if (!finish()) return;
  report(true);
  dismiss();
}

void TalvoInputDialog::cancelTapped() {
  if (!finish()) return;
  report(false);
  dismiss();
}

void TalvoInputDialog::backgroundTapped() {
  endEditing(true);
}

void TalvoInputDialog::contentBackgroundTapped() {
  endEditing(true);
}

bool TalvoInputDialog::textFieldShouldReturn(uikit::UITextField& field) {
  // The delegate call passes a plain reference, so the field is found by address.
  auto at = std::find_if(fields_.begin(), fields_.end(),
                         [&](const uikit::TextFieldRef& f) { return f.get() == &field; });
  if (at != fields_.end() && at + 1 != fields_.end()) {
    (*(at + 1))->becomeFirstResponder();
  } else {
    // Reached from the last field, and also from a field that is not in the list.
    confirmTapped();
  }
  return true;
}

void TalvoInputDialog::keyboardWillShow(const foundation::Notification& n) {
  auto end = n.userInfo.find(uikit::kKeyboardFrameEndUserInfoKey);
  auto duration = n.userInfo.find(uikit::kKeyboardAnimationDurationUserInfoKey);
  // A notification without a frame counts as a keyboard of height 0, and one without a duration as
  // 0.25 seconds.
  double kh = end == n.userInfo.end() ? 0 : end->second.asRect().value_or(uikit::Rect{}).size.height;
  double seconds = duration == n.userInfo.end() ? 0.25 : duration->second.asDouble().value_or(0.25);
  double sh = uikit::UIScreen::mainScreen()->bounds.size.height;
  uikit::Rect card = contentView->frame();
  double gap = sh - (card.origin.y + card.size.height);
  // Measured from the card's present frame, so a repeated notification does not raise it twice. A
  // smaller keyboard does not lower it either; that waits for the hide notification.
  if (gap >= kh + kKeyboardMargin) return;
  // Up so that the bottom edge lies 20 above the keyboard, but the top no closer than 8 to the safe area.
  double floor = safeAreaInsets().top + kSafeAreaMargin;
  // On a screen 700 high, a card at y 200 and 300 tall has a gap of 200. A keyboard of 300 needs
  // 320, so the card rises by 120 to y 80. A keyboard of 400 would put it at -20, so a floor of 28
  // holds it there. The inner min keeps a card already above the floor from being pushed down.
  double y = std::max(card.origin.y - (kh + kKeyboardMargin - gap), std::min(card.origin.y, floor));
  if (y == card.origin.y) return;
  card.origin.y = y;
  uikit::animate(seconds, [this, card] { contentView->setFrame(card); });
}

void TalvoInputDialog::keyboardWillHide(const foundation::Notification& n) {
  auto duration = n.userInfo.find(uikit::kKeyboardAnimationDurationUserInfoKey);
  double seconds = duration == n.userInfo.end() ? 0.25 : duration->second.asDouble().value_or(0.25);
  uikit::Rect resting = restingFrame;
  // Returns to the stored frame and does not undo a shift, so the result is the same however often
  // the card was raised.
  uikit::animate(seconds, [this, resting] { contentView->setFrame(resting); });
}

std::shared_ptr<TalvoCustomInputView> TalvoCustomInputView::initWithTitle(
    const std::optional<std::string>& title, const std::optional<std::string>& message,
    const std::optional<std::string>& defaultText, const std::optional<std::string>& placeholder,
    const std::optional<std::string>& confirmTitle) {
  dispatch::checkMainQueue("TalvoCustomInputView::initWithTitle");
  auto dialog = makeDialog<TalvoCustomInputView>();
  dialog->build(
      title, message,
      {TalvoFormFieldSpec{orDefault(placeholder, "请输入内容"), defaultText, uikit::KeyboardType::Default}},
      confirmTitle, uikit::ReturnKeyType::Done);
  // Valid only after build, which has just created exactly one field from the single spec.
  dialog->inputTextField = dialog->fields().front();
  return dialog;
}

// The text is read at the moment of confirming. Either callback may be unset, in which case the
// dialog closes without telling anyone.
void TalvoCustomInputView::report(bool confirmed) {
  if (confirmed) {
    if (onConfirm) onConfirm(inputTextField->text);
  } else if (onCancel) {
    onCancel();
  }
}

std::shared_ptr<TalvoFormInputView> TalvoFormInputView::initWithTitle(
    const std::optional<std::string>& title, const std::optional<std::string>& message,
    const std::vector<TalvoFormFieldSpec>& fields, const std::optional<std::string>& confirmTitle) {
  dispatch::checkMainQueue("TalvoFormInputView::initWithTitle");
  auto dialog = makeDialog<TalvoFormInputView>();
  // A copy, because the caller's list is const and an empty one gets a blank spec to meet build's
  // need for a field.
  std::vector<TalvoFormFieldSpec> wantedFields = fields;
  if (wantedFields.empty()) wantedFields.push_back({});  // a form has at least one field
  dialog->build(title, message, wantedFields, confirmTitle, uikit::ReturnKeyType::Done);
  dialog->inputFields = dialog->fields();
  return dialog;
}

void TalvoFormInputView::report(bool confirmed) {
  // The texts come in the order of the field specs, empty ones included. Cancelling a form calls
  // nothing.
  if (confirmed && onConfirm) onConfirm(texts());
}
