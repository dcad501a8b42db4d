// Text measurement (NSString's boundingRectWithSize:options:attributes:context: and a font's line
// height), good enough for layouts that size a label or card to its text.
//
// The built-in measurer models the system font: a CJK character or an emoji is one em wide, Latin letters
// and digits about half an em, spaces and narrow marks less; lines wrap at spaces (a CJK character may
// break anywhere, and a word longer than the width breaks where it must) and at line breaks. A test that
// needs exact heights installs its own measurer for the process.
#pragma once

#include <functional>
#include <string_view>

#include "platform/uikit/font.h"
#include "platform/uikit/geometry.h"

namespace uikit {

// NSStringDrawingOptions bits.
inline constexpr unsigned kStringDrawingUsesLineFragmentOrigin = 1u << 0;
inline constexpr unsigned kStringDrawingUsesFontLeading = 1u << 1;

// The height of one line of the font (the system font's is about 1.19 times its size).
double lineHeight(const UIFont& font);

// The size the text takes when drawn in `font` with at most `size.width` per line. Without
// UsesLineFragmentOrigin the text is measured as one line, as UIKit does.
Size boundingRectWithSize(std::string_view text, Size size, unsigned options, const FontRef& font);

// A process-wide replacement (text, font, width → size); an empty function restores the built-in one.
using TextMeasurer = std::function<Size(std::string_view text, const UIFont& font, double width)>;
void setTextMeasurer(TextMeasurer measurer);

}  // namespace uikit
