// Hook installation: replacements for host methods, each reaching the implementation it displaced through the
// slot of its entry.
//
// A hook entry names a host class, a selector and a replacement. Installing it fills the entry's slot, once,
// with the implementation it displaces. A slot belongs to its entry (class and selector), not to the
// replacement function, so one function installed on several classes reaches each class's own previous
// implementation. Slots live in HookSlots, one per process.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/objc/runtime.h"
#include "platform/objc/value.h"

namespace tl::host {

// The implementation a hook displaced. Empty until the registration routine writes it, once. A copy shares
// the same slot (the installed implementation holds one), and reading it is safe from any thread.
class HookSlot {
 public:
  HookSlot();

  bool empty() const { return state_->imp.load(std::memory_order_acquire) == nullptr; }
  // Runs the displaced implementation; nil when the slot is empty (the host lacks the method).
  objc::Value callPrevious(const objc::Value& self, objc::Sel cmd, objc::Args& args) const;
  // Stores `imp` when the slot is empty and imp is not; false otherwise (a slot is written once).
  bool fill(objc::Imp imp);

 private:
  struct State {
    std::atomic<const objc::Imp*> imp{nullptr};
    ~State() { delete imp.load(); }
  };
  std::shared_ptr<State> state_;
};

// A replacement: the runtime's implementation shape plus its entry's slot.
using Replacement = objc::Value (*)(const HookSlot& previous, const objc::Value& self, objc::Sel cmd,
                                    objc::Args& args);
// The body of a method the plugin adds to a host class.
using AddedBody = objc::Value (*)(const objc::Value& self, objc::Sel cmd, objc::Args& args);

// One line of a hook table: a replacement for a host method, or a method the plugin adds (with its type
// encoding, and no slot). Build entries with hook() and addedMethod().
struct HookEntry {
  std::string_view className;
  std::string_view selector;
  Replacement replacement = nullptr;
  AddedBody added = nullptr;
  std::string_view addedTypes = {};
};

constexpr HookEntry hook(std::string_view className, std::string_view selector, Replacement replacement) {
  return HookEntry{className, selector, replacement, nullptr, {}};
}
constexpr HookEntry addedMethod(std::string_view className, std::string_view selector, std::string_view types,
                                AddedBody body) {
  return HookEntry{className, selector, nullptr, body, types};
}

// The slots of one process, by entry (class name and selector).
class HookSlots {
 public:
  // The current process's slots.
  static HookSlots& current();

  // The entry's slot, made empty on first use.
  HookSlot slotFor(std::string_view className, std::string_view selector);
  // The entry's slot if it was ever made.
  std::optional<HookSlot> find(std::string_view className, std::string_view selector) const;

  // What installing tables replaced or added in the host, as "Class selector", in installation order.
  // Entries whose class or method the host lacks are not in it.
  std::vector<std::string> installed() const;
  void recordInstalled(std::string_view className, std::string_view selector);

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, HookSlot, std::less<>> slots_;
  std::vector<std::string> installed_;
};

// Installs the entries of `table` in order into the current runtime, recording in `slots` each one that
// replaced or added a method. Each class is looked up by name once; an absent class installs nothing of its
// entries and the rest of the table goes on.
void installHookTable(std::span<const HookEntry> table, HookSlots& slots);

// Adds a method the host class does not have; true when it did. Nothing for a null class or one that has its
// own method already.
bool addHostMethod(objc::Class* cls, objc::Sel selector, AddedBody body, std::string_view types);

}  // namespace tl::host

// The registration routine. A null class: nothing. Otherwise the nearest class from `cls` up to the root
// whose own method list holds `selector`: on `cls` itself its implementation becomes the replacement and the
// displaced one goes to `slot`; on a superclass its implementation goes to `slot` first, then `cls` gains its
// own method with the replacement and the inherited type encoding. No class has it: nothing, the slot stays
// empty. A slot already filled means the entry is installed: nothing again (installing twice would make the
// replacement its own previous implementation).
void TLRegisterHook(objc::Class* cls, objc::Sel selector, tl::host::Replacement replacement,
                    tl::host::HookSlot& slot);
