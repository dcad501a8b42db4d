/*
 * Keeps a dictionary of property-list values in memory and stores it as one plist file in the
 * sandbox's preferences directory. The file is read at construction; after that, reads and changes
 * touch memory, and synchronize() or the destructor writes changes back. One mutex guards the
 * dictionary and the dirty flag. The standard instance is a plain, unowned pointer that has to be
 * installed before standard() is called.
 */
#include "platform/foundation/user_defaults.h"

#include <cstdio>
#include <cstdlib>

#include "platform/foundation/ns_string.h"
#include "platform/foundation/plist.h"

namespace foundation {

namespace {

UserDefaults* standardDefaults = nullptr;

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

// A missing file is not reported. After a failed read the dictionary stays empty, and a later
// change followed by synchronize() replaces the file.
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
    // Takes the lock itself, so it is called before this method does.
    removeObjectForKey(key);
    return true;
  }
  if (Status s = checkPlistValue(value); !s.ok()) {
    // The key is a view and need not end in NUL, hence the explicit length.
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
  // An absent key leaves dirty_ alone, which avoids a pointless write.
  if (it == values_.end()) return;
  values_.erase(it);
  dirty_ = true;
}

// The typed readers read a stored value as NSNumber / NSString do.
bool UserDefaults::boolForKey(std::string_view key) const {
  return boolValue(objectForKey(key));
}

int64_t UserDefaults::integerForKey(std::string_view key) const {
  return integerValue(objectForKey(key));
}

double UserDefaults::doubleForKey(std::string_view key) const {
  return doubleValue(objectForKey(key));
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  objc::Value v = objectForKey(key);
  if (const std::string* s = v.asString()) return *s;
  // A stored number 3 comes back as "3".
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
    // dirty_ stays set, so the next synchronize() tries again.
    std::fprintf(stderr, "UserDefaults: %s\n", written.error().message.c_str());
    return false;
  }
  dirty_ = false;
  return true;
}

// An entry replaces a value already stored under its key, a nil one removes it, and a refused one
// is skipped without stopping the rest.
void UserDefaults::seed(const objc::Dictionary& entries) {
  for (const auto& [key, value] : entries) setObject(key, value);
}

}  // namespace foundation
