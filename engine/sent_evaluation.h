// SentEvaluation: whether a configuration's payload went out today, from its marks and, where they do not
// answer, from today's one-to-one chat with the friend.
//
// The synchronous evaluations read the chat on the calling thread (the 500 newest messages at most); the
// asynchronous wrappers run them on the global queue and answer on the main queue (nothing once the
// evaluation is gone). A message counts as the user's own only when its sender can be told and equals the
// own user exactly.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/message_info.h"
#include "engine/talvo_config.h"
#include "platform/dispatch/weak_ptr.h"
#include "platform/foundation/date_time.h"
#include "platform/objc/value.h"

class ChatHistory;
class SentMarks;
class UserDirectory;

class SentEvaluation {
 public:
  using Completion = std::function<void(bool)>;
  // The signed-in user's secure id (what the host's "securitySender" holds); nothing when unknown.
  using SecureUserIdProvider = std::function<std::optional<std::string>()>;

  // Seconds after an image send at which the cover capture reads the chat.
  static constexpr double kCoverCaptureDelaySeconds = 5.0;

  SentEvaluation(SentMarks& marks, ChatHistory& history, UserDirectory& users);

  // Without a provider a "securitySender" never tells who sent a message.
  void setSecureUserIdProvider(SecureUserIdProvider provider);

  // Nil or no userId: YES (never pending). Invalid payload: NO. Mode 2: "imgpayload_", else the image test.
  // Mode 1: "payload_"; or "imgpayload_" with (sent today in the cache, or the text test); else the text and
  // the image tests. Mode 0: "payload_", else the text test.
  bool tl_evaluateConfigFullySentTodayForConfig(const TalvoConfig* config);
  // A message of mine from today among the newest 500 that the match rule accepts.
  bool tl_evaluateTodayTextSentForConfig(const TalvoConfig* config);
  // The image marks; else a stored cover MD5 that today's chat holds (setting both image marks); else the
  // bool mark. NO without a configured image.
  bool tl_evaluateTodayImageSentForConfig(const TalvoConfig* config);
  // A stored cover MD5 that today's chat holds, else the bool mark.
  bool tl_isImageSentTodayForConfig(const TalvoConfig* config);
  // Whether one of today's image messages of mine among the newest 500 has this MD5 (normalised).
  bool tl_chatHasTodayImageWithCoverMD5(const std::optional<std::string>& md5, const TalvoConfig* config);
  // The MD5 of the newest of today's image messages of mine; nothing when none has one.
  std::optional<std::string> tl_findLatestTodayImageCoverMD5FromMeForConfig(const TalvoConfig* config);

  // The message's time (its host time, else the information's "createdAt") falls on today's local day.
  static bool tl_isTodayMessage(const objc::Value& message);
  // The same test against a day worked out once for a whole scan.
  static bool tl_isMessageOnDay(const objc::Value& message, const foundation::DayInterval& day);
  // An image message of today whose sender is determinably `myUserId`.
  bool tl_isTodayImageMessageFromMe(const objc::Value& message, const std::optional<std::string>& myUserId);
  // The sender test for the messages of one scan, with the own secure id of the provider.
  MessageSenderTest senderTestFor(const std::optional<std::string>& myUserId) const;

  // Nil completion: nothing. Nil config or no userId: NO at once. Otherwise the text test on the global
  // queue, answered on the main queue.
  void checkTodayTextSentForConfig(const TalvoConfigRef& config, Completion completion);
  // The image test on the global queue, answered on the main queue (nil completion: nothing).
  void checkTodayImageSentForConfig(const TalvoConfigRef& config, Completion completion);
  // For a configuration with a configured image: after `delay` seconds, on the global queue, stores the
  // newest MD5 of today's images of mine as its cover and sets both image marks.
  void tl_captureImageCoverMD5FromChatForConfig(const TalvoConfigRef& config, double delay);

 private:
  // Today's chat scan context: the own id, today's local day and the newest messages (at most 500); nothing
  // when the id or the messages are missing.
  struct Scan {
    std::string myUserId;
    foundation::DayInterval today;
    objc::Array messages;
  };
  std::optional<Scan> todayScanForConfig(const TalvoConfig& config);
  bool isImageMessageFromMeOnDay(const objc::Value& message, MessageSenderTest& sender,
                                 const foundation::DayInterval& day);

  SentMarks& marks_;
  ChatHistory& history_;
  UserDirectory& users_;
  SecureUserIdProvider secureUserId_;
  // The chat reads on the global queue pin it: its destruction waits for a read under way.
  dispatch::WeakPtrFactory<SentEvaluation> weak_{this};
};
