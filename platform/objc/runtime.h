// objc::Runtime: the object runtime of one simulated process: classes by name, method lists, message send.
//
// Methods are looked up at send time along the superclass chain, through a small per-class cache that every
// change (set, add, remove, class registration or removal) invalidates by bumping a generation counter.
// Lookups are thread-safe; the threaded executor's workers send messages too. Classes, methods and displaced
// implementations stay alive as long as the runtime, so a send racing a change always runs a valid
// implementation.
//
// The free functions below go to the current runtime (Runtime::current()).
#pragma once

#include <atomic>
#include <concepts>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/objc/class.h"
#include "platform/objc/method.h"
#include "platform/objc/object.h"
#include "platform/objc/selector.h"
#include "platform/objc/value.h"

namespace objc {

// The receiver of a message: a Value, a class, or anything a Value can be made from (an ObjectRef, a
// shared_ptr to an Object subclass, a string...). Only lives for the call it is an argument of.
class Receiver {
 public:
  Receiver(const Value& value) : ref_(&value) {}  // NOLINT
  Receiver(Class* cls);                           // NOLINT: a null class is nil
  template <class T>
  requires(!std::same_as<std::decay_t<T>, Value> && std::constructible_from<Value, T>) Receiver(T&& value)
      : owned_(std::forward<T>(value)), ref_(&owned_) {}  // NOLINT
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  const Value& value() const { return *ref_; }

 private:
  Value owned_;
  const Value* ref_;
};

class Runtime {
 public:
  // Registers the root class and the Foundation classes, and becomes the current runtime.
  Runtime();
  // Stops being the current runtime.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The current runtime; aborts with a message when there is none.
  static Runtime& current();
  static Runtime* currentOrNull();
  static void setCurrent(Runtime* runtime);

  // --- Classes
  // Null for an unknown name.
  Class* getClass(std::string_view name) const;
  // A new class (and its metaclass) under `superclass`; a null superclass makes a root class. Null when the
  // name is taken or the superclass is a metaclass.
  Class* registerClass(std::string_view name, Class* superclass);
  // Unregisters a class: getClass and allClasses stop answering it. Existing instances and subclasses keep
  // it.
  bool removeClass(Class* cls);
  // All registered classes, in registration order.
  std::vector<Class*> allClasses() const;
  size_t classCount() const;
  // While on (off at first), every name getClass is asked for is kept, found or not: how a test learns
  // which classes some code looks up by name.
  void recordClassLookups(bool on);
  // The names asked for while recording, each once, sorted.
  std::vector<std::string> recordedClassLookups() const;
  bool isSubclass(const Class* cls, const Class* ancestor) const;

  // --- Methods (pass a metaclass for class methods)
  Method* getInstanceMethod(Class* cls, Sel sel) const;  // along the chain
  Method* getClassMethod(Class* cls, Sel sel) const;     // along the metaclass chain
  // The class's own methods, in the order they were added; nothing it inherits.
  std::vector<Method*> copyMethodList(Class* cls) const;
  // Installs `imp` and answers the implementation it displaced. An empty imp changes nothing and answers
  // empty.
  Imp setImplementation(Method* method, Imp imp);
  // False when the class already has its own method for `sel` (an inherited one does not count) or imp is
  // empty.
  bool addMethod(Class* cls, Sel sel, Imp imp, std::string_view types);
  // Sets the class's own method, adding it when the class has none; answers the displaced own implementation
  // or empty when it added one.
  Imp replaceMethod(Class* cls, Sel sel, Imp imp, std::string_view types);
  bool removeMethod(Class* cls, Sel sel);

