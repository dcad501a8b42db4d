// The values the settings page shows beside its rows: the own user id, the no-send windows' summary, the
// id-query keyword and the daily-message section's footer that names it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/objc/value.h"

class TalvoSettingsStore;

namespace tl {

inline constexpr std::string_view kSettingsPageVersion = "1.2-2";
inline constexpr std::string_view kOwnUserIdUnavailable = "未获取";
inline constexpr std::string_view kOwnUserIdFailed = "获取失败";

// The host's own user id, read from TTTrackerProxy's shared proxy: its decimal text when it is at least 1
// (stored under "myUserId" then), nothing when there is no such id, `raised` when a host call raised.
struct OwnUserIdReading {
  std::optional<std::string> id;
  bool raised = false;
};
OwnUserIdReading readOwnUserId(TalvoSettingsStore& store);

// The row's detail: the id, else "未获取"; after a raise the stored "myUserId", else "未获取".
std::string ownUserIdDetail(TalvoSettingsStore& store);

// "22:00-07:00, 12:00-13:00" for the stored windows that have both hours, enabled or not; "未设置" when
// none are stored.
std::string noSendTimesSummary(const objc::Value& windows);

// The stored keyword, "查询id" when missing or empty.
std::string idQueryKeyword(TalvoSettingsStore& store);
// 发送"KEYWORD"获取用户ID
std::string idQueryFooter(std::string_view keyword);

}  // namespace tl
