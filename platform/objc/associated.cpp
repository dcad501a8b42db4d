/*
 * Attaches values to an object in a table held by the object itself and keyed by address. The
 * public functions resolve the receiver to an object, turn the policy into either a strong value
 * or a weak reference, and pass the result to AssociationStore, which locks the object's mutex
 * around each table access. Values taken out of the table are released only after that lock is
 * gone.
 */
#include "platform/objc/associated.h"

#include <mutex>

#include "platform/objc/object.h"

namespace objc {

// Reaches the association table inside Object.
class AssociationStore {
 public:
  static void set(Object& object, const void* key, Value strong, WeakRef weak, bool isWeak, bool remove) {
    Object::Association association{std::move(strong), std::move(weak), isWeak};
    Object::Association old;  // released after the lock: dropping it may destroy `object` itself
    std::lock_guard lock(object.mutex_);
    auto it = object.associations_.find(key);
    if (it != object.associations_.end()) {
      old = std::move(it->second);
      if (remove) {
        object.associations_.erase(it);
      } else {
        it->second = std::move(association);
      }
    } else if (!remove) {
      object.associations_.emplace(key, std::move(association));
    }
  }

  static Value get(const Object& object, const void* key) {
    std::lock_guard lock(object.mutex_);
    auto it = object.associations_.find(key);
    if (it == object.associations_.end()) return {};
    // A weak reference whose object has gone locks to nil; its entry stays in the table until it
    // is replaced or removed.
    return it->second.isWeak ? it->second.weak.lock() : it->second.strong;
  }

  static void clear(Object& object) {
    // Declared before the guard and so destroyed after it: the values are released once the mutex
    // is free.
    std::map<const void*, Object::Association> old;
    std::lock_guard lock(object.mutex_);
    old.swap(object.associations_);
  }
};

bool setAssociatedObject(const Receiver& receiver, const void* key, const Value& value,
                         AssociationPolicy policy) {
  ObjectRef object = receiver.value().asObject();
  if (!object) return false;
  // `object` keeps the owner alive while its table changes, even when the old value was its last owner.
  if (value.isNil()) {
    AssociationStore::set(*object, key, {}, {}, false, true);
    return true;
  }
  Value strong;
  WeakRef weak;
  bool isWeak = false;
  switch (policy) {
    case AssociationPolicy::Assign:
      if (value.kind() == Value::Kind::Object) {
        weak = WeakRef(value);
        isWeak = true;
      } else {
        strong = value;
      }
      break;
    case AssociationPolicy::Retain:
    case AssociationPolicy::RetainNonatomic:
      strong = value;
      break;
    case AssociationPolicy::Copy:
    case AssociationPolicy::CopyNonatomic:
      // `copy` is sent before the table is locked, so it may use this object's associations
      // itself. If it raises, the previous association is untouched.
      strong = value.kind() == Value::Kind::Object ? send(value, "copy") : value;
      break;
  }
  AssociationStore::set(*object, key, std::move(strong), std::move(weak), isWeak, false);
  return true;
}

Value getAssociatedObject(const Receiver& receiver, const void* key) {
  ObjectRef object = receiver.value().asObject();
  return object ? AssociationStore::get(*object, key) : Value();
}

void removeAssociatedObjects(const Receiver& receiver) {
  if (ObjectRef object = receiver.value().asObject()) AssociationStore::clear(*object);
}

}  // namespace objc
