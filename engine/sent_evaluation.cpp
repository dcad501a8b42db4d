/*
 * Answers whether a payload went out today by asking the stored marks first and walking today's
 * chat where they leave the question open. A chat question builds one Scan, then takes its
 * messages newest first through a single MessageSenderTest until one settles the matter. A
 * positive answer from the image evaluation is written back to the marks, so later calls can skip
 * the chat. The asynchronous entry points run the same blocking evaluations on the global queue,
 * pinning the object for the length of the read.
 */
#include "engine/sent_evaluation.h"

#include <algorithm>

#include "engine/chat_history.h"
#include "engine/local_day.h"
#include "engine/message_info.h"
#include "engine/sent_marks.h"
#include "engine/user_directory.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/date_time.h"
#include "platform/objc/guarded.h"

using objc::Value;

namespace {

// A present but empty id counts as missing, so both forms take the same early exits.
bool hasUserId(const TalvoConfig& config) {
  std::optional<std::string> userId = config.userId();
  return userId && !userId->empty();
}

}  // namespace

// The three collaborators are held by reference, so they must outlive this object and any read
// that has it pinned.
SentEvaluation::SentEvaluation(SentMarks& marks, ChatHistory& history, UserDirectory& users)
    : marks_(marks), history_(history), users_(users) {}

// Set this before the first asynchronous check: senderTestFor also calls the provider on the
// global queue, and the assignment takes no lock.
void SentEvaluation::setSecureUserIdProvider(SecureUserIdProvider provider) {
  secureUserId_ = std::move(provider);
}

MessageSenderTest SentEvaluation::senderTestFor(const std::optional<std::string>& myUserId) const {
  // The provider is asked here, once for each test built, so a whole walk compares against one
  // secure id.
  return MessageSenderTest(myUserId, secureUserId_ ? secureUserId_() : std::nullopt);
}

// The steps run from cheap to costly, and the first one missing ends the scan. Callers read an
// empty result as "nothing found in the chat".
std::optional<SentEvaluation::Scan> SentEvaluation::todayScanForConfig(const TalvoConfig& config) {
  std::optional<std::string> userId = config.userId();
  if (!userId || userId->empty()) return std::nullopt;
  std::optional<std::string> me = users_.getMyUserId();
  if (!me || me->empty()) return std::nullopt;
  std::optional<std::string> conversationId = history_.conversationIdForUserId(userId, me);
  if (!conversationId) return std::nullopt;
  objc::Array messages = history_.fetchConversationMessages(*conversationId);
  if (messages.empty()) return std::nullopt;
  // Keeps the limit even if more messages come back. Messages stand newest first, so cutting the
  // tail drops the oldest.
  if (messages.size() > static_cast<size_t>(ChatHistory::kMessageLimit)) {
    messages.resize(static_cast<size_t>(ChatHistory::kMessageLimit));
  }
  // The day is fixed once here, so a walk that runs across midnight still measures all its
  // messages against the same day.
  return Scan{*me, tl::localDayOf(foundation::now()).interval, std::move(messages)};
}

// ---- Fully sent

bool SentEvaluation::tl_evaluateConfigFullySentTodayForConfig(const TalvoConfig* config) {
  if (!config || !hasUserId(*config)) return true;
  // Validity comes before the marks: a mark set earlier today must not make a configuration count
  // as sent once its image file is missing.
  if (!config->isPayloadValid()) return false;
  switch (config->payloadMode()) {
    case TalvoPayloadModeImage:
      return marks_.tl_isImagePayloadSentTodayForConfig(*config) ||
             tl_evaluateTodayImageSentForConfig(config);
    case TalvoPayloadModeTextThenImage: {
      if (marks_.tl_isPayloadSentTodayForConfig(*config)) return true;
      bool imagePart = marks_.tl_isImagePayloadSentTodayForConfig(*config);
      // The cache entry stands for the text only beside the image payload mark. A cache entry plus
      // an image found in the chat is not enough, because the text must then be found in the chat
      // too.
      if (imagePart && marks_.isMessageSentTodayForUserId(config->userId())) return true;
      bool text = tl_evaluateTodayTextSentForConfig(config);
      // A missing text skips the image test, and with it the marks that test may set.
      return text && (imagePart || tl_evaluateTodayImageSentForConfig(config));
    }
    default:
      return marks_.tl_isPayloadSentTodayForConfig(*config) || tl_evaluateTodayTextSentForConfig(config);
  }
}

// ---- Text

