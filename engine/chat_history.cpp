/*
 * Reads a conversation from the host's message stores, orders it newest first, and tells which
 * messages are from today and which carry what a configuration sends. Four readers are tried in
 * turn, and the first array passes through the ordering step before a scan cuts and filters it.
 * The probes turn an opaque message into a time, type, sender or MD5 by trying several names, an
 * unusable answer passing to the next. PayloadMatcher applies the match rule and fills its texts
 * and cover at first need, without a lock, so one matcher serves one scan on one thread.
 */
#include "engine/chat_history.h"

#include "engine/message_info.h"

#include <algorithm>
#include <cmath>

#include "engine/conversation_ids.h"
#include "engine/local_day.h"
#include "host/host_access.h"
#include "host/id_text.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/json.h"
#include "platform/foundation/md5.h"
#include "platform/foundation/ns_string.h"
#include "platform/objc/guarded.h"
#include "platform/objc/invocation.h"
#include "platform/objc/runtime.h"

using objc::Value;

namespace {

// An integer reading of a host value: a number, or a string that starts (after white space) with digits.
std::optional<int64_t> integerOf(const Value& value) {
  if (value.isNumber()) return tl::host::int64Of(value);
  const std::string* text = value.asString();
  if (!text) return std::nullopt;
  std::string trimmed = foundation::trimWhitespaceAndNewlines(*text);
  // Steps over one sign, so "-7" is tested at its 7, while "-" alone or "+ 5" gives nothing.
  // Without the digit test "abc" would read as 0, and a caller trying several keys would stop at
  // that 0 instead of going on.
  size_t digitAt = (!trimmed.empty() && (trimmed[0] == '+' || trimmed[0] == '-')) ? 1 : 0;
  if (digitAt >= trimmed.size() || trimmed[digitAt] < '0' || trimmed[digitAt] > '9') return std::nullopt;
  return foundation::longLongValue(trimmed);
}

// An empty dictionary counts as missing, so that callers trying several keys go on to the next
// one. The result is a copy and does not depend on the life of `value`.
std::optional<objc::Dictionary> nonEmptyDictionary(const Value& value) {
  const objc::Dictionary* dictionary = value.asDictionary();
  if (!dictionary || dictionary->empty()) return std::nullopt;
  return *dictionary;
}

std::optional<std::string> nonEmptyString(const Value& value) {
  const std::string* text = value.asString();
  if (!text || text->empty()) return std::nullopt;
  return *text;
}

bool isArray(const Value& value) {
  return value.asArray() != nullptr;
}

// The source-1 message manager: a TIMXOMessageManager over the SDK instance. Nil when either class or the
// instance is missing. Throws what the host raises.
Value messageManager() {
  objc::Class* managerClass = tl::host::hostClass("TIMXOMessageManager");
  objc::Class* instancesClass = tl::host::hostClass("TIMXSDKInstancesManager");
  // Both classes and the instance are settled before anything is allocated, because the manager is
  // built around that instance. The manager is made anew on each call and is not cached here.
  if (!managerClass || !instancesClass) return {};
  Value instance = objc::sendIfResponds(instancesClass, "iesim_TIMXSDKInstance");
  if (instance.isNil()) return {};
  return objc::sendIfResponds(objc::sendIfResponds(managerClass, "alloc"), "initWithRootObject:", instance);
}

Value readFromMessageManager(const std::string& id) {
  Value manager = messageManager();
  return objc::sendIfResponds(manager, "messagesInConversation:excludeMessageTypes:limit:", id, objc::Array{},
                              ChatHistory::kMessageLimit);
}

Value readFromDataSource(const std::string& id) {
  objc::Class* sourceClass = tl::host::hostClass("ECOMTIMOMessagesInConversationDataSource");
  if (!sourceClass) return {};
  Value allocated = objc::sendIfResponds(sourceClass, "alloc");
  Value source;
  // The question goes to the class because the allocated object is not initialised yet. The form
  // with options carries the limit; the other sends the id alone, so its answer may be longer than
  // kMessageLimit.
  if (objc::instancesRespondTo(sourceClass,
                               objc::sel("initWithInitialLocationLatestMessageForConversationID:options:"))) {
    source = objc::send(allocated, "initWithInitialLocationLatestMessageForConversationID:options:", id,
                        Value{{"limit", Value(ChatHistory::kMessageLimit)}});
  } else {
    source = objc::sendIfResponds(allocated, "initWithInitialLocationLatestMessageForConversationID:", id);
  }
  if (source.isNil()) return {};
  // The filtered list stands in for a source that lacks the full one, not for one whose full list
  // is nil or raises: a nil is returned as it is, and an exception leaves for the guard in
  // fetchConversationMessages.
  if (objc::respondsTo(source, "currentMessagesAll")) return objc::send(source, "currentMessagesAll");
  return objc::sendIfResponds(source, "currentMessagesFiltered");
}

Value readFromConversationDataManager(const std::string& id) {
  Value manager = objc::sendIfResponds(tl::host::hostClass("IESIMConversationDataManager"), "sharedInstance");
  if (manager.isNil()) return {};
  if (objc::respondsTo(manager, "getMessagesInConversation:limit:")) {
    return objc::send(manager, "getMessagesInConversation:limit:", id, ChatHistory::kMessageLimit);
  }
  // This older form takes no limit, so callers that need at most kMessageLimit messages must cut
  // the answer themselves, as tl_todayMessagesInConversation does.
  return objc::sendIfResponds(manager, "messagesForConversation:", id);
}

Value readFromConversationManager(const std::string& id) {
  Value manager = objc::sendIfResponds(tl::host::hostClass("TIMXOConversationManager"), "sharedInstance");
  return objc::sendIfResponds(manager, "getMessagesForConversation:limit:", id, ChatHistory::kMessageLimit);
}

}  // namespace

