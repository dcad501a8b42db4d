// libplist nodes as property lists and keyed archives both use them: ownership, and what libplist's getters
// lose (a date's exact seconds).
#pragma once

#include <plist/plist.h>

#include <memory>
#include <optional>

#include "platform/objc/value.h"

namespace foundation {

struct PlistNodeDeleter {
  void operator()(void* node) const { plist_free(node); }
};
// An owned node tree.
using PlistNode = std::unique_ptr<void, PlistNodeDeleter>;

// The node as a one-object binary plist; its object starts at byte 8. libplist keeps details its getters hide
// (an integer's width, a date's exact seconds) and writes them here.
objc::Data plistBinaryImage(plist_t node);

// A date node's time exactly (plist_get_date_val truncates to int32 seconds and loses the sign of fractions),
// or nothing when the node does not hold a date.
std::optional<objc::Date> plistDate(plist_t node);

}  // namespace foundation
