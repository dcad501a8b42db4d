// HandedOver<T>: a delegate or data source, held weakly as UIKit holds it, with the owner of the code that
// handed it over, so that UIKit's calls to it run as that code (objc::callAsOwner): a library's delegate
// runs as the library's code whoever drives UIKit.
#pragma once

#include <memory>
#include <utility>

#include "platform/objc/code_owner.h"

namespace uikit {

template <class T>
class HandedOver {
 public:
  void set(std::weak_ptr<T> held) {
    held_ = std::move(held);
    owner_ = objc::runningCodeOwner();
  }
  std::shared_ptr<T> lock() const { return held_.lock(); }
  // Runs fn, which calls the delegate, as the code that handed it over.
  template <class F>
  decltype(auto) as(F&& fn) const {
    return objc::callAsOwner(owner_, std::forward<F>(fn));
  }

 private:
  std::weak_ptr<T> held_;
  objc::CodeOwner owner_ = objc::CodeOwner::App;
};

}  // namespace uikit
