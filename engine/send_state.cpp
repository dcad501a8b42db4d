/*
 * Finds out whether today's message of a configuration really went out and sends it again when it
 * did not. Evidence comes from the chat history first and from locally stored marks second, and
 * ends as Sent, NotSent or CannotVerify. The check after a send and the diagnosis both use that
 * answer; each may clear stale marks and start a new delivery. Scans run on a background queue and
 * answer on the main one. Flags in the store keep checks, corrections and deliveries from
 * overlapping, and the setters supply the functions that do the sending.
 */
#include "engine/send_state.h"

#include <memory>
#include <mutex>

#include "engine/chat_history.h"
#include "engine/config_list.h"
#include "engine/local_day.h"
#include "engine/message_info.h"
#include "engine/message_templates.h"
#include "engine/send_stagger.h"
#include "engine/sent_evaluation.h"
#include "engine/sent_marks.h"
#include "engine/user_directory.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/date_time.h"
#include "platform/objc/exception.h"
#include "platform/objc/guarded.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

using objc::Value;

namespace {

constexpr std::string_view kVerificationPrefix = "verification_";

// An empty id counts as none, because it cannot lead to a conversation.
bool hasUserId(const TalvoConfig& config) {
  std::optional<std::string> userId = config.userId();
  return userId && !userId->empty();
}

std::string uidOf(const TalvoConfig& config) {
  return config.userId().value_or("");
}

}  // namespace

SendState::SendState(ConfigList& configs, SentMarks& marks, SentEvaluation& evaluation, ChatHistory& history,
                     UserDirectory& users, TalvoSettingsStore& store)
    : configs_(configs),
      marks_(marks),
      evaluation_(evaluation),
      history_(history),
      users_(users),
      store_(store) {
  // A pending check lives 4 s; one found at start belongs to a process that ended before it ran.
  if (const objc::Dictionary* bucket =
          store_.dictionaryForKey(TalvoSettingsBucketVerification).asDictionary()) {
    std::vector<std::string> stale;
    for (const auto& [key, value] : *bucket) {
      // The day's correction flags lie in the same bucket under another prefix and are kept;
      // removing them would allow a second correction on the same day after a restart.
      if (key.starts_with(kVerificationPrefix)) stale.push_back(key);
    }
    TalvoSettingsStore::ChangeGroup change(store_);
    for (const std::string& key : stale) store_.removeInnerKey(key, TalvoSettingsBucketVerification);
  }
}

// The functions set here are optional. While this one is unset, resends that are not forced do
// nothing.
void SendState::setCheckUserStatusAndSend(SendWithCompletion fn) {
  checkUserStatusAndSend_ = std::move(fn);
}

void SendState::setIsConfigBeingDecided(std::function<bool(const TalvoConfig&)> fn) {
  isConfigBeingDecided_ = std::move(fn);
}

void SendState::setIsInNoSendTimePeriod(std::function<bool()> fn) {
  isInNoSendTimePeriod_ = std::move(fn);
}

void SendState::setContinueSendMessageViaTemplate(Delivery fn) {
  continueSendMessageViaTemplate_ = std::move(fn);
}

void SendState::setShowInfoToast(std::function<void(const std::string&)> fn) {
  showInfoToast_ = std::move(fn);
}

// With no function set, no hour is blocked.
bool SendState::inNoSendTimePeriod() const {
  return isInNoSendTimePeriod_ && isInNoSendTimePeriod_();
}

// The fingerprint is part of the key, so an edited configuration gets its own check while one for
// the old payload is pending.
std::string SendState::tl_verificationKeyForConfig(const TalvoConfig& config) {
  return std::string(kVerificationPrefix) + uidOf(config) + "_" +
         MessageTemplates::tl_sendFingerprintForConfig(config);
}