bool SentEvaluation::tl_evaluateTodayTextSentForConfig(const TalvoConfig* config) {
  if (!config) return false;
  std::optional<bool> found = objc::guarded([&]() -> bool {
    std::optional<Scan> scan = todayScanForConfig(*config);
    if (!scan) return false;
    // Built after the scan, so a configuration without a readable chat never needs its texts
    // worked out.
    ChatHistory::PayloadMatcher matcher(history_, *config);
    MessageSenderTest sender = senderTestFor(scan->myUserId);
    const objc::Array& messages = scan->messages;
    for (size_t i = 0; i < messages.size(); ++i) {
      const Value& message = messages[i];
      tl_prefetchMessageAhead(messages, i);
      // The three tests are guarded reads without side effects, so they go cheapest first: the sender (one
      // call, whose signature the messages before have told), then the text, compared with the few texts of
      // today as it stands; only a message of mine holding one of them has its time read.
      bool determinable = false;
      bool mine = sender.isFromMe(message, &determinable);
      if (!determinable || !mine) continue;
      if (!matcher.matches(message)) continue;
      if (tl_isMessageOnDay(message, scan->today)) return true;
    }
    return false;
  });
  // No result from the guarded block counts as not sent, the same answer as a missing scan.
  return found.value_or(false);
}

// ---- Image

bool SentEvaluation::tl_evaluateTodayImageSentForConfig(const TalvoConfig* config) {
  if (!config || !hasUserId(*config) || !config->hasConfiguredImage()) return false;
  if (marks_.tl_isImagePayloadSentTodayForConfig(*config) ||
      marks_.tl_hasImageSentTodayBoolMarkForConfig(*config)) {
    return true;
  }
  // Neither mark holds, so the bool mark answers NO wherever the chat cannot tell.
  std::optional<std::string> cover = marks_.tl_storedImageCoverMD5ForConfig(*config);
  if (!cover) return false;
  if (!tl_chatHasTodayImageWithCoverMD5(cover, config)) return false;
  // Setting the marks lets the next call return at the mark test above without another chat read.
  marks_.tl_markAllImageSentTodayFlagsForConfig(*config);
  return true;
}

// Asks in the opposite order to tl_evaluateTodayImageSentForConfig, chat before mark, and writes
// no marks itself.
bool SentEvaluation::tl_isImageSentTodayForConfig(const TalvoConfig* config) {
  if (!config) return false;
  std::optional<std::string> cover = marks_.tl_storedImageCoverMD5ForConfig(*config);
  if (cover && tl_chatHasTodayImageWithCoverMD5(cover, config)) return true;
  return marks_.tl_hasImageSentTodayBoolMarkForConfig(*config);
}

bool SentEvaluation::tl_chatHasTodayImageWithCoverMD5(const std::optional<std::string>& md5,
                                                      const TalvoConfig* config) {
  // Only the wanted value is normalised here. The comparison below is exact, so it relies on
  // tl_extractImageMD5FromMessage returning the same form. A value that cannot be normalised
  // matches nothing.
  std::optional<std::string> wanted = md5 ? ChatHistory::tl_normalizedMD5String(Value(*md5)) : std::nullopt;
  if (!wanted || !config) return false;
  std::optional<bool> found = objc::guarded([&]() -> bool {
    std::optional<Scan> scan = todayScanForConfig(*config);
    if (!scan) return false;
    MessageSenderTest sender = senderTestFor(scan->myUserId);
    for (size_t i = 0; i < scan->messages.size(); ++i) {
      const Value& message = scan->messages[i];
      tl_prefetchMessageAhead(scan->messages, i);
      if (!isImageMessageFromMeOnDay(message, sender, scan->today)) continue;
      std::optional<std::string> seen = ChatHistory::tl_extractImageMD5FromMessage(message);
      if (seen && *seen == *wanted) return true;
    }
    return false;
  });
  return found.value_or(false);
}

std::optional<std::string> SentEvaluation::tl_findLatestTodayImageCoverMD5FromMeForConfig(
    const TalvoConfig* config) {
  if (!config) return std::nullopt;
  return objc::guarded([&]() -> std::optional<std::string> {
    std::optional<Scan> scan = todayScanForConfig(*config);
    if (!scan) return std::nullopt;
    MessageSenderTest sender = senderTestFor(scan->myUserId);
    for (size_t i = 0; i < scan->messages.size(); ++i) {
      const Value& message = scan->messages[i];
      tl_prefetchMessageAhead(scan->messages, i);
      if (!isImageMessageFromMeOnDay(message, sender, scan->today)) continue;
      // An image of mine without an MD5 does not end the search; the next older one may still
      // supply it.
      if (std::optional<std::string> md5 = ChatHistory::tl_extractImageMD5FromMessage(message)) return md5;
    }
    return std::nullopt;
  });
}

