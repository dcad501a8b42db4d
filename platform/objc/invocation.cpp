/*
 * Turns a type encoding or a selector into a signature, and uses that to size and check a message
 * that is stored now and sent later. Invocation::make finds the receiver's method, takes its
 * signature and sets target and selector; the caller then fills in the arguments and invokes.
 * Indexes count the target as 0 and the selector as 1, but arguments_ holds only what follows
 * them, so index n is kept at n - 2.
 */
#include "platform/objc/invocation.h"

#include <unordered_map>

#include "platform/objc/exception.h"
#include "platform/objc/type_encoding.h"

namespace objc {

std::optional<MethodSignature> MethodSignature::fromTypes(std::string_view types) {
  // A program has few distinct encodings and asks for the same ones again and again: each thread keeps the
  // signatures it parsed.
  struct Hash {
    using is_transparent = void;
    // Together with std::equal_to<> this lets find() take the string_view without building a
    // std::string.
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
  };
  constexpr size_t kMostRemembered = 256;
  thread_local std::unordered_map<std::string, std::optional<MethodSignature>, Hash, std::equal_to<>> parsed;
  // Malformed encodings are remembered too, as an empty optional, so they are not parsed again.
  if (auto it = parsed.find(types); it != parsed.end()) return it->second;
  std::optional<MethodSignature> signature = parse(types);
  // A full table is emptied whole, which caps it at 256 entries. Signatures already handed out
  // share ownership of their parts and stay valid.
  if (parsed.size() >= kMostRemembered) parsed.clear();
  parsed.emplace(std::string(types), signature);
  return signature;
}

std::optional<MethodSignature> MethodSignature::parse(std::string_view types) {
  auto parts = splitTypeEncoding(types);
  // A method has at least a return type, self and _cmd.
  if (!parts || parts->size() < 3) return std::nullopt;
  // "v@:q" gives the return type "v" and the argument types "@", ":" and "q".
  return MethodSignature(Parts{std::string(types), parts->front(), {parts->begin() + 1, parts->end()}});
}

MethodSignature MethodSignature::fromSelector(Sel sel) {
  // "join:with:" has two colons, so the types are "@@:@@" and there are four argument types.
  Parts parts{"@@:" + std::string(sel.argumentCount(), '@'), "@", {"@", ":"}};
  parts.argumentTypes.resize(2 + sel.argumentCount(), "@");
  return MethodSignature(std::move(parts));
}

std::optional<MethodSignature> methodSignature(const Receiver& receiver, Sel sel) {
  Runtime& rt = Runtime::current();
  Class* cls = rt.classOf(receiver.value());
  Method* method = cls ? rt.lookup(cls, sel) : nullptr;
  if (!method) return std::nullopt;
  if (auto fromTypes = MethodSignature::fromTypes(method->typeEncoding())) return fromTypes;
  return MethodSignature::fromSelector(sel);
}

Invocation::Invocation(MethodSignature signature) : signature_(std::move(signature)) {
  size_t n = signature_.numberOfArguments();
  // n is unsigned, so n - 2 would wrap to a huge size if n were below 2.
  arguments_.resize(n > 2 ? n - 2 : 0);
}

std::optional<Invocation> Invocation::make(const Receiver& target, Sel sel) {
  auto signature = methodSignature(target, sel);
  if (!signature) return std::nullopt;
  Invocation invocation(std::move(*signature));
  invocation.setTarget(target.value());
  invocation.setSelector(sel);
  return invocation;
}

void Invocation::checkIndex(size_t index, const char* method) const {
  if (index < signature_.numberOfArguments()) return;
  // With four arguments, index 3 passes and index 4 raises with the range [-1, 3].
  raise(kInvalidArgumentException, std::string("-[NSInvocation ") + method + "]: index (" +
                                       std::to_string(index) + ") out of bounds [-1, " +
                                       std::to_string(int64_t(signature_.numberOfArguments()) - 1) + "]");
}

void Invocation::setArgument(size_t index, Value value) {
  checkIndex(index, "setArgument:atIndex:");
  if (index == 0) {
    target_ = std::move(value);
  } else if (index == 1) {
    const std::string* name = value.asString();
    // The selector travels as its name; a value that is not a string leaves a null selector.
    selector_ = name ? sel(*name) : Sel();
  } else {
    arguments_[index - 2] = std::move(value);
  }
}

Value Invocation::argument(size_t index) const {
  checkIndex(index, "getArgument:atIndex:");
  if (index == 0) return target_;
  if (index == 1) return selector_.isNull() ? Value() : Value(selector_.name());
  return arguments_[index - 2];
}

void Invocation::invoke() {
  if (target_.isNil()) {
    // Clears the result of an earlier call, so it can't be taken for this one's.
    returnValue_ = Value();
    return;
  }
  Args args = arguments_;  // the invocation's own arguments stay as they were set
  returnValue_ = Runtime::current().send(target_, selector_, args);
}

void Invocation::invokeWithTarget(Value target) {
  // The new target stays: a later invoke() goes to it as well.
  target_ = std::move(target);
  invoke();
}

}  // namespace objc