// With the date in the key, the limit of one correction renews itself each day, and an edited
// payload has a correction of its own.
std::string SendState::tl_autocorrectKeyForConfig(const TalvoConfig& config) {
  return "autocorrect_" + uidOf(config) + "_" + MessageTemplates::tl_sendFingerprintForConfig(config) + "_" +
         SentMarks::getTodayDateString();
}

// ---- Send state

void SendState::checkTodaySendStateForConfig(const TalvoConfigRef& config, StateCompletion completion) {
  if (!completion) return;
  // The object is looked up again once the main queue gets to the answer; if it has gone by then,
  // the caller hears nothing.
  auto answer = [weak = weak_.getWeakPtr(), completion](SendStateValue state) {
    dispatch::async(dispatch::mainQueue(), [weak, completion, state] {
      if (weak.get()) completion(state);
    });
  };
  // What cannot be looked up is CannotVerify and not NotSent, since NotSent can lead to a resend.
  if (!config || !hasUserId(*config) || !config->isPayloadValid()) {
    answer(SendStateValue::CannotVerify);
    return;
  }
  // Image payloads have their own check, which answers yes or no, so this branch never reports
  // CannotVerify.
  if (config->payloadMode() == TalvoPayloadModeImage) {
    evaluation_.checkTodayImageSentForConfig(config, weak_.bind([completion](bool sent) {
      completion(sent ? SendStateValue::Sent : SendStateValue::NotSent);
    }));
    return;
  }
  // The scan works on a copy, so edits to the configuration on another thread do not reach it
  // halfway.
  TalvoConfigRef snapshot = config->copy();
  dispatch::async(dispatch::globalQueue(), [weak = weak_.getWeakPtr(), snapshot, answer] {
    dispatch::Pinned<SendState> self = weak.pin();
    if (self) answer(self->textModeState(*snapshot));
  });
}

// Weighs the evidence in a fixed order: a match in the chat, the stored mark of this exact
// payload, then whether the chat could tell senders at all. With one message of mine today that
// has a different text and no mark, the result is NotSent; if no sender could be told, it is left
// to the local mark.
SendStateValue SendState::textModeState(const TalvoConfig& config) {
  // The mark can confirm a send, but its absence proves nothing, hence CannotVerify.
  auto localMark = [&] {
    return marks_.tl_configHasLocalSentMarkToday(&config) ? SendStateValue::Sent
                                                          : SendStateValue::CannotVerify;
  };
  struct Scan {
    bool found = false;
    bool anyDeterminable = false;
    bool empty = false;
  };
  // If reading the chat raises an exception, the scan has no value and the local mark decides, as
  // with an empty chat.
  std::optional<Scan> scan = objc::guarded([&]() -> Scan {
    Scan result;
    std::optional<std::string> me = users_.getMyUserId();
    // Without the own user id no conversation is looked up, and the scan ends as empty.
    std::optional<std::string> conversationId =
        me && !me->empty() ? history_.conversationIdForUserId(config.userId(), me) : std::nullopt;
    objc::Array messages =
        conversationId ? history_.fetchConversationMessages(*conversationId) : objc::Array{};
    if (messages.empty()) {
      result.empty = true;
      return result;
    }
    size_t limit = std::min(messages.size(), static_cast<size_t>(ChatHistory::kMessageLimit));
    // Taken once, so a scan that runs over midnight judges all messages by the same day.
    foundation::DayInterval today = tl::localDayOf(foundation::now()).interval;
    ChatHistory::PayloadMatcher matcher(history_, config);
    MessageSenderTest sender = evaluation_.senderTestFor(me);
    for (size_t i = 0; i < limit; ++i) {
      const Value& message = messages[i];
      tl_prefetchMessageAhead(messages, i);
      // Messages of other days are skipped without ending the scan, so nothing here depends on
      // their order.
      if (!SentEvaluation::tl_isMessageOnDay(message, today)) continue;
      bool determinable = false;
      bool mine = sender.isFromMe(message, &determinable);
      // An unknown sender counts neither for nor against a send.
      if (!determinable) continue;
      result.anyDeterminable = true;
      if (mine && matcher.matches(message)) {
        result.found = true;
        break;
      }
    }
    return result;
  });
  if (!scan || scan->empty) return localMark();
  // Image mode was handled by the caller, so a mode other than text needs its image found too. A
  // matching text without the image goes on to the payload mark, and without one ends as NotSent.
  if (scan->found) {
    if (config.payloadMode() == TalvoPayloadModeText) return SendStateValue::Sent;
    if (evaluation_.tl_evaluateTodayImageSentForConfig(&config)) return SendStateValue::Sent;
  }
  // The mark of this payload outweighs a chat without a match, as the history may lag behind the
  // send.
  if (marks_.tl_isPayloadSentTodayForConfig(config)) return SendStateValue::Sent;
  if (scan->anyDeterminable) return SendStateValue::NotSent;
  // Nothing of today told who sent it: the chat cannot say "not sent".
  return localMark();
}

