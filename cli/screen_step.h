// The steps a person takes on the phone's screen in a scenario: tap, long press, type, pick, look at the
// screen, and open a screen no host screen leads to yet. Read here; run by cli/screen_driver.h.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/objc/value.h"

namespace cli {

struct ScreenStep {
  enum class Kind { Tap, LongPress, Type, PickFile, PickImage, PickCancel, Screen, Open, Swipe };
  Kind kind = Kind::Screen;
  // tap / longPress / swipe: the text shown (with the index among several, frontmost first) or the tag.
  std::optional<std::string> text;
  long index = 0;
  std::optional<long> tag;
  // longPress: the text of a message bubble in the open chat (its long-press menu opens).
  std::optional<std::string> message;
  // type: the text typed, and the placeholder or current text of the field it goes into (the first
  // responder when absent).
  std::string typed;
  std::optional<std::string> into;
  // pick
  std::string file;
  int width = 0, height = 0;
  // open: the screen, and for the screens opened on something, what it is (a configuration's user id).
  std::string entry;
  std::optional<std::string> entryArgument;
};

// The screen step called `name` ("tap", "longPress", "swipe", "type", "pick", "screen" or "open") with its
// argument at `path`; throws BadField (cli/scenario_fields.h) naming the field ("steps[2].tap.index: ...").
ScreenStep readScreenStep(std::string_view name, const objc::Value& argument, const std::string& path);

// The screens `{"open": NAME}` can show, by name: each opens its screen over the key window of the
// running app. Filled in by screen_entries.cpp.
const std::map<std::string, std::function<void()>, std::less<>>& screenEntries();
// The screens `{"open": {NAME: TEXT}}` opens on what the text names; each answers false when there is no
// such thing (and opens nothing). Filled in by screen_entries.cpp.
const std::map<std::string, std::function<bool(const std::string&)>, std::less<>>& screenEntriesOnSomething();

}  // namespace cli
