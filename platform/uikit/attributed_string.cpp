/*
 * Stores styling as a list of runs that lie in order, without gaps, from 0 to length_. make starts
 * the list, append extends it, and the two add methods go through change, which cuts runs at the
 * range's edges and then edits whole runs. Neighbouring runs with equal attributes are not merged
 * again.
 */
#include "platform/uikit/attributed_string.h"

#include "platform/objc/class_builder.h"
#include "platform/uikit/uikit.h"

namespace uikit {

AttributedStringRef NSAttributedString::make(std::string text, ColorRef foreground, FontRef font,
                                             std::optional<ParagraphStyle> paragraph) {
  auto made = uikit::make<NSAttributedString>();
  made->text_ = std::move(text);
  made->foreground_ = std::move(foreground);
  made->font_ = std::move(font);
  made->paragraph_ = paragraph;
  made->length_ = foundation::length(made->text_);
  // Empty text gets no run, so attributesAt answers empty attributes for it even when make() was
  // given a colour.
  if (made->length_ > 0) made->runs_.push_back(Run{0, made->length_, {made->foreground_, made->font_}});
  return made;
}

TextAttributes NSAttributedString::attributesAt(size_t index) const {
  for (const Run& run : runs_) {
    if (index >= run.location && index < run.location + run.length) return run.attributes;
  }
  return {};
}

void NSAttributedString::append(const NSAttributedString& other) {
  // Appended runs move by the old length, so length_ must grow after this loop: a run at 0 of
  // length 3 added to a text of length 5 lands at 5.
  for (const Run& run : other.runs_) runs_.push_back(Run{length_ + run.location, run.length, run.attributes});
  text_ += other.text_;
  length_ += other.length_;
}

size_t NSAttributedString::splitAt(size_t at) {
  for (size_t i = 0; i < runs_.size(); ++i) {
    Run& run = runs_[i];
    if (run.location == at) return i;
    if (at > run.location && at < run.location + run.length) {
      // Splitting {0, 10} at 4 leaves {0, 4} and inserts {4, 6} at the next position. The tail is
      // built before the run is shortened, and the insert may invalidate the run reference, so
      // nothing uses it afterwards.
      Run tail{at, run.location + run.length - at, run.attributes};
      run.length = at - run.location;
      runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
      return i + 1;
    }
  }
  return runs_.size();
}

template <class F>
void NSAttributedString::change(foundation::Range range, F&& apply) {
  if (!range.found() || range.length == 0 || range.location + range.length > length_) return;
  size_t first = splitAt(range.location);
  // The start is cut first, as the later cut cannot move it. For location 2, length 3 in one run
  // of 10, first is 1 and end is 2, so only the middle run changes.
  size_t end = splitAt(range.location + range.length);
  for (size_t i = first; i < end; ++i) apply(runs_[i].attributes);
}

void NSAttributedString::addForegroundColor(const ColorRef& color, foundation::Range range) {
  change(range, [&](TextAttributes& a) { a.foreground = color; });
}

void NSAttributedString::addFont(const FontRef& font, foundation::Range range) {
  change(range, [&](TextAttributes& a) { a.font = font; });
}

void registerAttributedStringClass() {
  objc::ClassBuilder(NSAttributedString::kClassName, "NSObject")
      .instanceType<NSAttributedString>()
      .method<NSAttributedString>(
          "string", "@@:", [](NSAttributedString& self, objc::Args&) { return objc::Value(self.string()); })
      .build();
}

}  // namespace uikit