  // --- Stored properties and instances
  // Declares a stored property or ivar; replaces an earlier declaration of the same key.
  void addStoredProperty(Class* cls, StoredProperty property);
  bool removeStoredProperty(Class* cls, std::string_view key);
  // The declaration of `key` along the chain, found by key or storage name.
  std::optional<StoredProperty> findStoredProperty(Class* cls, std::string_view key) const;
  std::vector<StoredProperty> copyPropertyList(Class* cls) const;  // own declarations only
  // Key-value coding's accessors for `key` on instances of `cls`: `find`'s answer, remembered per class and
  // key until the next change of classes, methods or declarations.
  using KeyAccessFinder = KeyAccess (*)(Runtime& runtime, Class* cls, std::string_view key);
  KeyAccess keyAccess(Class* cls, std::string_view key, KeyAccessFinder find);
  void setFactory(Class* cls, Factory factory);
  // A new instance: the factory's object (the nearest along the chain) or a plain Object, with its isa set
  // and its declared scalars zeroed. Nil for a metaclass or when the factory answers nothing.
  Value createInstance(Class* cls);
  // Sets the isa of an object made in C++ and zeroes its declared scalars.
  void prepareInstance(Object& object, Class* cls) const;

  // --- Message send
  // The class messages to `v` go to: the isa of an object, the metaclass of a class, the Foundation class of
  // a value held directly (NSString, NSNumber, ...); null for nil.
  Class* classOf(const Value& v) const;
  // The method a message `sel` to an instance of `cls` runs (cached); null when there is none.
  Method* lookup(Class* cls, Sel sel) const;
  // Sends; nil answers nil; an unrecognised selector raises NSInvalidArgumentException.
  Value send(const Value& receiver, Sel sel, Args& args);
  // Sends starting the lookup at cls's superclass (cls's metaclass's superclass when self is a class).
  Value sendSuper(Class* cls, const Value& self, Sel sel, Args& args);
  [[noreturn]] void doesNotRecognize(const Value& receiver, Sel sel) const;

  // The Foundation classes.
  Class* nsObject() const { return nsObject_; }
  Class* nsString() const { return nsString_; }
  Class* nsValue() const { return nsValue_; }
  Class* nsNumber() const { return nsNumber_; }
  Class* nsArray() const { return nsArray_; }
  Class* nsDictionary() const { return nsDictionary_; }
  Class* nsData() const { return nsData_; }
  Class* nsDate() const { return nsDate_; }
  Class* nsNull() const { return nsNull_; }
  Class* nsBlock() const { return nsBlock_; }
  // The NSNull singleton.
  const Value& null() const { return null_; }

 private:
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
  };

  Method* lookupSlow(Class* cls, Sel sel) const;
  Method* findLocked(const Class* cls, Sel sel) const;
  void invalidate() { generation_.fetch_add(1, std::memory_order_acq_rel); }
  const Imp* keep(Imp imp);  // requires the exclusive lock

  mutable std::shared_mutex mutex_;
  std::atomic<uint64_t> generation_{1};
  std::atomic<bool> recordingLookups_{false};
  mutable std::mutex lookupsMutex_;
  mutable std::set<std::string, std::less<>> lookups_;
  std::unordered_map<std::string, Class*, NameHash, std::equal_to<>> byName_;
  std::vector<Class*> order_;
  std::vector<std::shared_ptr<Class>> classes_;  // every class and metaclass ever made, removed ones included
  std::vector<std::unique_ptr<Method>> methods_;  // every method ever made, removed ones included
  std::vector<std::unique_ptr<const Imp>> imps_;  // every implementation ever installed

  Class* nsObject_ = nullptr;
  Class* nsString_ = nullptr;
  Class* nsValue_ = nullptr;
  Class* nsNumber_ = nullptr;
  Class* nsArray_ = nullptr;
  Class* nsDictionary_ = nullptr;
  Class* nsData_ = nullptr;
  Class* nsDate_ = nullptr;
  Class* nsNull_ = nullptr;
  Class* nsBlock_ = nullptr;
  Value null_;
};

// Installs the methods of NSObject and the Foundation classes (builtin_classes.cpp).
void installBuiltinMethods(Runtime& runtime);

// --- The current runtime's classes and methods
Class* getClass(std::string_view name);
Class* registerClass(std::string_view name, Class* superclass);
// Null when the superclass is unknown or the name taken.
Class* registerClass(std::string_view name, std::string_view superclassName);
bool removeClass(Class* cls);
std::vector<Class*> allClasses();
bool isSubclassOf(const Class* cls, const Class* ancestor);

