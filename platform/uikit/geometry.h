// Geometry of the headless UIKit: edge insets, affine transforms, rect helpers.
#pragma once

#include "platform/objc/value.h"

namespace uikit {

using objc::Point;
using objc::Rect;
using objc::Size;

struct EdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const EdgeInsets&) const = default;
};

// CGAffineTransform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  static AffineTransform identity() { return {}; }
  static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  bool isIdentity() const { return *this == AffineTransform{}; }
  bool operator==(const AffineTransform&) const = default;
};

inline Rect makeRect(double x, double y, double w, double h) {
  return Rect{{x, y}, {w, h}};
}
inline bool rectContains(const Rect& r, const Point& p) {
  return p.x >= r.origin.x && p.y >= r.origin.y && p.x < r.origin.x + r.size.width &&
         p.y < r.origin.y + r.size.height;
}

}  // namespace uikit
