// TalvoConfig: one friend's daily-message configuration (who, which text or image, how the text is built).
//
// A configuration is a shared object: the list holds the very object handed to it, so a later change to that
// object shows in the list. Every property is read and written under the object's own lock, so background
// checks may read a configuration while the main thread edits it; `fields()` answers a consistent copy of
// all of them at once.
//
// The object archives itself in the keyed-archive form the phone writes (class name "TalvoConfig"); decoding
// goes through `decode`, registered for that name with `registerArchiveClass`.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/keyed_archive.h"
#include "platform/objc/object.h"

// Payload modes.
inline constexpr int64_t TalvoPayloadModeText = 0;
inline constexpr int64_t TalvoPayloadModeTextThenImage = 1;
inline constexpr int64_t TalvoPayloadModeImage = 2;
// Text mode 1: one line per day from a numbered or line list; any other value sends the whole text.
inline constexpr int64_t TalvoTextModeWhole = 0;
inline constexpr int64_t TalvoTextModeDailyLine = 1;
// The sequence starts that the editor and a restore store: 1 up to this, far enough below the largest
// integer that the sequence value (start plus completed sends) cannot overflow in practice.
inline constexpr int64_t TalvoSequenceStartMax = 999'999'999;
// `value` held to 1...TalvoSequenceStartMax.
constexpr int64_t TalvoHeldSequenceStart(int64_t value) {
  return value < 1 ? 1 : value > TalvoSequenceStartMax ? TalvoSequenceStartMax : value;
}

// Every property of a configuration, as plain values; nothing (nil) is std::nullopt.
struct TalvoConfigFields {
  std::optional<std::string> userId;
  std::optional<std::string> username;
  std::optional<std::string> message;
  bool enabled = false;
  int64_t payloadMode = TalvoPayloadModeText;
  int64_t textMode = 0;
  std::optional<std::string> dateCounterAnchor;
  int64_t sequenceStart = 1;
  std::optional<std::string> dateTimeFormat;
  std::optional<std::string> imageRelativePath;
  bool operator==(const TalvoConfigFields&) const = default;
};

class TalvoConfig;
using TalvoConfigRef = std::shared_ptr<TalvoConfig>;

class TalvoConfig : public objc::Object, public foundation::Codable {
 public:
  static constexpr std::string_view kArchiveClassName = "TalvoConfig";

  TalvoConfig() = default;
  explicit TalvoConfig(TalvoConfigFields fields);

  // +configWithUserId:username:message:enabled:, with the factory defaults for everything else.
  static TalvoConfigRef configWithUserId(std::optional<std::string> userId,
                                         std::optional<std::string> username,
                                         std::optional<std::string> message, bool enabled);

  // A new, independent configuration with the same properties.
  TalvoConfigRef copy() const;
  // All properties at one moment.
  TalvoConfigFields fields() const;
  void setFields(TalvoConfigFields fields);

  std::optional<std::string> userId() const;
  void setUserId(std::optional<std::string> value);
  std::optional<std::string> username() const;
  void setUsername(std::optional<std::string> value);
  std::optional<std::string> message() const;
  void setMessage(std::optional<std::string> value);
  bool enabled() const;
  void setEnabled(bool value);
  int64_t payloadMode() const;
  void setPayloadMode(int64_t value);
  int64_t textMode() const;
  void setTextMode(int64_t value);
  std::optional<std::string> dateCounterAnchor() const;
  void setDateCounterAnchor(std::optional<std::string> value);
  int64_t sequenceStart() const;
  void setSequenceStart(int64_t value);
  std::optional<std::string> dateTimeFormat() const;
  void setDateTimeFormat(std::optional<std::string> value);
  std::optional<std::string> imageRelativePath() const;
  void setImageRelativePath(std::optional<std::string> value);

  // Today's candidate lines of `message`: the items of a numbered list ("1. ...", text before the first
  // number dropped), else its non-empty lines; each trimmed. Empty for an empty or missing message.
  std::vector<std::string> nonEmptyLines() const;
  // Text mode 1: at least one candidate line; otherwise a message that is more than white space.
  bool hasValidTextTemplate() const;
  // An image name that is a file of the images folder, and that file exists.
  bool hasConfiguredImage() const;
  // Mode 0: a valid text; 1: a valid text and an image; 2: an image; any other mode: never.
  bool isPayloadValid() const;
  // "仅文字", "文字+图片" or "仅图片".
  std::string payloadModeDescription() const;

  // NSSecureCoding.
  static constexpr bool supportsSecureCoding() { return true; }
  std::string archiveClassName() const override;
  void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
  // initWithCoder:. Never refuses: missing values take the decode defaults; a string field holding anything
  // but a string fails the whole decode, as secure coding does.
  static objc::ObjectRef decode(foundation::KeyedUnarchiver& coder);

  // Registers "TalvoConfig" with `registry` (setClass:forClassName:). Idempotent.
  static void registerArchiveClass(foundation::ClassRegistry& registry);
  // The classes a configuration archive may hold: TalvoConfig and the Foundation value classes.
  static const foundation::ClassSet& archiveAllowedClasses();

  std::string description() const override;

 private:
  mutable std::mutex mutex_;
  TalvoConfigFields f_;
};

// The candidate lines of a message, as TalvoConfig::nonEmptyLines answers them.
std::vector<std::string> talvoNonEmptyLines(std::string_view message);
