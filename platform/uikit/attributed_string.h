// NSAttributedString: a text with a foreground colour and a font per range (runs over UTF-16 code units, as
// NSRange counts), and one paragraph style. make() gives one run over the whole text; the mutable operations
// (NSMutableAttributedString's append and addAttribute:value:range:) split and recolour runs.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <vector>

#include "platform/foundation/ns_string.h"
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

// The attributes of one run.
struct TextAttributes {
  ColorRef foreground;
  FontRef font;
};

class NSAttributedString;
using AttributedStringRef = std::shared_ptr<NSAttributedString>;

class NSAttributedString : public objc::Object {
 public:
  static constexpr const char* kClassName = "NSAttributedString";
  static AttributedStringRef make(std::string text, ColorRef foreground = nullptr, FontRef font = nullptr,
                                  std::optional<ParagraphStyle> paragraph = std::nullopt);

  const std::string& string() const { return text_; }
  // The attributes make() was given.
  const ColorRef& foregroundColor() const { return foreground_; }
  const FontRef& font() const { return font_; }
  const std::optional<ParagraphStyle>& paragraphStyle() const { return paragraph_; }
  std::string description() const override { return text_; }

  // The length in UTF-16 code units.
  size_t length() const { return length_; }
  // The attributes at a UTF-16 index (empty past the end).
  TextAttributes attributesAt(size_t index) const;
  // Appends the text with its runs.
  void append(const NSAttributedString& other);
  // Sets the colour or the font over the range; a range that is not found, empty or reaches past the end
  // changes nothing (NSMutableAttributedString would raise).
  void addForegroundColor(const ColorRef& color, foundation::Range range);
  void addFont(const FontRef& font, foundation::Range range);

 private:
  struct Run {
    size_t location;
    size_t length;
    TextAttributes attributes;
  };
  // Splits the run holding `at` so that a run starts there; answers that run's position.
  size_t splitAt(size_t at);
  template <class F>
  void change(foundation::Range range, F&& apply);

  std::string text_;
  size_t length_ = 0;
  std::vector<Run> runs_;
  ColorRef foreground_;
  FontRef font_;
  std::optional<ParagraphStyle> paragraph_;
};

void registerAttributedStringClass();

}  // namespace uikit
