/*
 * Holds the demo's whole script as JSON text built into the program, so it needs no scenario file.
 */
#include "cli/demo_scenario.h"

namespace cli {

// The view points at a string literal, so it stays valid for the whole run. Each userId joins the
// account's uid to a friend's, as in 1001:2001, so change them together. Midnight passes with the
// app running, since the first quit follows 00:30.
std::string_view demoScenarioJson() {
  return R"json({
  "timeZone": "Asia/Shanghai",
  "start": "2026-12-28 08:00:00",
  "host": {
    "account": {"uid": 1001, "nickname": "我", "deviceID": "D-1", "appId": "1128"},
    "friends": [
      {"uid": 2001, "nickname": "小明", "mutual": true, "chatDays": 12},
      {"uid": 2002, "nickname": "小红", "mutual": true, "chatDays": 30},
      {"uid": 2003, "nickname": "阿杰", "mutual": false, "chatDays": 3}
    ],
    "messages": [{"with": 2001, "from": 2001, "at": "2026-12-28 07:30:00", "text": "早"}]
  },
  "settings": {"enableTalvo": true, "toastEnabled": true},
  "configs": [
    {"userId": "1001:2001", "username": "小明", "message": "早安 {date}", "enabled": true,
     "payloadMode": 0, "textMode": 0},
    {"userId": "1001:2002", "username": "小红", "message": "今天也要开心", "enabled": true,
     "payloadMode": 1, "textMode": 0, "image": {"width": 64, "height": 64}}
  ],
  "steps": [
    {"launch": {}},
    {"advance": 120},
    {"advanceTo": "2026-12-29 00:30:00"},
    {"quit": {}},
    {"advanceTo": "2026-12-29 08:00:00"},
    {"launch": {}},
    {"advance": 120},
    {"quit": {}}
  ]
}
)json";
}

}  // namespace cli
