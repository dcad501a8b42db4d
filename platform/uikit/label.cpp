/*
 * Puts the label and image view within reach of Objective-C style message sends, by selector. The
 * accessors read and write the C++ fields directly, so native code and selector calls see the same
 * state.
 */
#include "platform/uikit/label.h"

#include "platform/objc/class_builder.h"
#include "platform/uikit/uikit.h"

namespace uikit {

void registerLabelClasses() {
  // The "text" selector answers with the plain text field even while an attributed string is set,
  // so its result can differ from displayText().
  objc::ClassBuilder(UILabel::kClassName, UIView::kClassName)
      .instanceType<UILabel>()
      .method<UILabel>("text", "@@:", [](UILabel& self, objc::Args&) { return objc::Value(self.text); })
      .method<UILabel>("setText:", "v@:@",
                       [](UILabel& self, objc::Args& a) { self.text = a.at(0).stringOr(); })
      .method<UILabel>("textColor", "@@:", [](UILabel& self, objc::Args&) { return toValue(self.textColor); })
      .method<UILabel>("setTextColor:", "v@:@",
                       [](UILabel& self, objc::Args& a) { self.textColor = as<UIColor>(a.at(0)); })
      .build();
  objc::ClassBuilder(UIImageView::kClassName, UIView::kClassName)
      .instanceType<UIImageView>()
      .method<UIImageView>("image", "@@:", [](UIImageView& self, objc::Args&) { return toValue(self.image); })
      .method<UIImageView>("setImage:", "v@:@",
                           [](UIImageView& self, objc::Args& a) { self.image = as<UIImage>(a.at(0)); })
      .build();
}

}  // namespace uikit