Method* getInstanceMethod(Class* cls, Sel sel);
Method* getClassMethod(Class* cls, Sel sel);
std::vector<Method*> copyMethodList(Class* cls);
Imp methodImplementation(const Method* method);  // empty for a null method
Imp setImplementation(Method* method, Imp imp);
bool addMethod(Class* cls, Sel sel, Imp imp, std::string_view types);
Imp replaceMethod(Class* cls, Sel sel, Imp imp, std::string_view types);
bool removeMethod(Class* cls, Sel sel);
std::string typeEncoding(const Method* method);  // empty for a null method

// --- Objects and classes as values
Class* classOf(const Receiver& receiver);
// A class as a Value (nil for null); asClass answers the class a Value holds, or null.
Value classValue(Class* cls);
Class* asClass(const Value& v);
Value createInstance(Class* cls);
// Makes a C++ subclass instance of class `cls` directly (without alloc).
template <class T, class... A>
std::shared_ptr<T> makeObject(Class* cls, A&&... args) {
  auto object = std::make_shared<T>(std::forward<A>(args)...);
  if (cls) cls->runtime().prepareInstance(*object, cls);
  return object;
}

// --- Message send
// Sends with packed arguments. With a Sel, a single Args/Array argument is the packed list: to pass an array
// as the one argument, write send(r, s, Args{Value(array)}).
Value send(const Receiver& receiver, Sel sel, Args args);
template <class... A>
requires((std::constructible_from<Value, A> && ...) &&
         !(sizeof...(A) == 1 && (std::same_as<std::decay_t<A>, Args> && ...))) Value
    send(const Receiver& receiver, Sel sel, A&&... args) {
  return send(receiver, sel, Args{Value(std::forward<A>(args))...});
}
template <class... A>
requires(std::constructible_from<Value, A>&&...) Value
    send(const Receiver& receiver, std::string_view selector, A&&... args) {
  return send(receiver, objc::sel(selector), Args{Value(std::forward<A>(args))...});
}
// Sends only when the receiver responds; nil otherwise.
template <class... A>
requires(std::constructible_from<Value, A>&&...) Value
    sendIfResponds(const Receiver& receiver, Sel selector, A&&... args);
template <class... A>
requires(std::constructible_from<Value, A>&&...) Value
    sendIfResponds(const Receiver& receiver, std::string_view selector, A&&... args);

Value sendSuper(Class* cls, const Value& self, Sel sel, Args args);
template <class... A>
requires(std::constructible_from<Value, A>&&...) Value
    sendSuper(Class* cls, const Value& self, std::string_view selector, A&&... args) {
  return sendSuper(cls, self, objc::sel(selector), Args{Value(std::forward<A>(args))...});
}

// --- Introspection
bool respondsTo(const Receiver& receiver, Sel sel);
inline bool respondsTo(const Receiver& receiver, std::string_view selector) {
  return respondsTo(receiver, objc::sel(selector));
}
bool instancesRespondTo(Class* cls, Sel sel);
bool isKindOf(const Receiver& receiver, const Class* cls);
bool isKindOf(const Receiver& receiver, std::string_view className);  // false for an unknown class
bool isMemberOf(const Receiver& receiver, const Class* cls);
// The NSNull singleton.
Value nsNull();
// Whether `value` is the NSNull singleton (without copying it).
bool isNSNull(const Value& value);

template <class... A>
requires(std::constructible_from<Value, A>&&...) Value
    sendIfResponds(const Receiver& receiver, Sel selector, A&&... args) {
  if (!respondsTo(receiver, selector)) return {};
  return send(receiver, selector, Args{Value(std::forward<A>(args))...});
}

template <class... A>
requires(std::constructible_from<Value, A>&&...) Value
    sendIfResponds(const Receiver& receiver, std::string_view selector, A&&... args) {
  return sendIfResponds(receiver, objc::sel(selector), std::forward<A>(args)...);
}

}  // namespace objc
