/*
 * Checks segmented control selection, vertical stack layout and attributed string runs through
 * their public calls. Each test builds its own Process before any UIKit object. The control test
 * sends taps through a window, so it covers the path from segment to control to action, while the
 * other two work on objects outside any window.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/uikit/application.h"
#include "platform/uikit/attributed_string.h"
#include "platform/uikit/scroll_view.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view_driver.h"

namespace {

TEST(SegmentedControl, ATapSelectsItsSegmentAndReportsOnlyAChange) {
  // Declared first, so it is destroyed last and outlives the local views and window made after it.
  platform::Process process;
  uikit::WindowRef window = uikit::installMainWindow();
  uikit::SegmentedControlRef control =
      uikit::UISegmentedControl::withItems({"跟随默认", "每日一次", "每次重启"});
  control->setFrame(uikit::makeRect(0, 100, 300, 32));
  window->addSubview(control);
  std::vector<long> reported;
  control->addAction(uikit::kControlEventValueChanged,
                     [&] { reported.push_back(control->selectedSegmentIndex()); });

  control->setSelectedSegmentIndex(0);  // set by the screen: no event
  EXPECT_TRUE(reported.empty());
  ASSERT_TRUE(uikit::tap(uikit::tappableViewsWithText(window, "每次重启").at(0)));
  ASSERT_TRUE(uikit::tap(uikit::tappableViewsWithText(window, "每次重启").at(0)));  // already selected
  // Setting index 0 from code reported nothing, the first tap reported 2, and the second tap found
  // 2 already selected.
  EXPECT_EQ(reported, (std::vector<long>{2}));
  EXPECT_EQ(control->segments()[2]->stateSummary(), "selected");
  EXPECT_EQ(control->segments()[0]->stateSummary(), "");

  control->enabled = false;
  // Disabling the control alone is enough to make its segments untappable.
  EXPECT_TRUE(uikit::tappableViewsWithText(window, "每日一次").empty());
  // With three segments the valid indices are 0 to 2, so 7 clears the selection.
  control->setSelectedSegmentIndex(7);
  EXPECT_EQ(control->selectedSegmentIndex(), uikit::UISegmentedControl::kNoSegment);
}

TEST(StackView, LaysArrangedViewsOutAlongItsAxisWithItsSpacing) {
  platform::Process process;
  auto stack = uikit::make<uikit::UIStackView>();
  stack->axis = uikit::LayoutAxis::Vertical;
  stack->spacing = 14;
  stack->setFrame(uikit::makeRect(0, 0, 300, 600));
  std::vector<uikit::ViewRef> rows;
  for (double h : {20.0, 48.0, 44.0}) {
    rows.push_back(uikit::make<uikit::UIView>());
    rows.back()->setFrame(uikit::makeRect(0, 0, 10, h));
    stack->addArrangedSubview(rows.back());
  }
  // The width of 10 gives way to the stack's 300, while the height of 44 is kept.
  EXPECT_EQ(rows[2]->frame(), uikit::makeRect(0, 20 + 14 + 48 + 14, 300, 44));
  stack->removeArrangedSubview(rows[0]);
  // Removing the first row lays the rest out again, so this row moves from y 34 to 0.
  EXPECT_EQ(rows[1]->frame().origin.y, 0);
  EXPECT_EQ(stack->arrangedSubviews().size(), 2u);
}

TEST(AttributedString, RunsAreSplitAndRecolouredOverUtf16Ranges) {
  platform::Process process;
  uikit::ColorRef grey = uikit::UIColor::white(0.5);
  uikit::ColorRef red = uikit::UIColor::rgba(1, 0, 0);
  uikit::FontRef mono = uikit::UIFont::systemFont(13);
  uikit::AttributedStringRef text = uikit::NSAttributedString::make("🔥失败", grey, mono);
  text->append(*uikit::NSAttributedString::make("ok", red));
  ASSERT_EQ(text->length(), 6u);  // the emoji is two UTF-16 units
  EXPECT_EQ(text->string(), "🔥失败ok");
  // Units 0 and 1 are the emoji, 2 and 3 the two Chinese characters, so unit 4 is the first letter
  // of the appended text. That part was made without a font.
  EXPECT_EQ(text->attributesAt(4).foreground, red);
  EXPECT_EQ(text->attributesAt(4).font, nullptr);

  // Covers units 2 and 3, the second half of the first run, which has to split after the emoji.
  text->addForegroundColor(red, {2, 2});
  EXPECT_EQ(text->attributesAt(1).foreground, grey);
  EXPECT_EQ(text->attributesAt(2).foreground, red);
  EXPECT_EQ(text->attributesAt(3).foreground, red);
  EXPECT_EQ(text->attributesAt(3).font, mono);  // the font of the split run stays

  // Ranges that are not found, empty or past the end change nothing.
  for (foundation::Range bad : {foundation::Range{}, foundation::Range{0, 0}, foundation::Range{5, 2}}) {
    text->addForegroundColor(grey, bad);
  }
  EXPECT_EQ(text->attributesAt(5).foreground, red);
  // Index 6 equals the length, and reading there yields empty attributes.
  EXPECT_EQ(text->attributesAt(6).foreground, nullptr);
}

}  // namespace
