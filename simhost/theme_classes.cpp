/*
 * Builds a single runtime class from a shape fixed at construction: the shape decides which
 * selectors exist, the light flag what they answer. The methods read the shared state on each
 * call, so setLightTheme works before and after install.
 */
#include "simhost/theme_classes.h"

#include <atomic>

#include "platform/objc/class_builder.h"
#include "platform/objc/exception.h"
#include "platform/objc/runtime.h"

namespace simhost {

struct ThemeClasses::State {
  ThemeManagerShape shape;
  // Atomic because the setter and the runtime methods use it without a lock. The shape needs none:
  // it is written only in the constructor.
  std::atomic<bool> light{true};
};

ThemeClasses::ThemeClasses(ThemeManagerShape shape) : state_(std::make_shared<State>()) {
  state_->shape = shape;
}

void ThemeClasses::setLightTheme(bool light) {
  state_->light = light;
}

bool ThemeClasses::install() {
  std::shared_ptr<State> state = state_;
  // Serves both the class and the instance selector. Raising is decided at the call, so the class
  // still responds to the selector.
  auto isLight = [state](const objc::Value&, objc::Sel, objc::Args&) -> objc::Value {
    if (state->shape.raises) objc::raise(objc::kInternalInconsistencyException, "theme unavailable");
    return objc::Value(state->light.load());
  };
  objc::ClassBuilder builder("AWEUIThemeManager", "NSObject");
  if (state->shape.classAnswersIsLightTheme) builder.classMethod("isLightTheme", "B@:", isLight);
  if (state->shape.instanceAnswersIsLightTheme) builder.method("isLightTheme", "B@:", isLight);
  using Shared = ThemeManagerShape::Shared;
  if (state->shape.shared != Shared::None) {
    const char* selector = state->shape.shared == Shared::SharedInstance ? "sharedInstance" : "sharedManager";
    builder.classMethod(selector,
                        "@@:", [state](const objc::Value& self, objc::Sel, objc::Args&) -> objc::Value {
                          // Here the selector exists and answers nil, unlike None, where it is not
                          // registered at all.
                          if (state->shape.shared == Shared::NilSharedManager) return {};
                          return objc::send(objc::send(self, "alloc"), "init");
                        });
  }
  return builder.build() != nullptr;
}

}  // namespace simhost
