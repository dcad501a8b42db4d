#include "platform/objc/object.h"

#include <algorithm>
#include <cstdio>

#include "platform/objc/class.h"

namespace objc {

Object::~Object() {
  // Associated values are released here, after the object is no longer reachable; take them out first so that
  // a value whose destruction reaches back into this object finds an empty table.
  std::map<const void*, Association> associations;
  Ivars ivars;
  {
    std::lock_guard lock(mutex_);
    associations.swap(associations_);
    ivars.swap(ivars_);
    heldNames_ = 0;
  }
}

std::string Object::description() const {
  Class* cls = isa();
  const std::string name = cls ? cls->name() : "NSObject";
  char buf[48];
  std::snprintf(buf, sizeof buf, ": %p>", static_cast<const void*>(this));
  return "<" + name + buf;
}

uint64_t Object::nameBit(Sel name) {
  auto bits = reinterpret_cast<uintptr_t>(name.key());
  return uint64_t{1} << ((bits >> 4 ^ bits >> 10) % 64);
}

Object::Ivars::iterator Object::findIvar(Sel name) {
  if (!(heldNames_ & nameBit(name))) return ivars_.end();
  return std::find_if(ivars_.begin(), ivars_.end(), [name](const auto& entry) { return entry.first == name; });
}

Object::Ivars::const_iterator Object::findIvar(Sel name) const {
  if (!(heldNames_ & nameBit(name))) return ivars_.end();
  return std::find_if(ivars_.begin(), ivars_.end(), [name](const auto& entry) { return entry.first == name; });
}

Value Object::ivar(std::string_view key) const {
  const Sel name = sel(key);
  std::lock_guard lock(mutex_);
  auto it = findIvar(name);
  return it == ivars_.end() ? Value() : it->second;
}

bool Object::hasIvar(std::string_view key) const {
  const Sel name = sel(key);
  std::lock_guard lock(mutex_);
  return findIvar(name) != ivars_.end();
}

std::optional<Value> Object::ivarNamed(std::string_view first, std::string_view second) const {
  const Sel firstName = sel(first);
  const Sel secondName = sel(second);
  std::lock_guard lock(mutex_);
  if (!(heldNames_ & (nameBit(firstName) | nameBit(secondName)))) return std::nullopt;
  const Value* found = nullptr;
  for (const auto& [name, value] : ivars_) {
    if (name == firstName) return value;
    if (!found && name == secondName) found = &value;
  }
  if (found) return *found;
  return std::nullopt;
}

void Object::setIvar(std::string_view key, Value value) {
  const Sel name = sel(key);
  Value old;  // released after the lock: its destruction may run arbitrary code
  std::lock_guard lock(mutex_);
  auto it = findIvar(name);
  if (it == ivars_.end()) {
    ivars_.emplace_back(name, std::move(value));
    heldNames_ |= nameBit(name);
  } else {
    old = std::move(it->second);
    it->second = std::move(value);
  }
}

bool Object::removeIvar(std::string_view key) {
  const Sel name = sel(key);
  Value old;
  std::lock_guard lock(mutex_);
  auto it = findIvar(name);
  if (it == ivars_.end()) return false;
  old = std::move(it->second);
  ivars_.erase(it);
  heldNames_ = 0;
  for (const auto& entry : ivars_) heldNames_ |= nameBit(entry.first);
  return true;
}

Dictionary Object::ivars() const {
  std::lock_guard lock(mutex_);
  Dictionary all;
  for (const auto& [name, value] : ivars_) all.emplace(name.name(), value);
  return all;
}

}  // namespace objc
