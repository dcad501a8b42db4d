/*
 * Makes system font records from a size and a weight and turns them into short text; no font data
 * is loaded or measured. The runtime class methods go through the same systemFont factory as C++
 * callers.
 */
#include "platform/uikit/font.h"

#include <cmath>
#include <cstdio>

#include "platform/objc/class_builder.h"
#include "platform/uikit/uikit.h"

namespace uikit {

FontRef UIFont::systemFont(double size, double weight) {
  auto font = make<UIFont>();
  font->size_ = size;
  font->weight_ = weight;
  return font;
}

FontRef UIFont::monospacedSystemFont(double size, double weight) {
  FontRef font = systemFont(size, weight);
  // systemFont has just made this object, so setting the flag touches no other font.
  font->monospaced_ = true;
  return font;
}

std::string UIFont::description() const {
  const char* name = "regular";
  // Weights are doubles, so they are compared within 1e-6. One that matches no constant, such as
  // 0.6, stays "regular" in the text.
  if (std::fabs(weight_ - kFontWeightMedium) < 1e-6) name = "medium";
  if (std::fabs(weight_ - kFontWeightSemibold) < 1e-6) name = "semibold";
  if (std::fabs(weight_ - kFontWeightBold) < 1e-6) name = "bold";
  char buffer[64];
  // %g drops trailing zeros: 16.0 prints as 16, while 12.5 stays 12.5.
  std::snprintf(buffer, sizeof buffer, "%s %g %s", monospaced_ ? "monospaced" : "system", size_, name);
  return buffer;
}

std::string describe(const FontRef& font) {
  return font ? font->description() : "nil";
}

void registerFontClass() {
  objc::ClassBuilder(UIFont::kClassName, "NSObject")
      .instanceType<UIFont>()
      .classMethod("systemFontOfSize:weight:", "@@:dd",
                   [](const objc::Value&, objc::Sel, objc::Args& a) {
                     // A size that is not a number becomes 17 and a missing weight becomes 0,
                     // which is regular.
                     return toValue(UIFont::systemFont(a.at(0).asDouble().value_or(17),
                                                       a.size() > 1 ? a[1].asDouble().value_or(0) : 0));
                   })
      .classMethod("systemFontOfSize:", "@@:d",
                   [](const objc::Value&, objc::Sel, objc::Args& a) {
                     return toValue(UIFont::systemFont(a.at(0).asDouble().value_or(17)));
                   })
      .method<UIFont>("pointSize", "d@:", [](UIFont& self, objc::Args&) { return self.pointSize(); })
      .build();
}

}  // namespace uikit
