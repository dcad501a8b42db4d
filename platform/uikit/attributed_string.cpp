#include "platform/uikit/attributed_string.h"

#include "platform/objc/class_builder.h"
#include "platform/uikit/uikit.h"

namespace uikit {

AttributedStringRef NSAttributedString::make(std::string text, ColorRef foreground, FontRef font,
                                             std::optional<ParagraphStyle> paragraph) {
  auto made = uikit::make<NSAttributedString>();
  made->text_ = std::move(text);
  made->foreground_ = std::move(foreground);
  made->font_ = std::move(font);
  made->paragraph_ = paragraph;
  return made;
}

void registerAttributedStringClass() {
  objc::ClassBuilder(NSAttributedString::kClassName, "NSObject")
      .instanceType<NSAttributedString>()
      .method<NSAttributedString>(
          "string", "@@:", [](NSAttributedString& self, objc::Args&) { return objc::Value(self.string()); })
      .build();
}

}  // namespace uikit
