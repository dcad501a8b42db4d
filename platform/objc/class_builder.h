// objc::ClassBuilder: defines a runtime class with methods, class methods and stored properties from C++.
//
//   Class* foo = ClassBuilder("AWEFoo", "NSObject")
//                    .method("title", "@@:", titleImp)
//                    .classMethod("sharedInstance", "@@:", sharedImp)
//                    .property("count", "q")
//                    .instanceType<FooObject>()
//                    .build();
//
// Methods given explicitly win over the accessors a property synthesizes; on an extended class they replace
// the class's own methods of the same name, as a category does. A typed method receives the C++ object:
// .method<FooObject>("reload", "v@:", [](FooObject& self, Args& args) { self.reload(); }).
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/objc/exception.h"
#include "platform/objc/runtime.h"

namespace objc {

class ClassBuilder {
 public:
  // A new class of the current runtime.
  ClassBuilder(std::string_view name, std::string_view superclassName);
  ClassBuilder(Runtime& runtime, std::string_view name, std::string_view superclassName);
  // Adds methods and properties to a class that exists (a category).
  static ClassBuilder extend(Class* cls);

  ClassBuilder& method(std::string_view selector, std::string_view types, Imp imp);
  template <class T, class F>
  ClassBuilder& method(std::string_view selector, std::string_view types, F fn);
  ClassBuilder& classMethod(std::string_view selector, std::string_view types, Imp imp);
  // A stored property `name` (kept as "_name") with a getter `name` and a setter `setName:`, real runtime
  // methods.
  ClassBuilder& property(std::string_view name, std::string_view type = "@");
  // A stored ivar without accessors, reached by KVC under its own name.
  ClassBuilder& ivar(std::string_view name, std::string_view type = "@");
  // What alloc makes for instances of this class and of its subclasses.
  ClassBuilder& factory(Factory factory);
  template <class T>
  ClassBuilder& instanceType() {
    return factory([](Class*) -> ObjectRef { return std::make_shared<T>(); });
  }

  // Registers the class and installs everything. Null when the name is taken, the superclass is unknown, or
  // an extended class is null.
  Class* build();

 private:
  using Step = std::function<void(Runtime&, Class*)>;
  ClassBuilder(Runtime& runtime, Class* existing);

  Runtime* runtime_;
  std::string name_;
  std::string superclassName_;
  Class* existing_ = nullptr;
  bool extending_ = false;
  std::vector<Step> methods_;
  std::vector<Step> properties_;
  std::vector<Step> rest_;
};

template <class T, class F>
ClassBuilder& ClassBuilder::method(std::string_view selector, std::string_view types, F fn) {
  static_assert(std::is_base_of_v<Object, T>, "a typed method's receiver is an objc::Object subclass");
  Imp imp = [fn = std::move(fn)](const Value& self, Sel cmd, Args& args) -> Value {
    ObjectRef object = self.asObject();
    T* typed = dynamic_cast<T*>(object.get());
    if (!typed) {
      raise(kInvalidArgumentException,
            "-[" + self.description() + " " + cmd.name() + "]: the receiver is not a " + typeid(T).name());
    }
    if constexpr (std::is_void_v<std::invoke_result_t<const F&, T&, Args&>>) {
      fn(*typed, args);
      return {};
    } else {
      return Value(fn(*typed, args));
    }
  };
  return method(selector, types, std::move(imp));
}

}  // namespace objc
