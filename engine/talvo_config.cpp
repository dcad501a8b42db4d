/*
 * Keeps one configuration's properties in a single struct behind a mutex, judges whether they make
 * a sendable payload, and converts them to and from a keyed archive. Accessors hold the lock for
 * one field, while encoding, copying and the text check first take a snapshot through `fields()`
 * and then work on it unlocked. `std::mutex` is not recursive, so code that holds `mutex_` must
 * not call an accessor or `fields()`. Decoding fills a fresh struct before the object exists, so
 * it needs no lock.
 */
#include "engine/talvo_config.h"

#include <cstdio>
#include <utility>

#include "engine/config_images.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/regex.h"

namespace {

const foundation::ClassSet kStringOnly = {"NSString"};

// A number, a full stop and optional white space at the start of any line.
const foundation::Regex& numberedItemPattern() {
  // Built once, on first use. The result of `make` is dereferenced unchecked, so an edited pattern
  // must still compile. `\s*` also consumes line breaks: in "1.\n2. b" the first match is "1.\n",
  // which leaves item 1 empty.
  static const foundation::Regex pattern =
      *foundation::Regex::make(R"(^\d+\.\s*)", foundation::RegexOptions{.anchorsMatchLines = true});
  return pattern;
}

// An empty string comes back as an engaged optional, distinct from the `nullopt` given when the
// value holds no string.
std::optional<std::string> decodeString(foundation::KeyedUnarchiver& coder, std::string_view key) {
  objc::Value v = coder.decodeObjectOfClass(kStringOnly, key);
  if (const std::string* s = v.asString()) return *s;
  return std::nullopt;
}

objc::Value encodable(const std::optional<std::string>& s) {
  return s ? objc::Value(*s) : objc::Value();
}

bool nonEmpty(const std::optional<std::string>& s) {
  return s && !s->empty();
}

}  // namespace

// Splits by numbered items if there is at least one match, otherwise by line breaks. Both paths go
// through `keep`, which trims a piece and drops it if nothing remains.
std::vector<std::string> talvoNonEmptyLines(std::string_view message) {
  std::vector<std::string> lines;
  if (message.empty()) return lines;
  std::vector<foundation::RegexMatch> matches = numberedItemPattern().matches(message);
  auto keep = [&lines](std::string_view piece) {
    std::string trimmed = foundation::trimWhitespaceAndNewlines(piece);
    if (!trimmed.empty()) lines.push_back(std::move(trimmed));
  };
  if (!matches.empty()) {
    // Must be counted in the unit of the match ranges and `substring`, which the byte count
    // `message.size()` need not be for non-ASCII text.
    const size_t total = foundation::length(message);
    for (size_t i = 0; i < matches.size(); ++i) {
      // An item runs from the end of its own marker to the start of the next one, or to the end of
      // the text. For "标题\n1. a\n2. b" the markers start at 3 and 8, each 3 long, so the pieces
      // are 6 to 8 ("a\n", trimmed to "a") and 11 to 12 ("b").
      const size_t start = matches[i].range.location + matches[i].range.length;
      const size_t end = i + 1 < matches.size() ? matches[i + 1].range.location : total;
      keep(foundation::substring(message, {start, end - start}));
    }
    // Returns even when every item was empty, so "1.\n2." gives no lines instead of falling back
    // to the raw ones.
    return lines;
  }
  for (const std::string& piece : foundation::splitNewlines(message)) keep(piece);
  return lines;
}

TalvoConfig::TalvoConfig(TalvoConfigFields fields) : f_(std::move(fields)) {}

TalvoConfigRef TalvoConfig::configWithUserId(std::optional<std::string> userId,
                                             std::optional<std::string> username,
                                             std::optional<std::string> message, bool enabled) {
  TalvoConfigFields f;
  f.userId = std::move(userId);
  f.username = std::move(username);
  f.message = std::move(message);
  f.enabled = enabled;
  return std::make_shared<TalvoConfig>(std::move(f));
}

// Goes through `fields()` because a mutex cannot be copied; the new object gets its own.
TalvoConfigRef TalvoConfig::copy() const {
  return std::make_shared<TalvoConfig>(fields());
}

TalvoConfigFields TalvoConfig::fields() const {
  std::lock_guard lock(mutex_);
  return f_;
}

// Replaces everything under one lock, so a concurrent `fields()` sees either the old set or the
// new one, not a mixture.
void TalvoConfig::setFields(TalvoConfigFields fields) {
  std::lock_guard lock(mutex_);
  f_ = std::move(fields);
}

// The getter's name doubles as the field's name in `TalvoConfigFields`, so the two must match. Two
// accessor calls are two separate lockings and may see different moments; use `fields()` for
// values that belong together.
#define TALVO_CONFIG_PROPERTY(Type, getter, setter) \
  Type TalvoConfig::getter() const {                \
    std::lock_guard lock(mutex_);                   \
    return f_.getter;                               \
  }                                                 \
  void TalvoConfig::setter(Type value) {            \
    std::lock_guard lock(mutex_);                   \
    f_.getter = std::move(value);                   \
  }

