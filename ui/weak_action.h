// A screen's member function as the action of its controls, gesture recognisers and observers, holding the
// screen weakly: an action must not keep alive the screen that owns the control (its window, navigation or
// presenter owns it), and does nothing once the screen is gone. This is how the kit and the screens call a
// member from a control.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

// Calls `action` on `self` while it lives. `self` is the screen (or a base of it) as the runtime holds it; T
// its C++ class. What the action's caller passes goes on to a member function that takes it (a
// notification, a typed text); a member function that takes nothing ignores it (a recogniser passing itself).
template <class T, class Base, class... Params>
auto weakAction(const std::shared_ptr<Base>& self, void (T::*action)(Params...)) {
  return [weak = std::weak_ptr<Base>(self), action]([[maybe_unused]] auto&&... args) {
    std::shared_ptr<T> strong = std::dynamic_pointer_cast<T>(weak.lock());
    if (!strong) return;
    if constexpr (sizeof...(Params) == 0) {
      ((*strong).*action)();
    } else {
      ((*strong).*action)(std::forward<decltype(args)>(args)...);
    }
  };
}

// The same for a member function told the control it acts for: the control is held weakly too (it holds its
// own action) and handed over as the member function takes it, shared or by reference; nothing happens once
// either is gone.
template <class T, class Base, class Param, class Control>
auto weakAction(const std::shared_ptr<Base>& self, void (T::*action)(Param),
                const std::shared_ptr<Control>& control) {
  return [weak = std::weak_ptr<Base>(self), sender = std::weak_ptr<Control>(control), action] {
    std::shared_ptr<T> strong = std::dynamic_pointer_cast<T>(weak.lock());
    std::shared_ptr<Control> shown = sender.lock();
    if (!strong || !shown) return;
    if constexpr (std::is_convertible_v<const std::shared_ptr<Control>&, Param>) {
      ((*strong).*action)(shown);
    } else {
      ((*strong).*action)(*shown);
    }
  };
}