ChatHistory::ChatHistory(MessageTemplates& templates) : templates_(templates) {}

// May be set after construction. A PayloadMatcher that has already read its cover keeps that
// value, so a new provider takes effect with the next matcher.
void ChatHistory::setStoredCoverMD5Provider(CoverMD5Provider provider) {
  storedCoverMD5_ = std::move(provider);
}

std::optional<std::string> ChatHistory::conversationIdForUserId(
    const std::optional<std::string>& userId, const std::optional<std::string>& myUserId) const {
  if (!userId || userId->empty()) return std::nullopt;
  // Text with a colon is handled before the own id is looked at, so a full id such as "0:1:11:22"
  // resolves even while the own id is unknown.
  if (userId->find(':') != std::string::npos) return tl::buildConversationIdFromUserId(userId);
  if (!myUserId || myUserId->empty()) return std::nullopt;
  std::vector<std::string> candidates = tl::oneToOneConversationIdCandidates(*myUserId, *userId);
  // Both orders of the two ids are tried, because the host files the chat under one of them. With
  // own id 1001 and user 42, "0:1:1001:42" finds nothing and "0:1:42:1001" is returned if that is
  // the one the host knows. The message read comes first, and the local signals are asked about
  // when it gives nothing.
  for (const std::string& candidate : candidates) {
    if (!fetchConversationMessages(candidate).empty() ||
        tl_hasLocalConversationSignalsForConversationId(candidate))
      return candidate;
  }
  return candidates.front();
}

objc::Array ChatHistory::fetchConversationMessages(std::string_view conversationId) const {
  std::string id(conversationId);
  using Source = Value (*)(const std::string&);
  // The order is the order of preference; moving an entry changes which store answers when several
  // can.
  constexpr Source kSources[] = {readFromMessageManager, readFromDataSource, readFromConversationDataManager,
                                 readFromConversationManager};
  for (Source source : kSources) {
    // Each source in its own guard: one that raises passes to the next like one that is missing.
    Value answer = objc::guarded([&]() -> Value { return source(id); });
    // An empty array is an answer too: it ends the search, and the later sources are not asked.
    // Nil or a value of another kind goes on to the next source.
    if (isArray(answer)) return tl_normalizeMessagesNewestFirst(*answer.asArray());
  }
  return {};
}

objc::Array ChatHistory::tl_todayMessagesInConversation(std::string_view conversationId) const {
  objc::Array messages = fetchConversationMessages(conversationId);
  // The cut must follow the newest-first ordering, or it could drop today's messages and keep old
  // ones. It matters for the readers whose selector takes no limit.
  if (messages.size() > static_cast<size_t>(kMessageLimit)) messages.resize(kMessageLimit);
  objc::Array today;
  // The scan runs to the end instead of stopping at the first older message, because the ordering
  // step compares just the two ends and does not sort what lies between. A message without a time
  // is left out.
  for (const Value& message : messages) {
    if (isMessageFromToday(message)) today.push_back(message);
  }
  return today;
}

