#include "ui/glass_ui.h"

#include "platform/dispatch/queue_checker.h"
#include "platform/objc/guarded.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"
#include "platform/uikit/application.h"
#include "platform/uikit/attributed_string.h"
#include "platform/uikit/font.h"
#include "platform/uikit/image.h"
#include "platform/uikit/uikit.h"

using uikit::ColorRef;
using uikit::UIColor;
using uikit::ViewRef;
using uikit::VisualEffectViewRef;

namespace {

constexpr double kControlRadius = 8;
constexpr double kFallbackPanelRadius = 12;
constexpr double kFrostedTintAlpha = 0.14;

void pinToEdges(const ViewRef& view, const ViewRef& container) {
  uikit::NSLayoutConstraint::activate({
      view->topAnchor().equalTo(container->topAnchor()),
      view->leadingAnchor().equalTo(container->leadingAnchor()),
      view->trailingAnchor().equalTo(container->trailingAnchor()),
      view->bottomAnchor().equalTo(container->bottomAnchor()),
  });
}

void roundCorners(const ViewRef& view, double radius) {
  view->layer()->cornerRadius = radius;
  view->layer()->cornerCurve = uikit::kCornerCurveContinuous;
  view->setClipsToBounds(true);
}

uikit::AttributedStringRef placeholderText(const std::string& placeholder) {
  return uikit::NSAttributedString::make(placeholder, TalvoGlassUI::secondaryTextColor());
}

}  // namespace

// --- Decisions

TalvoGlassUI::HostTheme TalvoGlassUI::tl_hostTheme() {
  objc::Class* themeClass = objc::getClass("AWEUIThemeManager");
  if (!themeClass) return HostTheme::NoThemeClass;
  std::optional<bool> light = objc::guarded([&]() -> std::optional<bool> {
    objc::Value cls = objc::classValue(themeClass);
    if (objc::respondsTo(cls, "isLightTheme")) return objc::send(cls, "isLightTheme").asBool();
    objc::Value manager;
    if (objc::respondsTo(cls, "sharedManager")) {
      manager = objc::send(cls, "sharedManager");
    } else if (objc::respondsTo(cls, "sharedInstance")) {
      manager = objc::send(cls, "sharedInstance");
    }
    if (manager.isNil() || !objc::respondsTo(manager, "isLightTheme")) return std::nullopt;
    return objc::send(manager, "isLightTheme").asBool();
  });
  if (!light) return HostTheme::NoAnswer;
  return *light ? HostTheme::Light : HostTheme::Dark;
}

bool TalvoGlassUI::isDarkMode() {
  dispatch::checkMainQueue("TalvoGlassUI::isDarkMode");
  switch (tl_hostTheme()) {
    case HostTheme::NoThemeClass:
      return false;
    case HostTheme::Dark:
      return true;
    case HostTheme::Light:
      return false;
    case HostTheme::NoAnswer:
      break;
  }
  return uikit::UIScreen::mainScreen()->userInterfaceStyle == uikit::UserInterfaceStyle::Dark;
}

bool TalvoGlassUI::tl_isIOS26OrLater() {
  std::optional<int> major = uikit::osMajorVersion();
  return major && *major > 25;
}

bool TalvoGlassUI::tl_runtimeHasNativeLiquidGlass() {
  return tl_isIOS26OrLater() && objc::getClass("UIGlassEffect") != nullptr;
}

bool TalvoGlassUI::shouldUseLiquidGlassUI() {
  dispatch::checkMainQueue("TalvoGlassUI::shouldUseLiquidGlassUI");
  return tl_runtimeHasNativeLiquidGlass();
}

// --- Palette

ColorRef TalvoGlassUI::primaryTextColor() {
  bool dark = isDarkMode();
  if (shouldUseLiquidGlassUI()) return UIColor::white(dark ? 0.96 : 0.08);
  return dark ? UIColor::rgb255(230, 230, 235) : UIColor::rgb255(45, 47, 56);
}

