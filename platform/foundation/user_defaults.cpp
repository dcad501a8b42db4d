#include "platform/foundation/user_defaults.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/foundation/plist.h"

namespace foundation {

namespace {

UserDefaults* standardDefaults = nullptr;

std::string_view skipLeadingSpace(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  return s;
}

// NSString boolValue: after leading space and an optional sign and zeros, Y/y/T/t or a digit 1-9 means YES.
bool stringBoolValue(std::string_view s) {
  s = skipLeadingSpace(s);
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  while (!s.empty() && s.front() == '0') s.remove_prefix(1);
  if (s.empty()) return false;
  char c = s.front();
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// NSString integerValue: leading space, optional sign, decimal digits up to the first other character;
// saturates.
int64_t stringIntegerValue(std::string_view s) {
  s = skipLeadingSpace(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  uint64_t magnitude = 0;
  const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  for (char c : s) {
    if (c < '0' || c > '9') break;
    magnitude = magnitude * 10 + uint64_t(c - '0');
    if (magnitude > limit) {
      magnitude = limit;
      break;
    }
  }
  if (negative) return magnitude == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(magnitude);
  return int64_t(magnitude);
}

double stringDoubleValue(std::string_view s) {
  std::string text(skipLeadingSpace(s));
  double d = std::strtod(text.c_str(), nullptr);
  return std::isnan(d) ? 0.0 : d;
}

int64_t clampToInt64(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return int64_t(d);  // truncates toward zero
}

}  // namespace

UserDefaults::UserDefaults(Sandbox& sandbox, std::string bundleId)
    : path_(sandbox.preferencesDirectory() / (bundleId + ".plist")) {
  load();
}

UserDefaults::~UserDefaults() {
  synchronize();
  if (standardDefaults == this) standardDefaults = nullptr;
}

UserDefaults& UserDefaults::standard() {
  if (!standardDefaults) {
    std::fprintf(stderr, "UserDefaults::standard(): no defaults installed\n");
    std::abort();
  }
  return *standardDefaults;
}

UserDefaults* UserDefaults::standardOrNull() {
  return standardDefaults;
}
void UserDefaults::setStandard(UserDefaults* defaults) {
  standardDefaults = defaults;
}

void UserDefaults::load() {
  if (!fileExists(path_)) return;
  Result<objc::Value> loaded = readPlistFile(path_);
  if (!loaded.ok()) {
    std::fprintf(stderr, "UserDefaults: cannot read %s, starting empty: %s\n", path_.c_str(),
                 loaded.error().message.c_str());
    return;
  }
  if (const objc::Dictionary* d = loaded->asDictionary()) {
    values_ = *d;
  } else {
    std::fprintf(stderr, "UserDefaults: %s does not hold a dictionary, starting empty\n", path_.c_str());
  }
}

objc::Value UserDefaults::objectForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  return it == values_.end() ? objc::Value() : it->second;
}

bool UserDefaults::setObject(std::string_view key, const objc::Value& value) {
  if (value.isNil()) {
    removeObjectForKey(key);
    return true;
  }
  if (Status s = checkPlistValue(value); !s.ok()) {
    std::fprintf(stderr, "UserDefaults: not storing \"%.*s\": %s\n", int(key.size()), key.data(),
                 s.error().message.c_str());
    return false;
  }
  if (Status s = checkPlistValue(objc::Value(std::string(key))); !s.ok()) {
    std::fprintf(stderr, "UserDefaults: not storing a key that is not valid text\n");
    return false;
  }
  std::lock_guard lock(mutex_);
  values_.insert_or_assign(std::string(key), value);
  dirty_ = true;
  return true;
}

void UserDefaults::removeObjectForKey(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return;
  values_.erase(it);
  dirty_ = true;
}

bool UserDefaults::boolForKey(std::string_view key) const {
  objc::Value v = objectForKey(key);
  if (auto b = v.asBool()) return *b;
  if (v.isNumber()) return *v.asDouble() != 0;
  if (const std::string* s = v.asString()) return stringBoolValue(*s);
  return false;
}

int64_t UserDefaults::integerForKey(std::string_view key) const {
  objc::Value v = objectForKey(key);
  if (auto b = v.asBool()) return *b ? 1 : 0;
  if (auto i = v.asInt()) return *i;
  if (v.kind() == objc::Value::Kind::UInt) return INT64_MAX;  // above the int64 range
  if (auto d = v.asDouble()) return clampToInt64(*d);
  if (const std::string* s = v.asString()) return stringIntegerValue(*s);
  return 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
  objc::Value v = objectForKey(key);
  if (auto b = v.asBool()) return *b ? 1 : 0;
  if (auto d = v.asDouble()) return *d;
  if (const std::string* s = v.asString()) return stringDoubleValue(*s);
  return 0;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  objc::Value v = objectForKey(key);
  if (const std::string* s = v.asString()) return *s;
  if (v.isNumber() || v.asBool()) return v.description();
  return std::nullopt;
}

objc::Dictionary UserDefaults::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  return values_;
}

bool UserDefaults::synchronize() {
  std::lock_guard lock(mutex_);
  if (!dirty_) return true;
  Status written = writePlistFileAtomically(path_, objc::Value(values_), PlistFormat::Binary);
  if (!written.ok()) {
    std::fprintf(stderr, "UserDefaults: %s\n", written.error().message.c_str());
    return false;
  }
  dirty_ = false;
  return true;
}

void UserDefaults::seed(const objc::Dictionary& entries) {
  for (const auto& [key, value] : entries) setObject(key, value);
}

}  // namespace foundation
