/*
 * Collects the parts of a class definition as steps and applies them to one class at the end. Each
 * chained call stores a lambda with its own copies of the names, and no class is touched until
 * build registers a new class or takes the existing one. It then runs explicit methods, then
 * properties and ivars, then the factory. Explicit accessors stand because of that order: property
 * steps use addMethod, which leaves a class's own method in place.
 */
#include "platform/objc/class_builder.h"

#include "platform/objc/kvc.h"

namespace objc {

namespace {

std::string setterName(std::string_view name) {
  // The prefix and colon make out[3] valid even for an empty name, where it is the colon and stays
  // as it is. "title" gives "setTitle:", while "URL" gives "setURL:".
  std::string out = "set" + std::string(name) + ":";
  if (out[3] >= 'a' && out[3] <= 'z') out[3] = char(out[3] - 'a' + 'A');
  return out;
}

// The value a scalar property holds when it is set to nil through its setter: its zero.
Value zeroOrNil(std::string_view type) {
  if (!isScalarEncoding(type)) return {};
  // Taking the last character needs a non-empty encoding, so the scalar check must come first. B
  // is tested before the capital letters because it is one of them: "B" gives false, "Q" an
  // unsigned 0, "q" a signed 0.
  char c = type.back();
  if (c == 'B') return Value(false);
  if (c == 'f' || c == 'd') return Value(0.0);
  if (c >= 'A' && c <= 'Z') return Value(0u);
  return Value(0);
}

// The value as a property of that encoding holds it: a BOOL set from a number holds whether it is non-zero,
// as the runtime passes an NSNumber to a BOOL setter by its boolValue.
Value asEncoded(std::string_view type, Value value) {
  // For 2.5 the test is 2.5 != 0, so true is stored. A value that is not a number passes through
  // unchanged.
  if (type == "B" && value.isNumber()) return Value(value.asDouble().value_or(0) != 0);
  return value;
}

}  // namespace

ClassBuilder::ClassBuilder(std::string_view name, std::string_view superclassName)
    : ClassBuilder(Runtime::current(), name, superclassName) {}

ClassBuilder::ClassBuilder(Runtime& runtime, std::string_view name, std::string_view superclassName)
    : runtime_(&runtime), name_(name), superclassName_(superclassName) {}

// The flag is separate from the pointer, so build can tell a null class to extend from a new class
// to register.
ClassBuilder::ClassBuilder(Runtime& runtime, Class* existing)
    : runtime_(&runtime), existing_(existing), extending_(true) {}

ClassBuilder ClassBuilder::extend(Class* cls) {
  // A null class has no runtime to ask, so the current one stands in and build returns null later.
  return ClassBuilder(cls ? cls->runtime() : Runtime::current(), cls);
}

ClassBuilder& ClassBuilder::method(std::string_view selector, std::string_view types, Imp imp) {
  // Replacing means that, of two steps for one selector, the later wins.
  methods_.push_back([s = sel(selector), t = std::string(types), imp = std::move(imp)](
                         Runtime& rt, Class* cls) { rt.replaceMethod(cls, s, imp, t); });
  return *this;
}

ClassBuilder& ClassBuilder::classMethod(std::string_view selector, std::string_view types, Imp imp) {
  // Installed on the metaclass, so the class answers the selector, not its instances.
  methods_.push_back([s = sel(selector), t = std::string(types), imp = std::move(imp)](
                         Runtime& rt, Class* cls) { rt.replaceMethod(cls->metaclass(), s, imp, t); });
  return *this;
}

ClassBuilder& ClassBuilder::property(std::string_view name, std::string_view type) {
  properties_.push_back([name = std::string(name), type = std::string(type)](Runtime& rt, Class* cls) {
    std::string storage = "_" + name;
    rt.addStoredProperty(cls, StoredProperty{name, storage, type});
    // Accessors defined explicitly (or by an earlier declaration) stay: addMethod refuses an own method.
    rt.addMethod(
        cls, sel(name),
        [stored = sel(storage)](const Value& self, Sel, Args&) {
          Object* object = self.objectPointer();
          return object ? object->ivar(stored) : Value();
        },
        type + "@:");
    rt.addMethod(
        cls, sel(setterName(name)),
        [storage, type](const Value& self, Sel, Args& args) {
          // The reference keeps the object alive during the write; a receiver that is no object is
          // ignored. A missing argument counts as nil.
          if (ObjectRef object = self.asObject()) {
            Value value = args.empty() ? Value() : args[0];
            object->setIvar(storage, value.isNil() ? zeroOrNil(type) : asEncoded(type, std::move(value)));
          }
          return Value();
        },
        "v@:" + type);
  });
  return *this;
}

ClassBuilder& ClassBuilder::ivar(std::string_view name, std::string_view type) {
  properties_.push_back([name = std::string(name), type = std::string(type)](Runtime& rt, Class* cls) {
    // Key and storage name are the same here, with no underscore added.
    rt.addStoredProperty(cls, StoredProperty{name, name, type});
  });
  return *this;
}

ClassBuilder& ClassBuilder::factory(Factory factory) {
  rest_.push_back([factory = std::move(factory)](Runtime& rt, Class* cls) { rt.setFactory(cls, factory); });
  return *this;
}

Class* ClassBuilder::build() {
  Class* cls = existing_;
  if (!extending_) {
    Class* superclass = superclassName_.empty() ? nullptr : runtime_->getClass(superclassName_);
    // Only an empty superclass name asks for a root class. An unknown name fails before
    // registration, so no half-defined class stays behind.
    if (!superclassName_.empty() && !superclass) return nullptr;
    cls = runtime_->registerClass(name_, superclass);
  }
  // Catches both a refused registration and a null class to extend, before a step could
  // dereference it.
  if (!cls) return nullptr;
  for (auto* steps : {&methods_, &properties_, &rest_}) {
    for (auto& step : *steps) step(*runtime_, cls);
  }
  return cls;
}

}  // namespace objc
