// objc::synchronized: the @synchronized block: runs fn holding the object's recursive lock.
#pragma once

#include <mutex>
#include <utility>

#include "platform/objc/object.h"
#include "platform/objc/value.h"

namespace objc {

namespace detail {
// The lock shared by values without identity (strings, numbers, collections).
std::recursive_mutex& valueMonitor();
}  // namespace detail

// Nil takes no lock, as on the phone. A value that is not an object locks one lock shared by all such values.
// Exceptions from fn pass through, with the lock released.
template <class F>
decltype(auto) synchronized(const Value& object, F&& fn) {
  if (object.isNil()) return std::forward<F>(fn)();
  ObjectRef owner = object.asObject();  // keeps the lock alive for the whole block
  std::lock_guard lock(owner ? owner->monitor() : detail::valueMonitor());
  return std::forward<F>(fn)();
}

}  // namespace objc
