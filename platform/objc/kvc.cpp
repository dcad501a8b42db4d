/*
 * Reads and writes values by key name, trying accessor methods before stored values. Reads meet in
 * lookUpKey, which answers nil, dictionaries and arrays itself; for other receivers it asks the
 * runtime for a KeyAccess, worked out by findKeyAccess. A key that nothing matches is sent to the
 * object as valueForUndefinedKey: or setValue:forUndefinedKey:, so a class can decide the outcome
 * by overriding these. Key paths are walked one key at a time with the same functions.
 */
#include "platform/objc/kvc.h"

#include <cstdio>
#include <cstring>

#include "platform/objc/exception.h"
#include "platform/objc/type_encoding.h"

namespace objc {

namespace {

std::string capitalized(std::string_view key) {
  std::string out(key);
  // Only a to z change: "url" becomes "Url", while "_id" stays as it is.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = char(out[0] - 'a' + 'A');
  return out;
}

// "[<AWEFoo 0x1234> valueForUndefinedKey:]"
std::string receiverPrefix(const Value& object, std::string_view method) {
  Class* cls = Runtime::current().classOf(object);
  // An object prints its own address; other kinds have only the address of the Value passed in.
  const void* address = object.kind() == Value::Kind::Object
                            ? static_cast<const void*>(object.asObject().get())
                            : static_cast<const void*>(&object);
  char buf[40];
  std::snprintf(buf, sizeof buf, " %p> ", address);
  return "[<" + (cls ? cls->name() : std::string("nil")) + buf + std::string(method) + "]";
}

// The encoding of a setter's one argument ("v@:q" -> "q"); empty when unknown.
std::string setterArgumentType(const Method& setter) {
  auto types = splitTypeEncoding(setter.typeEncoding());
  // The return type, self and _cmd come first, so fewer than four parts means there is no argument
  // to report.
  if (!types || types->size() < 4) return {};
  return (*types)[3];
}

// Depends only on the class and the key, not on an instance, so one answer serves every object of
// cls as long as its methods and properties stay the same.
KeyAccess findKeyAccess(Runtime& rt, Class* cls, std::string_view key) {
  KeyAccess access;
  if (!key.empty()) {
    // For "open" this tries "open", "isOpen" and "_open", and the first one found wins.
    for (const std::string& name : {std::string(key), "is" + capitalized(key), "_" + std::string(key)}) {
      if ((access.getter = rt.lookup(cls, sel(name)))) break;
    }
    access.underscoredName = sel("_" + std::string(key));
    access.plainName = sel(key);
    if (auto declared = rt.findStoredProperty(cls, key)) access.declaredStorage = sel(declared->storage);
  }
  Method* undefinedKey = rt.lookup(cls, sel("valueForUndefinedKey:"));
  // True when no class below NSObject overrides the method. lookUpKey then knows that sending it
  // would bring only the default answer.
  access.undefinedKeyIsDefault = !undefinedKey || undefinedKey->owner() == rt.nsObject();
  return access;
}

// The value stored on the object itself ("_key", then "key"), else in the key's declared storage.
Value getStored(const Value& object, const KeyAccess& access, bool& found) {
  // `found` tells a stored nil from no storage at all, which the returned Value can't.
  found = false;
  Object* o = object.objectPointer();
  if (!o) return {};
  if (std::optional<Value> own = o->ivarNamed(access.underscoredName, access.plainName)) {
    found = true;
    return *own;
  }
  // A declared property counts as found even if the object holds neither ivar, so reading it does
  // not end as an undefined key.
  if (access.declaredStorage) {
    found = true;
    return o->ivar(*access.declaredStorage);
  }
  return {};
}

}  // namespace

// Strips leading qualifiers, so "rq" counts as "q". What is left must be a single letter from the
// list: "@", "^i" and structs are not scalars, and neither is an empty, unknown type.
bool isScalarEncoding(std::string_view type) {
  while (!type.empty() && std::strchr("rnNoORV", type[0])) type.remove_prefix(1);
  return type.size() == 1 && std::strchr("cislqCISLQfdB", type[0]) != nullptr;
}

namespace {

// The getter, stored value or undefined-key answer of `key`; with `raiseIfUndefined` false, nothing instead
// of NSObject's undefined-key exception.
std::optional<Value> lookUpKey(const Value& object, std::string_view key, bool raiseIfUndefined);

}  // namespace

Value valueForKey(const Receiver& receiver, std::string_view key) {
  // The dereference is valid because lookUpKey returns an empty optional only when
  // raiseIfUndefined is false.
  return *lookUpKey(receiver.value(), key, true);
}

std::optional<Value> valueForKeyIfDefined(const Receiver& receiver, std::string_view key) {
  return lookUpKey(receiver.value(), key, false);
}

namespace {

std::optional<Value> lookUpKey(const Value& object, std::string_view key, bool raiseIfUndefined) {
  if (object.isNil()) return Value();
  if (object.kind() == Value::Kind::Dictionary) return object[key];
  if (auto* items = object.asArray()) {
    Array values;
    values.reserve(items->size());
    // Gives one entry per element, in order, with nil for a nil element. Elements use the raising
    // lookup in both modes.
    for (const Value& item : *items) values.push_back(valueForKey(item, key));
    return Value(std::move(values));
  }
  Runtime& rt = Runtime::current();
  Class* cls = rt.classOf(object);
  const KeyAccess access = rt.keyAccess(cls, key, findKeyAccess);
  // An empty key skips the getter and the storage and goes on to the undefined-key handling.
  if (!key.empty()) {
    if (access.getter) {
      Args none;
      return access.getter->invoke(object, none);
    }
    bool found = false;
    Value stored = getStored(object, access, found);
    if (found) return stored;
  }
  // An overridden valueForUndefinedKey: is still called, since it may supply a value.
  if (!raiseIfUndefined && access.undefinedKeyIsDefault) return std::nullopt;
  Args undefined{Value(key)};
  return rt.send(object, sel("valueForUndefinedKey:"), undefined);
}

}  // namespace

void setValueForKey(const Receiver& receiver, std::string_view key, const Value& value) {
  const Value& object = receiver.value();
  if (object.isNil()) return;
  Runtime& rt = Runtime::current();
  Class* cls = rt.classOf(object);
  if (!key.empty() && object.kind() != Value::Kind::Dictionary) {
    if (Method* setter = rt.lookup(cls, sel("set" + capitalized(key) + ":"))) {
      // A scalar can't hold nil, so the object's setNilValueForKey: decides what happens and the
      // setter is not called.
      if (value.isNil() && isScalarEncoding(setterArgumentType(*setter))) {
        Args nilKey{Value(key)};
        rt.send(object, sel("setNilValueForKey:"), nilKey);
        return;
      }
      Args args{value};
      setter->invoke(object, args);
      return;
    }
    if (ObjectRef o = object.asObject()) {
      std::string storage;
      std::string type;
      // The declared storage wins, then "_key", then "key". Only a declaration brings a type, so
      // an ivar found by name alone takes nil as an ordinary value.
      if (auto declared = rt.findStoredProperty(cls, key)) {
        storage = declared->storage;
        type = declared->type;
      } else if (std::string underscored = "_" + std::string(key); o->hasIvar(underscored)) {
        storage = underscored;
      } else if (o->hasIvar(key)) {
        storage = std::string(key);
      }
      if (!storage.empty()) {
        if (value.isNil() && isScalarEncoding(type)) {
          Args nilKey{Value(key)};
          rt.send(object, sel("setNilValueForKey:"), nilKey);
          return;
        }
        o->setIvar(storage, value);
        return;
      }
    }
  }
  // The arguments follow the selector's order: the value first, then the key.
  Args undefined{value, Value(key)};
  rt.send(object, sel("setValue:forUndefinedKey:"), undefined);
}

Value valueForKeyPath(const Receiver& receiver, std::string_view path) {
  Value current = receiver.value();
  while (true) {
    size_t dot = path.find('.');
    // For "user.name" the first pass reads "user" and the second "name". Without a dot, substr
    // takes the whole rest. A nil on the way ends the walk with nil.
    current = valueForKey(current, path.substr(0, dot));
    if (dot == std::string_view::npos || current.isNil()) return current;
    path.remove_prefix(dot + 1);
  }
}

void setValueForKeyPath(const Receiver& receiver, std::string_view path, const Value& value) {
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return setValueForKey(receiver, path, value);
  // "user.profile.name" reads "user.profile" and sets "name" on the result. If that is nil,
  // nothing is written.
  Value target = valueForKeyPath(receiver, path.substr(0, dot));
  if (!target.isNil()) setValueForKey(target, path.substr(dot + 1), value);
}

void raiseUndefinedKey(const Value& object, std::string_view key, bool setting) {
  // The object and the key also go into the user info, so a handler need not parse them out of the
  // text.
  raise(kUnknownKeyException,
        receiverPrefix(object, setting ? "setValue:forUndefinedKey:" : "valueForUndefinedKey:") +
            ": this class is not key value coding-compliant for the key " + std::string(key) + ".",
        Dictionary{{"NSTargetObjectUserInfoKey", object}, {"NSUnknownUserInfoKey", Value(key)}});
}

void raiseNilValueForKey(const Value& object, std::string_view key) {
  raise(kInvalidArgumentException, receiverPrefix(object, "setNilValueForKey") +
                                       ": could not set nil as the value for the key " + std::string(key) +
                                       ".");
}

}  // namespace objc
