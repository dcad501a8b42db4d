// The transcript of a scenario run: events in the order they happen on the virtual clock, written as one
// JSON object per line or as readable lines.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/objc/value.h"

namespace cli {

struct Event {
  std::string at;     // local time, "yyyy-MM-dd HH:mm:ss.SSS"
  std::string event;  // "launch", "message", "toast", ...
  // The event's fields in the order they are written.
  std::vector<std::pair<std::string, objc::Value>> fields;

  // The field's value; nil when the event has none.
  objc::Value get(std::string_view name) const;
};

using EventSink = std::function<void(const Event&)>;

// {"at":...,"event":...,<fields>} on one line, compact, without a line break.
std::string eventJsonLine(const Event& event);
// A readable line: the time, the event and its fields ("08:00:05.000  message  → 2001 ...").
std::string eventReadableLine(const Event& event);

}  // namespace cli