// Removes the user's cache for today, the payload mark and the image marks together; one left
// behind could still make the configuration look sent.
void SendState::tl_clearLocalSentMarksForConfig(const TalvoConfig& config) {
  if (!hasUserId(config)) return;
  TalvoSettingsStore::ChangeGroup change(store_);
  marks_.clearTodayCacheForUserId(config.userId());
  store_.setBoolForBucket(false, TalvoSettingsBucketSentToday,
                          SentMarks::tl_payloadSentTodayStoreKeyForConfig(config));
  marks_.tl_clearImageSentMarksForConfig(config);
}

// ---- Check after a text send

void SendState::verifyMessageSent(const TalvoConfigRef& config) {
  // Text mode alone is checked here; the resend further on is limited to it as well.
  if (!config || config->payloadMode() != TalvoPayloadModeText) return;
  std::string key = tl_verificationKeyForConfig(*config);
  // One pending check per payload is enough: sends within the delay share the first one.
  if (store_.boolForBucket(TalvoSettingsBucketVerification, key)) return;
  store_.setBoolForBucket(true, TalvoSettingsBucketVerification, key);
  dispatch::after(kVerificationDelaySeconds, dispatch::mainQueue(), weak_.bind([this, config, key] {
    // The flag goes before the check starts, so a send made while it runs can schedule its own.
    store_.setBoolForBucket(false, TalvoSettingsBucketVerification, key);
    verifyAndCorrectTodaySendForConfig(config, true);
  }));
}

void SendState::verifyAndCorrectTodaySendForConfig(const TalvoConfigRef& config, bool allowResend) {
  if (!config || !hasUserId(*config) || !config->isPayloadValid()) return;
  std::string autocorrectKey = tl_autocorrectKeyForConfig(*config);
  // The callback uses `this` and relies on checkTodaySendStateForConfig to drop the answer once
  // the object has gone.
  checkTodaySendStateForConfig(config, [this, config, allowResend, autocorrectKey](SendStateValue state) {
    // The local mark is read again when the answer arrives, as a send may have finished during the
    // scan. A mark found now stops the correction.
    if (state != SendStateValue::NotSent || config->payloadMode() != TalvoPayloadModeText ||
        marks_.tl_configHasLocalSentMarkToday(config.get())) {
      return;
    }
    // Comes before the resend conditions, so stale marks go even when nothing is sent now and a
    // later run does not take the message for sent.
    tl_clearLocalSentMarksForConfig(*config);
    if (!allowResend) return;
    if (store_.boolForBucket(TalvoSettingsBucketVerification, autocorrectKey) || inNoSendTimePeriod()) return;
    // Another send holding the configuration would stop the resend: the day's one correction stays unused.
    if (deliveryHeldBack(*config)) return;
    // Written before the delivery, so an attempt that fails also uses up the day's correction and
    // cannot repeat in a loop.
    store_.setBoolForBucket(true, TalvoSettingsBucketVerification, autocorrectKey);
    // The notice is off unless the setting has been turned on.
    if (showInfoToast_ && store_.boolForKey(TalvoSettingsKeyToastEnabled, false)) {
      std::optional<std::string> name = config->username();
      showInfoToast_("检测到「" + name.value_or("好友") + "」今日未真正送达，正在补发");
    }
    deliverGuarded(config, false);
  });
}

