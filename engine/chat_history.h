// ChatHistory: today's chat with a friend, read through the host's message stores, and the probes that
// inspect single host messages (time, type, sender, text, image MD5) with the rule that tells whether a
// message is what a configuration sends.
//
// Host message objects are opaque: every property is read by name and every host call is guarded, so a
// missing class, method or key, or a host exception, gives no messages, no time, type 0 or no MD5. Every
// read is synchronous on the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/message_info.h"
#include "engine/message_templates.h"
#include "engine/talvo_config.h"
#include "platform/objc/value.h"

class ChatHistory {
 public:
  // The number of messages asked of every source, and the most that today's scans look at.
  static constexpr int64_t kMessageLimit = 500;
  static constexpr int64_t kImageMessageType = 27;

  // Today's stored cover MD5 of a configuration's image (tl_storedImageCoverMD5ForConfig: of the sent state).
  using CoverMD5Provider = std::function<std::optional<std::string>(const TalvoConfig&)>;

  // The match rule reads the texts a configuration sends through `templates`.
  explicit ChatHistory(MessageTemplates& templates);
  // Connects the sent state's cover MD5s; without it no image message matches.
  void setStoredCoverMD5Provider(CoverMD5Provider provider);

  // --- Conversations
  // The conversation to read for a configuration's userId. A key or a conversation id is built as
  // buildConversationIdFromUserId does; a bare user id becomes the one-to-one conversation with the own id,
  // in the order the host knows (messages or local signals), own id first when it knows neither. Nothing
  // for nothing or "", and for a bare id without an own id.
  std::optional<std::string> conversationIdForUserId(const std::optional<std::string>& userId,
                                                     const std::optional<std::string>& myUserId) const;
  // The conversation's messages, newest first; empty when no source answers. Sources in order: the message
  // manager, the data source, the conversation data manager, the conversation manager; the first that
  // answers an array wins. A source that is missing, silent or raising passes to the next.
  objc::Array fetchConversationMessages(std::string_view conversationId) const;
  // The messages of today (local calendar day) among the newest kMessageLimit, newest first.
  objc::Array tl_todayMessagesInConversation(std::string_view conversationId) const;
  // Whether the host knows this conversation locally (sent messages, early messages, or its database).
  bool tl_hasLocalConversationSignalsForConversationId(std::string_view conversationId) const;

  // --- Message probes
  // The first of `time`, `timestamp`, the keys "time" and "timestamp", `serverCreatedAt`, `localCreatedAt`,
  // `createdAt` that gives a time. A host number is seconds, or milliseconds when above 1e11; a date is a
  // date.
  static std::optional<objc::Date> extractMessageTime(const objc::Value& message);
  static bool isMessageFromToday(const objc::Value& message);
  // The first of "pullIndex", "orderIndex", "indexInConversationV2", "serverMessageID" that is at least 1;
  // else 0.
  static int64_t tl_messageSortIndexValue(const objc::Value& message);
  static objc::Array tl_normalizeMessagesNewestFirst(const objc::Array& messages);
  // "messageType", else "type": the first that gives an integer; else 0.
  static int64_t tl_messageTypeValueFromMessage(const objc::Value& message);
  static bool tl_isDouyinImageMessage(int64_t messageType) { return messageType == kImageMessageType; }
  // Type 27, or a class whose name contains "Image".
  static bool tl_isImageHistoryMessage(const objc::Value& message);
  static std::optional<objc::Dictionary> tl_localExtDictFromMessage(const objc::Value& message);
  static std::optional<objc::Dictionary> tl_imageContentDictFromMessage(const objc::Value& message);
  // 32 lowercase hex digits; nothing for empty data.
  static std::optional<std::string> tl_md5HexForData(const objc::Data& data);
  // A string trimmed of white space and line breaks and lower-cased; nothing when that leaves "".
  static std::optional<std::string> tl_normalizedMD5String(const objc::Value& value);
  static std::optional<std::string> tl_extractImageMD5FromMessage(const objc::Value& message);

  // The sender's user id, as decimal text: `sender` (a 64-bit integer method), else the key "sender" (a
  // number, or an object whose description is a user id). Nothing when it cannot be told.
  static std::optional<std::string> tl_messageSenderUserId(const objc::Value& message);
  // The sender test and the message information dictionary are in engine/message_info.h.

  // --- The match rule
  bool tl_messageMatchesConfigPayload(const objc::Value& message, const TalvoConfig* config,
                                      bool fromMe) const;
  bool tl_imageMessageMatchesConfig(const objc::Value& message, const TalvoConfig& config) const;
  bool tl_textMessageMatchesConfigPayload(const objc::Dictionary& messageInfo,
                                          const TalvoConfig& config) const;

  // The match rule for one configuration, for a scan of many messages of mine: what the configuration may
  // have sent today (its texts, or its image's cover MD5) is worked out once, at the first message that needs
  // it, and each message is compared with it without building a text of its own. Holds references: it lives
  // within the scan, beside the history and the configuration.
  class PayloadMatcher {
   public:
    PayloadMatcher(const ChatHistory& history, const TalvoConfig& config)
        : history_(history), config_(config), mode_(config.payloadMode()) {}
    // What tl_messageMatchesConfigPayload answers for a message of mine.
    bool matches(const objc::Value& message) const;
    // Whether a (non-empty) message text is one the configuration sends.
    bool matchesText(std::string_view text) const;
    // Whether an image message of mine shows the configuration's image: its MD5 is today's stored cover.
    bool matchesImage(const objc::Value& message) const;

   private:
    const ChatHistory& history_;
    const TalvoConfig& config_;
    const int64_t mode_;  // the configuration's payload mode as the scan began
    mutable MessageTextReader text_;
    mutable std::optional<std::vector<std::string>> texts_;
    mutable std::optional<std::optional<std::string>> cover_;  // the normalised stored cover, once read
  };

 private:
  MessageTemplates& templates_;
  CoverMD5Provider storedCoverMD5_;
};
