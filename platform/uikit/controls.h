// UIControl with target-action, UIButton (titles, colours and images per state) and UISwitch.
//
// Actions given as a runtime target and selector are sent through the runtime with the control as the
// argument; C++ actions are called directly. Both run in the order they were added.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/objc/selector.h"
#include "platform/uikit/label.h"

namespace uikit {

inline constexpr unsigned kControlEventTouchUpInside = 1u << 6;
inline constexpr unsigned kControlEventValueChanged = 1u << 12;
inline constexpr unsigned kControlEventPrimaryActionTriggered = 1u << 13;
inline constexpr unsigned kControlEventEditingDidBegin = 1u << 16;
inline constexpr unsigned kControlEventEditingChanged = 1u << 17;
inline constexpr unsigned kControlEventEditingDidEnd = 1u << 18;

inline constexpr unsigned kControlStateNormal = 0;
inline constexpr unsigned kControlStateHighlighted = 1;
inline constexpr unsigned kControlStateDisabled = 2;
inline constexpr unsigned kControlStateSelected = 4;

class UIControl : public UIView {
 public:
  static constexpr const char* kClassName = "UIControl";
  bool enabled = true;
  bool selected = false;
  unsigned state() const;

  void addTarget(const objc::Value& target, objc::Sel action, unsigned events);
  void addAction(unsigned events, std::function<void()> action);
  void removeAllActions() { actions_.clear(); }
  // removeTarget:nil action:NULL forControlEvents:: drops every target and action of those events.
  void removeTargetsForControlEvents(unsigned events);
  void sendActionsForControlEvents(unsigned events);
  // What a tap does once it reached this control (a switch toggles first).
  virtual void handleTap() { sendActionsForControlEvents(kControlEventTouchUpInside); }
  std::string stateSummary() const override { return enabled ? std::string() : "disabled"; }

 private:
  struct Action {
    unsigned events;
    objc::WeakRef target;
    bool hasTarget = false;
    objc::Sel selector;
    std::function<void()> call;
  };
  std::vector<Action> actions_;
};

class UIButton : public UIControl {
 public:
  static constexpr const char* kClassName = "UIButton";
  enum class Type { Custom = 0, System = 1 };
  static std::shared_ptr<UIButton> withType(Type type);
  Type buttonType = Type::Custom;
  EdgeInsets contentEdgeInsets;  // recorded, not applied

  void setTitle(const std::string& title, unsigned state = kControlStateNormal);
  // The title for the state, else the normal one.
  std::string titleForState(unsigned state) const;
  std::string currentTitle() const { return titleForState(this->state()); }
  void setTitleColor(const ColorRef& color, unsigned state = kControlStateNormal);
  ColorRef titleColorForState(unsigned state) const;
  void setImage(const ImageRef& image, unsigned state = kControlStateNormal);
  ImageRef imageForState(unsigned state) const;

  // Made on first use, as UIKit does, and kept as a subview.
  LabelRef titleLabel();
  // Null until an image was set.
  ImageViewRef imageView() const { return imageView_; }

  std::string displayText() const override { return currentTitle(); }

 private:
  std::map<unsigned, std::string> titles_;
  std::map<unsigned, ColorRef> titleColors_;
  std::map<unsigned, ImageRef> images_;
  LabelRef titleLabel_;
  ImageViewRef imageView_;
};
using ButtonRef = std::shared_ptr<UIButton>;

class UISwitch : public UIControl {
 public:
  static constexpr const char* kClassName = "UISwitch";
  bool on = false;
  ColorRef onTintColor;
  ColorRef thumbTintColor;
  void handleTap() override;
  std::string stateSummary() const override;
};
using SwitchRef = std::shared_ptr<UISwitch>;

void registerControlClasses();

}  // namespace uikit
