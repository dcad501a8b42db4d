// Objects of the kit that the object runtime knows (views, delegates attached to a picker): the runtime class
// T::kClassName is registered under `superclass` the first time one is made in a process.
#pragma once

#include <memory>
#include <string_view>

#include "platform/objc/class_builder.h"
#include "platform/objc/runtime.h"
#include "platform/uikit/uikit.h"

template <class T>
std::shared_ptr<T> makeKitObject(std::string_view superclass) {
  uikit::ensureInstalled();
  if (!objc::getClass(T::kClassName))
    objc::ClassBuilder(T::kClassName, superclass).template instanceType<T>().build();
  return uikit::make<T>();
}
