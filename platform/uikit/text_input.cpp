#include "platform/uikit/text_input.h"

#include "platform/objc/class_builder.h"
#include "platform/uikit/uikit.h"

namespace uikit {

void UITextField::setLeftView(const ViewRef& view) {
  if (leftView_ == view) return;
  if (leftView_) leftView_->removeFromSuperview();
  leftView_ = view;
  if (view) addSubview(view);
}

void UITextField::type(const std::string& newText) {
  text = newText;
  sendActionsForControlEvents(kControlEventEditingChanged);
}

std::string UITextField::displayText() const {
  if (!text.empty()) return text;
  return attributedPlaceholder ? attributedPlaceholder->string() : placeholder;
}

TextFieldRef UISearchBar::searchTextField() {
  if (!field_) {
    field_ = make<UITextField>();
    field_->setFrame(bounds());
    addSubview(field_);
  }
  return field_;
}

void registerTextInputClasses() {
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
      .build();
  objc::ClassBuilder("UIScrollView", UIView::kClassName).build();
  objc::ClassBuilder(UITextView::kClassName, "UIScrollView")
      .instanceType<UITextView>()
      .method<UITextView>("text", "@@:", [](UITextView& self, objc::Args&) { return objc::Value(self.text); })
      .method<UITextView>("setText:", "v@:@",
                          [](UITextView& self, objc::Args& a) { self.text = a.at(0).stringOr(); })
      .build();
  objc::ClassBuilder(UISearchBar::kClassName, UIView::kClassName)
      .instanceType<UISearchBar>()
      .method<UISearchBar>("searchTextField", "@@:",
                           [](UISearchBar& self, objc::Args&) { return toValue(self.searchTextField()); })
      .build();
}

}  // namespace uikit
