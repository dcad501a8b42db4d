// Small readers and writers of host values shared by the share capture, conversations and sender.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/objc/guarded.h"
#include "platform/objc/kvc.h"
#include "platform/objc/value.h"

namespace sharegroups {

// A string that is not empty; nothing for anything else.
inline std::optional<std::string> nonEmptyString(const objc::Value& value) {
  const std::string* s = value.asString();
  if (!s || s->empty()) return std::nullopt;
  return *s;
}

// Writes one key in a guard of its own: a failed write does not stop the next.
inline void setGuarded(const objc::Value& object, std::string_view key, const objc::Value& value) {
  objc::guarded([&] { objc::setValueForKey(object, key, value); });
}

}  // namespace sharegroups
