// Auto Layout recorded as data: anchors, constraints and layout guides. Nothing solves them; tests read the
// constraints a screen activated.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/objc/object.h"

namespace uikit {

class UIView;

enum class LayoutAttribute {
  None,
  Left,
  Right,
  Top,
  Bottom,
  Leading,
  Trailing,
  Width,
  Height,
  CenterX,
  CenterY
};
enum class LayoutRelation { LessOrEqual = -1, Equal = 0, GreaterOrEqual = 1 };

const char* attributeName(LayoutAttribute attribute);

class NSLayoutConstraint;
using ConstraintRef = std::shared_ptr<NSLayoutConstraint>;

class NSLayoutConstraint : public objc::Object {
 public:
  static constexpr const char* kClassName = "NSLayoutConstraint";

  std::weak_ptr<objc::Object> firstItem;
  LayoutAttribute firstAttribute = LayoutAttribute::None;
  LayoutRelation relation = LayoutRelation::Equal;
  std::weak_ptr<objc::Object> secondItem;  // empty for a constant
  LayoutAttribute secondAttribute = LayoutAttribute::None;
  double multiplier = 1;
  double constant = 0;

  bool isActive() const { return active_; }
  // Activating keeps the constraint in its first item's view (the owning view of a layout guide).
  void setActive(bool active);
  static void activate(const std::vector<ConstraintRef>& constraints);

  // "top = <UIView>.top + 88", "width <= 320".
  std::string description() const override;

 private:
  bool active_ = false;
};

// An anchor of a view or layout guide: one attribute of one item.
struct LayoutAnchor {
  std::weak_ptr<objc::Object> item;
  LayoutAttribute attribute = LayoutAttribute::None;

  ConstraintRef constraint(LayoutRelation relation, const LayoutAnchor& other, double constant = 0) const;
  ConstraintRef equalTo(const LayoutAnchor& other, double constant = 0) const {
    return constraint(LayoutRelation::Equal, other, constant);
  }
  ConstraintRef lessOrEqualTo(const LayoutAnchor& other, double constant = 0) const {
    return constraint(LayoutRelation::LessOrEqual, other, constant);
  }
  ConstraintRef greaterOrEqualTo(const LayoutAnchor& other, double constant = 0) const {
    return constraint(LayoutRelation::GreaterOrEqual, other, constant);
  }
  ConstraintRef equalToConstant(double constant) const;
  ConstraintRef lessOrEqualToConstant(double constant) const;
  ConstraintRef greaterOrEqualToConstant(double constant) const;
};

class UILayoutGuide : public objc::Object {
 public:
  static constexpr const char* kClassName = "UILayoutGuide";
  std::weak_ptr<UIView> owningView;
  std::string identifier;

  LayoutAnchor anchor(LayoutAttribute attribute);
  LayoutAnchor topAnchor() { return anchor(LayoutAttribute::Top); }
  LayoutAnchor bottomAnchor() { return anchor(LayoutAttribute::Bottom); }
  LayoutAnchor leadingAnchor() { return anchor(LayoutAttribute::Leading); }
  LayoutAnchor trailingAnchor() { return anchor(LayoutAttribute::Trailing); }
  LayoutAnchor centerXAnchor() { return anchor(LayoutAttribute::CenterX); }
  LayoutAnchor centerYAnchor() { return anchor(LayoutAttribute::CenterY); }
};
using LayoutGuideRef = std::shared_ptr<UILayoutGuide>;

void registerLayoutClasses();

}  // namespace uikit
