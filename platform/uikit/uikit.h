// The headless UIKit's process state and object creation.
//
// Every UIKit class is registered in the current process's runtime the first time UIKit is used
// (ensureInstalled), so that host subclasses and method replacements see them. Objects are made with
// make<T>(): the C++ object behind the runtime class T::kClassName (or a subclass named by the caller), its
// isa set. The state (application, screen, OS version, pasteboard, recorded animations) belongs to the
// current platform::Process and goes with it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/objc/object.h"
#include "platform/objc/runtime.h"
#include "platform/objc/value.h"

namespace uikit {

// Registers the UIKit classes in the current runtime once per process.
void ensureInstalled();

// A new instance of the runtime class `className` (T::kClassName by default) backed by a T. Null when the
// class is unknown or its instances are not T.
template <class T>
std::shared_ptr<T> make(std::string_view className = T::kClassName) {
  ensureInstalled();
  objc::Class* cls = objc::getClass(className);
  if (!cls) return nullptr;
  objc::Value made = objc::createInstance(cls);
  return std::dynamic_pointer_cast<T>(made.asObject());
}

// The C++ object a Value refers to, when it is a T.
template <class T>
std::shared_ptr<T> as(const objc::Value& value) {
  return std::dynamic_pointer_cast<T>(value.asObject());
}

// An object as a Value (nil for null).
template <class T>
objc::Value toValue(const std::shared_ptr<T>& object) {
  if (!object) return {};
  return objc::Value(objc::ObjectRef(object));
}

// The object itself as a Value; it must live in a shared_ptr.
objc::Value selfValue(const objc::Object& object);

// The running operating system's major version, as the process information reports it; none when the
// process information has no version. 17 in a new process.
std::optional<int> osMajorVersion();
void setOSMajorVersion(std::optional<int> major);

// View work off the main thread is counted (as the platform's main-thread checker reports it), not refused.
void noteViewAccess();
int mainThreadViolations();

}  // namespace uikit
