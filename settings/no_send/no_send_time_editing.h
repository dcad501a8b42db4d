// The no-send windows as the editor changes them.
//
// Every change reads the stored "noSendTimes", edits a copy and stores it whole; a window is
// {"startHour", "endHour", "enabled"} (NoSendTimeWindow), hours 0-23, start != end, no two windows with the
// same hours. The engine's send guard reads the same setting (engine/no_send_windows.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/objc/value.h"

class TalvoSettingsStore;

namespace tl {

inline constexpr std::string_view kNoSendTimeAddRefused =
    "请输入有效的小时数（0-23）且开始时间不能等于结束时间";
inline constexpr std::string_view kNoSendTimeEditRefused =
    "请输入有效的时间段（0-23小时，且开始和结束时间不能相同）";
inline constexpr std::string_view kNoSendTimeDuplicate = "该时间段已存在";

// The stored windows (empty when missing or not a list).
objc::Array noSendTimes(TalvoSettingsStore& store);

// The add dialog's two fields (their integer values; a missing field counts as ""): appends an enabled
// window. Answers the error text when refused, nothing when stored.
std::optional<std::string> addNoSendTime(TalvoSettingsStore& store, const std::optional<std::string>& start,
                                         const std::optional<std::string>& end);
// The edit dialog's fields for the window at `index` (a missing field counts as -1): its hours change, its
// other keys stay. An index no longer in the list changes nothing.
std::optional<std::string> editNoSendTime(TalvoSettingsStore& store, size_t index,
                                          const std::optional<std::string>& start,
                                          const std::optional<std::string>& end);
// The row's switch: "enabled" of the window at `index`.
void setNoSendTimeEnabled(TalvoSettingsStore& store, size_t index, bool enabled);
// Swipe delete; removing the last window stores an empty list.
void removeNoSendTime(TalvoSettingsStore& store, size_t index);

// Whether a row shows its window on: only when "enabled" is present and reads true (as the settings store
// reads a flag), as the send guard applies it.
bool noSendTimeShownOn(const objc::Value& window);
// The row text, "22:00 - 07:00"; nothing for a window without both hours.
std::optional<std::string> noSendTimeRowText(const objc::Value& window);

}  // namespace tl
