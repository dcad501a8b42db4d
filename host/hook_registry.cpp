#include "host/hook_registry.h"

#include <vector>

#include "platform/objc/code_owner.h"
#include "platform/process.h"

namespace tl::host {

HookSlot::HookSlot() : state_(std::make_shared<State>()) {}

objc::Value HookSlot::callPrevious(const objc::Value& self, objc::Sel cmd, objc::Args& args) const {
  const objc::Imp* imp = state_->imp.load(std::memory_order_acquire);
  if (!imp) return {};
  // The host's own implementation: what it raises is the host's, passed through.
  return objc::runAs(objc::CodeOwner::App, [&] { return (*imp)(self, cmd, args); });
}

bool HookSlot::fill(objc::Imp imp) {
  if (!imp) return false;
  auto made = std::make_unique<const objc::Imp>(std::move(imp));
  const objc::Imp* expected = nullptr;
  if (!state_->imp.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) return false;
  made.release();
  return true;
}

HookSlots& HookSlots::current() {
  return platform::Process::current().singleton<HookSlots>([] { return std::make_unique<HookSlots>(); });
}

HookSlot HookSlots::slotFor(std::string_view className, std::string_view selector) {
  std::lock_guard lock(mutex_);
  auto key = std::make_pair(std::string(className), std::string(selector));
  auto it = slots_.find(key);
  if (it == slots_.end()) it = slots_.emplace(std::move(key), HookSlot()).first;
  return it->second;
}

std::optional<HookSlot> HookSlots::find(std::string_view className, std::string_view selector) const {
  std::lock_guard lock(mutex_);
  auto it = slots_.find(std::make_pair(std::string(className), std::string(selector)));
  if (it == slots_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> HookSlots::installed() const {
  std::lock_guard lock(mutex_);
  return installed_;
}

void HookSlots::recordInstalled(std::string_view className, std::string_view selector) {
  std::lock_guard lock(mutex_);
  installed_.push_back(std::string(className) + " " + std::string(selector));
}

void installHookTable(std::span<const HookEntry> table, HookSlots& slots) {
  std::vector<std::pair<std::string_view, objc::Class*>> looked;  // each class looked up once
  auto classNamed = [&looked](std::string_view name) {
    for (const auto& [seen, cls] : looked) {
      if (seen == name) return cls;
    }
    objc::Runtime* runtime = objc::Runtime::currentOrNull();
    objc::Class* cls = runtime ? runtime->getClass(name) : nullptr;
    looked.emplace_back(name, cls);
    return cls;
  };
  for (const HookEntry& entry : table) {
    objc::Class* cls = classNamed(entry.className);
    objc::Sel selector = objc::sel(entry.selector);
    bool installed = false;
    if (entry.added) {
      installed = addHostMethod(cls, selector, entry.added, entry.addedTypes);
    } else if (entry.replacement) {
      HookSlot slot = slots.slotFor(entry.className, entry.selector);
      bool wasEmpty = slot.empty();
      TLRegisterHook(cls, selector, entry.replacement, slot);
      installed = wasEmpty && !slot.empty();
    }
    if (installed) slots.recordInstalled(entry.className, entry.selector);
  }
}

bool addHostMethod(objc::Class* cls, objc::Sel selector, AddedBody body, std::string_view types) {
  if (!cls || !body) return false;
  objc::Imp imp = [body](const objc::Value& self, objc::Sel cmd, objc::Args& args) {
    return objc::runAs(objc::CodeOwner::Library, [&] { return body(self, cmd, args); });
  };
  return cls->runtime().addMethod(cls, selector, std::move(imp), types);
}

}  // namespace tl::host

void TLRegisterHook(objc::Class* cls, objc::Sel selector, tl::host::Replacement replacement,
                    tl::host::HookSlot& slot) {
  if (!cls || !replacement || !slot.empty()) return;
  objc::Runtime& runtime = cls->runtime();
  // The replacement runs as the plugin's code, so that an exception it lets out says so.
  objc::Imp bound = [replacement, slot](const objc::Value& self, objc::Sel cmd, objc::Args& args) {
    return objc::runAs(objc::CodeOwner::Library, [&] { return replacement(slot, self, cmd, args); });
  };
  for (objc::Class* owner = cls; owner; owner = owner->superclass()) {
    for (objc::Method* method : runtime.copyMethodList(owner)) {
      if (method->selector() != selector) continue;
      if (owner == cls) {
        slot.fill(runtime.setImplementation(method, std::move(bound)));
      } else {
        slot.fill(method->implementation());
        runtime.addMethod(cls, selector, std::move(bound), method->typeEncoding());
      }
      return;
    }
  }
}
