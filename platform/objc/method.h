// objc::Method: one entry of a class's method list: a selector, an implementation and a type encoding.
//
// Every implementation has one shape, Value(self, _cmd, args), so a replacement can forward the host's own
// arguments (or change one of them) without knowing their types. The implementation is swapped atomically: a
// send running concurrently with setImplementation runs either the old or the new one, never a torn one.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/objc/selector.h"
#include "platform/objc/value.h"

namespace objc {

class Class;

// The packed arguments after self and _cmd (index 0 = the first one). Mutable, so a replacement may change
// one and forward the list.
using Args = std::vector<Value>;
// The argument at `index`, nil when the caller passed fewer.
inline Value argument(const Args& args, size_t index) {
  return index < args.size() ? args[index] : Value();
}
using Imp = std::function<Value(const Value& self, Sel cmd, Args& args)>;

class Method {
 public:
  Sel selector() const { return sel_; }
  const std::string& typeEncoding() const { return types_; }
  // The class whose own method list holds this method.
  Class* owner() const { return owner_; }
  // A copy of the current implementation.
  Imp implementation() const { return *imp_.load(std::memory_order_acquire); }

  Value invoke(const Value& self, Args& args) const {
    return (*imp_.load(std::memory_order_acquire))(self, sel_, args);
  }

 private:
  friend class Runtime;
  Method(Class* owner, Sel sel, const Imp* imp, std::string types)
      : owner_(owner), sel_(sel), types_(std::move(types)), imp_(imp) {}

  Class* owner_;
  Sel sel_;
  std::string types_;
  // Points into the runtime's implementation arena, which keeps every implementation alive as long as the
  // runtime, so a concurrent send may still run a displaced one safely.
  std::atomic<const Imp*> imp_;
};

}  // namespace objc
