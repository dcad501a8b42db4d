/*
 * Turns host state and stored settings into the short texts the settings page shows. An own-id
 * reading asks the host's proxy first and writes a good id back to the store, which is the copy
 * the detail text falls back on when a later reading raises. Stored windows and keywords may be
 * incomplete, so entries that can't be used are skipped or replaced by a default.
 */
#include "settings/page/settings_page_details.h"

#include <cstdio>

#include "host/host_access.h"
#include "host/id_text.h"
#include "platform/objc/guarded.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace tl {

OwnUserIdReading readOwnUserId(TalvoSettingsStore& store) {
  objc::Class* tracker = host::hostClass("TTTrackerProxy");
  // A missing class is not a raise: there is no id and `raised` stays false, so ownUserIdDetail
  // won't turn to the stored id.
  if (!tracker) return {};
  // Outer nothing: a host call raised; inner nothing: the host has no usable id.
  std::optional<std::optional<std::string>> read =
      objc::guarded([&]() -> std::optional<std::optional<std::string>> {
        if (!objc::respondsTo(tracker, "sharedProxy")) return std::optional<std::string>();
        objc::Value proxy = objc::send(tracker, "sharedProxy");
        if (proxy.isNil()) return std::optional<std::string>();
        return TLUserIdText(objc::valueForKey(proxy, "userID"));
      });
  if (!read) return {std::nullopt, true};
  // Written only after a usable reading, so a failed one leaves the last good id in the store.
  if (*read) store.setString(**read, TalvoSettingsKeyMyUserId);
  return {*read, false};
}

std::string ownUserIdDetail(TalvoSettingsStore& store) {
  OwnUserIdReading reading = readOwnUserId(store);
  if (reading.id) return *reading.id;
  if (reading.raised) {
    if (auto stored = store.stringForKey(TalvoSettingsKeyMyUserId)) return *stored;
  }
  return std::string(kOwnUserIdUnavailable);
}

std::string noSendTimesSummary(const objc::Value& windows) {
  const objc::Array* list = windows.asArray();
  if (!list || list->empty()) return "未设置";
  std::string out;
  for (const objc::Value& window : *list) {
    if (!window.asDictionary()) continue;
    std::optional<int64_t> start = host::int64Of(window["startHour"]);
    std::optional<int64_t> end = host::int64Of(window["endHour"]);
    if (!start || !end) continue;
    // Two 64-bit hours take at most 20 characters each and the fixed part 7, so 47 and the
    // terminator fit. Hours 22 and 7 give "22:00-07:00".
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:00-%02lld:00", static_cast<long long>(*start),
                  static_cast<long long>(*end));
    if (!out.empty()) out += ", ";
    out += text;
  }
  return out;
}

std::string idQueryKeyword(TalvoSettingsStore& store) {
  std::optional<std::string> stored = store.stringForKey(TalvoSettingsKeyIDQueryKeyword);
  // An empty keyword (a restored file may hold one) is not what the keyword test answers to.
  return stored && !stored->empty() ? *stored : std::string(TalvoSettingsDefaultIDQueryKeyword);
}

std::string idQueryFooter(std::string_view keyword) {
  return "发送\"" + std::string(keyword) + "\"获取用户ID";
}

}  // namespace tl
