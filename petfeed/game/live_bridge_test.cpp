/*
 * Fills both slots, applies a second update with some arguments nil, and compares the snapshot
 * with what should remain.
 */
#include "petfeed/game/live_bridge.h"

#include <gtest/gtest.h>

#include "platform/objc/value.h"

namespace {

using objc::Value;
using tl::petfeed::LiveBridge;

// Each slot keeps what was captured until a non-nil value replaces it.
TEST(LiveBridge, ANilArgumentKeepsItsSlot) {
  // Four different values, so a slot that was swapped, cleared or wrongly kept shows up.
  const Value context("context"), method("method"), otherContext("other context"),
      otherMethod("other method");
  struct Case {
    const char* label;
    Value context, method;
    Value expectedContext, expectedMethod;
  } cases[] = {
      {"both nil", Value(), Value(), context, method},
      {"only a context", otherContext, Value(), otherContext, method},
      {"only a request method", Value(), otherMethod, context, otherMethod},
      {"both", otherContext, otherMethod, otherContext, otherMethod},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new bridge per case keeps earlier captures out of the result.
    LiveBridge bridge;
    bridge.update(context, method);
    // The update under test; the one before it only supplies the values to keep.
    bridge.update(c.context, c.method);
    LiveBridge::Snapshot live = bridge.snapshot();
    EXPECT_EQ(live.context, c.expectedContext);
    EXPECT_EQ(live.requestMethod, c.expectedMethod);
  }
}

}  // namespace