bool SendState::deliveryHeldBack(const TalvoConfig& config) const {
  // The processing mark is what a scheduled send of the same configuration holds while it delivers.
  if (store_.boolForBucket(TalvoSettingsBucketTemplateProcessing,
                           SentMarks::tl_processingKeyForConfig(config)))
    return true;
  // A configuration still being decided on holds no mark yet, but a delivery for it may be about
  // to start.
  return isConfigBeingDecided_ && isConfigBeingDecided_(config);
}

// Checks for another holder itself, since forced resends arrive here without any earlier check. A
// configuration that is held is skipped, not queued.
void SendState::deliverGuarded(const TalvoConfigRef& config, bool userStarted) {
  if (!continueSendMessageViaTemplate_ || deliveryHeldBack(*config)) return;
  std::string key = SentMarks::tl_processingKeyForConfig(*config);
  // Set before the call, so that a delivery which starts another send at once already finds it
  // held.
  store_.setBoolForBucket(true, TalvoSettingsBucketTemplateProcessing, key);
  // The callback clears the mark whether or not the send succeeded. A delivery function must
  // therefore call it on every path, or the configuration stays held.
  continueSendMessageViaTemplate_(config, userStarted, [this, key](bool) {
    store_.setBoolForBucket(false, TalvoSettingsBucketTemplateProcessing, key);
  });
}

// ---- Diagnosis

