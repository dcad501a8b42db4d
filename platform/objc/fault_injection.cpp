/*
 * Breaks a runtime on purpose: it deletes classes, methods, stored properties and ivars, or swaps
 * a method's implementation for one that raises. Functions that are given a class act on that
 * class's own runtime, while removeClass acts on the current one. Class methods are treated as
 * methods of the metaclass, which lets both raising variants share makeRaise.
 */
#include "platform/objc/fault_injection.h"

#include "platform/objc/exception.h"

namespace objc::faults {

namespace {

bool makeRaise(Class* cls, std::string_view selector, std::string name, std::string reason) {
  if (!cls) return false;
  Runtime& rt = cls->runtime();
  Sel s = sel(selector);
  Method* found = rt.getInstanceMethod(cls, s);
  if (!found) return false;
  Imp raising = [name = std::move(name), reason = std::move(reason)](const Value&, Sel, Args&) -> Value {
    raise(name, reason);
  };
  // Keeps the found method's encoding, so a signature built from it still has the same arguments.
  rt.replaceMethod(cls, s, std::move(raising), found->typeEncoding());
  return true;
}

std::string setterName(std::string_view key) {
  std::string out = "set" + std::string(key) + ":";
  // "url" becomes "setUrl:". The colon keeps out[3] valid even for an empty key.
  if (out[3] >= 'a' && out[3] <= 'z') out[3] = char(out[3] - 'a' + 'A');
  return out;
}

}  // namespace

bool removeClass(std::string_view name) {
  Runtime& rt = Runtime::current();
  return rt.removeClass(rt.getClass(name));
}

bool removeMethod(Class* cls, std::string_view selector) {
  return cls && cls->runtime().removeMethod(cls, sel(selector));
}

bool removeClassMethod(Class* cls, std::string_view selector) {
  return cls && cls->runtime().removeMethod(cls->metaclass(), sel(selector));
}

bool makeMethodRaise(Class* cls, std::string_view selector, std::string name, std::string reason) {
  return makeRaise(cls, selector, std::move(name), std::move(reason));
}

bool makeClassMethodRaise(Class* cls, std::string_view selector, std::string name, std::string reason) {
  return cls && makeRaise(cls->metaclass(), selector, std::move(name), std::move(reason));
}

bool dropProperty(Class* cls, std::string_view key) {
  if (!cls) return false;
  Runtime& rt = cls->runtime();
  bool dropped = rt.removeStoredProperty(cls, key);
  // `|=` does not short-circuit, so the accessors are removed even when the declaration already
  // was.
  dropped |= rt.removeMethod(cls, sel(key));
  dropped |= rt.removeMethod(cls, sel(setterName(key)));
  return dropped;
}

bool dropStoredKey(const Receiver& object, std::string_view key) {
  ObjectRef o = object.value().asObject();
  if (!o) return false;
  bool dropped = o->removeIvar("_" + std::string(key));
  dropped |= o->removeIvar(key);
  return dropped;
}

}  // namespace objc::faults
