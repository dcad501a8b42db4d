// Associated objects: values attached to an object under an address key, released when the object is
// destroyed.
//
// Policies: Retain keeps a strong reference; Copy keeps a copy (values, collections and blocks are immutable
// here, so their copy is the value itself; an object is sent `copy`); Assign keeps a zeroing weak reference
// to an object. On the phone an assigned object that goes away leaves a dangling pointer (reading it
// crashes); this stand-in answers nil instead. Values that are not objects (strings, numbers, ...) cannot
// dangle and are kept as they are. Setting nil removes the association, which is how an object that retains
// itself is freed.
#pragma once

#include "platform/objc/runtime.h"
#include "platform/objc/value.h"

namespace objc {

enum class AssociationPolicy { Assign, Retain, RetainNonatomic, Copy, CopyNonatomic };

// False when `object` is not an object (nothing can be attached to a value without identity). May raise when
// the Copy policy sends `copy` to an object that cannot be copied.
bool setAssociatedObject(const Receiver& object, const void* key, const Value& value,
                         AssociationPolicy policy = AssociationPolicy::Retain);
// Nil when nothing is attached under `key` (or an assigned object has gone).
Value getAssociatedObject(const Receiver& object, const void* key);
void removeAssociatedObjects(const Receiver& object);

}  // namespace objc
