/*
 * Reads single JSON values for the scenario parser, stopping at the first that does not fit. Each
 * reader tests the value's kind, and a mismatch goes through fail, which throws BadField with the
 * path in front of the message. Callers build that path with itemPath and dots as they go down,
 * and fetch optional fields with field before handing them to a reader.
 */
#include "cli/scenario_fields.h"

#include "cli/scenario.h"

namespace cli {

using objc::Value;

void fail(const std::string& path, const std::string& what) {
  throw BadField{path + ": " + what};
}

std::string inQuotes(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

std::string itemPath(const std::string& path, size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

const objc::Dictionary& object(const Value& v, const std::string& path) {
  const objc::Dictionary* d = v.asDictionary();
  if (!d) fail(path, "expected an object");
  return *d;
}

const objc::Array& array(const Value& v, const std::string& path) {
  const objc::Array* a = v.asArray();
  if (!a) fail(path, "expected an array");
  return *a;
}

std::string string(const Value& v, const std::string& path) {
  const std::string* s = v.asString();
  if (!s) fail(path, "expected a string");
  return *s;
}

int64_t integer(const Value& v, const std::string& path, int64_t min, int64_t max) {
  std::string range = "expected an integer from " + std::to_string(min) + " to " + std::to_string(max);
  // An unsigned value such as 9223372036854775808 is still an integer, so its message gives the
  // range and not the wrong kind.
  if (v.kind() == Value::Kind::UInt) fail(path, range);  // above the largest signed 64-bit integer
  if (v.kind() != Value::Kind::Int) fail(path, "expected an integer");
  int64_t n = *v.asInt();
  if (n < min || n > max) fail(path, range);
  return n;
}

double number(const Value& v, const std::string& path) {
  if (!v.isNumber()) fail(path, "expected a number");
  return *v.asDouble();
}

bool boolean(const Value& v, const std::string& path) {
  // Tests the kind itself, so 0 and 1 are not taken for false and true.
  if (v.kind() != Value::Kind::Bool) fail(path, "expected true or false");
  return *v.asBool();
}

double localTime(const Value& v, const std::string& path, const std::string& zone) {
  std::string text = string(v, path);
  std::optional<double> t = parseLocalTime(text, zone);
  if (!t) fail(path, inQuotes(text) + " is not a date of the form \"yyyy-MM-dd HH:mm:ss\"");
  return *t;
}

void onlyKeys(const objc::Dictionary& d, const std::string& path,
              std::initializer_list<std::string_view> keys) {
  for (const auto& [key, value] : d) {
    bool known = false;
    for (std::string_view k : keys) known = known || k == key;
    // At the top of the scenario the path is empty and the key stands alone, without a leading
    // dot.
    if (!known) fail(path.empty() ? key : path + "." + key, "unknown field");
  }
}

const Value* field(const objc::Dictionary& d, std::string_view key) {
  auto it = d.find(key);
  if (it == d.end() || it->second.isNil()) return nullptr;
  return &it->second;
}

}  // namespace cli
