/*
 * Turns host values into id text, one small function per rule, on top of nonEmptyText and the
 * foundation conversions. TLUserIdText differs in going through int64Of from host_access.h, so it
 * writes the parsed integer and not the original text.
 */
#include "host/id_text.h"

#include "host/host_access.h"
#include "platform/foundation/ns_string.h"

namespace tl::host {

namespace {

std::optional<std::string> nonEmptyText(const objc::Value& value) {
  const std::string* s = value.asString();
  if (!s || s->empty()) return std::nullopt;
  return *s;
}

}  // namespace

std::optional<std::string> textOf(const objc::Value& value) {
  if (value.isNumber()) return foundation::stringValue(value);
  return nonEmptyText(value);
}

std::optional<std::string> idTextAsGiven(const objc::Value& value) {
  if (const std::string* s = value.asString()) return *s;
  if (value.isNumber()) return foundation::stringValue(value);
  return std::nullopt;
}

std::optional<std::string> trimmedIdText(const objc::Value& value) {
  if (const std::string* s = value.asString()) {
    std::string trimmed = foundation::trimWhitespaceAndNewlines(*s);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
  }
  if (value.isNumber()) return foundation::stringValue(value);
  return std::nullopt;
}

std::optional<std::string> integerOrTextIdText(const objc::Value& value) {
  // Asks whether an integer is held, not whether it is non-zero, so 0 gives "0"; 1.5 fails here
  // and is no text either.
  if (value.asInt() || value.asUInt()) return foundation::stringValue(value);
  return nonEmptyText(value);
}

std::optional<std::string> shortIdText(const objc::Value& value) {
  if (value.isNumber()) {
    // The test truncates but the text does not: 0.5 reads as 0 and is dropped, 1.5 reads as 1 and
    // gives "1.5".
    if (foundation::longLongValue(value) < 1) return std::nullopt;
    return foundation::stringValue(value);
  }
  return nonEmptyText(value);
}

}  // namespace tl::host

std::optional<std::string> TLUserIdText(const objc::Value& value) {
  std::optional<int64_t> id = tl::host::int64Of(value);
  if (!id || *id < 1) return std::nullopt;
  return std::to_string(*id);
}
