// A screen's member function as a callback that holds the screen weakly: a button's or recogniser's action
// must not keep alive the screen that owns the button (its window, navigation or presenter owns it), and
// does nothing once the screen is gone.
#pragma once

#include <functional>
#include <memory>

// `self` is the screen (or a base of it) as the runtime holds it; T its C++ class.
template <class T, class Base>
std::function<void()> weakAction(const std::shared_ptr<Base>& self, void (T::*action)()) {
  std::weak_ptr<Base> weak = self;
  return [weak, action] {
    if (auto strong = std::dynamic_pointer_cast<T>(weak.lock())) ((*strong).*action)();
  };
}