void SendState::diagnoseTodaySendStatusWithResendOptions(unsigned options,
                                                         std::function<void(std::string)> completion) {
  if (!completion) return;
  std::optional<std::string> uid = users_.getMyUserId();
  // The stored id stands in while the live one is not available.
  if (!uid || uid->empty()) uid = store_.stringForKey(TalvoSettingsKeyMyUserId);
  std::vector<TalvoConfigRef> configs;
  for (const TalvoConfigRef& config : configs_.getAllConfigs()) {
    if (!config || !config->enabled()) continue;
    // If neither source gives an id, the enabled configurations of all accounts are taken.
    if (uid && !uid->empty() && !UserDirectory::isConfigBelongsToCurrentUser(config.get(), uid)) continue;
    configs.push_back(config);
  }
  if (configs.empty()) {
    // Sent through the queue, so the caller never gets its answer before this method has returned.
    dispatch::async(dispatch::mainQueue(), [completion] { completion("当前账号没有已启用的塔沃配置"); });
    return;
  }

  // Shared by the callbacks of all checks; the one that brings `remaining` to zero builds the
  // report. Lines stand in the order of the answers, which may differ from that of the
  // configurations.
  struct Collector {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<TalvoConfigRef> resend;
    size_t remaining = 0;
  };
  auto collector = std::make_shared<Collector>();
  // Set in full before the first check starts; counting up inside the loop could let an early
  // answer reach zero and report too soon.
  collector->remaining = configs.size();
  const bool resendAll = options & kResendAll;
  const bool anyResend = options & (kResendNotSent | kResendUnverifiable | kResendAll);

  auto finish = [this, collector, options, resendAll, completion] {
    std::string report;
    std::vector<TalvoConfigRef> resend;
    {
      // The results are copied out under the lock, and the sends and the completion run after it
      // is released.
      std::lock_guard lock(collector->mutex);
      for (size_t i = 0; i < collector->lines.size(); ++i) report += (i ? "\n" : "") + collector->lines[i];
      resend = collector->resend;
    }
    // With no option set, the report ends with the lines. Otherwise a last line tells what happens
    // next, and a no-send window holds back even a forced resend.
    if (options != 0) {
      std::string count = std::to_string(resend.size());
      if (resend.empty()) {
        report += "\n\n无需补发。";
      } else if (inNoSendTimePeriod()) {
        report += "\n\n⚠️ 当前处于不发送时间段，未执行补发（" + count + " 项待补发）。";
      } else {
        if (resendAll) {
          report += "\n\n📤 正在手动补发全部 " + count + " 项配置…";
        } else if ((options & kResendNotSent) && (options & kResendUnverifiable)) {
          report += "\n\n📤 正在补发 " + count + " 项配置…";
        } else if (options & kResendUnverifiable) {
          report += "\n\n📤 正在强制补发 " + count + " 项无法核对配置…";
        } else {
          report += "\n\n📤 正在补发 " + count + " 项未发送配置…";
        }
        tl_resendConfigsFromDiagnose(resend, resendAll);
      }
    }
    completion(report);
  };

  for (const TalvoConfigRef& config : configs) {
    // Read before the check, because the callback may clear this cache and the report has to say
    // whether a mark was there.
    bool cachedSent = marks_.isMessageSentTodayForUserId(config->userId());
    checkTodaySendStateForConfig(config, [=, this](SendStateValue state) {
      std::string label = config->payloadModeDescription();
      std::optional<std::string> username = config->username();
      std::string name = username && !username->empty() ? *username : uidOf(*config);
      std::string text;
      bool addToResend = false;
      switch (state) {
        case SendStateValue::Sent:
          text = "✅ 今日已发送（" + label + "）";
          break;
        case SendStateValue::NotSent:
          // A check alone leaves the marks as they are; a resend option clears them first.
          if (anyResend) tl_clearLocalSentMarksForConfig(*config);
          text = anyResend && cachedSent ? "❌ 今日未发送（" + label + "，已清除错误的「已发」标记）"
                                         : "❌ 今日未发送（" + label + "）";
          // With resend-all the block after the switch adds the configuration, so the single
          // options stay out of it.
          addToResend = (options & kResendNotSent) && !resendAll;
          break;
        case SendStateValue::CannotVerify:
          // Forcing a send without proof risks a duplicate, so it takes its own option; otherwise
          // the marks stay and the text says how they are read.
          if ((options & kResendUnverifiable) && !resendAll) {
            tl_clearLocalSentMarksForConfig(*config);
            text = cachedSent
                       ? "⚠️ 无法核对聊天记录（" + label + "，已清除「已发」标记并将强制补发）"
                       : "⚠️ 无法核对聊天记录（" + label + "，将强制补发）";
            addToResend = true;
          } else {
            text = cachedSent
                       ? "⚠️ 无法核对聊天记录（" + label + "，当前按「已发」处理）"
                       : "⚠️ 无法核对聊天记录（" + label + "，可能 IM 未同步或无法判断发送者）";
          }
          break;
      }
      if (resendAll) {
        // Applies even to configurations found to be sent, whose marks could otherwise stop the
        // new send.
        tl_clearLocalSentMarksForConfig(*config);
        text += " → 将手动补发";
        addToResend = true;
      }
      bool last;
      {
        // The lock ends with this block: finish() takes the same mutex, which is not recursive,
        // and would block forever under it.
        std::lock_guard lock(collector->mutex);
        collector->lines.push_back("• " + name + "：" + text);
        if (addToResend) collector->resend.push_back(config);
        last = --collector->remaining == 0;
      }
      if (last) finish();
    });
  }
}

// The sends are spread out: three configurations go after 1, 4 and 7 seconds. A configuration held
// at its turn is left out without a message.
void SendState::tl_resendConfigsFromDiagnose(const std::vector<TalvoConfigRef>& configs, bool forced) {
  for (size_t i = 0; i < configs.size(); ++i) {
    TalvoConfigRef config = configs[i];
    dispatch::after(tl::staggeredSendDelay(i), dispatch::mainQueue(), weak_.bind([this, config, forced] {
      // A forced resend skips the user status check and counts as started by the user; the others
      // take the normal checked way.
      if (forced) {
        deliverGuarded(config, true);
      } else if (checkUserStatusAndSend_) {
        checkUserStatusAndSend_(config, nullptr);
      }
    }));
  }
}

