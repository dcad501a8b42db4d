// UIScrollView (content size, offset and insets; no scrolling physics), UIStackView (arranged subviews laid
// one after the other along its axis) and UISegmentedControl (its segments are views a tap selects).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/controls.h"
#include "platform/uikit/geometry.h"
#include "platform/uikit/view.h"

namespace uikit {

class UIScrollView : public UIView {
 public:
  static constexpr const char* kClassName = "UIScrollView";
  Size contentSize{0, 0};
  EdgeInsets contentInset{0, 0, 0, 0};
  bool alwaysBounceVertical = false;
  bool showsVerticalScrollIndicator = true;

  Point contentOffset() const { return contentOffset_; }
  // Sets the offset at once; an animated change counts the animation (the offset is final either way).
  void setContentOffset(Point offset, bool animated);
  int animatedOffsetChanges() const { return animatedOffsetChanges_; }

 private:
  Point contentOffset_{0, 0};
  int animatedOffsetChanges_ = 0;
};
using ScrollViewRef = std::shared_ptr<UIScrollView>;

enum class LayoutAxis { Horizontal = 0, Vertical = 1 };
// How a stack shares its length and aligns across it: recorded (the layout keeps each view's own extent).
enum class StackDistribution { Fill = 0, FillEqually = 1, FillProportionally = 2, EqualSpacing = 3 };
enum class StackAlignment { Fill = 0, Leading = 1, Center = 3, Trailing = 4 };

class UIStackView : public UIView {
 public:
  static constexpr const char* kClassName = "UIStackView";
  LayoutAxis axis = LayoutAxis::Horizontal;
  double spacing = 0;
  StackDistribution distribution = StackDistribution::Fill;
  StackAlignment alignment = StackAlignment::Fill;

  const std::vector<ViewRef>& arrangedSubviews() const { return arranged_; }
  // Adds the view as an arranged subview (and a subview) at the end, laying the arranged views out again.
  void addArrangedSubview(const ViewRef& view);
  void removeArrangedSubview(const ViewRef& view);

 private:
  void layoutArranged();
  std::vector<ViewRef> arranged_;
};
using StackViewRef = std::shared_ptr<UIStackView>;

class UISegmentedControl;

// One segment of a segmented control: shows its title; a tap selects it.
class UISegment : public UIControl {
 public:
  static constexpr const char* kClassName = "UISegment";
  std::string title;
  bool selectedSegment = false;
  void handleTap() override;
  std::string displayText() const override { return title; }
  std::string stateSummary() const override { return selectedSegment ? "selected" : ""; }
};

class UISegmentedControl : public UIControl {
 public:
  static constexpr const char* kClassName = "UISegmentedControl";
  static constexpr long kNoSegment = -1;
  static std::shared_ptr<UISegmentedControl> withItems(const std::vector<std::string>& titles);

  long numberOfSegments() const { return static_cast<long>(segments_.size()); }
  std::string titleForSegment(long index) const;
  const std::vector<std::shared_ptr<UISegment>>& segments() const { return segments_; }
  long selectedSegmentIndex() const { return selected_; }
  // Selects without telling the targets, as setting the property does.
  void setSelectedSegmentIndex(long index);
  // A user's tap on the segment: selects it and sends value-changed when the selection changed.
  void selectByUser(long index);

 private:
  std::vector<std::shared_ptr<UISegment>> segments_;
  long selected_ = kNoSegment;
};
using SegmentedControlRef = std::shared_ptr<UISegmentedControl>;

void registerScrollViewClasses();

}  // namespace uikit