ColorRef TalvoGlassUI::secondaryTextColor() {
  bool dark = isDarkMode();
  if (shouldUseLiquidGlassUI()) return UIColor::white(dark ? 0.74 : 0.38);
  return dark ? UIColor::rgb255(180, 180, 185) : UIColor::rgb255(124, 124, 130);
}

ColorRef TalvoGlassUI::tertiaryFillColor() {
  return UIColor::white(1, isDarkMode() ? 0.08 : 0.18);
}

ColorRef TalvoGlassUI::fieldFillColor() {
  return tl_frostedFieldColor();
}

ColorRef TalvoGlassUI::separatorColor() {
  if (shouldUseLiquidGlassUI()) return UIColor::white(1, isDarkMode() ? 0.16 : 0.42);
  return tl_frostedSeparatorColor();
}

ColorRef TalvoGlassUI::tl_frostedFieldColor() {
  return UIColor::grey255(isDarkMode() ? 45 : 245);
}

ColorRef TalvoGlassUI::tl_frostedSeparatorColor() {
  return UIColor::grey255(isDarkMode() ? 60 : 230);
}

uikit::WindowRef TalvoGlassUI::keyWindow() {
  dispatch::checkMainQueue("TalvoGlassUI::keyWindow");
  auto application = uikit::UIApplication::sharedApplication();
  for (const uikit::WindowSceneRef& scene : application->connectedScenes()) {
    for (const uikit::WindowRef& window : scene->windows()) {
      if (window->isKeyWindow()) return window;
    }
  }
  std::vector<uikit::WindowRef> windows = application->windows();
  return windows.empty() ? nullptr : windows.front();
}

// --- Decorations

objc::Value TalvoGlassUI::tl_nativeGlassEffectWithTint(const ColorRef& tint, bool interactive) {
  objc::Class* glassClass = objc::getClass("UIGlassEffect");
  if (!glassClass) return {};
  return objc::guarded([&]() -> objc::Value {
    objc::Value cls = objc::classValue(glassClass);
    objc::Value effect;
    if (objc::instancesRespondTo(glassClass, objc::sel("initWithStyle:"))) {
      effect = objc::send(objc::send(cls, "alloc"), "initWithStyle:", 0);
    }
    if (effect.isNil()) effect = objc::send(objc::send(cls, "alloc"), "init");
    if (effect.isNil()) return {};
    if (objc::respondsTo(effect, "setInteractive:"))
      objc::setValueForKey(effect, "interactive", objc::Value(interactive));
    if (tint && objc::respondsTo(effect, "setTintColor:"))
      objc::setValueForKey(effect, "tintColor", uikit::toValue(tint));
    if (!objc::isKindOf(effect, uikit::UIVisualEffect::kClassName)) return {};
    return effect;
  });
}

std::shared_ptr<uikit::UIBlurEffect> TalvoGlassUI::tl_frostedMaterialBlurEffect() {
  return uikit::UIBlurEffect::effectWithStyle(isDarkMode() ? uikit::kBlurStyleSystemThinMaterialDark
                                                           : uikit::kBlurStyleSystemThinMaterialLight);
}

void TalvoGlassUI::tl_removeDecorationsFromView(const ViewRef& view, std::initializer_list<long> tags) {
  if (!view) return;
  for (long tag : tags) {
    if (ViewRef found = view->viewWithTag(tag)) found->removeFromSuperview();
  }
}

VisualEffectViewRef TalvoGlassUI::tl_installEffectView(const objc::Value& effect, const ViewRef& view,
                                                       double cornerRadius, long tag) {
  if (!view) return nullptr;
  tl_removeDecorationsFromView(view, {tag});
  auto visualEffect = uikit::as<uikit::UIVisualEffect>(effect);
  if (!visualEffect) return nullptr;
  auto effectView = uikit::UIVisualEffectView::withEffect(visualEffect);
  effectView->tag = tag;
  effectView->userInteractionEnabled = false;
  effectView->translatesAutoresizingMaskIntoConstraints = false;
  roundCorners(effectView, cornerRadius);
  view->insertSubview(effectView, 0);
  pinToEdges(effectView, view);
  return effectView;
}

