// NSAttributedString: a text with one run of attributes (foreground colour, font), which is what the
// screens build.
#pragma once

#include <memory>
#include <string>

#include "platform/objc/object.h"
#include "platform/uikit/color.h"
#include "platform/uikit/font.h"

namespace uikit {

class NSAttributedString;
using AttributedStringRef = std::shared_ptr<NSAttributedString>;

class NSAttributedString : public objc::Object {
 public:
  static constexpr const char* kClassName = "NSAttributedString";
  static AttributedStringRef make(std::string text, ColorRef foreground = nullptr, FontRef font = nullptr);

  const std::string& string() const { return text_; }
  const ColorRef& foregroundColor() const { return foreground_; }
  const FontRef& font() const { return font_; }
  std::string description() const override { return text_; }

 private:
  std::string text_;
  ColorRef foreground_;
  FontRef font_;
};

void registerAttributedStringClass();

}  // namespace uikit
