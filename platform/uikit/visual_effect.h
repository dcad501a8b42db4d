// Visual effects: UIVisualEffect, UIBlurEffect with its style number, the glass effect class
// ("UIGlassEffect", registered only when installGlassEffectClass is called: the system offers it from
// iOS 26 on), and UIVisualEffectView with its content view.
#pragma once

#include <memory>
#include <string>

#include "platform/uikit/view.h"

namespace uikit {

// UIBlurEffectStyle values.
inline constexpr long kBlurStyleLight = 1;
inline constexpr long kBlurStyleDark = 2;
inline constexpr long kBlurStyleSystemThinMaterialLight = 12;
inline constexpr long kBlurStyleSystemThinMaterialDark = 17;

class UIVisualEffect : public objc::Object {
 public:
  static constexpr const char* kClassName = "UIVisualEffect";
};
using VisualEffectRef = std::shared_ptr<UIVisualEffect>;

class UIBlurEffect : public UIVisualEffect {
 public:
  static constexpr const char* kClassName = "UIBlurEffect";
  static std::shared_ptr<UIBlurEffect> effectWithStyle(long style);
  long style = 0;
  std::string description() const override { return "blur " + std::to_string(style); }
};

class UIGlassEffect : public UIVisualEffect {
 public:
  static constexpr const char* kClassName = "UIGlassEffect";
  long style = 0;
  bool interactive = false;
  ColorRef tintColor;
  std::string description() const override;
};

// Registers "UIGlassEffect" (initWithStyle:, interactive, tintColor) in the current runtime; false when a
// class of that name exists already.
bool installGlassEffectClass();

class UIVisualEffectView : public UIView {
 public:
  static constexpr const char* kClassName = "UIVisualEffectView";
  static std::shared_ptr<UIVisualEffectView> withEffect(const VisualEffectRef& effect);
  VisualEffectRef effect;
  // Made on first use, filling the effect view.
  const ViewRef& contentView();
  std::string stateSummary() const override { return effect ? effect->description() : "no effect"; }

 private:
  ViewRef content_;
};
using VisualEffectViewRef = std::shared_ptr<UIVisualEffectView>;

void registerVisualEffectClasses();

}  // namespace uikit
