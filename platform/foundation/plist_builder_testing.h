// Test support: property lists built node by node with libplist, for archives and files in the exact shape
// another writer (the phone's) produces. Each builder takes ownership of the nodes it is given.
#pragma once

#include <plist/plist.h>

#include <initializer_list>
#include <memory>
#include <utility>

#include "platform/objc/value.h"

namespace foundation::testing {

struct PlistDeleter {
  void operator()(void* node) const { plist_free(node); }
};
using Plist = std::unique_ptr<void, PlistDeleter>;

inline plist_t uid(uint64_t value) {
  return plist_new_uid(value);
}
inline plist_t str(const char* s) {
  return plist_new_string(s);
}

inline plist_t dict(std::initializer_list<std::pair<const char*, plist_t>> entries) {
  plist_t d = plist_new_dict();
  for (const auto& [key, value] : entries) plist_dict_set_item(d, key, value);
  return d;
}

inline plist_t array(std::initializer_list<plist_t> items) {
  plist_t a = plist_new_array();
  for (plist_t item : items) plist_array_append_item(a, item);
  return a;
}

// A keyed archive's class entry: {"$classname": name, "$classes": hierarchy}.
inline plist_t classEntry(const char* name, std::initializer_list<const char*> hierarchy) {
  plist_t classes = plist_new_array();
  for (const char* c : hierarchy) plist_array_append_item(classes, str(c));
  return dict({{"$classname", str(name)}, {"$classes", classes}});
}

// The node as a binary plist (the node stays the caller's).
inline objc::Data toBinary(plist_t node) {
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(node, &bytes, &length);
  objc::Data data(bytes, bytes + length);
  plist_to_bin_free(bytes);
  return data;
}

inline Plist fromBinary(const objc::Data& data) {
  plist_t node = nullptr;
  plist_from_bin(reinterpret_cast<const char*>(data.data()), static_cast<uint32_t>(data.size()), &node);
  return Plist(node);
}

}  // namespace foundation::testing