bool ChatHistory::tl_hasLocalConversationSignalsForConversationId(std::string_view conversationId) const {
  if (conversationId.empty()) return false;
  std::string id(conversationId);
  // An exception gives no value here and counts as "not known", so the database is still asked
  // below. The limit of 20 is enough because just the presence of a message matters.
  bool known = objc::guarded([&]() -> std::optional<bool> {
                 Value manager = messageManager();
                 if (manager.isNil()) return false;
                 Value sent = objc::sendIfResponds(
                     manager, "hasSendMessagesInConversation:excludeMessageTypes:", id, objc::Array{});
                 if (sent.asBool().value_or(false)) return true;
                 Value early = objc::sendIfResponds(
                     manager, "earliestMessagesInConversationWithIdentifier:limit:", id, 20);
                 return early.asArray() && !early.asArray()->empty();
               }).value_or(false);
  if (known) return true;
  // A guard of its own keeps a raise in the database check from reaching the caller; it reads as
  // false.
  return objc::guarded([&]() -> std::optional<bool> {
           Value manager =
               objc::sendIfResponds(tl::host::hostClass("TIMXOConversationManager"), "sharedInstance");
           return objc::sendIfResponds(manager, "conversationExitsInDB:", id).asBool().value_or(false);
         })
      .value_or(false);
}

std::optional<objc::Date> ChatHistory::extractMessageTime(const Value& message) {
  if (message.isNil()) return std::nullopt;
  // Read for every message of every scan: the selectors are looked up once.
  static const objc::Sel kTime = objc::sel("time");
  static const objc::Sel kTimestamp = objc::sel("timestamp");
  static const objc::Sel kCreated[] = {objc::sel("serverCreatedAt"), objc::sel("localCreatedAt"),
                                       objc::sel("createdAt")};
  // Methods are asked before key-value coding, and `time` before `timestamp`. A value that is no
  // time does not end the search: with `time` "x" and a good `serverCreatedAt`, the latter is
  // returned.
  if (auto t = tl_dateFromHostTime(tl::host::answerOrNil(message, kTime))) return t;
  if (auto t = tl_dateFromHostTime(tl::host::answerOrNil(message, kTimestamp))) return t;
  if (auto t = tl_dateFromHostTime(tl::host::valueForKeyOrNil(message, "time"))) return t;
  if (auto t = tl_dateFromHostTime(tl::host::valueForKeyOrNil(message, "timestamp"))) return t;
  for (objc::Sel selector : kCreated) {
    if (auto t = tl_dateFromHostTime(tl::host::answerOrNil(message, selector))) return t;
  }
  return std::nullopt;
}

bool ChatHistory::isMessageFromToday(const Value& message) {
  std::optional<objc::Date> time = extractMessageTime(message);
  // A message whose time cannot be read is not from today. The clock is read on each call, so the
  // day is the one at the moment of asking.
  return time && foundation::isSameDay(*time, foundation::now());
}

int64_t ChatHistory::tl_messageSortIndexValue(const Value& message) {
  for (std::string_view key : {"pullIndex", "orderIndex", "indexInConversationV2", "serverMessageID"}) {
    std::optional<int64_t> index = tl::host::int64Of(tl::host::valueForKeyOrNil(message, key));
    // Zero and negative values are taken as "not set" and the next key is tried, which leaves 0
    // free to mean that no index was found.
    if (index && *index >= 1) return *index;
  }
  return 0;
}

// Decides the direction from the first and last message alone and keeps or reverses the whole
// list; nothing is sorted. Times 100, 200, 300 come back as 300, 200, 100.
objc::Array ChatHistory::tl_normalizeMessagesNewestFirst(const objc::Array& messages) {
  if (messages.size() < 2) return messages;
  auto reversed = [&] { return objc::Array(messages.rbegin(), messages.rend()); };
  std::optional<objc::Date> first = extractMessageTime(messages.front());
  std::optional<objc::Date> last = extractMessageTime(messages.back());
  // Equal times say nothing about direction, so they fall through to the indexes just like missing
  // ones.
  if (first && last && *first != *last) return *first > *last ? messages : reversed();
  int64_t firstIndex = tl_messageSortIndexValue(messages.front());
  int64_t lastIndex = tl_messageSortIndexValue(messages.back());
  // Both ends need a real index: 1 then 2 is reversed, but 0 then 2 stays as the source gave it,
  // since 0 means unknown.
  if (firstIndex >= 1 && lastIndex >= 1 && firstIndex < lastIndex) return reversed();
  return messages;
}

