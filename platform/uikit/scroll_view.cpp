/*
 * Implements the offset bookkeeping of a scroll view, the linear layout of a stack view and the
 * selection logic of a segmented control. A stack lays its arranged views out again whenever its
 * list changes through the add and remove calls. In a segmented control, a tap lands on a segment,
 * which finds its own index in the parent control and passes it to selectByUser; that goes through
 * the same setter as program code and then sends the event, which the setter alone does not.
 */
#include "platform/uikit/scroll_view.h"

#include <algorithm>

#include "platform/objc/class_builder.h"
#include "platform/uikit/uikit.h"

namespace uikit {

void UIScrollView::setContentOffset(Point offset, bool animated) {
  contentOffset_ = offset;
  if (animated) ++animatedOffsetChanges_;
}

void UIStackView::addArrangedSubview(const ViewRef& view) {
  if (!view) return;
  // Adding a view that is already arranged moves it to the end instead of listing it twice.
  std::erase(arranged_, view);
  arranged_.push_back(view);
  addSubview(view);
  layoutArranged();
}

// Takes the view out of the arranged list only. It stays a subview and keeps its last frame, while
// the remaining views close the gap.
void UIStackView::removeArrangedSubview(const ViewRef& view) {
  std::erase(arranged_, view);
  layoutArranged();
}

void UIStackView::layoutArranged() {
  // Each arranged view keeps its own extent along the axis and takes the stack's across it.
  double at = 0;
  // Spacing is added after each view, so vertical heights of 20, 48 and 44 with a spacing of 14
  // start at y 0, 34 and 96.
  Rect own = bounds();
  for (const ViewRef& view : arranged_) {
    Rect f = view->frame();
    if (axis == LayoutAxis::Vertical) {
      view->setFrame(makeRect(0, at, own.size.width, f.size.height));
      at += f.size.height + spacing;
    } else {
      view->setFrame(makeRect(at, 0, f.size.width, own.size.height));
      at += f.size.width + spacing;
    }
  }
}

void UISegment::handleTap() {
  if (!enabled) return;
  auto control = std::dynamic_pointer_cast<UISegmentedControl>(superview());
  // Both flags must be on: the segment's own, checked above, and that of the control.
  if (!control || !control->enabled) return;
  const auto& all = control->segments();
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].get() == this) return control->selectByUser(static_cast<long>(i));
  }
}

std::shared_ptr<UISegmentedControl> UISegmentedControl::withItems(const std::vector<std::string>& titles) {
  auto control = make<UISegmentedControl>();
  for (const std::string& title : titles) {
    auto segment = make<UISegment>();
    segment->title = title;
    control->addSubview(segment);
    // Each segment goes into the view tree and into segments_ in title order, so a title's
    // position is its segment index. Nothing is selected at first.
    control->segments_.push_back(segment);
  }
  return control;
}

std::string UISegmentedControl::titleForSegment(long index) const {
  if (index < 0 || index >= numberOfSegments()) return {};
  return segments_[static_cast<size_t>(index)]->title;
}

void UISegmentedControl::setSelectedSegmentIndex(long index) {
  // An index out of range becomes kNoSegment, which matches no position, so the loop below clears
  // the flag on every segment.
  selected_ = index >= 0 && index < numberOfSegments() ? index : kNoSegment;
  for (size_t i = 0; i < segments_.size(); ++i)
    segments_[i]->selectedSegment = static_cast<long>(i) == selected_;
}

void UISegmentedControl::selectByUser(long index) {
  // Tapping the selected segment stops here, so targets hear only of real changes.
  if (index < 0 || index >= numberOfSegments() || index == selected_) return;
  setSelectedSegmentIndex(index);
  sendActionsForControlEvents(kControlEventValueChanged);
}

void registerScrollViewClasses() {
  objc::ClassBuilder(UIScrollView::kClassName, UIView::kClassName).instanceType<UIScrollView>().build();
  objc::ClassBuilder(UIStackView::kClassName, UIView::kClassName).instanceType<UIStackView>().build();
  objc::ClassBuilder(UISegment::kClassName, UIControl::kClassName).instanceType<UISegment>().build();
  objc::ClassBuilder(UISegmentedControl::kClassName, UIControl::kClassName)
      .instanceType<UISegmentedControl>()
      .method<UISegmentedControl>("selectedSegmentIndex", "q@:",
                                  [](UISegmentedControl& self, objc::Args&) {
                                    return objc::Value(int64_t(self.selectedSegmentIndex()));
                                  })
      .method<UISegmentedControl>("setSelectedSegmentIndex:", "v@:q",
                                  [](UISegmentedControl& self, objc::Args& a) {
                                    // An argument that does not read as an integer becomes -1 and
                                    // clears the selection.
                                    self.setSelectedSegmentIndex(a.at(0).asInt().value_or(-1));
                                  })
      .build();
}

}  // namespace uikit
