/*
 * Turns one screen step of a scenario into a ScreenStep without touching any screen.
 * readScreenStep picks the kind from the name and hands most arguments to a reader, which checks
 * the allowed keys before it reads values. The first problem throws with the dotted path of the
 * field, and that path grows as the readers descend, as in steps[0].pick.image.width. Names for
 * open are looked up in the entry tables, but nothing is opened here.
 */
#include "cli/screen_step.h"

#include <cstdint>

#include "cli/scenario_fields.h"

namespace cli {
namespace {

using objc::Value;

// A missing key and an empty string fail with different messages. fail throws, so v is not null
// where it is dereferenced.
std::string nonEmpty(const objc::Dictionary& d, std::string_view key, const std::string& path) {
  const Value* v = field(d, key);
  std::string at = path + "." + std::string(key);
  if (!v) fail(at, "required");
  std::string text = string(*v, at);
  if (text.empty()) fail(at, "expected a string that is not empty");
  return text;
}

// tap, longPress and swipe: {"text", "index"}, or `other` alone: {"tag"} (tap) or {"message"} (longPress).
void readTarget(const Value& argument, const std::string& path, ScreenStep& step,
                std::string_view other = {}) {
  const objc::Dictionary& d = object(argument, path);
  if (other.empty()) {
    onlyKeys(d, path, {"text", "index"});
  } else {
    onlyKeys(d, path, {"text", "index", other});
  }
  // onlyKeys lets message through for longPress alone. It excludes index as well as text, so a
  // message with index 0 is refused although 0 is the default.
  if (other == "message" && field(d, "message")) {
    if (field(d, "text") || field(d, "index")) fail(path + ".message", "give either a message or a text");
    step.message = nonEmpty(d, "message", path);
    return;
  }
  // No look at other is needed: onlyKeys has already refused a tag for longPress and swipe.
  if (const Value* tag = field(d, "tag")) {
    if (field(d, "text") || field(d, "index")) fail(path + ".tag", "give either a tag or a text");
    step.tag = integer(*tag, path + ".tag", INT32_MIN, INT32_MAX);
    return;
  }
  step.text = nonEmpty(d, "text", path);
  if (const Value* index = field(d, "index")) step.index = integer(*index, path + ".index", 0, 10000);
}

void readPick(const Value& argument, const std::string& path, ScreenStep& step) {
  if (const std::string* s = argument.asString()) {
    if (*s != "cancel") fail(path, R"(expected "cancel", {"file": PATH} or {"image": {...}})");
    step.kind = ScreenStep::Kind::PickCancel;
    return;
  }
  const objc::Dictionary& d = object(argument, path);
  onlyKeys(d, path, {"file", "image"});
  // The two negations are equal when both keys are present or both are missing, so one test
  // refuses either case.
  if (!field(d, "file") == !field(d, "image")) fail(path, "give either a file or an image");
  if (field(d, "file")) {
    step.kind = ScreenStep::Kind::PickFile;
    step.file = nonEmpty(d, "file", path);
    return;
  }
  step.kind = ScreenStep::Kind::PickImage;
  std::string imagePath = path + ".image";
  const objc::Dictionary& image = object(*field(d, "image"), imagePath);
  onlyKeys(image, imagePath, {"width", "height"});
  const Value* w = field(image, "width");
  const Value* h = field(image, "height");
  step.width = w ? static_cast<int>(integer(*w, imagePath + ".width", 1, 4096)) : 64;
  step.height = h ? static_cast<int>(integer(*h, imagePath + ".height", 1, 4096)) : 64;
}

// open: {NAME: TEXT}, one screen opened on what the text names.
void readOpenOnSomething(const objc::Dictionary& d, const std::string& path, ScreenStep& step) {
  // Has to come before begin() is read, since an empty dictionary has no first entry.
  if (d.size() != 1) fail(path, "expected one screen and what it opens on");
  step.entry = d.begin()->first;
  // The two entry tables are separate: shareGroupList opens by plain name, but {"shareGroupList":
  // "x"} is an unknown screen here.
  if (!screenEntriesOnSomething().contains(step.entry)) fail(path, "unknown screen " + inQuotes(step.entry));
  step.entryArgument = nonEmpty(d, step.entry, path);
}

}  // namespace

ScreenStep readScreenStep(std::string_view name, const Value& argument, const std::string& path) {
  ScreenStep step;
  if (name == "tap" || name == "longPress") {
    step.kind = name == "tap" ? ScreenStep::Kind::Tap : ScreenStep::Kind::LongPress;
    readTarget(argument, path, step, step.kind == ScreenStep::Kind::Tap ? "tag" : "message");
  } else if (name == "swipe") {
    step.kind = ScreenStep::Kind::Swipe;
    readTarget(argument, path, step);
  } else if (name == "type") {
    step.kind = ScreenStep::Kind::Type;
    const objc::Dictionary& d = object(argument, path);
    onlyKeys(d, path, {"text", "into"});
    const Value* typed = field(d, "text");
    if (!typed) fail(path + ".text", "required");
    step.typed = string(*typed, path + ".text");  // "" clears the field
    if (field(d, "into")) step.into = nonEmpty(d, "into", path);
  } else if (name == "pick") {
    readPick(argument, path, step);
  } else if (name == "screen") {
    step.kind = ScreenStep::Kind::Screen;
    if (!argument.isNil()) onlyKeys(object(argument, path), path, {});
  } else {
    // A name not matched above is read as open, so a new step name needs its own branch before
    // this one.
    step.kind = ScreenStep::Kind::Open;
    if (argument.asDictionary()) {
      readOpenOnSomething(*argument.asDictionary(), path, step);
      return step;
    }
    step.entry = string(argument, path);
    if (!screenEntries().contains(step.entry)) fail(path, "unknown screen " + inQuotes(step.entry));
  }
  return step;
}

}  // namespace cli
