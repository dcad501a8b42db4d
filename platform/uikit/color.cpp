/*
 * Builds colours from components on the 0-1 scale, a space and an optional system name, with
 * makeColor as the common path. Named colours come from a fixed table and are cached per process
 * behind a mutex, so repeated lookups give the same object, while the other factories and
 * withAlpha make a new one per call. The name and space travel with a colour and decide how it is
 * described and compared.
 */
#include "platform/uikit/color.h"

#include <cmath>
#include <map>
#include <mutex>

#include "platform/objc/class_builder.h"
#include "platform/process.h"
#include "platform/uikit/uikit.h"

namespace uikit {
namespace {

struct SystemColors {
  std::mutex mutex;
  // The transparent comparator std::less<> lets find take a string_view without building a
  // std::string first.
  std::map<std::string, ColorRef, std::less<>> byName;
};

SystemColors& systemColors() {
  return platform::Process::current().singleton<SystemColors>(
      [] { return std::make_unique<SystemColors>(); });
}

struct Named {
  const char* name;
  int r, g, b;
  double a;
};

// Red, green and blue are on the 0-255 scale, alpha on the 0-1 scale. system() creates colours
// from this table and description() compares against its alphas, so changing an alpha here also
// changes which colours print as a bare name.
constexpr Named kSystemColors[] = {
    {"systemBlue", 0, 122, 255, 1},
    {"systemGreen", 52, 199, 89, 1},
    {"systemRed", 255, 59, 48, 1},
    {"systemOrange", 255, 149, 0, 1},
    {"systemGray", 142, 142, 147, 1},
    {"clear", 0, 0, 0, 0},
    {"black", 0, 0, 0, 1},
    {"white", 255, 255, 255, 1},
    {"label", 0, 0, 0, 1},
    {"secondaryLabel", 60, 60, 67, 0.6},
    {"tertiaryLabel", 60, 60, 67, 0.3},
    {"systemBackground", 255, 255, 255, 1},
};

// Rounds to three decimals, and %g then drops trailing zeros: 0.12345 gives "0.123" and 1.0 gives
// "1".
std::string number(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", std::round(v * 1000) / 1000);
  return buffer;
}

ColorRef makeColor(UIColor::Space space, double r, double g, double b, double a, std::string name) {
  auto color = make<UIColor>();
  color->assign(space, r, g, b, a, std::move(name));
  return color;
}

}  // namespace

// Overwrites the object in place, so calling it on a colour that is already shared changes it for
// all holders. makeColor applies it only to a new object.
void UIColor::assign(Space space, double r, double g, double b, double a, std::string name) {
  space_ = space;
  red_ = r;
  green_ = g;
  blue_ = b;
  alpha_ = a;
  name_ = std::move(name);
}

ColorRef UIColor::rgba(double red, double green, double blue, double alpha) {
  return makeColor(Space::RGB, red, green, blue, alpha, {});
}

ColorRef UIColor::rgb255(int red, int green, int blue, double alpha) {
  // The divisor is a double to avoid integer division: 122 / 255.0 is about 0.478, where 122 / 255
  // would be 0.
  return rgba(red / 255.0, green / 255.0, blue / 255.0, alpha);
}

ColorRef UIColor::white(double level, double alpha) {
  // The level fills all three components, but the White space keeps the result distinct from an
  // equal rgba() grey in description() and sameAs().
  return makeColor(Space::White, level, level, level, alpha, {});
}

ColorRef UIColor::system(std::string_view name) {
  SystemColors& colors = systemColors();
  {
    std::lock_guard lock(colors.mutex);
    auto found = colors.byName.find(name);
    if (found != colors.byName.end()) return found->second;
  }
  for (const Named& n : kSystemColors) {
    if (name != n.name) continue;
    ColorRef made = makeColor(Space::RGB, n.r / 255.0, n.g / 255.0, n.b / 255.0, n.a, n.name);
    std::lock_guard lock(colors.mutex);
    // The lock was released after the lookup, so two threads may both build the colour. emplace
    // keeps the entry that arrived first and both get that one, which preserves identity.
    return colors.byName.emplace(std::string(name), made).first->second;
  }
  return nullptr;
}

ColorRef UIColor::withAlpha(double alpha) const {
  // Even with an unchanged alpha the result is a separate object, so a system colour passed
  // through here no longer compares equal by pointer to the cached one.
  return makeColor(space_, red_, green_, blue_, alpha, name_);
}

std::string UIColor::description() const {
  bool opaque = std::fabs(alpha_ - 1) < 1e-9;
  if (!name_.empty()) {
    bool ownAlpha = false;
    for (const Named& n : kSystemColors) {
      // A name stands alone only when the alpha equals the table's, which need not be 1:
      // secondaryLabel at 0.6 prints "secondaryLabel", and at 0.3 it prints "secondaryLabel(0.3)".
      if (name_ == n.name) ownAlpha = std::fabs(alpha_ - n.a) < 1e-9;
    }
    return ownAlpha ? name_ : name_ + "(" + number(alpha_) + ")";
  }
  if (space_ == Space::White) return "white(" + number(red_) + (opaque ? "" : "," + number(alpha_)) + ")";
  // Rounding undoes the division by 255 even when the product falls slightly below a whole number,
  // where a plain cast would print one less.
  auto c = [](double v) { return std::to_string(static_cast<int>(std::lround(v * 255))); };
  return "rgb(" + c(red_) + "," + c(green_) + "," + c(blue_) + (opaque ? "" : "," + number(alpha_)) + ")";
}

bool UIColor::sameAs(const UIColor& other) const {
  // The tolerance absorbs floating-point noise yet stays far below one 0-255 step, about 0.0039.
  auto near = [](double a, double b) { return std::fabs(a - b) < 1e-6; };
  return space_ == other.space_ && name_ == other.name_ && near(red_, other.red_) &&
         near(green_, other.green_) && near(blue_, other.blue_) && near(alpha_, other.alpha_);
}

std::string describe(const ColorRef& color) {
  return color ? color->description() : "nil";
}

void registerColorClass() {
  objc::ClassBuilder builder(UIColor::kClassName, "NSObject");
  builder.instanceType<UIColor>();
  auto systemGetter = [](const char* name) {
    // The colour is looked up at call time, so it comes from the cache of the process current
    // then. Only the pointer is captured, so names passed in must outlive the registration, as
    // string literals do.
    return [name](const objc::Value&, objc::Sel, objc::Args&) { return toValue(UIColor::system(name)); };
  };
  builder.classMethod("systemBlueColor", "@@:", systemGetter("systemBlue"))
      .classMethod("systemGreenColor", "@@:", systemGetter("systemGreen"))
      .classMethod("systemRedColor", "@@:", systemGetter("systemRed"))
      .classMethod("clearColor", "@@:", systemGetter("clear"))
      .classMethod("blackColor", "@@:", systemGetter("black"))
      .classMethod("whiteColor", "@@:", systemGetter("white"))
      .classMethod(
          "colorWithWhite:alpha:", "@@:dd",
          [](const objc::Value&, objc::Sel, objc::Args& a) {
            return toValue(UIColor::white(a.at(0).asDouble().value_or(0), a.at(1).asDouble().value_or(1)));
          })
      .classMethod("colorWithRed:green:blue:alpha:", "@@:dddd",
                   [](const objc::Value&, objc::Sel, objc::Args& a) {
                     // A missing or non-numeric argument takes its fallback: with only three
                     // numbers the alpha is 1, and a missing component is 0.
                     auto d = [&](size_t i, double f) {
                       return i < a.size() ? a[i].asDouble().value_or(f) : f;
                     };
                     return toValue(UIColor::rgba(d(0, 0), d(1, 0), d(2, 0), d(3, 1)));
                   })
      .method<UIColor>("colorWithAlphaComponent:", "@@:d",
                       [](UIColor& self, objc::Args& a) {
                         return toValue(self.withAlpha(a.empty() ? 1 : a[0].asDouble().value_or(1)));
                       })
      .build();
}

}  // namespace uikit