int64_t ChatHistory::tl_messageTypeValueFromMessage(const Value& message) {
  for (std::string_view key : {"messageType", "type"}) {
    // A readable 0 is a result and stops the search; "type" is read when "messageType" holds no
    // integer, as with "abc".
    if (auto type = integerOf(tl::host::valueForKeyOrNil(message, key))) return *type;
  }
  return 0;
}

bool ChatHistory::tl_isImageHistoryMessage(const Value& message) {
  if (message.isNil()) return false;
  if (tl_isDouyinImageMessage(tl_messageTypeValueFromMessage(message))) return true;
  objc::Class* cls = objc::classOf(message);
  return cls && cls->name().find("Image") != std::string::npos;
}

// Returns the first non-empty dictionary and does not merge the keys, so an entry present just in
// a later one is not seen.
std::optional<objc::Dictionary> ChatHistory::tl_localExtDictFromMessage(const Value& message) {
  for (std::string_view key : {"localExt", "localExtInternal", "localInfoDictionary", "clientExt"}) {
    if (auto ext = nonEmptyDictionary(tl::host::valueForKeyOrNil(message, key))) return ext;
  }
  return std::nullopt;
}

// Tries the ready dictionary, then `content` as a dictionary, as an object that offers one, or as
// JSON text, and last "messageContentDict". Text that does not parse to a dictionary passes on to
// that last key.
std::optional<objc::Dictionary> ChatHistory::tl_imageContentDictFromMessage(const Value& message) {
  if (auto direct = nonEmptyDictionary(tl::host::valueForKeyOrNil(message, "contentDictionary")))
    return direct;
  Value content = tl::host::valueForKeyOrNil(message, "content");
  if (auto dictionary = nonEmptyDictionary(content)) return dictionary;
  if (content.asObject()) {
    if (auto inner = nonEmptyDictionary(tl::host::answerOrNil(content, "contentDictionary"))) return inner;
  } else if (const std::string* text = content.asString()) {
    foundation::Result<Value> parsed = foundation::parseJson(*text);
    if (parsed.ok() && parsed->asDictionary()) return *parsed->asDictionary();
  }
  if (const objc::Dictionary* other =
          tl::host::valueForKeyOrNil(message, "messageContentDict").asDictionary())
    return *other;
  return std::nullopt;
}

std::optional<std::string> ChatHistory::tl_md5HexForData(const objc::Data& data) {
  // MD5 is defined for empty input as well, so without this test missing image data would get a
  // digest that looks real.
  if (data.empty()) return std::nullopt;
  std::string hex = foundation::md5Hex(data);
  if (hex.empty()) return std::nullopt;
  return hex;
}

// Both sides of the image comparison pass through here, so " AAAA\n" and "aaaa" are equal. Length
// and hex digits are not checked.
std::optional<std::string> ChatHistory::tl_normalizedMD5String(const Value& value) {
  const std::string* text = value.asString();
  if (!text) return std::nullopt;
  std::string normalized = foundation::lowercase(foundation::trimWhitespaceAndNewlines(*text));
  if (normalized.empty()) return std::nullopt;
  return normalized;
}

// Looks in the content dictionary, then the local extension, then the content object's own keys. A
// blank MD5 counts as absent and the next place is tried.
std::optional<std::string> ChatHistory::tl_extractImageMD5FromMessage(const Value& message) {
  if (message.isNil()) return std::nullopt;
  if (auto content = tl_imageContentDictFromMessage(message)) {
    if (auto md5 = tl_normalizedMD5String(Value(*content)["md5"])) return md5;
  }
  if (auto ext = tl_localExtDictFromMessage(message)) {
    if (auto md5 = tl_normalizedMD5String(Value(*ext)["image_send_cover_file_md5"])) return md5;
  }
  Value content = tl::host::valueForKeyOrNil(message, "content");
  if (content.asObject()) {
    for (std::string_view key : {"md5", "resMd5", "originMD5"}) {
      if (auto md5 = tl_normalizedMD5String(tl::host::valueForKeyOrNil(content, key))) return md5;
    }
  }
  return std::nullopt;
}

std::optional<std::string> ChatHistory::tl_messageSenderUserId(const Value& message) {
  if (message.isNil()) return std::nullopt;
  std::optional<std::string> fromMethod = objc::guarded([&]() -> std::optional<std::string> {
    std::optional<objc::MethodSignature> signature = objc::methodSignature(message, objc::sel("sender"));
    // "q" is the Objective-C encoding of a signed 64-bit integer. A `sender` method with another
    // return type is not called here, and the key is read instead.
    if (!signature || signature->returnType() != "q") return std::nullopt;
    return TLUserIdText(objc::send(message, "sender"));
  });
  if (fromMethod) return fromMethod;
  Value sender = tl::host::valueForKeyOrNil(message, "sender");
  if (sender.isNumber()) return TLUserIdText(sender);
  if (sender.isNil()) return std::nullopt;
  std::string text = sender.description();
  // A description can be any text, so it is accepted as a user id just when it consists wholly of
  // digits: "142" passes, "x" does not.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return TLUserIdText(Value(text));
}

