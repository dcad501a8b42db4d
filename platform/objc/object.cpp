#include "platform/objc/object.h"

#include <cstdio>

#include "platform/objc/class.h"

namespace objc {

Object::~Object() {
  // Associated values are released here, after the object is no longer reachable; take them out first so that
  // a value whose destruction reaches back into this object finds an empty table.
  std::map<const void*, Association> associations;
  Dictionary ivars;
  {
    std::lock_guard lock(mutex_);
    associations.swap(associations_);
    ivars.swap(ivars_);
  }
}

std::string Object::description() const {
  Class* cls = isa();
  const std::string name = cls ? cls->name() : "NSObject";
  char buf[48];
  std::snprintf(buf, sizeof buf, ": %p>", static_cast<const void*>(this));
  return "<" + name + buf;
}

Value Object::ivar(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = ivars_.find(key);
  return it == ivars_.end() ? Value() : it->second;
}

bool Object::hasIvar(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return ivars_.find(key) != ivars_.end();
}

void Object::setIvar(std::string_view key, Value value) {
  Value old;  // released after the lock: its destruction may run arbitrary code
  std::lock_guard lock(mutex_);
  auto it = ivars_.find(key);
  if (it == ivars_.end()) {
    ivars_.emplace(std::string(key), std::move(value));
  } else {
    old = std::move(it->second);
    it->second = std::move(value);
  }
}

bool Object::removeIvar(std::string_view key) {
  Value old;
  std::lock_guard lock(mutex_);
  auto it = ivars_.find(key);
  if (it == ivars_.end()) return false;
  old = std::move(it->second);
  ivars_.erase(it);
  return true;
}

Dictionary Object::ivars() const {
  std::lock_guard lock(mutex_);
  return ivars_;
}

}  // namespace objc