VisualEffectViewRef TalvoGlassUI::tl_installFrostedEffectInView(const ViewRef& view, double cornerRadius,
                                                                long tag, const ColorRef& tint) {
  VisualEffectViewRef effectView =
      tl_installEffectView(uikit::toValue(tl_frostedMaterialBlurEffect()), view, cornerRadius, tag);
  if (!effectView) return nullptr;
  auto tintLayer = uikit::make<uikit::UIView>();
  tintLayer->translatesAutoresizingMaskIntoConstraints = false;
  tintLayer->userInteractionEnabled = false;
  if (tint) {
    tintLayer->backgroundColor = tint->withAlpha(kFrostedTintAlpha);
  } else {
    tintLayer->backgroundColor = isDarkMode() ? UIColor::white(0, 0.18) : UIColor::white(1, 0.14);
  }
  const ViewRef& content = effectView->contentView();
  content->addSubview(tintLayer);
  pinToEdges(tintLayer, content);
  return effectView;
}

// In glass mode a glass effect that cannot be made falls back to the frosted decoration, so the view is
// never left without a background.
VisualEffectViewRef TalvoGlassUI::decorate(const ViewRef& view, double cornerRadius, long tag,
                                           const ColorRef& glassTint, const ColorRef& frostedTint,
                                           bool interactive, bool glass) {
  if (glass) {
    objc::Value effect = tl_nativeGlassEffectWithTint(glassTint, interactive);
    if (VisualEffectViewRef installed = tl_installEffectView(effect, view, cornerRadius, tag))
      return installed;
  }
  return tl_installFrostedEffectInView(view, cornerRadius, tag, frostedTint);
}

// --- Styling

void TalvoGlassUI::applyModalBackdropToView(const ViewRef& view) {
  if (!view) return;
  tl_removeDecorationsFromView(view, {TalvoDecorationTagBackdropLegacyA, TalvoDecorationTagBackdropLegacyB});
  view->backgroundColor = UIColor::clear();
}

VisualEffectViewRef TalvoGlassUI::installGlassBackgroundInContainer(const ViewRef& view,
                                                                    double cornerRadius) {
  if (!view) return nullptr;
  tl_removeDecorationsFromView(view, {TalvoDecorationTagPanelBackground});
  // The panel clips, so the fallback shadow below is recorded but never drawn; kept for the look's values.
  view->setClipsToBounds(true);
  view->backgroundColor = UIColor::clear();
  const uikit::LayerRef& layer = view->layer();
  if (shouldUseLiquidGlassUI()) {
    layer->cornerRadius = cornerRadius;
    layer->borderWidth = 0;
    layer->shadowOpacity = 0;
    objc::Value effect = tl_nativeGlassEffectWithTint(nullptr, true);
    if (VisualEffectViewRef installed =
            tl_installEffectView(effect, view, cornerRadius, TalvoDecorationTagPanelBackground)) {
      return installed;
    }
    tl_installFrostedEffectInView(view, cornerRadius, TalvoDecorationTagPanelBackground, nullptr);
    return nullptr;
  }
  bool dark = isDarkMode();
  layer->cornerRadius = kFallbackPanelRadius;
  layer->borderWidth = 0.5;
  layer->borderColor = UIColor::white(1, dark ? 0.12 : 0.55);
  layer->shadowColor = UIColor::black();
  layer->shadowOffset = {0, 8};
  layer->shadowRadius = 16;
  layer->shadowOpacity = dark ? 0.32 : 0.14;
  tl_installFrostedEffectInView(view, kFallbackPanelRadius, TalvoDecorationTagPanelBackground, nullptr);
  return nullptr;
}

void TalvoGlassUI::styleGlassTableView(const uikit::TableViewRef& table) {
  if (!table) return;
  table->backgroundColor = UIColor::clear();
  table->separatorStyle = uikit::SeparatorStyle::SingleLine;
  table->separatorColor = separatorColor();
  table->separatorInset = {0, 16, 0, 16};
  table->sectionHeaderTopPadding = 8;
}

