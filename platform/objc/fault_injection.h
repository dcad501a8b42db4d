// Faults the simulated host injects into the runtime: a class or method that is missing, a method that
// raises, a stored property that is gone.
#pragma once

#include <string>
#include <string_view>

#include "platform/objc/runtime.h"

namespace objc::faults {

// False when there was no such class or method.
bool removeClass(std::string_view name);
bool removeMethod(Class* cls, std::string_view selector);
bool removeClassMethod(Class* cls, std::string_view selector);

// Messages `selector` to instances of cls (to cls itself, for the class variant) raise an objc::Exception
// with this name and reason. An own method has its implementation replaced; an inherited one is overridden on
// cls only. False when cls does not respond to the selector at all.
bool makeMethodRaise(Class* cls, std::string_view selector, std::string name, std::string reason);
bool makeClassMethodRaise(Class* cls, std::string_view selector, std::string name, std::string reason);

// Removes a stored property's declaration and its own accessors from cls (what KVC and the accessors reach).
bool dropProperty(Class* cls, std::string_view key);
// Removes an object's stored value for `key` (both "_key" and "key").
bool dropStoredKey(const Receiver& object, std::string_view key);

}  // namespace objc::faults