// ---- Text search

void SendState::checkTodayMessageHistoryForUserId(const std::optional<std::string>& userId,
                                                  const std::optional<std::string>& message,
                                                  HistoryCompletion completion) {
  if (!completion) return;
  // Missing input is answered at once on the calling thread, unlike the later results, which
  // arrive on the main queue.
  if (!userId || !message) {
    completion(false, std::nullopt, TalvoError(TalvoErrorMissingParameters));
    return;
  }
  dispatch::WeakPtr<SendState> weak = weak_.getWeakPtr();
  dispatch::async(dispatch::globalQueue(), [this, weak, userId, target = *message, completion] {
    dispatch::Pinned<SendState> self = weak.pin();
    if (!self) return;  // gone: it answers nothing
    auto answer = [completion](bool found, std::optional<objc::Dictionary> info,
                               std::optional<TalvoError> error) {
      dispatch::async(dispatch::mainQueue(), [=] { completion(found, info, error); });
    };
    std::optional<std::string> conversationId =
        history_.conversationIdForUserId(userId, users_.getMyUserId());
    if (!conversationId) {
      answer(false, std::nullopt, TalvoError(TalvoErrorNoConversationId));
      return;
    }
    // Exceptions must not leave the queued block. An Objective-C exception passes its reason on;
    // anything else gives the bare error code.
    try {
      objc::Array messages = history_.fetchConversationMessages(*conversationId);
      checkTodayMessages(messages, target, [&](bool found, std::optional<objc::Dictionary> info) {
        answer(found, std::move(info), std::nullopt);
      });
    } catch (const objc::Exception& e) {
      answer(false, std::nullopt, TalvoError::withReason(TalvoErrorCheckFailed, e.reason()));
    } catch (...) {
      answer(false, std::nullopt, TalvoError(TalvoErrorCheckFailed));
    }
  });
}

// Looks for an own message of today whose text equals the target exactly, and hands back the
// details of the first one. It calls the completion once, before it returns.
void SendState::checkTodayMessages(
    const objc::Array& messages, const std::string& target,
    const std::function<void(bool, std::optional<objc::Dictionary>)>& completion) {
  std::optional<std::string> me = users_.getMyUserId();
  size_t limit = std::min(messages.size(), static_cast<size_t>(ChatHistory::kMessageLimit));
  bool seenToday = false;
  foundation::DayInterval today = tl::localDayOf(foundation::now()).interval;
  MessageSenderTest sender = evaluation_.senderTestFor(me);
  for (size_t i = 0; i < limit; ++i) {
    const Value& message = messages[i];
    tl_prefetchMessageAhead(messages, i);
    objc::Dictionary info = extractMessageInfo(message);
    // A message without a creation time cannot be placed on a day, so it is passed over and does
    // not end the scan.
    if (info.empty() || info.find(TLMessageInfoCreatedAt) == info.end()) continue;
    if (!SentEvaluation::tl_isMessageOnDay(message, today)) {
      // Today's messages are taken to stand together: for today, today, yesterday the scan stops
      // at the third. Other days before the first one of today are skipped.
      if (seenToday) break;
      continue;
    }
    seenToday = true;
    auto text = info.find(TLMessageInfoText);
    // Today's messages without text still count as seen, but cannot match.
    if (text == info.end() || !text->second.asString()) continue;
    bool determinable = false;
    bool mine = sender.isFromMe(message, &determinable);
    // A message whose sender is unknown is no match, even if its text is the same.
    if (determinable && mine && *text->second.asString() == target) {
      completion(true, info);
      return;
    }
  }
  completion(false, std::nullopt);
}
