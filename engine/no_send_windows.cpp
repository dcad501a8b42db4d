#include "engine/no_send_windows.h"

#include "store/settings_keys.h"
#include "store/settings_store.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/ns_string.h"

namespace tl {

namespace {

const objc::Value* entry(const objc::Dictionary& window, std::string_view key) {
  auto it = window.find(key);
  return it == window.end() || it->second.isNil() ? nullptr : &it->second;
}

}  // namespace

bool noSendWindowApplies(const objc::Value& windows, int hour) {
  const objc::Array* list = windows.asArray();
  if (!list) return false;
  for (const objc::Value& item : *list) {
    const objc::Dictionary* window = item.asDictionary();
    if (!window) continue;
    const objc::Value* enabled = entry(*window, "enabled");
    const objc::Value* start = entry(*window, "startHour");
    const objc::Value* end = entry(*window, "endHour");
    if (!enabled || !start || !end || !TalvoSettingsStore::booleanReading(*enabled).value_or(false)) continue;
    int64_t s = foundation::integerValue(*start);
    int64_t e = foundation::integerValue(*end);
    bool applies = s <= e ? (s <= hour && hour < e) : (hour >= s || hour < e);
    if (applies) return true;
  }
  return false;
}

bool isInNoSendTimePeriod(TalvoSettingsStore& store) {
  objc::Value windows = store.arrayForKey(TalvoSettingsKeyNoSendTimes);
  if (windows.isNil()) return false;
  return noSendWindowApplies(windows, foundation::components(foundation::now()).hour);
}

}  // namespace tl