// Builds a matcher for this single message, so texts and cover are worked out again on each call.
// A scan of many messages should hold one PayloadMatcher instead.
bool ChatHistory::tl_messageMatchesConfigPayload(const Value& message, const TalvoConfig* config,
                                                 bool fromMe) const {
  if (!fromMe || message.isNil() || !config) return false;
  return PayloadMatcher(*this, *config).matches(message);
}

bool ChatHistory::tl_imageMessageMatchesConfig(const Value& message, const TalvoConfig& config) const {
  return PayloadMatcher(*this, config).matchesImage(message);
}

// Compares the text alone; the sender and the payload mode are not tested, so the caller has to
// settle both.
bool ChatHistory::tl_textMessageMatchesConfigPayload(const objc::Dictionary& messageInfo,
                                                     const TalvoConfig& config) const {
  auto it = messageInfo.find(TLMessageInfoText);
  if (it == messageInfo.end()) return false;
  std::optional<std::string> text = nonEmptyString(it->second);
  return text && PayloadMatcher(*this, config).matchesText(*text);
}

bool ChatHistory::PayloadMatcher::matches(const Value& message) const {
  if (message.isNil()) return false;
  switch (mode_) {
    case TalvoPayloadModeImage:
      return matchesImage(message);
    case TalvoPayloadModeText:
    // In the text-then-image mode the text alone decides; the image is not compared. A mode
    // without a case here matches nothing.
    case TalvoPayloadModeTextThenImage: {
      const std::string* text = text_.text(message);
      return text && !text->empty() && matchesText(*text);
    }
    default:
      return false;
  }
}

bool ChatHistory::PayloadMatcher::matchesImage(const Value& message) const {
  // The cover is read at the first image message with an MD5, normalised, and kept for the scan.
  if (!config_.hasConfiguredImage() || !tl_isImageHistoryMessage(message)) return false;
  std::optional<std::string> md5 = tl_extractImageMD5FromMessage(message);
  if (!md5 || !history_.storedCoverMD5_) return false;
  // The outer optional says whether the provider has been asked, the inner one whether it had a
  // cover. A missing cover is thus remembered as well and not asked for again during the scan.
  if (!cover_) {
    std::optional<std::string> cover = history_.storedCoverMD5_(config_);
    cover_ = cover ? tl_normalizedMD5String(Value(*cover)) : std::nullopt;
  }
  return *cover_ && **cover_ == *md5;
}

bool ChatHistory::PayloadMatcher::matchesText(std::string_view text) const {
  if (!texts_) {
    // Today's recorded text, the text of the day, the text of the last completed sequence step, and the
    // template as it stands.
    MessageTemplates& templates = history_.templates_;
    // One reading of the clock serves all candidates, so they belong to the same day even when
    // midnight passes meanwhile.
    objc::Date now = foundation::now();
    std::vector<std::optional<std::string>> candidates;
    candidates.push_back(templates.tl_storedResolvedMessageForConfig(config_, tl::localDayOf(now).dayString));
    candidates.push_back(templates.resolvedMessageForConfig(config_, now));
    // Before the first completed send there is no last step, and the number less one would be one
    // that was not used. After three sends counted from 1 the next number is 4 and the last 3, so
    // both texts match while the one with 2 does not.
    if (templates.tl_completedSendCountForConfig(config_) >= 1) {
      // The number the next send would use, less one; held to the limits of int64 whatever the file holds.
      int64_t lastSequence = templates.tl_nextSequenceValueForConfig(config_) - 1;
      candidates.push_back(MessageTemplates::tl_resolvedMessageForConfig(config_, now, lastSequence));
    }
    candidates.push_back(config_.message());
    // The cache is set after the candidates are complete; if building one throws, the next message
    // starts over rather than meeting a half-filled list.
    texts_.emplace();
    for (std::optional<std::string>& candidate : candidates)
      if (candidate && !candidate->empty()) texts_->push_back(std::move(*candidate));
  }
  return std::find(texts_->begin(), texts_->end(), text) != texts_->end();
}
