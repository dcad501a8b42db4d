/*
 * Prints paths as text and keeps the layer tree consistent. A path is written element by element,
 * in order, in a notation close to SVG path data. In the tree a parent owns its sublayers and each
 * sublayer points back weakly; adding and removing update both sides, so a layer sits under one
 * parent at a time.
 */
#include "platform/uikit/layer.h"

#include <algorithm>
#include <cstdio>

#include "platform/objc/class_builder.h"
#include "platform/uikit/uikit.h"

namespace uikit {

std::string BezierPath::description() const {
  std::string out;
  // The longest element is a rounded rectangle: five numbers of at most 13 characters each plus 7
  // fixed ones make 72, which fits. %g keeps six significant digits, so 0.1 + 0.2 prints as 0.3.
  char buffer[96];
  for (const PathElement& e : elements) {
    if (!out.empty()) out += ' ';
    switch (e.kind) {
      case PathElement::Kind::Move:
        std::snprintf(buffer, sizeof buffer, "M %g %g", e.point.x, e.point.y);
        break;
      case PathElement::Kind::Line:
        std::snprintf(buffer, sizeof buffer, "L %g %g", e.point.x, e.point.y);
        break;
      case PathElement::Kind::Oval:
      case PathElement::Kind::Rect:
        std::snprintf(buffer, sizeof buffer, "%s %g %g %g %g", e.kind == PathElement::Kind::Oval ? "O" : "R",
                      e.rect.origin.x, e.rect.origin.y, e.rect.size.width, e.rect.size.height);
        break;
      case PathElement::Kind::RoundedRect:
        // Shares the letter R with the plain rectangle; the trailing r and radius tell the two
        // apart.
        std::snprintf(buffer, sizeof buffer, "R %g %g %g %g r%g", e.rect.origin.x, e.rect.origin.y,
                      e.rect.size.width, e.rect.size.height, e.radius);
        break;
      case PathElement::Kind::Close:
        std::snprintf(buffer, sizeof buffer, "Z");
        break;
    }
    out += buffer;
  }
  return out;
}

void CALayer::addSublayer(const LayerRef& layer) {
  // A layer that owned itself through its own list would never be freed.
  if (!layer || layer.get() == this) return;
  // Leaving the old parent first also means that adding a layer again to the same parent moves it
  // to the end instead of listing it twice.
  layer->removeFromSuperlayer();
  sublayers_.push_back(layer);
  layer->superlayer_ = std::static_pointer_cast<CALayer>(shared_from_this());
}

void CALayer::removeFromSuperlayer() {
  // The parent is locked before the link is cleared, and the lock keeps it alive while its list is
  // edited.
  auto parent = superlayer_.lock();
  superlayer_.reset();
  if (!parent) return;
  auto& list = parent->sublayers_;
  list.erase(std::remove_if(list.begin(), list.end(), [this](const LayerRef& l) { return l.get() == this; }),
             list.end());
}

void registerLayerClasses() {
  objc::ClassBuilder(CALayer::kClassName, "NSObject")
      .instanceType<CALayer>()
      .method<CALayer>("cornerRadius", "d@:", [](CALayer& self, objc::Args&) { return self.cornerRadius; })
      .method<CALayer>(
          "setCornerRadius:", "v@:d",
          [](CALayer& self, objc::Args& a) { self.cornerRadius = a.at(0).asDouble().value_or(0); })
      .method<CALayer>("masksToBounds", "B@:", [](CALayer& self, objc::Args&) { return self.masksToBounds; })
      .method<CALayer>(
          "setMasksToBounds:", "v@:B",
          [](CALayer& self, objc::Args& a) { self.masksToBounds = a.at(0).asBool().value_or(false); })
      .build();
  objc::ClassBuilder(CAShapeLayer::kClassName, CALayer::kClassName).instanceType<CAShapeLayer>().build();
}

}  // namespace uikit