TALVO_CONFIG_PROPERTY(std::optional<std::string>, userId, setUserId)
TALVO_CONFIG_PROPERTY(std::optional<std::string>, username, setUsername)
TALVO_CONFIG_PROPERTY(std::optional<std::string>, message, setMessage)
TALVO_CONFIG_PROPERTY(bool, enabled, setEnabled)
TALVO_CONFIG_PROPERTY(int64_t, payloadMode, setPayloadMode)
TALVO_CONFIG_PROPERTY(int64_t, textMode, setTextMode)
TALVO_CONFIG_PROPERTY(std::optional<std::string>, dateCounterAnchor, setDateCounterAnchor)
TALVO_CONFIG_PROPERTY(int64_t, sequenceStart, setSequenceStart)
TALVO_CONFIG_PROPERTY(std::optional<std::string>, dateTimeFormat, setDateTimeFormat)
TALVO_CONFIG_PROPERTY(std::optional<std::string>, imageRelativePath, setImageRelativePath)

#undef TALVO_CONFIG_PROPERTY

std::vector<std::string> TalvoConfig::nonEmptyLines() const {
  return talvoNonEmptyLines(message().value_or(""));
}

// The snapshot makes sure the mode and the message tested belong together. In daily-line mode "1."
// is invalid, since its only item is empty, yet as whole text it is valid.
bool TalvoConfig::hasValidTextTemplate() const {
  TalvoConfigFields f = fields();
  if (f.textMode == TalvoTextModeDailyLine) return !talvoNonEmptyLines(f.message.value_or("")).empty();
  return !foundation::trimWhitespaceAndNewlines(f.message.value_or("")).empty();
}

bool TalvoConfig::hasConfiguredImage() const {
  if (!nonEmpty(imageRelativePath())) return false;
  std::optional<std::filesystem::path> path = ConfigImages::absoluteImagePathForConfig(*this);
  return path && !path->empty() && foundation::fileExists(*path);
}

// Modes are stored unchecked, by setter and decoder alike, so an unknown value such as 3 is turned
// down here.
bool TalvoConfig::isPayloadValid() const {
  switch (payloadMode()) {
    case TalvoPayloadModeText:
      return hasValidTextTemplate();
    case TalvoPayloadModeTextThenImage:
      return hasValidTextTemplate() && hasConfiguredImage();
    case TalvoPayloadModeImage:
      return hasConfiguredImage();
    default:
      return false;
  }
}

// Unknown modes get the text-only label, although `isPayloadValid` rejects them; the label says
// nothing about validity.
std::string TalvoConfig::payloadModeDescription() const {
  switch (payloadMode()) {
    case TalvoPayloadModeTextThenImage:
      return "文字+图片";
    case TalvoPayloadModeImage:
      return "仅图片";
    default:
      return "仅文字";
  }
}

std::string TalvoConfig::archiveClassName() const {
  return std::string(kArchiveClassName);
}

// The key strings are the archive format: changing one here without `decode` loses that property,
// and archives already written keep the old key.
void TalvoConfig::encodeWithCoder(foundation::KeyedArchiver& coder) const {
  TalvoConfigFields f = fields();
  coder.encodeObject(encodable(f.userId), "userId");
  coder.encodeObject(encodable(f.username), "username");
  coder.encodeObject(encodable(f.message), "message");
  coder.encodeBool(f.enabled, "enabled");
  coder.encodeInteger(f.payloadMode, "payloadMode");
  coder.encodeInteger(f.textMode, "textMode");
  coder.encodeObject(encodable(f.dateCounterAnchor), "dateCounterAnchor");
  coder.encodeInteger(f.sequenceStart, "sequenceStart");
  coder.encodeObject(encodable(f.dateTimeFormat), "dateTimeFormat");
  coder.encodeObject(encodable(f.imageRelativePath), "imageRelativePath");
}

objc::ObjectRef TalvoConfig::decode(foundation::KeyedUnarchiver& coder) {
  TalvoConfigFields f;
  f.userId = decodeString(coder, "userId");
  f.username = decodeString(coder, "username");
  f.message = decodeString(coder, "message");
  f.enabled = coder.decodeBool("enabled");
  f.payloadMode = coder.containsValueForKey("payloadMode") ? coder.decodeInteger("payloadMode") : 0;
  f.textMode = coder.containsValueForKey("textMode") ? coder.decodeInteger("textMode") : 0;
  // A missing start must become 1, not 0, as sequences begin at 1. The check further down also
  // lifts stored values such as 0 or -5 to 1.
  f.sequenceStart = coder.containsValueForKey("sequenceStart") ? coder.decodeInteger("sequenceStart") : 1;
  f.imageRelativePath = decodeString(coder, "imageRelativePath");
  f.dateCounterAnchor = decodeString(coder, "dateCounterAnchor");
  f.dateTimeFormat = decodeString(coder, "dateTimeFormat");
  if (f.sequenceStart < 1) f.sequenceStart = 1;
  return std::make_shared<TalvoConfig>(std::move(f));
}

void TalvoConfig::registerArchiveClass(foundation::ClassRegistry& registry) {
  // A factory already registered under this name is kept, not replaced.
  if (!registry.factoryFor(kArchiveClassName)) registry.setClass(&TalvoConfig::decode, kArchiveClassName);
}

const foundation::ClassSet& TalvoConfig::archiveAllowedClasses() {
  static const foundation::ClassSet allowed = {"TalvoConfig", "NSArray", "NSDictionary", "NSString",
                                               "NSNumber",    "NSData",  "NSDate"};
  return allowed;
}

// The address tells apart two objects that share a user id, such as a configuration and its copy.
std::string TalvoConfig::description() const {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return "<TalvoConfig: " + std::string(address) + "; userId = " + userId().value_or("(null)") + ">";
}
