// objc::Invocation (NSInvocation): a message built from a target, a selector and packed arguments, sent
// later.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/objc/runtime.h"

namespace objc {

// What a method takes and answers (NSMethodSignature). Arguments count self and _cmd, as on the phone.
class MethodSignature {
 public:
  // From a type encoding ("v@:@"); a malformed one gives nothing.
  static std::optional<MethodSignature> fromTypes(std::string_view types);
  // From a selector's colons alone: every argument and the return value are objects.
  static MethodSignature fromSelector(Sel sel);

  size_t numberOfArguments() const { return parts_->argumentTypes.size(); }
  const std::string& argumentType(size_t index) const { return parts_->argumentTypes.at(index); }
  const std::string& returnType() const { return parts_->returnType; }
  const std::string& types() const { return parts_->types; }

 private:
  // Immutable once made, and shared by copies: a signature is copied into every invocation.
  struct Parts {
    std::string types;
    std::string returnType;
    std::vector<std::string> argumentTypes;
  };
  explicit MethodSignature(Parts parts) : parts_(std::make_shared<const Parts>(std::move(parts))) {}
  static std::optional<MethodSignature> parse(std::string_view types);

  std::shared_ptr<const Parts> parts_;
};

// The signature of the method `sel` of the receiver: from its type encoding, or from the selector's colons
// when the encoding is empty or malformed. Nothing when the receiver does not respond.
std::optional<MethodSignature> methodSignature(const Receiver& receiver, Sel sel);

class Invocation {
 public:
  explicit Invocation(MethodSignature signature);
  // The signature of the receiver's method; nothing when it does not respond.
  static std::optional<Invocation> make(const Receiver& target, Sel sel);

  const MethodSignature& signature() const { return signature_; }
  void setTarget(Value target) { target_ = std::move(target); }
  const Value& target() const { return target_; }
  void setSelector(Sel sel) { selector_ = sel; }
  Sel selector() const { return selector_; }

  // Index 0 is the target and 1 the selector, as on the phone; arguments start at 2. An index out of the
  // signature's range raises NSInvalidArgumentException.
  void setArgument(size_t index, Value value);
  Value argument(size_t index) const;
  const Args& arguments() const { return arguments_; }

  // Sends the message (nil target: nothing, nil result) and keeps its result.
  void invoke();
  void invokeWithTarget(Value target);
  const Value& returnValue() const { return returnValue_; }
  void setReturnValue(Value value) { returnValue_ = std::move(value); }

 private:
  void checkIndex(size_t index, const char* method) const;

  MethodSignature signature_;
  Value target_;
  Sel selector_;
  Args arguments_;
  Value returnValue_;
};

}  // namespace objc
