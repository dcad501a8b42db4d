// objc::Class: a runtime class or metaclass, registered by name in a Runtime.
//
// A class is an Object itself (its isa is its metaclass), so it can travel in a Value and receive messages;
// class methods live in the metaclass, whose superclass chain mirrors the class chain and ends at the root
// class, as on the phone. Classes are owned by their Runtime and stay valid as long as it lives, even after
// removal.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/objc/method.h"
#include "platform/objc/object.h"
#include "platform/objc/selector.h"

namespace objc {

class Runtime;

// A stored property or ivar a class declares: KVC `key`, kept in the object's storage under `storage`
// (a property "title" is stored as "_title"; an ivar is stored under its own name). `type` is its encoding.
struct StoredProperty {
  std::string key;
  std::string storage;
  std::string type = "@";
  bool operator==(const StoredProperty&) const = default;
};

// How key-value coding reads a key from instances of a class: the first getter among key, isKey and _key,
// the storage name of the key's declaration along the chain, and whether valueForUndefinedKey: is NSObject's
// own. The per-object ivars are looked at apart, as they belong to each instance.
struct KeyAccess {
  Method* getter = nullptr;
  // The names an instance's own stored value may have ("_key", then "key"), interned; null for an empty key.
  Sel underscoredName;
  Sel plainName;
  std::optional<Sel> declaredStorage;
  bool undefinedKeyIsDefault = true;
};

// Makes the C++ object behind a new instance of a class (used by alloc); inherited by subclasses.
using Factory = std::function<ObjectRef(Class* cls)>;

class Class final : public Object {
 public:
  ~Class() override;

  const std::string& name() const { return name_; }
  Class* superclass() const { return superclass_; }
  bool isMetaclass() const { return isMetaclass_; }
  // For a class: its metaclass. For a metaclass: the root metaclass (its isa).
  Class* metaclass() const { return isa(); }
  // For a metaclass: the class it describes. For a class: itself.
  Class* instanceClass() const { return isMetaclass_ ? partner_ : const_cast<Class*>(this); }
  Runtime& runtime() const { return *runtime_; }

  std::string description() const override { return name_; }

  // Entries of the per-class method cache (a power of two).
  static constexpr size_t kCacheSlots = 32;

 private:
  friend class Runtime;
  // Direct-mapped cache of selector -> method found along the chain, and of selectors found nowhere along it
  // (probes for optional methods are frequent), valid for one runtime generation.
  struct Cache {
    std::atomic<uint64_t> generation{0};
    std::array<std::atomic<Method*>, kCacheSlots> slots{};
    std::array<std::atomic<const void*>, kCacheSlots> misses{};
  };

  Class(Runtime* runtime, std::string name, Class* superclass, bool isMetaclass)
      : runtime_(runtime), name_(std::move(name)), superclass_(superclass), isMetaclass_(isMetaclass) {}

  Runtime* runtime_;
  std::string name_;
  Class* superclass_;
  bool isMetaclass_;
  Class* partner_ = nullptr;  // the metaclass of a class, the class of a metaclass
  std::unordered_map<Sel, Method*> methods_;
  std::vector<Method*> methodOrder_;
  std::vector<StoredProperty> properties_;
  Factory factory_;
  std::atomic<Cache*> cache_{nullptr};

  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
  };
  // Key-value coding's accessors by key, valid for one runtime generation.
  std::mutex keyAccessMutex_;
  uint64_t keyAccessGeneration_ = 0;
  std::unordered_map<std::string, KeyAccess, KeyHash, std::equal_to<>> keyAccess_;
};

}  // namespace objc
