/*
 * Exercises TalvoGlassUI by comparing what it leaves on real view objects with short text
 * descriptions. A case begins with a platform::Process, then sets the OS release, glass class and
 * host theme, and only then calls the styling code, which looks at that state at the moment of the
 * call. The tables walk through glass or fallback and dark or light, while decorationOf turns a
 * styled view into one string covering presence, duplication, position, effect and tint. Other
 * tests cover a glass effect that cannot be made, a search field with subviews of its own, and the
 * choice of window.
 */
#include "ui/glass_ui.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/objc/class_builder.h"
#include "platform/process.h"
#include "platform/uikit/application.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view_driver.h"
#include "simhost/theme_classes.h"

namespace {

using Shared = simhost::ThemeManagerShape::Shared;

// Sets up the OS version, the glass class and the host theme for one case.
void setUpLook(std::optional<int> os, bool glassClass, bool dark) {
  // An empty optional means the OS release is unknown, which the first test expects to count as no
  // glass.
  uikit::setOSMajorVersion(os);
  if (glassClass) uikit::installGlassEffectClass();
  // In this shape the theme class answers isLightTheme itself, with no shared manager and no
  // raising, so isDarkMode follows `dark` and not the screen style.
  simhost::ThemeClasses theme(simhost::ThemeManagerShape{true, Shared::None, false, false});
  theme.install();
  theme.setLightTheme(!dark);  // the installed class keeps the theme's state
}

// The decoration with `tag` and what it shows: "glass ...", or "blur N + <tint colour>".
std::string decorationOf(const uikit::ViewRef& view, long tag) {
  // Counts each view with the tag, because viewWithTag returns just one. A second decoration left
  // by restyling gives "x2 ..." and so fails the comparison.
  int count = 0;
  for (const uikit::ViewRef& v : uikit::allViews(view)) count += v->tag == tag ? 1 : 0;
  auto effectView = std::dynamic_pointer_cast<uikit::UIVisualEffectView>(view->viewWithTag(tag));
  if (!effectView) return "none";
  std::string out = count == 1 ? "" : "x" + std::to_string(count) + " ";
  // A decoration that is not the first subview would cover the view's content, so its position
  // becomes part of the string.
  if (view->subviews().empty() || view->subviews().front() != effectView) out += "not-first ";
  out += effectView->effect ? effectView->effect->description() : "nil";
  // A glass effect carries its tint in its own description. A blur has none, so its tint is read
  // from the first view laid over it in the content view.
  if (auto blur = std::dynamic_pointer_cast<uikit::UIBlurEffect>(effectView->effect)) {
    const auto& tint = effectView->contentView()->subviews();
    out += " + " + (tint.empty() ? std::string("no tint") : uikit::describe(tint.front()->backgroundColor));
  }
  return out;
}

TEST(GlassUI, GlassDecisionByVersionAndClass) {
  struct Case {
    std::optional<int> os;
    bool glassClass;
    bool glass;
  };
  // Both conditions must hold: 25 with the class and 26 without it each give fallback.
  const Case cases[] = {
      {25, true, false}, {26, false, false}, {26, true, true}, {27, true, true}, {std::nullopt, true, false}};
  for (const Case& c : cases) {
    // A new process for each case keeps the class installed by the first row from reaching the
    // second, which expects it to be absent.
    platform::Process p;
    setUpLook(c.os, c.glassClass, false);
    EXPECT_EQ(TalvoGlassUI::shouldUseLiquidGlassUI(), c.glass) << c.os.value_or(-1) << " " << c.glassClass;
  }
}

TEST(GlassUI, DarkModeByHostTheme) {
  struct Case {
    const char* name;
    bool install;
    simhost::ThemeManagerShape shape;
    bool light;
    bool screenDark;
    bool dark;
  };
  // A missing theme class means light, even on a dark screen. A class that is there but gives no
  // answer hands the decision to the screen: the nil manager row has a light theme and a dark
  // screen, and expects dark.
  const Case cases[] = {
      {"no theme class, dark screen", false, {}, true, true, false},
      {"class answers dark", true, {true, Shared::None, false, false}, false, false, true},
      {"class answers light", true, {true, Shared::None, false, false}, true, true, false},
      {"sharedManager answers dark", true, {false, Shared::SharedManager, true, false}, false, false, true},
      {"sharedInstance answers dark", true, {false, Shared::SharedInstance, true, false}, false, false, true},
      {"nil shared manager: the screen",
       true,
       {false, Shared::NilSharedManager, true, false},
       true,
       true,
       true},
      {"manager without isLightTheme: the screen",
       true,
       {false, Shared::SharedManager, false, false},
       false,
       false,
       false},
      {"raising: the screen", true, {true, Shared::None, false, true}, false, true, true},
  };
  for (const Case& c : cases) {
    platform::Process p;
    simhost::ThemeClasses theme(c.shape);
    // The first row creates the theme object but leaves it uninstalled, so the lookup by class
    // finds nothing.
    if (c.install) theme.install();
    theme.setLightTheme(c.light);
    uikit::UIScreen::mainScreen()->userInterfaceStyle =
        c.screenDark ? uikit::UserInterfaceStyle::Dark : uikit::UserInterfaceStyle::Light;
    EXPECT_EQ(TalvoGlassUI::isDarkMode(), c.dark) << c.name;
  }
}

TEST(GlassUI, PaletteByModeAndTheme) {
  struct Case {
    bool glass, dark;
    const char *primary, *secondary, *tertiary, *field, *separator;
  };
  // The tertiary and field colours depend on the theme alone and repeat across the two modes.
  // Primary, secondary and separator change with both mode and theme.
  const Case cases[] = {
      {true, true, "white(0.96)", "white(0.74)", "white(1,0.08)", "rgb(45,45,45)", "white(1,0.16)"},
      {true, false, "white(0.08)", "white(0.38)", "white(1,0.18)", "rgb(245,245,245)", "white(1,0.42)"},
      {false, true, "rgb(230,230,235)", "rgb(180,180,185)", "white(1,0.08)", "rgb(45,45,45)",
       "rgb(60,60,60)"},
      {false, false, "rgb(45,47,56)", "rgb(124,124,130)", "white(1,0.18)", "rgb(245,245,245)",
       "rgb(230,230,230)"},
  };
  for (const Case& c : cases) {
    platform::Process p;
    // The glass class is installed in both modes, so 26 against 18 is what selects the mode.
    setUpLook(c.glass ? 26 : 18, true, c.dark);
    SCOPED_TRACE(std::string(c.glass ? "glass " : "fallback ") + (c.dark ? "dark" : "light"));
    EXPECT_EQ(uikit::describe(TalvoGlassUI::primaryTextColor()), c.primary);
    EXPECT_EQ(uikit::describe(TalvoGlassUI::secondaryTextColor()), c.secondary);
    EXPECT_EQ(uikit::describe(TalvoGlassUI::tertiaryFillColor()), c.tertiary);
    EXPECT_EQ(uikit::describe(TalvoGlassUI::fieldFillColor()), c.field);
    EXPECT_EQ(uikit::describe(TalvoGlassUI::separatorColor()), c.separator);
  }
}

TEST(GlassUI, DecorationsByModeAndTheme) {
  struct Case {
    bool glass, dark;
    const char *primary, *secondary, *field;
  };
  // In fallback the theme picks the blur, 17 for dark and 12 for light, and the neutral tint,
  // black or white. The primary button keeps its blue tint in both themes.
  const Case cases[] = {
      {true, true, "glass interactive tint systemBlue(0.1)", "glass interactive", "glass"},
      {false, true, "blur 17 + systemBlue(0.14)", "blur 17 + white(0,0.18)", "blur 17 + white(0,0.18)"},
      {false, false, "blur 12 + systemBlue(0.14)", "blur 12 + white(1,0.14)", "blur 12 + white(1,0.14)"},
  };
  for (const Case& c : cases) {
    platform::Process p;
    setUpLook(c.glass ? 26 : 18, true, c.dark);
    SCOPED_TRACE(std::string(c.glass ? "glass " : "fallback ") + (c.dark ? "dark" : "light"));
    auto primary = uikit::make<uikit::UIButton>();
    primary->setTitle("OK");
    TalvoGlassUI::stylePrimaryButton(primary);
    TalvoGlassUI::stylePrimaryButton(primary);  // styled twice: still one decoration
    EXPECT_EQ(decorationOf(primary, TalvoDecorationTagControl), c.primary);
    EXPECT_EQ(primary->subviews().back(), primary->titleLabel()) << "the title stays above the decoration";
    EXPECT_EQ(uikit::describe(primary->titleColorForState(uikit::kControlStateNormal)), "systemBlue");

    auto secondary = uikit::make<uikit::UIButton>();
    TalvoGlassUI::styleSecondaryButton(secondary);
    EXPECT_EQ(decorationOf(secondary, TalvoDecorationTagControl), c.secondary);
    // The thin border belongs to the frosted look; a glass button has a border width of 0.
    EXPECT_DOUBLE_EQ(secondary->layer()->borderWidth, c.glass ? 0 : 0.5);

    auto field = uikit::make<uikit::UITextField>();
    TalvoGlassUI::styleGlassTextField(field);
    EXPECT_EQ(decorationOf(field, TalvoDecorationTagControl), c.field);
    // The assertion must stop the test here, since the next line dereferences the left view.
    ASSERT_TRUE(field->leftView());
    EXPECT_EQ(field->leftView()->frame(), uikit::makeRect(0, 0, 10, 10));
    // No placeholder was set, yet styling still leaves an attributed one with empty text, not
    // null.
    EXPECT_EQ(field->attributedPlaceholder->string(), "");
  }
}

TEST(GlassUI, PanelBackgroundByMode) {
  for (bool glass : {true, false}) {
    platform::Process p;
    setUpLook(glass ? 26 : 18, true, true);
    auto panel = uikit::make<uikit::UIView>();
    // Installed twice so that decorationOf would show an "x2" if the second call did not replace
    // the first.
    TalvoGlassUI::installGlassBackgroundInContainer(panel, 26);
    uikit::VisualEffectViewRef answer = TalvoGlassUI::installGlassBackgroundInContainer(panel, 26);
    EXPECT_EQ(decorationOf(panel, TalvoDecorationTagPanelBackground),
              glass ? "glass interactive" : "blur 17 + white(0,0.18)");
    // A null answer in fallback does not mean a bare panel: the frosted decoration checked above
    // is there.
    EXPECT_EQ(answer != nullptr, glass);
    // The requested radius of 26 is used for glass only; the frosted panel gets 12.
    EXPECT_DOUBLE_EQ(panel->layer()->cornerRadius, glass ? 26 : 12);
  }
}

// A glass class whose effect cannot be made (init answers nil) must not leave controls bare.
TEST(GlassUI, UnmakeableGlassFallsBackToFrosted) {
  platform::Process p;
  // The glass class is left out here because the test registers its own class under that name
  // next.
  setUpLook(26, false, false);
  objc::ClassBuilder("UIGlassEffect", "UIVisualEffect")
      .method("init", "@@:", [](const objc::Value&, objc::Sel, objc::Args&) { return objc::Value(); })
      .build();
  // The decision looks at the release and the class, not at whether an effect can be made. Without
  // this check the frosted results below could come from plain fallback mode.
  ASSERT_TRUE(TalvoGlassUI::shouldUseLiquidGlassUI());
  auto button = uikit::make<uikit::UIButton>();
  TalvoGlassUI::stylePrimaryButton(button);
  EXPECT_EQ(decorationOf(button, TalvoDecorationTagControl), "blur 12 + systemBlue(0.14)");
  auto panel = uikit::make<uikit::UIView>();
  EXPECT_EQ(TalvoGlassUI::installGlassBackgroundInContainer(panel, 20), nullptr);
  EXPECT_EQ(decorationOf(panel, TalvoDecorationTagPanelBackground), "blur 12 + white(1,0.14)");
}

TEST(GlassUI, SearchBarKeepsFieldSubviewsAboveTheDecoration) {
  platform::Process p;
  setUpLook(18, false, false);
  auto bar = uikit::make<uikit::UISearchBar>();
  auto field = bar->searchTextField();
  auto a = uikit::make<uikit::UIView>(), b = uikit::make<uikit::UIView>();
  // Added before styling, so the decoration has to go beneath subviews that already exist and keep
  // their order.
  field->addSubview(a);
  field->addSubview(b);
  TalvoGlassUI::styleGlassSearchBar(bar);
  ASSERT_EQ(field->subviews().size(), 3u);
  EXPECT_EQ(field->subviews()[0]->tag, TalvoDecorationTagControl);
  EXPECT_EQ(field->subviews()[1], a);
  EXPECT_EQ(field->subviews()[2], b);
  EXPECT_EQ(field->attributedPlaceholder->string(), "");
  EXPECT_EQ(bar->searchBarStyle, uikit::SearchBarStyle::Minimal);
}

TEST(GlassUI, KeyWindowRule) {
  platform::Process p;
  EXPECT_EQ(TalvoGlassUI::keyWindow(), nullptr);
  auto app = uikit::UIApplication::sharedApplication();
  auto loose = uikit::make<uikit::UIWindow>();
  app->addWindow(loose);
  EXPECT_EQ(TalvoGlassUI::keyWindow(), loose) << "no key window: the first window";
  // The loose window was added first and is still there, so this answer shows that a key window
  // wins over window order.
  uikit::WindowRef key = uikit::installMainWindow();
  EXPECT_EQ(TalvoGlassUI::keyWindow(), key);
}

}  // namespace
