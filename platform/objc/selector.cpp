#include "platform/objc/selector.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

namespace objc {

namespace {

struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
};

struct SelectorTable {
  std::shared_mutex mutex;
  // Node-based: the addresses of the stored strings never move.
  std::unordered_set<std::string, NameHash, std::equal_to<>> names;
};

SelectorTable& table() {
  // Leaked on purpose: selectors stay valid during static destruction.
  static SelectorTable* t = new SelectorTable;
  return *t;
}

const std::string& emptyName() {
  static const std::string* empty = new std::string;
  return *empty;
}

}  // namespace

const std::string& Sel::name() const {
  return name_ ? *name_ : emptyName();
}

size_t Sel::argumentCount() const {
  const std::string& n = name();
  return size_t(std::count(n.begin(), n.end(), ':'));
}

Sel sel(std::string_view name) {
  // Interned names are never freed, so each thread keeps the names it used last without taking the table's
  // lock: a direct-mapped cache by hash.
  constexpr size_t kRecentSlots = 256;
  thread_local std::array<const std::string*, kRecentSlots> recent{};
  const size_t hash = NameHash()(name);
  const std::string*& slot = recent[hash & (kRecentSlots - 1)];
  if (slot && *slot == name) return Sel(slot);
  SelectorTable& t = table();
  {
    std::shared_lock lock(t.mutex);
    auto it = t.names.find(name);
    if (it != t.names.end()) return Sel(slot = &*it);
  }
  std::unique_lock lock(t.mutex);
  auto [it, inserted] = t.names.emplace(name);
  return Sel(slot = &*it);
}

}  // namespace objc
