#include "platform/uikit/visual_effect.h"

#include "platform/objc/class_builder.h"
#include "platform/uikit/uikit.h"

namespace uikit {

std::shared_ptr<UIBlurEffect> UIBlurEffect::effectWithStyle(long style) {
  auto effect = make<UIBlurEffect>();
  effect->style = style;
  return effect;
}

std::string UIGlassEffect::description() const {
  std::string out = "glass";
  if (interactive) out += " interactive";
  if (tintColor) out += " tint " + tintColor->description();
  return out;
}

bool installGlassEffectClass() {
  ensureInstalled();
  if (objc::getClass(UIGlassEffect::kClassName)) return false;
  return objc::ClassBuilder(UIGlassEffect::kClassName, UIVisualEffect::kClassName)
             .instanceType<UIGlassEffect>()
             .method<UIGlassEffect>("initWithStyle:", "@@:q",
                                    [](UIGlassEffect& self, objc::Args& a) {
                                      self.style = a.at(0).asInt().value_or(0);
                                      return selfValue(self);
                                    })
             .method<UIGlassEffect>("isInteractive",
                                    "B@:", [](UIGlassEffect& self, objc::Args&) { return self.interactive; })
             .method<UIGlassEffect>("setInteractive:", "v@:B",
                                    [](UIGlassEffect& self, objc::Args& a) {
                                      self.interactive = a.at(0).asBool().value_or(false);
                                    })
             .method<UIGlassEffect>(
                 "tintColor", "@@:", [](UIGlassEffect& self, objc::Args&) { return toValue(self.tintColor); })
             .method<UIGlassEffect>(
                 "setTintColor:", "v@:@",
                 [](UIGlassEffect& self, objc::Args& a) { self.tintColor = as<UIColor>(a.at(0)); })
             .build() != nullptr;
}

std::shared_ptr<UIVisualEffectView> UIVisualEffectView::withEffect(const VisualEffectRef& effect) {
  auto view = make<UIVisualEffectView>();
  view->effect = effect;
  return view;
}

const ViewRef& UIVisualEffectView::contentView() {
  if (!content_) {
    content_ = make<UIView>();
    content_->setFrame(bounds());
    addSubview(content_);
  }
  return content_;
}

void registerVisualEffectClasses() {
  objc::ClassBuilder(UIVisualEffect::kClassName, "NSObject").instanceType<UIVisualEffect>().build();
  objc::ClassBuilder(UIBlurEffect::kClassName, UIVisualEffect::kClassName)
      .instanceType<UIBlurEffect>()
      .classMethod("effectWithStyle:", "@@:q",
                   [](const objc::Value&, objc::Sel, objc::Args& a) {
                     return toValue(UIBlurEffect::effectWithStyle(a.at(0).asInt().value_or(0)));
                   })
      .build();
  objc::ClassBuilder(UIVisualEffectView::kClassName, UIView::kClassName)
      .instanceType<UIVisualEffectView>()
      .method<UIVisualEffectView>(
          "contentView",
          "@@:", [](UIVisualEffectView& self, objc::Args&) { return toValue(self.contentView()); })
      .method<UIVisualEffectView>(
          "effect", "@@:", [](UIVisualEffectView& self, objc::Args&) { return toValue(self.effect); })
      .build();
}

}  // namespace uikit
