/*
 * Makes constraints from anchors, records them on views and prints them as text. An anchor names
 * one attribute of one item, and joining two anchors gives an inactive constraint. Activating it
 * stores it in the view found through its first item, and deactivating takes it out again. Items
 * are referred to weakly, so a constraint does not keep a view alive.
 */
#include "platform/uikit/layout.h"

#include <cstdio>

#include "platform/objc/class_builder.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view.h"

namespace uikit {
namespace {

// The view that keeps a constraint: its first item, or the owning view of a layout guide.
std::shared_ptr<UIView> holderOf(const std::shared_ptr<objc::Object>& item) {
  if (auto view = std::dynamic_pointer_cast<UIView>(item)) return view;
  // A guide is not a view, so its constraint goes to the view that owns it. The result is null
  // when no owner was set or the owner has gone.
  if (auto guide = std::dynamic_pointer_cast<UILayoutGuide>(item)) return guide->owningView.lock();
  return nullptr;
}

// A guide is named through its owner: with identifier "margins" in a view described as "<UIView>"
// it gives "<UIView>.margins", and "nil.margins" once that view has gone.
std::string itemName(const std::shared_ptr<objc::Object>& item) {
  if (!item) return "nil";
  if (auto guide = std::dynamic_pointer_cast<UILayoutGuide>(item)) {
    auto owner = guide->owningView.lock();
    return (owner ? owner->description() : std::string("nil")) + "." + guide->identifier;
  }
  return item->description();
}

}  // namespace

const char* attributeName(LayoutAttribute attribute) {
  switch (attribute) {
    case LayoutAttribute::None:
      return "none";
    case LayoutAttribute::Left:
      return "left";
    case LayoutAttribute::Right:
      return "right";
    case LayoutAttribute::Top:
      return "top";
    case LayoutAttribute::Bottom:
      return "bottom";
    case LayoutAttribute::Leading:
      return "leading";
    case LayoutAttribute::Trailing:
      return "trailing";
    case LayoutAttribute::Width:
      return "width";
    case LayoutAttribute::Height:
      return "height";
    case LayoutAttribute::CenterX:
      return "centerX";
    case LayoutAttribute::CenterY:
      return "centerY";
  }
  // Reached only by a value outside the enumeration. Without a default case in the switch, the
  // compiler can warn when a new attribute is not handled.
  return "none";
}

void NSLayoutConstraint::setActive(bool active) {
  // Asking for the current state does nothing, so activating twice stores the constraint once.
  if (active == active_) return;
  // Set before the view is told, so isActive() already gives the new answer during that call. The
  // flag changes even when there is no view to tell.
  active_ = active;
  auto holder = holderOf(firstItem.lock());
  if (!holder) return;
  if (active) {
    holder->addConstraint(std::static_pointer_cast<NSLayoutConstraint>(shared_from_this()));
  } else {
    // The view may hold the last reference to this constraint, so nothing here touches the object
    // after the removal.
    holder->removeConstraint(*this);
  }
}

void NSLayoutConstraint::activate(const std::vector<ConstraintRef>& constraints) {
  for (const ConstraintRef& c : constraints) {
    // Null entries are skipped, and the rest are activated in list order.
    if (c) c->setActive(true);
  }
}

std::string NSLayoutConstraint::description() const {
  const char* op = relation == LayoutRelation::Equal         ? "="
                   : relation == LayoutRelation::LessOrEqual ? "<="
                                                             : ">=";
  std::string out = std::string(attributeName(firstAttribute)) + " " + op + " ";
  auto second = secondItem.lock();
  char number[48];
  // An expired second item looks the same as none: "top = <UIView>.top + 88" prints as "top = 88"
  // after that view has gone.
  if (!second) {
    std::snprintf(number, sizeof number, "%g", constant);
    return out + number;
  }
  out += itemName(second) + "." + attributeName(secondAttribute);
  // A multiplier of 1 and a constant of 0 are left out. With 0.5 and -8 the text reads "width =
  // <UIView>.width * 0.5 - 8".
  if (multiplier != 1) {
    std::snprintf(number, sizeof number, " * %g", multiplier);
    out += number;
  }
  if (constant != 0) {
    // The sign is printed apart from the magnitude, so -8 shows as "- 8" and not "+ -8".
    std::snprintf(number, sizeof number, " %c %g", constant < 0 ? '-' : '+',
                  constant < 0 ? -constant : constant);
    out += number;
  }
  return out;
}

ConstraintRef LayoutAnchor::constraint(LayoutRelation relation, const LayoutAnchor& other,
                                       double constant) const {
  // The result is inactive and has multiplier 1; a caller that wants a ratio sets the multiplier
  // on it.
  auto made = make<NSLayoutConstraint>();
  made->firstItem = item;
  made->firstAttribute = attribute;
  made->relation = relation;
  made->secondItem = other.item;
  made->secondAttribute = other.attribute;
  made->constant = constant;
  return made;
}

ConstraintRef LayoutAnchor::equalToConstant(double constant) const {
  // The empty anchor leaves the second item unset, which is what marks a comparison with a
  // constant.
  return constraint(LayoutRelation::Equal, LayoutAnchor{}, constant);
}
ConstraintRef LayoutAnchor::lessOrEqualToConstant(double constant) const {
  return constraint(LayoutRelation::LessOrEqual, LayoutAnchor{}, constant);
}
ConstraintRef LayoutAnchor::greaterOrEqualToConstant(double constant) const {
  return constraint(LayoutRelation::GreaterOrEqual, LayoutAnchor{}, constant);
}

LayoutAnchor UILayoutGuide::anchor(LayoutAttribute attribute) {
  // The guide must already be owned by a shared pointer; the anchor itself keeps only a weak one.
  return LayoutAnchor{shared_from_this(), attribute};
}

void registerLayoutClasses() {
  // "setActive:" goes through the C++ setter and so also updates the view's list, while
  // "setConstant:" only writes the field. An argument that does not convert counts as false or 0.
  objc::ClassBuilder(NSLayoutConstraint::kClassName, "NSObject")
      .instanceType<NSLayoutConstraint>()
      .method<NSLayoutConstraint>("constant",
                                  "d@:", [](NSLayoutConstraint& self, objc::Args&) { return self.constant; })
      .method<NSLayoutConstraint>(
          "setConstant:", "v@:d",
          [](NSLayoutConstraint& self, objc::Args& a) { self.constant = a.at(0).asDouble().value_or(0); })
      .method<NSLayoutConstraint>(
          "isActive", "B@:", [](NSLayoutConstraint& self, objc::Args&) { return self.isActive(); })
      .method<NSLayoutConstraint>(
          "setActive:", "v@:B",
          [](NSLayoutConstraint& self, objc::Args& a) { self.setActive(a.at(0).asBool().value_or(false)); })
      .build();
  objc::ClassBuilder(UILayoutGuide::kClassName, "NSObject").instanceType<UILayoutGuide>().build();
}

}  // namespace uikit
