/*
 * Turns typing, the return key and focus changes in text inputs into the delegate calls, control
 * events and notifications that screens listen for. An edit stores the new text first and tells
 * listeners afterwards, so a handler reads the new value. A delegate is locked into a strong
 * pointer for the length of its call, and a missing one is skipped or counts as consent. A search
 * bar and its field work as a pair: the field passes typing to the bar, which writes the text back
 * into the field and tells its own delegate.
 */
#include "platform/uikit/text_input.h"

#include "platform/foundation/notification_center.h"
#include "platform/objc/class_builder.h"
#include "platform/uikit/text_measure.h"
#include "platform/uikit/uikit.h"

namespace uikit {

void UITextField::setLeftView(const ViewRef& view) {
  // Setting the same view again must not take it out of the field and re-add it. Null just removes
  // the current one.
  if (leftView_ == view) return;
  if (leftView_) leftView_->removeFromSuperview();
  leftView_ = view;
  if (view) addSubview(view);
}

void UITextField::type(const std::string& newText) {
  text = newText;
  sendActionsForControlEvents(kControlEventEditingChanged);
}

bool UITextField::pressReturn() {
  auto d = delegate();
  // With no delegate the return key counts as agreed. A refusal sends no actions and returns
  // false; the text is untouched either way.
  bool agreed = d ? delegate_.as([&] { return d->textFieldShouldReturn(*this); }) : true;
  if (agreed) sendActionsForControlEvents(kControlEventEditingDidEndOnExit);
  return agreed;
}

std::string UITextField::shownPlaceholder() const {
  // An attributed placeholder wins over the plain one whenever it is set.
  return attributedPlaceholder ? attributedPlaceholder->string() : placeholder;
}

std::string UITextField::displayText() const {
  // shownPlaceholder is virtual, so an empty search field can show its bar's placeholder here.
  return text.empty() ? shownPlaceholder() : text;
}

std::string UITextField::stateSummary() const {
  std::string s = UIControl::stateSummary();
  if (isFirstResponder()) s += s.empty() ? "editing" : " editing";
  return s;
}

bool UITextField::shouldBecomeFirstResponder() {
  // A disabled field refuses before its delegate is asked.
  if (!canBecomeFirstResponder()) return false;
  auto d = delegate();
  return !d || delegate_.as([&] { return d->textFieldShouldBeginEditing(*this); });
}

void UITextField::didBecomeFirstResponder() {
  // The delegate hears first, then the control's targets; the end of editing keeps the same order.
  if (auto d = delegate()) delegate_.as([&] { d->textFieldDidBeginEditing(*this); });
  sendActionsForControlEvents(kControlEventEditingDidBegin);
}

void UITextField::didResignFirstResponder() {
  if (auto d = delegate()) delegate_.as([&] { d->textFieldDidEndEditing(*this); });
  sendActionsForControlEvents(kControlEventEditingDidEnd);
}

void UITextView::type(const std::string& newText) {
  if (!editable) return;
  text = newText;
  // displayText prefers the attributed text, so leaving it in place would hide what was just
  // typed.
  attributedText = nullptr;
  // The caret position counts UTF-16 units, not bytes: "né" takes three bytes in UTF-8 but puts
  // the caret at 2.
  selectedRange = {foundation::length(text), 0};
  if (auto d = delegate()) delegate_.as([&] { d->textViewDidChange(*this); });
  if (auto* center = foundation::NotificationCenter::defaultCenterOrNull())
    center->post(kTextViewTextDidChangeNotification, selfValue(*this));
}

void UITextView::layoutIfNeeded() {
  // The attributed text's own font beats the view's font, which beats the 12-point system font.
  FontRef shown = font ? font : UIFont::systemFont(12);
  if (attributedText && attributedText->font()) shown = attributedText->font();
  EdgeInsets inset = textContainerInset;
  // The padding applies on both sides: a view 300 wide with the default insets and padding leaves
  // 290 for text. A view too narrow for them is measured at width 0 rather than a negative one.
  double width = bounds().size.width - inset.left - inset.right - 2 * lineFragmentPadding;
  Size text = boundingRectWithSize(displayText(), Size{width > 0 ? width : 0, 1e9},
                                   kStringDrawingUsesLineFragmentOrigin, shown);
  // The width is the view's own, not the measured text's. With the default insets of 8 above and
  // below, text 40 high gives a content height of 56.
  contentSize = Size{bounds().size.width, text.height + inset.top + inset.bottom};
}

void UITextView::didBecomeFirstResponder() {
  if (auto d = delegate()) delegate_.as([&] { d->textViewDidBeginEditing(*this); });
}

void UITextView::didResignFirstResponder() {
  if (auto d = delegate()) delegate_.as([&] { d->textViewDidEndEditing(*this); });
}

void UISearchTextField::type(const std::string& newText) {
  // The bar does the whole edit, including the field's editing-changed event, so the base version
  // runs only for a field without a bar.
  if (auto bar = searchBar()) {
    bar->type(newText);
  } else {
    UITextField::type(newText);
  }
}

std::string UISearchTextField::shownPlaceholder() const {
  std::string own = UITextField::shownPlaceholder();
  if (!own.empty()) return own;
  auto bar = searchBar();
  return bar ? bar->placeholder : std::string();
}

void UISearchTextField::didBecomeFirstResponder() {
  // The field's own delegate and targets are told before the bar's delegate.
  UITextField::didBecomeFirstResponder();
  if (auto bar = searchBar()) {
    if (auto d = bar->delegate()) bar->delegate_.as([&] { d->searchBarTextDidBeginEditing(*bar); });
  }
}

TextFieldRef UISearchBar::searchTextField() {
  if (!field_) {
    field_ = make<UISearchTextField>();
    // The link back is weak because the bar owns the field; a strong one would keep both alive
    // forever.
    field_->bar_ = std::static_pointer_cast<UISearchBar>(sharedSelf());
    // The frame is copied from the bar's bounds at the moment the field is made.
    field_->setFrame(bounds());
    addSubview(field_);
  }
  return field_;
}

std::string UISearchBar::text() {
  // Reading the text creates the field if the bar has none yet, so this cannot be const.
  return searchTextField()->text;
}

void UISearchBar::setText(const std::string& newText) {
  searchTextField()->text = newText;
}

void UISearchBar::type(const std::string& newText) {
  TextFieldRef field = searchTextField();
  // Writes the field directly instead of calling its type, which would come straight back here and
  // never end.
  field->text = newText;
  field->sendActionsForControlEvents(kControlEventEditingChanged);
  // Told last, so a delegate that reads text() already gets the new value.
  if (auto d = delegate()) delegate_.as([&] { d->searchBarTextDidChange(*this, newText); });
}

void UISearchBar::clickSearchButton() {
  if (auto d = delegate()) delegate_.as([&] { d->searchBarSearchButtonClicked(*this); });
}

void UISearchBar::clickCancelButton() {
  if (auto d = delegate()) delegate_.as([&] { d->searchBarCancelButtonClicked(*this); });
}

bool UISearchBar::becomeFirstResponder() {
  return searchTextField()->becomeFirstResponder();
}

bool UISearchBar::resignFirstResponder() {
  return searchTextField()->resignFirstResponder();
}

void registerTextInputClasses() {
  // The runtime's setText: writes the member and sends no editing event, unlike type. The
  // superclass named here is built before the search field class that derives from it.
  objc::ClassBuilder(UITextField::kClassName, UIControl::kClassName)
      .instanceType<UITextField>()
      .method<UITextField>("text",
                           "@@:", [](UITextField& self, objc::Args&) { return objc::Value(self.text); })
      .method<UITextField>("setText:", "v@:@",
                           [](UITextField& self, objc::Args& a) { self.text = a.at(0).stringOr(); })
      .method<UITextField>(
          "placeholder", "@@:", [](UITextField& self, objc::Args&) { return objc::Value(self.placeholder); })
      .method<UITextField>("setPlaceholder:", "v@:@",
                           [](UITextField& self, objc::Args& a) { self.placeholder = a.at(0).stringOr(); })
      .method<UITextField>("becomeFirstResponder",
                           "B@:", [](UITextField& self, objc::Args&) { return self.becomeFirstResponder(); })
      .method<UITextField>("resignFirstResponder",
                           "B@:", [](UITextField& self, objc::Args&) { return self.resignFirstResponder(); })
      .build();
  objc::ClassBuilder(UISearchTextField::kClassName, UITextField::kClassName)
      .instanceType<UISearchTextField>()
      .build();
  objc::ClassBuilder(UITextView::kClassName, "UIScrollView")
      .instanceType<UITextView>()
      .method<UITextView>("text", "@@:", [](UITextView& self, objc::Args&) { return objc::Value(self.text); })
      .method<UITextView>("setText:", "v@:@",
                          [](UITextView& self, objc::Args& a) { self.text = a.at(0).stringOr(); })
      .build();
  // Both text methods go through the bar's field, so calling either from the runtime also makes
  // the field when needed.
  objc::ClassBuilder(UISearchBar::kClassName, UIView::kClassName)
      .instanceType<UISearchBar>()
      .method<UISearchBar>("searchTextField", "@@:",
                           [](UISearchBar& self, objc::Args&) { return toValue(self.searchTextField()); })
      .method<UISearchBar>("text",
                           "@@:", [](UISearchBar& self, objc::Args&) { return objc::Value(self.text()); })
      .method<UISearchBar>("setText:", "v@:@",
                           [](UISearchBar& self, objc::Args& a) { self.setText(a.at(0).stringOr()); })
      .build();
}

}  // namespace uikit