void TalvoGlassUI::styleGlassPlainCell(const uikit::TableViewCellRef& cell) {
  if (!cell) return;
  cell->backgroundColor = UIColor::clear();
  cell->contentView()->backgroundColor = UIColor::clear();
  cell->textLabel()->textColor = primaryTextColor();
  if (uikit::LabelRef detail = cell->detailTextLabel()) detail->textColor = secondaryTextColor();
}

void TalvoGlassUI::styleTitleLabel(const uikit::LabelRef& label) {
  if (label) label->textColor = primaryTextColor();
}

void TalvoGlassUI::styleBodyLabel(const uikit::LabelRef& label) {
  if (label) label->textColor = secondaryTextColor();
}

void TalvoGlassUI::styleSectionHeaderLabel(const uikit::LabelRef& label) {
  if (!label) return;
  label->font = uikit::UIFont::systemFont(13, uikit::kFontWeightSemibold);
  label->textColor = secondaryTextColor();
}

void TalvoGlassUI::applyButtonBase(const uikit::ButtonRef& button, const uikit::FontRef& font) {
  tl_removeDecorationsFromView(button, {TalvoDecorationTagControl});
  roundCorners(button, kControlRadius);
  button->backgroundColor = UIColor::clear();
  if (font) button->titleLabel()->font = font;
}

void TalvoGlassUI::tl_ensureButtonLabelAboveEffect(const uikit::ButtonRef& button) {
  if (!button) return;
  if (uikit::LabelRef label = button->titleLabel()) button->bringSubviewToFront(label);
  if (uikit::ImageViewRef image = button->imageView()) button->bringSubviewToFront(image);
}

void TalvoGlassUI::stylePrimaryButton(const uikit::ButtonRef& button) {
  if (!button) return;
  applyButtonBase(button, uikit::UIFont::systemFont(16, uikit::kFontWeightSemibold));
  button->layer()->borderWidth = 0;
  ColorRef blue = UIColor::systemBlue();
  decorate(button, kControlRadius, TalvoDecorationTagControl, blue->withAlpha(0.1), blue, true,
           shouldUseLiquidGlassUI());
  tl_ensureButtonLabelAboveEffect(button);
  button->setTitleColor(blue, uikit::kControlStateNormal);
}

void TalvoGlassUI::styleSecondaryButton(const uikit::ButtonRef& button) {
  if (!button) return;
  applyButtonBase(button, uikit::UIFont::systemFont(16, uikit::kFontWeightMedium));
  bool glass = shouldUseLiquidGlassUI();
  decorate(button, kControlRadius, TalvoDecorationTagControl, nullptr, nullptr, true, glass);
  if (glass) {
    button->layer()->borderWidth = 0;
  } else {
    button->layer()->borderWidth = 0.5;
    button->layer()->borderColor = tl_frostedSeparatorColor();
  }
  tl_ensureButtonLabelAboveEffect(button);
  button->setTitleColor(glass ? primaryTextColor() : secondaryTextColor(), uikit::kControlStateNormal);
}

void TalvoGlassUI::styleAccentButton(const uikit::ButtonRef& button, const ColorRef& color) {
  if (!button) return;
  applyButtonBase(button, uikit::UIFont::systemFont(16, uikit::kFontWeightSemibold));
  button->layer()->borderWidth = 0;
  decorate(button, kControlRadius, TalvoDecorationTagControl, color ? color->withAlpha(0.1) : nullptr, color,
           true, shouldUseLiquidGlassUI());
  tl_ensureButtonLabelAboveEffect(button);
  button->setTitleColor(color, uikit::kControlStateNormal);
}

void TalvoGlassUI::styleGlassChipButton(const uikit::ButtonRef& button) {
  if (!button) return;
  applyButtonBase(button, nullptr);
  bool glass = shouldUseLiquidGlassUI();
  ColorRef blue = UIColor::systemBlue();
  decorate(button, kControlRadius, TalvoDecorationTagControl, blue->withAlpha(0.08), blue, true, glass);
  if (glass) {
    button->layer()->borderWidth = 0;
  } else {
    button->layer()->borderWidth = 0.5;
    button->layer()->borderColor = blue->withAlpha(0.25);
  }
  tl_ensureButtonLabelAboveEffect(button);
  button->setTitleColor(blue, uikit::kControlStateNormal);
}

