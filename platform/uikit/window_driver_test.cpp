#include "platform/uikit/window_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/process.h"
#include "platform/uikit/application.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/label.h"
#include "platform/uikit/text_input.h"
#include "platform/uikit/uikit.h"

namespace {

// A window with a label, a hidden one, a transparent one, one inside a hidden view, two buttons showing
// the same title (the later one in front) and a field with a placeholder.
struct Window {
  platform::Process process;
  uikit::WindowRef window = uikit::installMainWindow();
  uikit::WindowDriver screen{window, process.simulated()};
  uikit::TextFieldRef field = uikit::make<uikit::UITextField>();
  std::vector<std::string> tapped;

  uikit::LabelRef label(const std::string& text, const uikit::ViewRef& in) {
    auto l = uikit::make<uikit::UILabel>();
    l->text = text;
    in->addSubview(l);
    return l;
  }
  void button(const std::string& title, const std::string& name) {
    auto b = uikit::UIButton::withType(uikit::UIButton::Type::System);
    b->setTitle(title);
    b->addAction(uikit::kControlEventTouchUpInside, [this, name] { tapped.push_back(name); });
    window->addSubview(b);
  }
  Window() {
    label("shown", window);
    label("hidden", window)->hidden = true;
    label("transparent", window)->alpha = 0;
    auto box = uikit::make<uikit::UIView>();
    box->hidden = true;
    window->addSubview(box);
    label("in a hidden view", box);
    button("保存", "back");
    button("保存", "front");
    field->placeholder = "名称";
    window->addSubview(field);
  }
};

TEST(WindowDriver, ShowsWhatAPersonSeesAndTapsTheFrontmost) {
  Window w;
  struct Case {
    const char* text;
    bool shown;
  } cases[] = {{"shown", true}, {"hidden", false}, {"transparent", false}, {"in a hidden view", false},
               {"保存", true},  {"nothing", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(w.screen.shows(c.text), c.shown);
  }

  EXPECT_TRUE(w.screen.tap("保存"));
  EXPECT_TRUE(w.screen.tap("保存", 1));
  EXPECT_FALSE(w.screen.tap("保存", 2));
  EXPECT_FALSE(w.screen.tap("hidden"));
  EXPECT_EQ(w.tapped, (std::vector<std::string>{"front", "back"}));

  EXPECT_TRUE(w.screen.type("名称", "小明"));
  EXPECT_EQ(w.field->text, "小明");
  EXPECT_FALSE(w.screen.type("没有的字段", "x"));
}

TEST(WindowDriver, ShowsSoonMovesTheClockUntilTheTextComes) {
  Window w;
  uikit::LabelRef later = w.label("later", w.window);
  later->hidden = true;
  dispatch::after(2, dispatch::mainQueue(), [later] { later->hidden = false; });
  EXPECT_FALSE(w.screen.showsSoon("later", 1));
  EXPECT_TRUE(w.screen.showsSoon("later", 2));
  EXPECT_FALSE(w.screen.showsSoon("never", 0.5));
}

}  // namespace
