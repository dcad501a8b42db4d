/*
 * Renders one event as text in two ways, for programs and for people. The JSON line treats every
 * event alike, while the readable line has a layout for each known event name and falls back to
 * key=value pairs for the rest. Both go through the same JSON helper for values, and neither
 * changes the event or keeps state between calls.
 */
#include "cli/transcript.h"

#include "platform/foundation/json.h"

namespace cli {
namespace {

// A value that cannot be written becomes null, so the surrounding line stays valid JSON. Sorted
// keys keep the output the same from run to run.
std::string json(const objc::Value& value) {
  foundation::Result<std::string> text =
      foundation::writeJson(value, {.prettyPrinted = false, .sortedKeys = true});
  return text ? *text : std::string("null");
}

// An absent field reads as empty text, so the layouts below need no check for it.
std::string text(const Event& e, std::string_view name) {
  return e.get(name).stringOr("");
}

}  // namespace

// A linear search in which the first match wins if a name occurs twice.
objc::Value Event::get(std::string_view name) const {
  for (const auto& [key, value] : fields) {
    if (key == name) return value;
  }
  return {};
}

// The outer object is assembled by hand to keep the fields in their given order; writing it as one
// dictionary would sort them. Names and values still pass through json(), which does the quoting
// and escaping.
std::string eventJsonLine(const Event& event) {
  std::string line =
      "{\"at\":" + json(objc::Value(event.at)) + ",\"event\":" + json(objc::Value(event.event));
  for (const auto& [key, value] : event.fields) {
    line += "," + json(objc::Value(key)) + ":" + json(value);
  }
  line += "}";
  return line;
}

std::string eventReadableLine(const Event& e) {
  std::string head = e.at + "  ";
  const std::string& name = e.event;
  if (name == "quit") {
    // Without a reason the status is left out as well; with one, the line ends like "exit(2):
    // reason".
    if (e.get("reason").isNil()) return head + "── quit ──";
    return head + "── quit ── exit(" + e.get("status").description() + "): " + text(e, "reason");
  }
  if (name == "launch") {
    const objc::Array* installed = e.get("installed").asArray();
    // An empty list still prints "0 installed"; the count is left out only when there is no list.
    return head + "── launch ──" + (installed ? " " + std::to_string(installed->size()) + " installed" : "");
  }
  if (name == "error") return head + "error    " + text(e, "step") + ": " + text(e, "message");
  if (name == "crash") {
    // A missing plugin flag is read as host code.
    std::string where = e.get("plugin").asBool().value_or(false) ? "plugin code" : "host code";
    if (e.get("queue").asString()) where += ", on " + text(e, "queue");
    std::string reason = text(e, "reason").empty() ? "" : ": " + text(e, "reason");
    return head + "crash    " + text(e, "step") + ": " + text(e, "name") + reason + " (" + where + ")";
  }
  if (name == "message") {
    // The body is settled by overwriting: text or else image first, then video, then comment, so
    // the last one present wins. A video share without text starts as an image body and is
    // replaced on the next line.
    std::string body =
        e.get("text").asString() ? "\"" + text(e, "text") + "\"" : "image " + text(e, "imageMD5");
    if (e.get("video").asString()) body = "video " + text(e, "video");
    if (e.get("comment").asString()) body = "comment " + text(e, "comment");
    // A group takes precedence over a single recipient. Going through json() puts a group name in
    // quotes and leaves a numeric id bare.
    std::string to = e.get("group").asString() ? "group " + json(e.get("group")) : json(e.get("to"));
    return head + "message  → " + to + " (" + text(e, "conversation") + "): " + body;
  }
  if (name == "toast") return head + "toast    [" + text(e, "kind") + "] " + text(e, "text");
  if (name == "dialog") {
    return head + "dialog   " + text(e, "title") + " — " + text(e, "message") + " " + json(e.get("buttons"));
  }
  if (name == "dismiss") return head + "dismiss  " + text(e, "title");
  if (name == "screen") {
    std::string block = head + "screen";
    // Without lines the block is just its heading; otherwise each line goes on its own row,
    // indented by four spaces.
    if (const objc::Array* lines = e.get("lines").asArray()) {
      for (const objc::Value& l : *lines) block += "\n    " + l.stringOr("");
    }
    return block;
  }
  if (name == "log") return head + "log      " + text(e, "text");
  if (name == "syslog") return head + "syslog   " + text(e, "text");
  if (name == "openURL") return head + "openURL  " + text(e, "url");
  if (name == "petFeed") {
    // An entry with no name is shown as "(round)".
    std::string who = text(e, "name").empty() ? std::string("(round)") : text(e, "name");
    std::string line = head + "petFeed  " + text(e, "kind") + " " + who + " " +
                       (e.get("success").asBool().value_or(false) ? "ok" : "failed") + ": " + text(e, "text");
    // Tests for presence, not for a positive number, so a price of 0 prints "[0 sparks]".
    if (!e.get("price").isNil()) line += " [" + json(e.get("price")) + " sparks]";
    return line;
  }
  if (name == "notification") return head + "notify   " + text(e, "name") + " " + json(e.get("userInfo"));
  if (name == "settings") {
    // Pretty-printed over several lines, unlike the compact values elsewhere.
    foundation::Result<std::string> pretty =
        foundation::writeJson(e.get("settings"), {.prettyPrinted = true, .sortedKeys = true});
    std::string line = head + "settings file:\n" + (pretty ? *pretty : std::string("null"));
    objc::Value configs = e.get("configs");
    // This section and the pet game one appear only when their value is not nil, so a heading
    // always has content, if only "null" after a failed write.
    if (!configs.isNil()) {
      foundation::Result<std::string> c =
          foundation::writeJson(configs, {.prettyPrinted = true, .sortedKeys = true});
      line += "\nconfigurations:\n" + (c ? *c : std::string("null"));
    }
    objc::Value game = e.get("petGame");
    if (!game.isNil()) {
      foundation::Result<std::string> g =
          foundation::writeJson(game, {.prettyPrinted = true, .sortedKeys = true});
      line += "\npet game:\n" + (g ? *g : std::string("null"));
    }
    return line;
  }
  // Reached by any event name not handled above, so a new kind of event is still printed with all
  // its fields.
  std::string line = head + name;
  for (const auto& [key, value] : e.fields) line += " " + key + "=" + json(value);
  return line;
}

}  // namespace cli
