/*
 * Implements the class registry, method tables, stored-property declarations, instance creation
 * and message send. A send finds the receiver's class, looks the selector up in that class's
 * cache, walks the superclass chain under the lock on a miss, and invokes the method with no
 * runtime lock held. mutex_ guards the tables, and changes to classes, methods or properties call
 * invalidate() before releasing it, because the method and key-access caches are checked against
 * generation_. Removed classes, removed methods and displaced implementations stay owned by the
 * runtime, so raw pointers handed out earlier remain valid while it lives. The free functions
 * mostly forward to the current runtime.
 */
#include "platform/objc/runtime.h"

#include "platform/objc/code_owner.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/objc/exception.h"

namespace objc {

namespace {

std::atomic<Runtime*> currentRuntime{nullptr};

// The mask reaches the whole table only if kCacheSlots is a power of two. Different selectors can
// land in one slot, so a reader must compare the selector too.
size_t slotOf(Sel sel) {
  auto bits = reinterpret_cast<uintptr_t>(sel.key());
  return (bits >> 4 ^ bits >> 9) & (Class::kCacheSlots - 1);
}

// The zero a scalar of this encoding starts with; nil for object types.
Value zeroFor(std::string_view type) {
  if (type.empty()) return {};
  // The first letter decides. An encoding such as "@" falls to the default and gives nil, which
  // prepareInstance does not store.
  switch (type[0]) {
    case 'B':
      return Value(false);
    case 'c':
    case 's':
    case 'i':
    case 'l':
    case 'q':
      return Value(0);
    case 'C':
    case 'S':
    case 'I':
    case 'L':
    case 'Q':
      return Value(0u);
    case 'f':
    case 'd':
      return Value(0.0);
    default:
      return {};
  }
}

}  // namespace

// The cache is allocated by lookupSlow on first use and may still be null here, which delete
// accepts.
Class::~Class() {
  delete cache_.load(std::memory_order_relaxed);
}

// Boxes the class in owned_ and points ref_ at that member, so the reference is good for as long
// as this Receiver.
Receiver::Receiver(Class* cls) : owned_(classValue(cls)), ref_(&owned_) {}

// A superclass must be registered before its subclasses: registerClass reads its metaclass, and a
// null superclass would create another root. The runtime becomes current last, once the built-in
// classes and methods are in place.
Runtime::Runtime() {
  nsObject_ = registerClass("NSObject", nullptr);
  nsString_ = registerClass("NSString", nsObject_);
  nsValue_ = registerClass("NSValue", nsObject_);
  nsNumber_ = registerClass("NSNumber", nsValue_);
  nsArray_ = registerClass("NSArray", nsObject_);
  nsDictionary_ = registerClass("NSDictionary", nsObject_);
  nsData_ = registerClass("NSData", nsObject_);
  nsDate_ = registerClass("NSDate", nsObject_);
  nsNull_ = registerClass("NSNull", nsObject_);
  nsBlock_ = registerClass("NSBlock", nsObject_);
  // The one NSNull instance; isNSNull recognizes it by address.
  auto null = std::make_shared<Object>(nsNull_);
  null_ = Value(ObjectRef(null));
  installBuiltinMethods(*this);
  setCurrent(this);
}

Runtime::~Runtime() {
  // A newer runtime may have become current meanwhile, so the pointer is cleared only if it still
  // names this one. The local copy is needed because a failed exchange writes the actual value
  // into it.
  Runtime* self = this;
  currentRuntime.compare_exchange_strong(self, nullptr);
}

Runtime& Runtime::current() {
  Runtime* r = currentRuntime.load(std::memory_order_acquire);
  if (!r) {
    std::fprintf(stderr, "objc::Runtime::current(): no runtime is live\n");
    std::abort();
  }
  return *r;
}

Runtime* Runtime::currentOrNull() {
  return currentRuntime.load(std::memory_order_acquire);
}
void Runtime::setCurrent(Runtime* runtime) {
  currentRuntime.store(runtime, std::memory_order_release);
}

// --- Classes

Class* Runtime::getClass(std::string_view name) const {
  // Records the name even when no such class exists. The flag is read first so that ordinary
  // lookups do not take the second mutex.
  if (recordingLookups_.load(std::memory_order_relaxed)) {
    std::lock_guard lookups(lookupsMutex_);
    if (lookups_.find(name) == lookups_.end()) lookups_.emplace(name);
  }
  std::shared_lock lock(mutex_);
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

// Turning recording off keeps the names gathered so far.
void Runtime::recordClassLookups(bool on) {
  recordingLookups_.store(on, std::memory_order_relaxed);
}

std::vector<std::string> Runtime::recordedClassLookups() const {
  std::lock_guard lookups(lookupsMutex_);
  return {lookups_.begin(), lookups_.end()};
}

// Creates the class together with its metaclass, whose own superclass is the superclass's
// metaclass, so class methods are inherited along a parallel chain. Answers null for a name
// already in use or when the superclass is a metaclass.
Class* Runtime::registerClass(std::string_view name, Class* superclass) {
  if (superclass && superclass->isMetaclass()) return nullptr;
  std::unique_lock lock(mutex_);
  if (byName_.find(name) != byName_.end()) return nullptr;
  std::shared_ptr<Class> cls(new Class(this, std::string(name), superclass, false));
  // A root class's metaclass inherits from the root class itself, so class objects answer the root's instance
  // methods (respondsToSelector:, isKindOfClass:, ...).
  std::shared_ptr<Class> meta(
      new Class(this, std::string(name), superclass ? superclass->metaclass() : cls.get(), true));
  cls->partner_ = meta.get();
  meta->partner_ = cls.get();
  // The isa of a class object is its metaclass, so a message to the class is looked up there by
  // the same code as one to an instance. The root metaclass is its own isa, which ends the chain.
  cls->setIsa(meta.get());
  meta->setIsa(superclass ? superclass->metaclass()->metaclass() : meta.get());
  Class* raw = cls.get();
  classes_.push_back(std::move(cls));
  classes_.push_back(std::move(meta));
  byName_.emplace(std::string(name), raw);
  order_.push_back(raw);
  invalidate();
  return raw;
}

// Unregisters the name but leaves the class in classes_, so existing instances and pointers keep
// working and the name can be registered again.
bool Runtime::removeClass(Class* cls) {
  if (!cls || cls->isMetaclass()) return false;
  std::unique_lock lock(mutex_);
  auto it = byName_.find(cls->name());
  // The name may since belong to a newer class, which must not be removed in place of this one.
  if (it == byName_.end() || it->second != cls) return false;
  byName_.erase(it);
  std::erase(order_, cls);
  invalidate();
  return true;
}

std::vector<Class*> Runtime::allClasses() const {
  std::shared_lock lock(mutex_);
  return order_;
}

size_t Runtime::classCount() const {
  std::shared_lock lock(mutex_);
  return order_.size();
}

// A class counts as its own subclass. A metaclass is also a subclass of the root class, because
// the root metaclass inherits from it.
bool Runtime::isSubclass(const Class* cls, const Class* ancestor) const {
  if (!ancestor) return false;
  for (const Class* c = cls; c; c = c->superclass()) {
    if (c == ancestor) return true;
  }
  return false;
}

// --- Methods

Method* Runtime::findLocked(const Class* cls, Sel sel) const {
  // The nearest class wins, so an override hides the inherited method. The caller must hold
  // mutex_.
  for (const Class* c = cls; c; c = c->superclass_) {
    auto it = c->methods_.find(sel);
    if (it != c->methods_.end()) return it->second;
  }
  return nullptr;
}

// May answer an inherited method. Setting its implementation then changes it for the owner and for
// the other classes that inherit it.
Method* Runtime::getInstanceMethod(Class* cls, Sel sel) const {
  if (!cls) return nullptr;
  std::shared_lock lock(mutex_);
  return findLocked(cls, sel);
}

Method* Runtime::getClassMethod(Class* cls, Sel sel) const {
  if (!cls) return nullptr;
  return getInstanceMethod(cls->isMetaclass() ? cls : cls->metaclass(), sel);
}

// Lists the class's own methods in the order they were added, without inherited ones.
std::vector<Method*> Runtime::copyMethodList(Class* cls) const {
  if (!cls) return {};
  std::shared_lock lock(mutex_);
  return cls->methodOrder_;
}

// Call with mutex_ held exclusively. imps_ only grows, and each implementation has its own
// allocation, so the returned address stays good while the list reallocates.
const Imp* Runtime::keep(Imp imp) {
  // A method the library defines (its own classes, what it adds to the host's) runs as its code.
  if (runningCodeOwner() == CodeOwner::Library) imp = ownedByRunningCode(std::move(imp));
  imps_.push_back(std::make_unique<const Imp>(std::move(imp)));
  return imps_.back().get();
}

Imp Runtime::setImplementation(Method* method, Imp imp) {
  if (!method || !imp) return {};
  std::unique_lock lock(mutex_);
  const Imp* fresh = keep(std::move(imp));
  // The new implementation is complete before the exchange publishes it; the acquire load in
  // Method::invoke relies on that. The old one is still in imps_, so it can be copied out below.
  const Imp* old = method->imp_.exchange(fresh, std::memory_order_acq_rel);
  invalidate();
  return *old;
}

bool Runtime::addMethod(Class* cls, Sel sel, Imp imp, std::string_view types) {
  if (!cls || sel.isNull() || !imp) return false;
  std::unique_lock lock(mutex_);
  // Only the class's own table counts: adding a selector that a superclass implements succeeds and
  // overrides it.
  if (cls->methods_.count(sel)) return false;
  // Uses new because Method's constructor is private to its friend Runtime, out of reach of
  // std::make_unique.
  methods_.push_back(std::unique_ptr<Method>(new Method(cls, sel, keep(std::move(imp)), std::string(types))));
  Method* m = methods_.back().get();
  cls->methods_.emplace(sel, m);
  cls->methodOrder_.push_back(m);
  invalidate();
  return true;
}

// Answers the displaced implementation, or an empty one when the class had no method of its own,
// even if it inherited one. A method that already exists keeps its type encoding, and types is
// ignored.
Imp Runtime::replaceMethod(Class* cls, Sel sel, Imp imp, std::string_view types) {
  if (!cls || sel.isNull() || !imp) return {};
  Method* own = nullptr;
  {
    // Released before the calls below, which lock mutex_ exclusively; holding it here would
    // deadlock.
    std::shared_lock lock(mutex_);
    auto it = cls->methods_.find(sel);
    if (it != cls->methods_.end()) own = it->second;
  }
  if (own) return setImplementation(own, std::move(imp));
  // Lost a race with another adder: set the one that won.
  if (!addMethod(cls, sel, imp, types)) return setImplementation(getInstanceMethod(cls, sel), std::move(imp));
  return {};
}

bool Runtime::removeMethod(Class* cls, Sel sel) {
  if (!cls) return false;
  std::unique_lock lock(mutex_);
  auto it = cls->methods_.find(sel);
  if (it == cls->methods_.end()) return false;
  std::erase(cls->methodOrder_, it->second);
  cls->methods_.erase(it);  // the Method itself stays in methods_: a concurrent send may hold it
  invalidate();
  return true;
}

// --- Stored properties and instances

void Runtime::addStoredProperty(Class* cls, StoredProperty property) {
  if (!cls) return;
  std::unique_lock lock(mutex_);
  // A key declared again on the same class is replaced in place and keeps its position. Instances
  // that already exist get no zero for the new declaration, since that happens only in
  // prepareInstance.
  for (auto& p : cls->properties_) {
    if (p.key == property.key) {
      p = std::move(property);
      invalidate();
      return;
    }
  }
  cls->properties_.push_back(std::move(property));
  invalidate();
}

bool Runtime::removeStoredProperty(Class* cls, std::string_view key) {
  if (!cls) return false;
  std::unique_lock lock(mutex_);
  bool removed = std::erase_if(cls->properties_, [&](const StoredProperty& p) { return p.key == key; }) > 0;
  if (removed) invalidate();
  return removed;
}

// Remembers what find answered per class and key, including an answer for a key that leads
// nowhere, until the generation moves. find runs with the class's keyAccessMutex_ held.
KeyAccess Runtime::keyAccess(Class* cls, std::string_view key, KeyAccessFinder find) {
  if (!cls) return {};
  const uint64_t generation = generation_.load(std::memory_order_acquire);
  std::lock_guard lock(cls->keyAccessMutex_);
  if (cls->keyAccessGeneration_ != generation) {
    cls->keyAccess_.clear();
    cls->keyAccessGeneration_ = generation;
  }
  if (auto it = cls->keyAccess_.find(key); it != cls->keyAccess_.end()) return it->second;
  // Found after the generation was read: a change meanwhile leaves an entry that the next access clears.
  KeyAccess access = find(*this, cls, key);
  cls->keyAccess_.emplace(std::string(key), access);
  return access;
}

// Matches the key or the storage name, so {"extra", "storedExtra"} is found under both. Subclasses
// are searched before superclasses, and a copy is returned because the list may change once the
// lock is gone.
std::optional<StoredProperty> Runtime::findStoredProperty(Class* cls, std::string_view key) const {
  std::shared_lock lock(mutex_);
  for (const Class* c = cls; c; c = c->superclass_) {
    for (const auto& p : c->properties_) {
      if (p.key == key || p.storage == key) return p;
    }
  }
  return std::nullopt;
}

std::vector<StoredProperty> Runtime::copyPropertyList(Class* cls) const {
  if (!cls) return {};
  std::shared_lock lock(mutex_);
  return cls->properties_;
}

void Runtime::setFactory(Class* cls, Factory factory) {
  if (!cls || cls->isMetaclass()) return;
  std::unique_lock lock(mutex_);
  cls->factory_ = std::move(factory);
}

Value Runtime::createInstance(Class* cls) {
  if (!cls || cls->isMetaclass()) return {};
  Factory factory;
  {
    std::shared_lock lock(mutex_);
    // Takes the nearest factory up the chain, so a subclass without one uses its superclass's. It
    // is copied here and called after the lock is released, which lets it use the runtime itself.
    for (const Class* c = cls; c && !factory; c = c->superclass_) factory = c->factory_;
  }
  ObjectRef object = factory ? factory(cls) : std::make_shared<Object>();
  if (!object) return {};
  prepareInstance(*object, cls);
  return Value(std::move(object));
}

// Sets the isa to cls even when an ancestor's factory built the object, then gives scalar
// properties their zero: a property encoded "q" starts at 0. Properties that start as nil get no
// entry.
void Runtime::prepareInstance(Object& object, Class* cls) const {
  object.setIsa(cls);
  std::vector<std::pair<std::string, Value>> zeros;
  {
    std::shared_lock lock(mutex_);
    for (const Class* c = cls; c; c = c->superclass_) {
      for (const auto& p : c->properties_) {
        if (Value zero = zeroFor(p.type); !zero.isNil()) zeros.emplace_back(p.storage, std::move(zero));
      }
    }
  }
  for (auto& [storage, zero] : zeros) {
    // Keeps what the factory or constructor already stored. The list runs from subclass to
    // superclass, so if both declare the same storage the subclass's zero stays.
    if (!object.hasIvar(storage)) object.setIvar(storage, std::move(zero));
  }
}

// --- Message send

Class* Runtime::classOf(const Value& v) const {
  switch (v.kind()) {
    case Value::Kind::Nil:
      return nullptr;
    case Value::Kind::Bool:
    case Value::Kind::Int:
    case Value::Kind::UInt:
    case Value::Kind::Double:
      return nsNumber_;
    case Value::Kind::String:
      return nsString_;
    case Value::Kind::Data:
      return nsData_;
    case Value::Kind::Date:
      return nsDate_;
    case Value::Kind::Array:
      return nsArray_;
    case Value::Kind::Dictionary:
      return nsDictionary_;
    case Value::Kind::Object: {
      // For a class object this is its metaclass, which sendSuper and doesNotRecognize use to tell
      // classes from instances.
      Class* isa = v.objectPointer()->isa();
      return isa ? isa : nsObject_;
    }
    case Value::Kind::Block:
      return nsBlock_;
    case Value::Kind::Rect:
    case Value::Kind::Point:
    case Value::Kind::Size:
      return nsValue_;
  }
  return nullptr;
}

// The path without locks. The cache counts only if its generation is current; then slots may hold
// the method, and misses may hold a selector known to be absent. Anything else goes to lookupSlow.
// cls must not be null.
Method* Runtime::lookup(Class* cls, Sel sel) const {
  uint64_t generation = generation_.load(std::memory_order_acquire);
  Class::Cache* cache = cls->cache_.load(std::memory_order_acquire);
  if (cache && cache->generation.load(std::memory_order_acquire) == generation) {
    const size_t slot = slotOf(sel);
    Method* m = cache->slots[slot].load(std::memory_order_acquire);
    if (m && m->sel_ == sel) return m;
    if (cache->misses[slot].load(std::memory_order_acquire) == sel.key()) return nullptr;
  }
  return lookupSlow(cls, sel);
}

Method* Runtime::lookupSlow(Class* cls, Sel sel) const {
  // Entries are written and the cache is cleared only under the shared lock, and the generation moves only
  // under the exclusive one, so an entry found for an older generation can never be stored under a newer one.
  std::shared_lock lock(mutex_);
  uint64_t generation = generation_.load(std::memory_order_acquire);
  Class::Cache* cache = cls->cache_.load(std::memory_order_acquire);
  if (!cache) {
    auto* fresh = new Class::Cache;
    // Threads sharing the lock may each allocate a cache. One exchange succeeds; for the others it
    // loads the winner into cache, and they delete their own.
    if (cls->cache_.compare_exchange_strong(cache, fresh, std::memory_order_acq_rel)) {
      cache = fresh;
    } else {
      delete fresh;
    }
  }
  if (cache->generation.load(std::memory_order_acquire) != generation) {
    for (auto& slot : cache->slots) slot.store(nullptr, std::memory_order_relaxed);
    for (auto& miss : cache->misses) miss.store(nullptr, std::memory_order_relaxed);
    // Stored after the clearing, with release order, so a reader that sees the new generation does
    // not find entries from the old one.
    cache->generation.store(generation, std::memory_order_release);
  }
  Method* m = findLocked(cls, sel);
  if (m) {
    // Cached on the class that was asked, not on the method's owner, so one method can sit in the
    // caches of many subclasses.
    cache->slots[slotOf(sel)].store(m, std::memory_order_release);
  } else if (!sel.isNull()) {
    cache->misses[slotOf(sel)].store(sel.key(), std::memory_order_release);
  }
  return m;
}

Value Runtime::send(const Value& receiver, Sel sel, Args& args) {
  Class* cls = classOf(receiver);
  // Nil has no class, so a message to nil answers nil and runs nothing.
  if (!cls) return {};
  Method* m = lookup(cls, sel);
  if (!m) doesNotRecognize(receiver, sel);
  return m->invoke(receiver, args);
}

// cls is the class whose method is making the super call, not the receiver's. With A < B < C, a
// method of B running on a C instance must start at A; starting above C would find B's method
// again.
Value Runtime::sendSuper(Class* cls, const Value& self, Sel sel, Args& args) {
  if (!cls || self.isNil()) return {};
  Class* receiverClass = classOf(self);
  // In a class method self is a class object, so the search has to follow the metaclass chain
  // instead.
  if (receiverClass && receiverClass->isMetaclass() && !cls->isMetaclass()) cls = cls->metaclass();
  Class* start = cls->superclass();
  Method* m = start ? lookup(start, sel) : nullptr;
  if (!m) doesNotRecognize(self, sel);
  return m->invoke(self, args);
}

// Builds text such as "-[AWEUser foo]: unrecognized selector sent to instance 0x...", with "+" and
// "class" for a class object. A receiver that is not an object has no address of its own, so the
// address of its Value is printed.
void Runtime::doesNotRecognize(const Value& receiver, Sel sel) const {
  Class* cls = classOf(receiver);
  bool isClass = cls && cls->isMetaclass();
  const void* address = receiver.kind() == Value::Kind::Object
                            ? static_cast<const void*>(receiver.asObject().get())
                            : static_cast<const void*>(&receiver);
  // Holds only the fixed words and the address, about 60 characters at most with 64-bit pointers.
  // Class and selector names are joined as strings and may be long.
  char tail[64];
  std::snprintf(tail, sizeof tail, "]: unrecognized selector sent to %s %p", isClass ? "class" : "instance",
                address);
  raise(kInvalidArgumentException,
        std::string(isClass ? "+[" : "-[") + (cls ? cls->name() : "nil") + " " + sel.name() + tail);
}

// --- Free functions

Class* getClass(std::string_view name) {
  return Runtime::current().getClass(name);
}
Class* registerClass(std::string_view name, Class* superclass) {
  return Runtime::current().registerClass(name, superclass);
}
Class* registerClass(std::string_view name, std::string_view superclassName) {
  // An unknown superclass name gives null. Passing it on would register a new root class.
  Class* superclass = getClass(superclassName);
  return superclass ? registerClass(name, superclass) : nullptr;
}
bool removeClass(Class* cls) {
  return Runtime::current().removeClass(cls);
}
std::vector<Class*> allClasses() {
  return Runtime::current().allClasses();
}
bool isSubclassOf(const Class* cls, const Class* ancestor) {
  return Runtime::current().isSubclass(cls, ancestor);
}

Method* getInstanceMethod(Class* cls, Sel sel) {
  return Runtime::current().getInstanceMethod(cls, sel);
}
Method* getClassMethod(Class* cls, Sel sel) {
  return Runtime::current().getClassMethod(cls, sel);
}
std::vector<Method*> copyMethodList(Class* cls) {
  return Runtime::current().copyMethodList(cls);
}
Imp methodImplementation(const Method* method) {
  return method ? method->implementation() : Imp();
}
Imp setImplementation(Method* method, Imp imp) {
  return Runtime::current().setImplementation(method, std::move(imp));
}
bool addMethod(Class* cls, Sel sel, Imp imp, std::string_view types) {
  return Runtime::current().addMethod(cls, sel, std::move(imp), types);
}
Imp replaceMethod(Class* cls, Sel sel, Imp imp, std::string_view types) {
  return Runtime::current().replaceMethod(cls, sel, std::move(imp), types);
}
bool removeMethod(Class* cls, Sel sel) {
  return Runtime::current().removeMethod(cls, sel);
}
std::string typeEncoding(const Method* method) {
  return method ? method->typeEncoding() : std::string();
}

Class* classOf(const Receiver& receiver) {
  return Runtime::current().classOf(receiver.value());
}

Value classValue(Class* cls) {
  // Shares ownership with the runtime, so the class must already be held by a shared_ptr, as
  // registerClass does.
  return cls ? Value(cls->shared_from_this()) : Value();
}

Class* asClass(const Value& v) {
  if (v.kind() != Value::Kind::Object) return nullptr;
  return dynamic_cast<Class*>(v.asObject().get());
}

Value createInstance(Class* cls) {
  return Runtime::current().createInstance(cls);
}

// args is taken by value, so what a method changes in the list is not seen by this caller, unlike
// with Runtime::send.
Value send(const Receiver& receiver, Sel sel, Args args) {
  return Runtime::current().send(receiver.value(), sel, args);
}

Value sendSuper(Class* cls, const Value& self, Sel sel, Args args) {
  return Runtime::current().sendSuper(cls, self, sel, args);
}

// Counts inherited methods. Nil responds to nothing, and for a class object the class methods are
// asked.
bool respondsTo(const Receiver& receiver, Sel sel) {
  Runtime& rt = Runtime::current();
  Class* cls = rt.classOf(receiver.value());
  return cls && rt.lookup(cls, sel);
}

// Looks in cls itself, so it answers for instances, where respondsTo on the class would ask its
// metaclass.
bool instancesRespondTo(Class* cls, Sel sel) {
  return cls && Runtime::current().lookup(cls, sel);
}

bool isKindOf(const Receiver& receiver, const Class* cls) {
  Runtime& rt = Runtime::current();
  return cls && rt.isSubclass(rt.classOf(receiver.value()), cls);
}

bool isKindOf(const Receiver& receiver, std::string_view className) {
  // An unregistered name gives a null class, and so false.
  return isKindOf(receiver, getClass(className));
}

bool isMemberOf(const Receiver& receiver, const Class* cls) {
  return cls && Runtime::current().classOf(receiver.value()) == cls;
}

Value nsNull() {
  return Runtime::current().null();
}

bool isNSNull(const Value& value) {
  Object* object = value.objectPointer();
  return object && object == Runtime::current().null().objectPointer();
}

}  // namespace objc
