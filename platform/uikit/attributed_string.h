// NSAttributedString: a text with one run of attributes (foreground colour, font, paragraph style), which
// is what the screens build.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/objc/object.h"
#include "platform/uikit/color.h"
#include "platform/uikit/font.h"

namespace uikit {

enum class TextAlignment { Left = 0, Center = 1, Right = 2, Natural = 4 };
enum class LineBreakMode { WordWrapping = 0, CharWrapping = 1, Clipping = 2, TruncatingTail = 4 };

// NSParagraphStyle's part the screens set.
struct ParagraphStyle {
  TextAlignment alignment = TextAlignment::Natural;
  LineBreakMode lineBreakMode = LineBreakMode::WordWrapping;
  bool operator==(const ParagraphStyle&) const = default;
};

class NSAttributedString;
using AttributedStringRef = std::shared_ptr<NSAttributedString>;

class NSAttributedString : public objc::Object {
 public:
  static constexpr const char* kClassName = "NSAttributedString";
  static AttributedStringRef make(std::string text, ColorRef foreground = nullptr, FontRef font = nullptr,
                                  std::optional<ParagraphStyle> paragraph = std::nullopt);

  const std::string& string() const { return text_; }
  const ColorRef& foregroundColor() const { return foreground_; }
  const FontRef& font() const { return font_; }
  const std::optional<ParagraphStyle>& paragraphStyle() const { return paragraph_; }
  std::string description() const override { return text_; }

 private:
  std::string text_;
  ColorRef foreground_;
  FontRef font_;
  std::optional<ParagraphStyle> paragraph_;
};

void registerAttributedStringClass();

}  // namespace uikit
