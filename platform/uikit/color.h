// UIColor: an RGBA or white-level colour, or one of the named system colours, which compare by identity
// (the same object every time in a process).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/objc/object.h"

namespace uikit {

class UIColor;
using ColorRef = std::shared_ptr<UIColor>;

class UIColor : public objc::Object {
 public:
  static constexpr const char* kClassName = "UIColor";
  enum class Space { RGB, White };

  // Components on the 0-1 scale.
  static ColorRef rgba(double red, double green, double blue, double alpha = 1);
  // Components on the 0-255 scale.
  static ColorRef rgb255(int red, int green, int blue, double alpha = 1);
  static ColorRef grey255(int grey, double alpha = 1) { return rgb255(grey, grey, grey, alpha); }
  static ColorRef white(double level, double alpha = 1);
  // The named system colours: "systemBlue", "systemGreen", "systemRed", "systemOrange", "systemGray",
  // "clear", "black", "white", "label", "secondaryLabel", "tertiaryLabel",
  // "systemBackground". Null for another name.
  static ColorRef system(std::string_view name);
  static ColorRef systemBlue() { return system("systemBlue"); }
  static ColorRef systemGreen() { return system("systemGreen"); }
  static ColorRef clear() { return system("clear"); }
  static ColorRef black() { return system("black"); }
  static ColorRef whiteColor() { return system("white"); }

  // colorWithAlphaComponent:. A system colour keeps its name, so "systemBlue(0.1)" describes it.
  ColorRef withAlpha(double alpha) const;

  double red() const { return red_; }
  double green() const { return green_; }
  double blue() const { return blue_; }
  double alpha() const { return alpha_; }
  Space space() const { return space_; }
  // The system name, empty for a made colour.
  const std::string& systemName() const { return name_; }
  bool isSystem() const { return !name_.empty(); }

  // "rgb(230,230,235)", "rgb(0,0,0,0.18)", "white(0.96)", "white(1,0.08)", "systemBlue", "systemBlue(0.1)".
  std::string description() const override;
  // Same space, components and name.
  bool sameAs(const UIColor& other) const;

  // Internal: fills in a new colour.
  void assign(Space space, double r, double g, double b, double a, std::string name);

 private:
  Space space_ = Space::RGB;
  double red_ = 0, green_ = 0, blue_ = 0, alpha_ = 1;
  std::string name_;
};

// Null-safe description: "nil" for null.
std::string describe(const ColorRef& color);

void registerColorClass();

}  // namespace uikit