void TalvoGlassUI::styleGlassTextField(const uikit::TextFieldRef& field) {
  if (!field) return;
  tl_removeDecorationsFromView(field, {TalvoDecorationTagControl});
  field->backgroundColor = UIColor::clear();
  field->borderStyle = uikit::TextBorderStyle::None;
  field->textColor = primaryTextColor();
  roundCorners(field, kControlRadius);
  if (!field->leftView()) {
    auto inset = uikit::make<uikit::UIView>();
    inset->setFrame(uikit::makeRect(0, 0, 10, 10));
    field->setLeftView(inset);
    field->leftViewMode = uikit::TextFieldViewMode::Always;
  }
  field->attributedPlaceholder = placeholderText(field->placeholder);
  if (shouldUseLiquidGlassUI()) {
    decorate(field, kControlRadius, TalvoDecorationTagControl, nullptr, nullptr, false, true);
  } else {
    tl_styleFrostedTextField(field);
  }
}

void TalvoGlassUI::tl_styleFrostedTextField(const uikit::TextFieldRef& field) {
  field->layer()->borderWidth = 0;
  field->tintColor = UIColor::systemBlue();
  tl_installFrostedEffectInView(field, kControlRadius, TalvoDecorationTagControl, nullptr);
  if (field->leftView()) field->bringSubviewToFront(field->leftView());
}

void TalvoGlassUI::styleGlassTextView(const uikit::TextViewRef& textView) {
  if (!textView) return;
  tl_removeDecorationsFromView(textView, {TalvoDecorationTagControl});
  textView->backgroundColor = UIColor::clear();
  textView->textColor = primaryTextColor();
  roundCorners(textView, kControlRadius);
  textView->textContainerInset = {8, 8, 8, 8};
  if (shouldUseLiquidGlassUI()) {
    decorate(textView, kControlRadius, TalvoDecorationTagControl, nullptr, nullptr, false, true);
  } else {
    tl_styleFrostedTextView(textView);
  }
}

void TalvoGlassUI::tl_styleFrostedTextView(const uikit::TextViewRef& textView) {
  textView->layer()->borderWidth = 0;
  tl_installFrostedEffectInView(textView, kControlRadius, TalvoDecorationTagControl, nullptr);
}

void TalvoGlassUI::styleGlassSearchBar(const uikit::SearchBarRef& searchBar) {
  if (!searchBar) return;
  searchBar->backgroundImage = uikit::UIImage::empty();
  searchBar->barTintColor = UIColor::clear();
  searchBar->searchBarStyle = uikit::SearchBarStyle::Minimal;
  uikit::TextFieldRef field = searchBar->searchTextField();
  if (!field) return;
  tl_removeDecorationsFromView(field, {TalvoDecorationTagControl});
  field->borderStyle = uikit::TextBorderStyle::None;
  field->textColor = primaryTextColor();
  roundCorners(field, kControlRadius);
  field->attributedPlaceholder = placeholderText(searchBar->placeholder);
  field->backgroundColor = UIColor::clear();
  decorate(field, kControlRadius, TalvoDecorationTagControl, nullptr, nullptr, false,
           shouldUseLiquidGlassUI());
  std::vector<ViewRef> snapshot = field->subviews();
  for (const ViewRef& child : snapshot) {
    if (!std::dynamic_pointer_cast<uikit::UIVisualEffectView>(child)) field->bringSubviewToFront(child);
  }
}

void TalvoGlassUI::styleLiquidGlassSwitch(const uikit::SwitchRef& control) {
  if (!control) return;
  control->backgroundColor = UIColor::clear();
  control->onTintColor = UIColor::systemGreen();
  control->thumbTintColor = nullptr;
}
