// objc::Sel: a selector, interned by name so that comparing and hashing is a pointer operation.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace objc {

class Sel {
 public:
  // The null selector: compares unequal to every named one; name() is empty.
  Sel() = default;

  const std::string& name() const;
  bool isNull() const { return name_ == nullptr; }
  // Number of arguments after self and _cmd: the colons in the name.
  size_t argumentCount() const;

  friend bool operator==(Sel a, Sel b) { return a.name_ == b.name_; }
  friend bool operator<(Sel a, Sel b) { return a.name() < b.name(); }

  // The interned name's address: stable for the life of the program.
  const void* key() const { return name_; }

 private:
  friend Sel sel(std::string_view name);
  explicit Sel(const std::string* name) : name_(name) {}
  const std::string* name_ = nullptr;
};

// The selector named `name`. Selectors are process-wide (they are only names) and never freed.
Sel sel(std::string_view name);

}  // namespace objc

template <>
struct std::hash<objc::Sel> {
  size_t operator()(objc::Sel s) const noexcept { return std::hash<const void*>()(s.key()); }
};
