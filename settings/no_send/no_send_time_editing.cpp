/*
 * Changes the list of no-send windows held under one settings key. Each change reads the list,
 * alters a copy and writes it back within a single tl_syncOnStoreQueue block, so the three steps
 * stay together. Windows are named by their position, which is checked against the list just read.
 * Adding and editing check the hours first and answer with an error text, while the last two
 * functions turn a stored window into what a row shows.
 */
#include "settings/no_send/no_send_time_editing.h"

#include <cstdio>

#include "platform/foundation/ns_string.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace tl {
namespace {

// The start may be later than the end: 22 to 7 passes and runs across midnight.
bool validHours(int64_t start, int64_t end) {
  return start >= 0 && start <= 23 && end >= 0 && end <= 23 && start != end;
}

// Whether a window other than the one at `skip` has these hours.
bool hasWindow(const objc::Array& windows, int64_t start, int64_t end, std::optional<size_t> skip) {
  // "enabled" is not looked at, so a switched-off window still blocks its hours. A window lacking
  // an hour reads as an empty optional, which equals no number.
  for (size_t i = 0; i < windows.size(); ++i) {
    // Without the skip, saving a window with its hours unchanged would be refused as a duplicate
    // of itself.
    if (skip && *skip == i) continue;
    if (windows[i]["startHour"].asInt() == start && windows[i]["endHour"].asInt() == end) return true;
  }
  return false;
}

// Stores the window at `index` with `change` applied to a copy of it.
template <class Change>
void changeWindow(TalvoSettingsStore& store, size_t index, Change change) {
  store.tl_syncOnStoreQueue([&] {
    objc::Array windows = noSendTimes(store);
    if (index >= windows.size()) return;
    const objc::Dictionary* window = windows[index].asDictionary();
    // An entry that is not a dictionary is replaced by one holding just the keys that the change
    // sets.
    objc::Dictionary copy = window ? *window : objc::Dictionary{};
    change(copy);
    windows[index] = std::move(copy);
    store.setArray(windows, TalvoSettingsKeyNoSendTimes);
  });
}

}  // namespace

objc::Array noSendTimes(TalvoSettingsStore& store) {
  objc::Value stored = store.arrayForKey(TalvoSettingsKeyNoSendTimes);
  const objc::Array* windows = stored.asArray();
  return windows ? *windows : objc::Array{};
}

std::optional<std::string> addNoSendTime(TalvoSettingsStore& store, const std::optional<std::string>& start,
                                         const std::optional<std::string>& end) {
  // With the start missing and "6" as the end this gives 0 to 6; with both missing, 0 equals 0 and
  // is refused.
  int64_t s = foundation::integerValue(start.value_or(""));
  int64_t e = foundation::integerValue(end.value_or(""));
  if (!validHours(s, e)) return std::string(kNoSendTimeAddRefused);
  // The return inside the block leaves only the lambda, so the refusal is carried out through this
  // variable.
  std::optional<std::string> refused;
  store.tl_syncOnStoreQueue([&] {
    objc::Array windows = noSendTimes(store);
    if (hasWindow(windows, s, e, std::nullopt)) {
      refused = std::string(kNoSendTimeDuplicate);
      return;
    }
    windows.push_back(objc::Dictionary{{"startHour", s}, {"endHour", e}, {"enabled", true}});
    store.setArray(windows, TalvoSettingsKeyNoSendTimes);
  });
  return refused;
}

std::optional<std::string> editNoSendTime(TalvoSettingsStore& store, size_t index,
                                          const std::optional<std::string>& start,
                                          const std::optional<std::string>& end) {
  // -1 lies outside 0-23, so validHours refuses a missing field here instead of taking it as
  // midnight.
  int64_t s = start ? foundation::integerValue(*start) : -1;
  int64_t e = end ? foundation::integerValue(*end) : -1;
  if (!validHours(s, e)) return std::string(kNoSendTimeEditRefused);
  if (hasWindow(noSendTimes(store), s, e, index)) return std::string(kNoSendTimeDuplicate);
  changeWindow(store, index, [&](objc::Dictionary& window) {
    window["startHour"] = s;
    window["endHour"] = e;
  });
  return std::nullopt;
}

void setNoSendTimeEnabled(TalvoSettingsStore& store, size_t index, bool enabled) {
  changeWindow(store, index, [&](objc::Dictionary& window) { window["enabled"] = enabled; });
}

void removeNoSendTime(TalvoSettingsStore& store, size_t index) {
  store.tl_syncOnStoreQueue([&] {
    objc::Array windows = noSendTimes(store);
    if (index >= windows.size()) return;
    windows.erase(windows.begin() + static_cast<std::ptrdiff_t>(index));
    store.setArray(windows, TalvoSettingsKeyNoSendTimes);
  });
}

bool noSendTimeShownOn(const objc::Value& window) {
  return TalvoSettingsStore::booleanReading(window["enabled"]).value_or(false);
}

std::optional<std::string> noSendTimeRowText(const objc::Value& window) {
  auto start = window["startHour"].asInt();
  auto end = window["endHour"].asInt();
  if (!start || !end) return std::nullopt;
  char text[48];
  std::snprintf(text, sizeof text, "%02lld:00 - %02lld:00", static_cast<long long>(*start),
                static_cast<long long>(*end));
  return std::string(text);
}

}  // namespace tl