// ---- Single messages

bool SentEvaluation::tl_isTodayMessage(const Value& message) {
  return tl_isMessageOnDay(message, tl::localDayOf(foundation::now()).interval);
}

bool SentEvaluation::tl_isMessageOnDay(const Value& message, const foundation::DayInterval& day) {
  if (message.isNil()) return false;
  std::optional<objc::Date> time = ChatHistory::extractMessageTime(message);
  if (!time) {
    objc::Dictionary info = extractMessageInfo(message);
    auto it = info.find(TLMessageInfoCreatedAt);
    if (it != info.end()) time = it->second.asDate();
  }
  // A message with neither time belongs to no day. The interval includes its start: 00:00:00
  // counts as today, 23:59:59 the evening before does not.
  return time && day.contains(*time);
}

bool SentEvaluation::tl_isTodayImageMessageFromMe(const Value& message,
                                                  const std::optional<std::string>& myUserId) {
  if (!myUserId || myUserId->empty()) return false;
  MessageSenderTest sender = senderTestFor(myUserId);
  return isImageMessageFromMeOnDay(message, sender, tl::localDayOf(foundation::now()).interval);
}

// Use one sender test for a whole walk: it is passed by non-const reference because it carries
// over what earlier messages told it.
bool SentEvaluation::isImageMessageFromMeOnDay(const Value& message, MessageSenderTest& sender,
                                               const foundation::DayInterval& day) {
  if (message.isNil()) return false;
  if (!ChatHistory::tl_isImageHistoryMessage(message) || !tl_isMessageOnDay(message, day)) return false;
  bool determinable = false;
  bool mine = sender.isFromMe(message, &determinable);
  return determinable && mine;
}

// ---- Asynchronous

void SentEvaluation::checkTodayTextSentForConfig(const TalvoConfigRef& config, Completion completion) {
  if (!completion) return;
  if (!config || !hasUserId(*config)) {
    // Called inline, before this method returns, so the caller must be ready for its answer by
    // then.
    completion(false);
    return;
  }
  dispatch::async(dispatch::globalQueue(), [weak = weak_.getWeakPtr(), config,
                                            completion = std::move(completion)]() mutable {
    dispatch::Pinned<SentEvaluation> self = weak.pin();
    // The completion is dropped uncalled here, so callers must not wait for an answer that has to
    // come.
    if (!self) return;
    bool sent = self->tl_evaluateTodayTextSentForConfig(config.get());
    // The answer captures no part of the evaluation, so it still arrives if the object goes away
    // after the read.
    dispatch::async(dispatch::mainQueue(), [completion = std::move(completion), sent] { completion(sent); });
  });
}

// Unlike the text check, a nil or unusable configuration is not answered inline; its NO also
// travels through both queues.
void SentEvaluation::checkTodayImageSentForConfig(const TalvoConfigRef& config, Completion completion) {
  if (!completion) return;
  dispatch::async(dispatch::globalQueue(), [weak = weak_.getWeakPtr(), config,
                                            completion = std::move(completion)]() mutable {
    dispatch::Pinned<SentEvaluation> self = weak.pin();
    if (!self) return;
    bool sent = self->tl_evaluateTodayImageSentForConfig(config.get());
    dispatch::async(dispatch::mainQueue(), [completion = std::move(completion), sent] { completion(sent); });
  });
}

void SentEvaluation::tl_captureImageCoverMD5FromChatForConfig(const TalvoConfigRef& config, double delay) {
  if (!config || !config->hasConfiguredImage()) return;
  // A negative delay is treated as zero. The weak pointer matters most here, since the object may
  // well be gone when the delay ends.
  dispatch::after(std::max(delay, 0.0), dispatch::globalQueue(), [weak = weak_.getWeakPtr(), config] {
    dispatch::Pinned<SentEvaluation> self = weak.pin();
    if (!self) return;
    std::optional<std::string> md5 = self->tl_findLatestTodayImageCoverMD5FromMeForConfig(config.get());
    // Without a hit nothing is written, so a cover stored earlier stays as it was.
    if (md5) self->marks_.tl_recordTodayImageCover(*md5, *config);
  });
}
