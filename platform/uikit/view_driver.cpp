#include "platform/uikit/view_driver.h"

#include <cstdio>

#include "platform/objc/class.h"
#include "platform/uikit/controls.h"

namespace uikit {
namespace {

void dump(const ViewRef& view, int depth, std::string& out) {
  char frame[96];
  Rect f = view->frame();
  std::snprintf(frame, sizeof frame, " (%g %g; %g %g)", f.origin.x, f.origin.y, f.size.width, f.size.height);
  out.append(static_cast<size_t>(depth) * 2, ' ');
  out += view->isa() ? view->isa()->name() : "UIView";
  out += frame;
  if (view->tag != 0) out += " tag " + std::to_string(view->tag);
  std::string text = view->displayText();
  if (!text.empty()) out += " \"" + text + "\"";
  if (view->hidden) out += " hidden";
  if (view->alpha < 1) {
    char alpha[32];
    std::snprintf(alpha, sizeof alpha, " alpha %g", view->alpha);
    out += alpha;
  }
  if (!view->userInteractionEnabled) out += " no-touches";
  std::string state = view->stateSummary();
  if (!state.empty()) out += " " + state;
  out += '\n';
  for (const ViewRef& child : view->subviews()) dump(child, depth + 1, out);
}

void collect(const ViewRef& view, std::vector<ViewRef>& out) {
  out.push_back(view);
  for (const ViewRef& child : view->subviews()) collect(child, out);
}

bool handle(const ViewRef& view) {
  for (ViewRef v = view; v; v = v->superview()) {
    if (auto control = std::dynamic_pointer_cast<UIControl>(v)) {
      if (!control->enabled) return false;
      control->handleTap();
      return true;
    }
  }
  return false;
}

}  // namespace

std::string dumpTree(const ViewRef& root) {
  std::string out;
  if (root) dump(root, 0, out);
  return out;
}

std::vector<ViewRef> allViews(const ViewRef& root) {
  std::vector<ViewRef> out;
  if (root) collect(root, out);
  return out;
}

ViewRef findViewWithText(const ViewRef& root, std::string_view text) {
  for (const ViewRef& v : allViews(root)) {
    if (v->displayText() == text) return v;
  }
  return nullptr;
}

ViewRef findViewContainingText(const ViewRef& root, std::string_view text) {
  for (const ViewRef& v : allViews(root)) {
    if (v->displayText().find(text) != std::string::npos) return v;
  }
  return nullptr;
}

bool isTappable(const UIView& view) {
  for (const UIView* v = &view; v;) {
    if (v->hidden || v->alpha < 0.01 || !v->userInteractionEnabled) return false;
    if (auto control = dynamic_cast<const UIControl*>(v); control && !control->enabled) return false;
    ViewRef parent = v->superview();
    v = parent.get();
  }
  return true;
}

bool tap(const ViewRef& view) {
  if (!view || !isTappable(*view)) return false;
  return handle(view);
}

bool tapAt(const ViewRef& window, Point point) {
  if (!window) return false;
  ViewRef hit = window->hitTest(point);
  return hit && handle(hit);
}

bool typeText(const TextFieldRef& field, const std::string& text) {
  if (!field || !isTappable(*field)) return false;
  field->type(text);
  return true;
}

}  // namespace uikit
