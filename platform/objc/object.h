// objc::Object: the base of every host object and every UIKit object.
//
// An object knows its runtime class (its isa), carries a dictionary of stored properties and ivars that
// key-value coding reaches as the last resort, holds its associated objects (released with it) and a
// recursive lock for objc::synchronized. It lives in a shared_ptr (ObjectRef); objc::WeakRef gives zeroing
// weak references to it. An object made without a class (a plain std::make_shared<Object>()) behaves as an
// NSObject.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/objc/selector.h"
#include "platform/objc/value.h"

namespace objc {

class Class;
class AssociationStore;

class Object : public std::enable_shared_from_this<Object> {
 public:
  Object() = default;
  explicit Object(Class* cls) : isa_(cls) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object();

  // What `%@` prints for this object: "<ClassName: 0x...>" unless a subclass says otherwise.
  virtual std::string description() const;

  // The object's class; null for an object made without one (the runtime treats it as an NSObject).
  Class* isa() const { return isa_.load(std::memory_order_acquire); }
  // object_setClass: changes the class the object's messages go to.
  void setIsa(Class* cls) { isa_.store(cls, std::memory_order_release); }

  // Stored properties and ivars by storage name (a declared property "title" is stored as "_title").
  Value ivar(std::string_view key) const;
  // The same by an interned name (sel(key)), for callers that keep it.
  Value ivar(Sel name) const;
  bool hasIvar(std::string_view key) const;
  // The first of two stored names the object holds, in one look: what key-value coding's "_key", then "key"
  // search needs.
  std::optional<Value> ivarNamed(Sel first, Sel second) const;
  void setIvar(std::string_view key, Value value);
  // Drops a stored value; false when there was none.
  bool removeIvar(std::string_view key);
  Dictionary ivars() const;

  // The lock objc::synchronized takes for this object.
  std::recursive_mutex& monitor() { return monitor_; }

 private:
  friend class AssociationStore;
  struct Association {
    Value strong;  // retain and copy policies
    WeakRef weak;  // assign policy (zeroing in this stand-in)
    bool isWeak = false;
  };

  // A host object holds a dozen stored values or so, read far more often than written: a flat list searched
  // in order, the first entries inside the object itself so that reading one touches little memory besides
  // the object. Names are interned (as selectors are), so an entry is small and a search compares addresses.
  // Probes for names an object does not hold are frequent: a mask of one bit per held name answers most of
  // them without reading the list.
  using Entry = std::pair<Sel, Value>;
  class StoredValues {
   public:
    Entry* find(Sel name);
    const Entry* find(Sel name) const { return const_cast<StoredValues*>(this)->find(name); }
    void add(Sel name, Value value);
    // Takes out the entry (find's answer) and answers its value.
    Value remove(Entry* entry);
    template <class F>
    void forEach(F&& f) const {
      for (size_t i = 0; i < inlineCount_; ++i) f(inline_[i]);
      for (const Entry& entry : more_) f(entry);
    }
    StoredValues& operator=(StoredValues&& other) noexcept;

   private:
    static constexpr size_t kInline = 8;
    std::array<Entry, kInline> inline_{};
    size_t inlineCount_ = 0;
    std::vector<Entry> more_;
  };
  static uint64_t nameBit(Sel name);
  Entry* findIvar(Sel name);
  const Entry* findIvar(Sel name) const;

  std::atomic<Class*> isa_{nullptr};
  mutable std::mutex mutex_;  // guards ivars_, heldNames_ and associations_
  uint64_t heldNames_ = 0;
  StoredValues ivars_;
  std::map<const void*, Association> associations_;
  std::recursive_mutex monitor_;
};

}  // namespace objc
