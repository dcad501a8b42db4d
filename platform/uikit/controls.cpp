/*
 * Keeps each control's list of actions and runs the matching ones when an event is sent, and picks
 * a button's title, colour and image by control state. A tap enters through handleTap, which ends
 * in sendActionsForControlEvents. Button content sits in maps keyed by the exact state bits, with
 * the normal entry as fallback, and the setters push the value for the present state into subviews
 * made on first need. The runtime methods registered at the end call the same C++ methods or set
 * the same fields.
 */
#include "platform/uikit/controls.h"

#include "platform/objc/class_builder.h"
#include "platform/objc/code_owner.h"
#include "platform/uikit/uikit.h"

namespace uikit {

// Built from the flags on each call: disabled and selected together give 2 | 4 = 6. The per-state
// maps are searched for that whole number, so a button in state 6 falls back to the normal entry
// even when 2 or 4 has one.
unsigned UIControl::state() const {
  unsigned s = kControlStateNormal;
  if (!enabled) s |= kControlStateDisabled;
  if (selected) s |= kControlStateSelected;
  return s;
}

// The target is held weakly. hasTarget remembers whether it was non-nil at this point; an entry
// added with nil is stored but sends nothing.
void UIControl::addTarget(const objc::Value& target, objc::Sel action, unsigned events) {
  Action entry{events, objc::WeakRef(target), !target.isNil(), action, {}};
  actions_.push_back(std::move(entry));
}

void UIControl::removeTargetsForControlEvents(unsigned events) {
  std::erase_if(actions_, [events](const Action& a) { return (a.events & events) != 0; });
}

void UIControl::addAction(unsigned events, std::function<void()> action) {
  actions_.push_back(Action{events, {}, false, {}, objc::ownedByRunningCode(std::move(action))});
}

// An entry matches when it shares any bit with events. Because of the copy, an action removed by
// an earlier one still runs in this round, and one added waits for the next send.
void UIControl::sendActionsForControlEvents(unsigned events) {
  std::vector<Action> snapshot = actions_;  // an action may add or remove others
  objc::Value self = selfValue(*this);
  for (const Action& action : snapshot) {
    if (!(action.events & events)) continue;
    if (action.call) {
      action.call();
    } else if (action.hasTarget) {
      // A target released since it was added locks to nil and is passed over.
      objc::Value target = action.target.lock();
      if (!target.isNil()) objc::send(target, action.selector, objc::Args{self});
    }
  }
}

std::shared_ptr<UIButton> UIButton::withType(Type type) {
  auto button = make<UIButton>();
  button->buttonType = type;
  return button;
}

void UIButton::setTitle(const std::string& title, unsigned state) {
  titles_[state] = title;
  // Shows the title of the present state, not the one just given: a disabled title set on an
  // enabled button is stored while the label keeps the normal one.
  titleLabel()->text = currentTitle();
}

std::string UIButton::titleForState(unsigned state) const {
  auto found = titles_.find(state);
  if (found == titles_.end()) found = titles_.find(kControlStateNormal);
  return found == titles_.end() ? std::string() : found->second;
}

void UIButton::setTitleColor(const ColorRef& color, unsigned state) {
  titleColors_[state] = color;
  // The normal colour also matters in other states, as their fallback. A colour for some other
  // state cannot change what is shown, so the label is neither touched nor created.
  if (state == this->state() || state == kControlStateNormal)
    titleLabel()->textColor = titleColorForState(this->state());
}

ColorRef UIButton::titleColorForState(unsigned state) const {
  auto found = titleColors_.find(state);
  if (found == titleColors_.end()) found = titleColors_.find(kControlStateNormal);
  return found == titleColors_.end() ? nullptr : found->second;
}

void UIButton::setImage(const ImageRef& image, unsigned state) {
  images_[state] = image;
  // The first image for whatever state makes the view; it shows null while neither the present
  // state nor normal has an image.
  if (!imageView_) {
    imageView_ = make<UIImageView>();
    addSubview(imageView_);
  }
  imageView_->image = imageForState(this->state());
}

ImageRef UIButton::imageForState(unsigned state) const {
  auto found = images_.find(state);
  if (found == images_.end()) found = images_.find(kControlStateNormal);
  return found == images_.end() ? nullptr : found->second;
}

LabelRef UIButton::titleLabel() {
  if (!titleLabel_) {
    titleLabel_ = make<UILabel>();
    // Touches on the text are meant for the button, so the label must not take them.
    titleLabel_->userInteractionEnabled = false;
    addSubview(titleLabel_);
  }
  return titleLabel_;
}

void UISwitch::handleTap() {
  // The flip comes first so that actions reading on see the new value.
  on = !on;
  sendActionsForControlEvents(kControlEventValueChanged);
}

std::string UISwitch::stateSummary() const {
  std::string s = on ? "on" : "off";
  if (!enabled) s += " disabled";
  return s;
}

void registerControlClasses() {
  objc::ClassBuilder(UIControl::kClassName, UIView::kClassName)
      .instanceType<UIControl>()
      .method<UIControl>("isEnabled", "B@:", [](UIControl& self, objc::Args&) { return self.enabled; })
      .method<UIControl>(
          "setEnabled:", "v@:B",
          [](UIControl& self, objc::Args& a) { self.enabled = a.at(0).asBool().value_or(true); })
      .method<UIControl>("addTarget:action:forControlEvents:", "v@:@:Q",
                         [](UIControl& self, objc::Args& a) {
                           self.addTarget(a.at(0), objc::sel(a.at(1).stringOr()),
                                          static_cast<unsigned>(a.at(2).asUInt().value_or(0)));
                         })
      .method<UIControl>(
          "sendActionsForControlEvents:", "v@:Q",
          [](UIControl& self, objc::Args& a) {
            // A mask that does not read as a number becomes 0, which shares no bit with any entry,
            // so nothing runs.
            self.sendActionsForControlEvents(static_cast<unsigned>(a.at(0).asUInt().value_or(0)));
          })
      .build();
  objc::ClassBuilder(UIButton::kClassName, UIControl::kClassName)
      .instanceType<UIButton>()
      .method<UIButton>("setTitle:forState:", "v@:@Q",
                        [](UIButton& self, objc::Args& a) {
                          self.setTitle(a.at(0).stringOr(),
                                        static_cast<unsigned>(a.at(1).asUInt().value_or(0)));
                        })
      .method<UIButton>(
          "titleForState:", "@@:Q",
          [](UIButton& self, objc::Args& a) {
            return objc::Value(self.titleForState(static_cast<unsigned>(a.at(0).asUInt().value_or(0))));
          })
      .method<UIButton>("setTitleColor:forState:", "v@:@Q",
                        [](UIButton& self, objc::Args& a) {
                          self.setTitleColor(as<UIColor>(a.at(0)),
                                             static_cast<unsigned>(a.at(1).asUInt().value_or(0)));
                        })
      .method<UIButton>("titleLabel",
                        "@@:", [](UIButton& self, objc::Args&) { return toValue(self.titleLabel()); })
      .build();
  objc::ClassBuilder(UISwitch::kClassName, UIControl::kClassName)
      .instanceType<UISwitch>()
      .method<UISwitch>("isOn", "B@:", [](UISwitch& self, objc::Args&) { return self.on; })
      .method<UISwitch>("setOn:", "v@:B",
                        [](UISwitch& self, objc::Args& a) { self.on = a.at(0).asBool().value_or(false); })
      .build();
}

}  // namespace uikit
