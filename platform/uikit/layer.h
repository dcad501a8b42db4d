// CALayer and CAShapeLayer: the recorded look of a view (corners, border, shadow, mask) and shape layers
// with their paths kept as elements, so a test reads what would be drawn.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/objc/object.h"
#include "platform/uikit/color.h"
#include "platform/uikit/geometry.h"

namespace uikit {

inline constexpr const char* kCornerCurveCircular = "circular";
inline constexpr const char* kCornerCurveContinuous = "continuous";
inline constexpr const char* kLineCapButt = "butt";
inline constexpr const char* kLineCapRound = "round";
inline constexpr const char* kLineJoinMiter = "miter";
inline constexpr const char* kLineJoinRound = "round";

// A UIBezierPath as the elements it was built from.
struct PathElement {
  enum class Kind { Move, Line, Oval, Rect, RoundedRect, Close };
  Kind kind;
  Point point;        // Move, Line
  Rect rect;          // Oval, Rect, RoundedRect
  double radius = 0;  // RoundedRect
  bool operator==(const PathElement&) const = default;
};

struct BezierPath {
  std::vector<PathElement> elements;
  static BezierPath oval(Rect rect) { return {{{PathElement::Kind::Oval, {}, rect}}}; }
  static BezierPath roundedRect(Rect rect, double radius) {
    return {{{PathElement::Kind::RoundedRect, {}, rect, radius}}};
  }
  BezierPath& moveTo(Point p) { return add({PathElement::Kind::Move, p, {}}); }
  BezierPath& lineTo(Point p) { return add({PathElement::Kind::Line, p, {}}); }
  BezierPath& close() { return add({PathElement::Kind::Close, {}, {}}); }
  // "M 7.5 15 L 13.5 21", "O 0 0 30 30", "R 0 0 10 10 r4", "Z".
  std::string description() const;
  bool operator==(const BezierPath&) const = default;

 private:
  BezierPath& add(PathElement e) {
    elements.push_back(e);
    return *this;
  }
};

class CALayer;
using LayerRef = std::shared_ptr<CALayer>;

class CALayer : public objc::Object {
 public:
  static constexpr const char* kClassName = "CALayer";

  Rect frame;
  double cornerRadius = 0;
  std::string cornerCurve = kCornerCurveCircular;
  bool masksToBounds = false;
  double borderWidth = 0;
  ColorRef borderColor;
  ColorRef shadowColor;
  Size shadowOffset{0, -3};
  double shadowRadius = 3;
  double shadowOpacity = 0;
  LayerRef mask;

  const std::vector<LayerRef>& sublayers() const { return sublayers_; }
  void addSublayer(const LayerRef& layer);
  void removeFromSuperlayer();
  std::shared_ptr<CALayer> superlayer() const { return superlayer_.lock(); }

 private:
  std::vector<LayerRef> sublayers_;
  std::weak_ptr<CALayer> superlayer_;
};

class CAShapeLayer : public CALayer {
 public:
  static constexpr const char* kClassName = "CAShapeLayer";
  BezierPath path;
  ColorRef fillColor;    // null: no fill
  ColorRef strokeColor;  // null: no stroke
  double lineWidth = 1;
  std::string lineCap = kLineCapButt;
  std::string lineJoin = kLineJoinMiter;
  double strokeStart = 0;
  double strokeEnd = 1;
};
using ShapeLayerRef = std::shared_ptr<CAShapeLayer>;

void registerLayerClasses();

}  // namespace uikit
