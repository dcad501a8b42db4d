// UIView: a node of the view tree with its geometry, look and layer, ordered subviews, tags, recorded
// constraints and hit testing.
//
// Hit testing goes through the runtime (hitTest:withEvent:), so a host subclass that overrides it is asked;
// the default skips hidden views, views without user interaction and views with alpha below 0.01. Frames
// are in the superview's coordinates; transforms are recorded, not applied to geometry.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/objc/object.h"
#include "platform/uikit/color.h"
#include "platform/uikit/geometry.h"
#include "platform/uikit/layer.h"
#include "platform/uikit/layout.h"

namespace uikit {

class UIView;
class UIWindow;
class UIGestureRecognizer;
using ViewRef = std::shared_ptr<UIView>;
using WindowRef = std::shared_ptr<UIWindow>;
using GestureRecognizerRef = std::shared_ptr<UIGestureRecognizer>;

enum class UserInterfaceStyle { Unspecified = 0, Light = 1, Dark = 2 };
enum class ContentMode { ScaleToFill = 0, ScaleAspectFit = 1, ScaleAspectFill = 2, Center = 4 };

// UIViewAutoresizing bits: recorded, not applied (nothing resizes a view here).
inline constexpr unsigned kAutoresizingFlexibleWidth = 1u << 1;
inline constexpr unsigned kAutoresizingFlexibleHeight = 1u << 4;

class UIView : public objc::Object {
 public:
  static constexpr const char* kClassName = "UIView";
  UIView();

  // --- Geometry
  Rect frame() const { return frame_; }
  void setFrame(Rect frame);
  Rect bounds() const { return Rect{{0, 0}, frame_.size}; }
  Point center() const;
  // A point in this view's coordinates in its window's (or its root's) coordinates, and back.
  Point convertToRoot(Point point) const;
  Point convertFromRoot(Point point) const;

  // --- Tree
  const std::vector<ViewRef>& subviews() const { return subviews_; }
  ViewRef superview() const { return superview_.lock(); }
  // The window this view is in (itself for a window), or null.
  WindowRef window() const;
  void addSubview(const ViewRef& view);
  // Clamped to the end; a view already here moves.
  void insertSubview(const ViewRef& view, size_t index);
  void bringSubviewToFront(const ViewRef& view);
  void sendSubviewToBack(const ViewRef& view);
  void removeFromSuperview();
  bool isDescendantOf(const UIView& ancestor) const;
  // UIKit's rule: this view when its tag matches, else the first match of a depth-first search of the
  // subviews in order.
  ViewRef viewWithTag(long tag);

  // --- Look and state
  long tag = 0;
  bool hidden = false;
  double alpha = 1;
  AffineTransform transform;
  ColorRef backgroundColor;
  ColorRef tintColor;
  bool userInteractionEnabled = true;
  bool translatesAutoresizingMaskIntoConstraints = true;
  unsigned autoresizingMask = 0;
  ContentMode contentMode = ContentMode::ScaleToFill;
  UserInterfaceStyle overrideUserInterfaceStyle = UserInterfaceStyle::Unspecified;
  std::string accessibilityIdentifier;
  bool clipsToBounds() const { return layer_->masksToBounds; }
  void setClipsToBounds(bool clips) { layer_->masksToBounds = clips; }
  // Insets set on this view, else the window's.
  EdgeInsets safeAreaInsets() const;
  void setSafeAreaInsets(EdgeInsets insets) { safeAreaInsets_ = insets; }
  const LayerRef& layer() const { return layer_; }

  // --- Layout
  LayoutAnchor anchor(LayoutAttribute attribute);
  LayoutAnchor topAnchor() { return anchor(LayoutAttribute::Top); }
  LayoutAnchor bottomAnchor() { return anchor(LayoutAttribute::Bottom); }
  LayoutAnchor leadingAnchor() { return anchor(LayoutAttribute::Leading); }
  LayoutAnchor trailingAnchor() { return anchor(LayoutAttribute::Trailing); }
  LayoutAnchor widthAnchor() { return anchor(LayoutAttribute::Width); }
  LayoutAnchor heightAnchor() { return anchor(LayoutAttribute::Height); }
  LayoutAnchor centerXAnchor() { return anchor(LayoutAttribute::CenterX); }
  LayoutAnchor centerYAnchor() { return anchor(LayoutAttribute::CenterY); }
  const LayoutGuideRef& safeAreaLayoutGuide();
  // Active constraints whose first item is this view or one of its layout guides.
  const std::vector<ConstraintRef>& constraints() const { return constraints_; }
  void addConstraint(const ConstraintRef& constraint);
  void removeConstraint(const NSLayoutConstraint& constraint);

  // --- Gesture recognisers, held by the view
  void addGestureRecognizer(const GestureRecognizerRef& recognizer);
  void removeGestureRecognizer(const GestureRecognizerRef& recognizer);
  const std::vector<GestureRecognizerRef>& gestureRecognizers() const { return recognizers_; }

  // --- First responder, one per window. A view leaving its window resigns first. A text input becoming
  // first responder posts the keyboard's will-show (again when focus moves between inputs); resigning
  // without another input taking over posts will-hide.
  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool becomeFirstResponder();
  virtual bool resignFirstResponder();
  bool isFirstResponder() const;
  // Resigns the first responder when it is this view or inside it (endEditing:). Answers whether one
  // was resigned.
  bool endEditing(bool force);

  // --- Hit testing, in this view's coordinates
  bool pointInside(Point point) const;
  // The deepest view under the point that takes touches, asked through the runtime; null when none.
  ViewRef hitTest(Point point);
  // The default rule (what UIView's hitTest:withEvent: runs).
  ViewRef defaultHitTest(Point point);

  // --- Inspection
  // The text this view shows (a label's text, a button's title, a field's text), empty when none.
  virtual std::string displayText() const { return {}; }
  // Extra states for the tree dump ("disabled", "on", ...).
  virtual std::string stateSummary() const { return {}; }

  ViewRef sharedSelf() { return std::static_pointer_cast<UIView>(shared_from_this()); }

 protected:
  // Sent through the runtime after the view joined or left a superview; movedToWindow runs for it and
  // every view inside it.
  void notifyMoved();
  virtual void movedToWindow() {}
  // Asked before the view takes first responder (a delegate may refuse); default: canBecomeFirstResponder.
  virtual bool shouldBecomeFirstResponder() { return canBecomeFirstResponder(); }
  virtual void didBecomeFirstResponder() {}
  virtual void didResignFirstResponder() {}
  // Whether the keyboard is up while this view is first responder.
  virtual bool showsKeyboard() const { return false; }

 private:
  void detachFromSuperview();
  // Resigns; a hand-over to another input keeps the keyboard up.
  bool resign(bool handingOver);

  Rect frame_;
  std::weak_ptr<UIView> superview_;
  std::vector<ViewRef> subviews_;
  LayerRef layer_;
  std::optional<EdgeInsets> safeAreaInsets_;
  LayoutGuideRef safeArea_;
  std::vector<ConstraintRef> constraints_;
  std::vector<GestureRecognizerRef> recognizers_;
};

void registerViewClass();

}  // namespace uikit
