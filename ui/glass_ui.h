// TalvoGlassUI: the look every screen shares: the dark-mode test, the palette, the key window overlays go
// to, and one styling operation per kind of view.
//
// Each styling operation picks, at the moment of the call, native glass (iOS 26 and later, where the
// system offers "UIGlassEffect") or a frosted blur. A look is a "decoration": a visual-effect view inserted
// beneath every other subview, pinned to the styled view's edges and found again by its tag, so styling a
// view again replaces it. Nothing is cached: a view styled again follows a theme change. Main queue only,
// checked (dispatch/queue_checker.h).
#pragma once

#include <initializer_list>
#include <vector>

#include "platform/objc/value.h"
#include "platform/uikit/color.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/label.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/text_input.h"
#include "platform/uikit/view.h"
#include "platform/uikit/visual_effect.h"
#include "platform/uikit/window.h"

// The tags the kit's decorations carry.
enum TalvoDecorationTag : long {
  TalvoDecorationTagBackdropLegacyA = 88001,  // pieces of an older backdrop; only ever removed
  TalvoDecorationTagBackdropLegacyB = 88002,
  TalvoDecorationTagPanelBackground = 88003,
  TalvoDecorationTagControl = 88100,
};

class TalvoGlassUI {
 public:
  // What the host's theme manager says: no such class, dark, light, or no answer (neither the class nor
  // its shared manager answers isLightTheme, or asking raised).
  enum class HostTheme { NoThemeClass, Dark, Light, NoAnswer };

  TalvoGlassUI() = delete;

  // --- Decisions
  static bool isDarkMode();
  static bool shouldUseLiquidGlassUI();
  // The probe of AWEUIThemeManager that isDarkMode and the toast share.
  static HostTheme tl_hostTheme();

  // --- Palette
  static uikit::ColorRef primaryTextColor();
  static uikit::ColorRef secondaryTextColor();
  static uikit::ColorRef tertiaryFillColor();
  static uikit::ColorRef fieldFillColor();
  static uikit::ColorRef separatorColor();

  // The first key window among the windows of the connected window scenes, else the application's first
  // window; null when there is none.
  static uikit::WindowRef keyWindow();

  // --- Styling
  static void applyModalBackdropToView(const uikit::ViewRef& view);
  // The glass decoration's effect view in glass mode; null in fallback mode (and when glass could not be
  // made, in which case the panel gets the frosted decoration).
  static uikit::VisualEffectViewRef installGlassBackgroundInContainer(const uikit::ViewRef& view,
                                                                      double cornerRadius);
  static void styleGlassTableView(const uikit::TableViewRef& table);
  static void styleGlassPlainCell(const uikit::TableViewCellRef& cell);
  static void styleTitleLabel(const uikit::LabelRef& label);
  static void styleBodyLabel(const uikit::LabelRef& label);
  static void styleSectionHeaderLabel(const uikit::LabelRef& label);
  static void stylePrimaryButton(const uikit::ButtonRef& button);
  static void styleSecondaryButton(const uikit::ButtonRef& button);
  static void styleAccentButton(const uikit::ButtonRef& button, const uikit::ColorRef& color);
  static void styleGlassChipButton(const uikit::ButtonRef& button);
  static void styleGlassTextField(const uikit::TextFieldRef& field);
  static void styleGlassTextView(const uikit::TextViewRef& textView);
  static void styleGlassSearchBar(const uikit::SearchBarRef& searchBar);
  static void styleLiquidGlassSwitch(const uikit::SwitchRef& control);

  // --- Inner operations
  static bool tl_isIOS26OrLater();
  static bool tl_runtimeHasNativeLiquidGlass();
  // The system glass effect, or nil when the class is missing, cannot be made or is not a UIVisualEffect.
  static objc::Value tl_nativeGlassEffectWithTint(const uikit::ColorRef& tint, bool interactive);
  static std::shared_ptr<uikit::UIBlurEffect> tl_frostedMaterialBlurEffect();
  static uikit::VisualEffectViewRef tl_installEffectView(const objc::Value& effect,
                                                         const uikit::ViewRef& view, double cornerRadius,
                                                         long tag);
  static uikit::VisualEffectViewRef tl_installFrostedEffectInView(const uikit::ViewRef& view,
                                                                  double cornerRadius, long tag,
                                                                  const uikit::ColorRef& tint);
  static void tl_removeDecorationsFromView(const uikit::ViewRef& view, std::initializer_list<long> tags);
  static void tl_ensureButtonLabelAboveEffect(const uikit::ButtonRef& button);
  static void tl_styleFrostedTextField(const uikit::TextFieldRef& field);
  static void tl_styleFrostedTextView(const uikit::TextViewRef& textView);
  static uikit::ColorRef tl_frostedFieldColor();
  static uikit::ColorRef tl_frostedSeparatorColor();

 private:
  // The glass decoration when glass mode can make one, else the frosted decoration.
  static uikit::VisualEffectViewRef decorate(const uikit::ViewRef& view, double cornerRadius, long tag,
                                             const uikit::ColorRef& glassTint,
                                             const uikit::ColorRef& frostedTint, bool interactive,
                                             bool glass);
  static void applyButtonBase(const uikit::ButtonRef& button, const uikit::FontRef& font);
};
