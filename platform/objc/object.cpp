/*
 * Keeps an object's stored values and its printed form. Public calls turn the key into an interned
 * name, take mutex_, and go through findIvar, which asks the heldNames_ mask before searching the
 * list. The mask must have a bit for each stored name, so adding and removing values update both
 * together. Old values are moved out and released after the lock is dropped.
 */
#include "platform/objc/object.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>

#include "platform/objc/class.h"

namespace objc {

Object::~Object() {
  // Associated values are released here, after the object is no longer reachable; take them out first so that
  // a value whose destruction reaches back into this object finds an empty table.
  std::map<const void*, Association> associations;
  StoredValues ivars;
  {
    std::lock_guard lock(mutex_);
    associations.swap(associations_);
    ivars = std::move(ivars_);
    heldNames_ = 0;
  }
}

std::string Object::description() const {
  Class* cls = isa();
  const std::string name = cls ? cls->name() : "NSObject";
  char buf[48];
  // Only the address goes through the fixed buffer; the class name is joined as a string, so its
  // length does not matter.
  std::snprintf(buf, sizeof buf, ": %p>", static_cast<const void*>(this));
  return "<" + name + buf;
}

Object::Entry* Object::StoredValues::find(Sel name) {
  for (size_t i = 0; i < inlineCount_; ++i)
    if (inline_[i].first == name) return &inline_[i];
  for (Entry& entry : more_)
    if (entry.first == name) return &entry;
  return nullptr;
}

// Does not look for duplicates: setIvar calls it after findIvar found nothing. more_ is used only
// once the inline slots are full.
void Object::StoredValues::add(Sel name, Value value) {
  if (inlineCount_ < kInline) {
    inline_[inlineCount_++] = Entry(name, std::move(value));
  } else {
    more_.emplace_back(name, std::move(value));
  }
}

// Keeps insertion order and keeps the inline part full while more_ has entries. With ten entries,
// removing index 2 shifts 3 to 7 down by one, and the ninth entry moves into the freed last slot.
// The entry pointer is no longer valid for its old name afterwards.
Value Object::StoredValues::remove(Entry* entry) {
  Value removed = std::move(entry->second);
  // std::less gives a total order even for pointers into different arrays, which the built-in <
  // does not promise.
  const std::less<const Entry*> before;
  if (!before(entry, inline_.data()) && before(entry, inline_.data() + inlineCount_)) {
    std::move(entry + 1, inline_.data() + inlineCount_, entry);
    inline_[--inlineCount_] = Entry();
    if (!more_.empty()) {
      inline_[inlineCount_++] = std::move(more_.front());
      more_.erase(more_.begin());
    }
  } else {
    more_.erase(more_.begin() + (entry - more_.data()));
  }
  return removed;
}

Object::StoredValues& Object::StoredValues::operator=(StoredValues&& other) noexcept {
  for (size_t i = 0; i < kInline; ++i) inline_[i] = std::move(other.inline_[i]);
  for (size_t i = 0; i < kInline; ++i) other.inline_[i] = Entry();
  inlineCount_ = std::exchange(other.inlineCount_, 0);
  more_ = std::move(other.more_);
  other.more_.clear();
  return *this;
}

// Names may share a bit. An address of 0x1470 gives 327 ^ 5 = 322, and 322 % 64 is bit 2.
uint64_t Object::nameBit(Sel name) {
  auto bits = reinterpret_cast<uintptr_t>(name.key());
  return uint64_t{1} << ((bits >> 4 ^ bits >> 10) % 64);
}

// Call with mutex_ held. A clear bit proves the name is absent; a set bit may belong to another
// name, so the list decides.
Object::Entry* Object::findIvar(Sel name) {
  if (!(heldNames_ & nameBit(name))) return nullptr;
  return ivars_.find(name);
}

const Object::Entry* Object::findIvar(Sel name) const {
  if (!(heldNames_ & nameBit(name))) return nullptr;
  return ivars_.find(name);
}

Value Object::ivar(std::string_view key) const {
  return ivar(sel(key));
}

Value Object::ivar(Sel name) const {
  std::lock_guard lock(mutex_);
  const Entry* entry = findIvar(name);
  return entry ? entry->second : Value();
}

// Tells a stored nil from a missing entry, which ivar cannot.
bool Object::hasIvar(std::string_view key) const {
  const Sel name = sel(key);
  std::lock_guard lock(mutex_);
  return findIvar(name) != nullptr;
}

std::optional<Value> Object::ivarNamed(Sel firstName, Sel secondName) const {
  std::lock_guard lock(mutex_);
  if (const Entry* entry = findIvar(firstName)) return entry->second;
  if (const Entry* entry = findIvar(secondName)) return entry->second;
  return std::nullopt;
}

void Object::setIvar(std::string_view key, Value value) {
  const Sel name = sel(key);
  Value old;  // released after the lock: its destruction may run arbitrary code
  std::lock_guard lock(mutex_);
  if (Entry* entry = findIvar(name)) {
    old = std::exchange(entry->second, std::move(value));
  } else {
    ivars_.add(name, std::move(value));
    heldNames_ |= nameBit(name);
  }
}

bool Object::removeIvar(std::string_view key) {
  const Sel name = sel(key);
  Value old;
  std::lock_guard lock(mutex_);
  Entry* entry = findIvar(name);
  if (!entry) return false;
  old = ivars_.remove(entry);
  // The bit cannot simply be cleared, since another held name may share it, so the mask is rebuilt
  // from what remains.
  heldNames_ = 0;
  ivars_.forEach([this](const Entry& held) { heldNames_ |= nameBit(held.first); });
  return true;
}

Dictionary Object::ivars() const {
  std::lock_guard lock(mutex_);
  Dictionary all;
  ivars_.forEach([&all](const Entry& entry) { all.emplace(entry.first.name(), entry.second); });
  return all;
}

}  // namespace objc
