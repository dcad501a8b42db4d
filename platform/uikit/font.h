// UIFont: the system font, or its monospaced digits face, at a size and weight (the weights are
// UIFontWeight's values).
#pragma once

#include <memory>
#include <string>

#include "platform/objc/object.h"

namespace uikit {

inline constexpr double kFontWeightRegular = 0.0;
inline constexpr double kFontWeightMedium = 0.23;
inline constexpr double kFontWeightSemibold = 0.3;
inline constexpr double kFontWeightBold = 0.4;

class UIFont;
using FontRef = std::shared_ptr<UIFont>;

class UIFont : public objc::Object {
 public:
  static constexpr const char* kClassName = "UIFont";
  static FontRef systemFont(double size, double weight = kFontWeightRegular);
  static FontRef boldSystemFont(double size) { return systemFont(size, kFontWeightBold); }
  // monospacedSystemFontOfSize:weight:.
  static FontRef monospacedSystemFont(double size, double weight = kFontWeightRegular);

  double pointSize() const { return size_; }
  double weight() const { return weight_; }
  bool isMonospaced() const { return monospaced_; }
  // "system 16 semibold" ("monospaced 13 regular").
  std::string description() const override;

 private:
  double size_ = 17;
  double weight_ = kFontWeightRegular;
  bool monospaced_ = false;
};

std::string describe(const FontRef& font);

void registerFontClass();

}  // namespace uikit
