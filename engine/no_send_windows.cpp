/*
 * Decides whether an hour falls in a stored window: the list is read from the store, each item is
 * turned into plain numbers and a flag, and the search stops at the first window that is on and
 * covers the hour. Unreadable items are passed over. Settings and clock are read anew on each
 * call.
 */
#include "engine/no_send_windows.h"

#include "platform/foundation/date_time.h"
#include "platform/foundation/ns_string.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace tl {

namespace {

// A nil value counts as a missing key. The pointer leads into `window` and lasts no longer than
// it.
const objc::Value* entry(const objc::Dictionary& window, std::string_view key) {
  auto it = window.find(key);
  return it == window.end() || it->second.isNil() ? nullptr : &it->second;
}

}  // namespace

std::optional<NoSendWindowReading> noSendWindowReading(const objc::Value& item) {
  const objc::Dictionary* window = item.asDictionary();
  if (!window) return std::nullopt;
  const objc::Value* start = entry(*window, "startHour");
  const objc::Value* end = entry(*window, "endHour");
  if (!start || !end) return std::nullopt;
  const objc::Value* enabled = entry(*window, "enabled");
  return NoSendWindowReading{foundation::integerValue(*start), foundation::integerValue(*end),
                             enabled && TalvoSettingsStore::booleanReading(*enabled).value_or(false)};
}

bool noSendWindowCovers(const NoSendWindowReading& window, int hour) {
  const int64_t s = window.startHour;
  const int64_t e = window.endHour;
  // 22 to 6 covers 23 and 5 but not 6; 8 to 8 covers nothing, as no hour is both >= 8 and < 8.
  return s <= e ? (s <= hour && hour < e) : (hour >= s || hour < e);
}

bool noSendWindowApplies(const objc::Value& windows, int hour) {
  const objc::Array* list = windows.asArray();
  if (!list) return false;
  for (const objc::Value& item : *list) {
    std::optional<NoSendWindowReading> window = noSendWindowReading(item);
    if (window && window->enabled && noSendWindowCovers(*window, hour)) return true;
  }
  return false;
}

bool isInNoSendTimePeriod(TalvoSettingsStore& store) {
  objc::Value windows = store.arrayForKey(TalvoSettingsKeyNoSendTimes);
  if (windows.isNil()) return false;
  return noSendWindowApplies(windows, foundation::components(foundation::now()).hour);
}

}  // namespace tl
