/*
 * Sends one configuration's text, image or both and records what was sent. Each send works on a
 * copy, held in a Delivery with its processing mark and the caller's completion; it ends at once
 * or, with an image, when the image send answers. Records and the clearing of the mark form one
 * settings change, and the completion follows. A text the host's sender refuses falls back to a
 * deep link, or to a notification when no link can be opened. The guards at the end keep a
 * separate in-memory set behind a serial queue.
 */
#include "engine/text_sender.h"

#include <cmath>
#include <memory>

#include "engine/conversation_ids.h"
#include "engine/message_templates.h"
#include "engine/no_send_windows.h"
#include "engine/processing_mark.h"
#include "engine/sent_marks.h"
#include "engine/user_directory.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/random.h"
#include "platform/foundation/string_format.h"
#include "platform/foundation/system_log.h"
#include "platform/foundation/url.h"
#include "platform/objc/guarded.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"
#include "platform/uikit/application.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

using objc::Value;

TextSender::TextSender(TalvoSettingsStore& store, MessageTemplates& templates, SentMarks& marks,
                       UserDirectory& users)
    : store_(store),
      templates_(templates),
      marks_(marks),
      users_(users),
      processingQueue_(dispatch::createSerialQueue("com.talvo.processing")) {}

// Until this is set, an image delivery ends without sending, and a text with an image stops after
// its text.
void TextSender::setImageSend(ImageSend send) {
  imageSend_ = std::move(send);
}
void TextSender::setVerifyMessageSent(VerifySent verify) {
  verify_ = std::move(verify);
}
void TextSender::setHistoryCheck(HistoryCheck check) {
  historyCheck_ = std::move(check);
}
void TextSender::setToastSink(TalvoToastSink sink) {
  toastSink_ = std::move(sink);
}

void TextSender::toast(TalvoToastKind kind, const std::string& text) {
  if (toastSink_) toastSink_(kind, text);
}

// --- Entry

void TextSender::sendMessageToUser(const TalvoConfigRef& config) {
  sendMessageViaTemplate(config);
}

// The mark is checked and set before the delivery, so a second call for the same key returns
// silently while the first is under way. A test send skips the check, so it goes out even while
// such a mark is held.
void TextSender::sendMessageViaTemplate(const TalvoConfigRef& config) {
  if (!config) return;
  TalvoConfigRef copy = config->copy();
  if (MessageTemplates::hasTestMarker(*copy)) {
    continueSendMessageViaTemplate(copy);
    return;
  }
  std::string key = SentMarks::tl_processingKeyForConfig(*copy);
  if (store_.boolForBucket(TalvoSettingsBucketTemplateProcessing, key)) return;
  // The mark and the delivery's records: one change (the mark is read from memory in this process).
  TalvoSettingsStore::ChangeGroup change(store_);
  store_.setBoolForBucket(true, TalvoSettingsBucketTemplateProcessing, key);
  performActualMessageSending(copy);
}

void TextSender::performActualMessageSending(const TalvoConfigRef& config) {
  tl_deliverConfiguredPayload(config, true, {}, Origin::Manual);
}

void TextSender::continueSendMessageViaTemplate(const TalvoConfigRef& config, Completion completion,
                                                Origin origin) {
  tl_deliverConfiguredPayload(config, true, std::move(completion), origin);
}

// --- Delivery

// One delivery under way: what it works on, the mark it holds and the end it owes its caller.
struct TextSender::Delivery {
  Delivery(TalvoConfigRef c, bool markSent, Origin o, Parts p, ProcessingMark m, Completion done)
      : config(std::move(c)),
        shouldMarkSent(markSent),
        origin(o),
        parts(p),
        mark(std::move(m)),
        completion(std::move(done)) {}

  // Declared first: isTest below is initialised from it, and members are built in declaration
  // order.
  TalvoConfigRef config;  // the copy taken at the start
  // When false, a successful send records no text and no sent marks, and verify_ is not called.
  bool shouldMarkSent;
  Origin origin;
  Parts parts;
  // The day the delivery began: a text sent before midnight whose image follows after it does not make the
  // new day count as sent.
  std::string day = SentMarks::getTodayDateString();
  ProcessingMark mark;
  Completion completion;
  // A test send (the marker in its template or its text) records nothing of the day the real configuration
  // reads: not the user as sent, not the image marks, not the text or the sequence. Only the payload mark
  // of its own fingerprint, which holds the marker.
  bool isTest = MessageTemplates::hasTestMarker(*config);
  // How far the text got, for the failure path.
  std::string text;
  // Set before the records are written, and fellBack before the fallback starts, so a failure in
  // either step does not send the text again.
  bool textWentOut = false;
  bool fellBack = false;

  bool sameDay() const { return SentMarks::getTodayDateString() == day; }
};

void TextSender::tl_deliverConfiguredPayload(const TalvoConfigRef& config, bool shouldMarkSent,
                                             Completion completion, Origin origin, Parts parts) {
  if (!config) {
    // A null configuration still runs the completion, so the caller is not left waiting.
    std::move(completion).run();
    return;
  }
  // Everything below works on what the configuration was at this moment, with the processing key of then.
  TalvoConfigRef c = config->copy();
  std::string key = SentMarks::tl_processingKeyForConfig(*c);
  auto d = std::make_shared<Delivery>(c, shouldMarkSent, origin, parts,
                                      ProcessingMark(store_, std::move(key)), std::move(completion));
  // True once a callback has taken over the delivery; this method then must neither clear the mark
  // nor run the completion.
  bool endsLater = false;
  {
    // What the send means for the day and, when the delivery ends here, the clearing of its mark: one
    // change of the settings. The caller's completion comes after.
    TalvoSettingsStore::ChangeGroup change(store_);
    try {
      if (!c->isPayloadValid()) {
        // Nothing to send.
      } else if (c->payloadMode() == TalvoPayloadModeImage) {
        endsLater = deliverImage(d);
      } else {
        endsLater = deliverText(d);
      }
    } catch (...) {
      recoverFromFailure(*d);
      endsLater = false;
    }
    if (!endsLater) clearMark(*d);
  }
  if (!endsLater) endDelivery(*d);
}

// Returns true once the image send has the callback, even if it answered before returning: the
// delivery has then ended already, and the caller must not end it again. Without an image send it
// returns false and nothing is recorded.
bool TextSender::deliverImage(const DeliveryRef& d) {
  if (!imageSend_) return false;
  imageSend_(d->config, weak_.bind([this, d](bool sent) {
    {
      TalvoSettingsStore::ChangeGroup change(store_);
      // Guarded, so that a failure while recording still leads to the clearing of the mark and the
      // completion.
      objc::guarded([&] {
        if (sent && d->shouldMarkSent) {
          if (!d->isTest) {
            marks_.markMessageSentForUserId(d->config->userId());
            marks_.tl_markAllImageSentTodayFlagsForConfig(*d->config);
          }
          marks_.tl_markPayloadSentTodayForConfig(*d->config);
        }
      });
      clearMark(*d);
    }
    endDelivery(*d);
  }));
  return true;
}

// Returns false when the delivery is over, true when an image is still to come. The text is
// composed once and kept in the Delivery, so that what is sent, recorded and used by the fallback
// is the same.
bool TextSender::deliverText(const DeliveryRef& d) {
  const TalvoConfig& c = *d->config;
  const int64_t mode = c.payloadMode();
  d->text = templates_.tl_outgoingTextForConfig(c);
  d->isTest = d->isTest || d->text.find(MessageTemplates::kTestMarker) != std::string::npos;
  if (!tl_sendTextForConfig(c, d->text)) {
    d->fellBack = true;
    fallBack(c, d->text, d->origin);
    return false;
  }
  d->textWentOut = true;
  if (d->shouldMarkSent && !d->isTest) {
    recordText(c, d->text);
    marks_.markMessageSentForUserId(c.userId());
  }
  // The payload mark is set here only if no image follows. verify_ runs for text mode alone, not
  // for the text part of a text-and-image configuration.
  if (mode == TalvoPayloadModeText || d->parts == Parts::TextOnly) {
    if (d->shouldMarkSent) {
      marks_.tl_markPayloadSentTodayForConfig(c);
      if (mode == TalvoPayloadModeText && verify_) verify_(d->config);
    }
    return false;
  }
  // Text then image: the image follows a moment later.
  dispatch::after(kImageAfterTextSeconds, dispatch::mainQueue(),
                  weak_.bind([this, d] { sendImageAfterText(d); }));
  // The mark stays set through the wait: the image step clears it.
  return true;
}

void TextSender::sendImageAfterText(const DeliveryRef& d) {
  if (!imageSend_) return endDelivery(*d);
  bool started = objc::guarded([&] {
    imageSend_(d->config, weak_.bind([this, d](bool sent) {
      {
        TalvoSettingsStore::ChangeGroup change(store_);
        objc::guarded([&] {
          if (sent && d->shouldMarkSent) {
            // The image is in today's chat, whichever day its text went out.
            if (!d->isTest) marks_.tl_markAllImageSentTodayFlagsForConfig(*d->config);
            // Text out at 23:59:59, image at 00:00:01: the image flags are set for the new day,
            // but the payload mark is left out.
            if (d->sameDay()) marks_.tl_markPayloadSentTodayForConfig(*d->config);
          }
        });
        clearMark(*d);
      }
      endDelivery(*d);
    }));
  });
  // If the image send raised, its callback may never come, so the delivery is ended here.
  if (!started) endDelivery(*d);
}

void TextSender::recoverFromFailure(const Delivery& d) {
  // A failure inside the delivery still ends it: the deep link when the text went nowhere.
  const TalvoConfig& c = *d.config;
  objc::guarded([&] {
    // An image-only configuration gets no deep link. An empty d.text means the failure came before
    // or during composing, so the text is composed again; a second failure is swallowed by the
    // guard.
    if (!d.textWentOut && !d.fellBack && c.isPayloadValid() && c.payloadMode() != TalvoPayloadModeImage)
      fallBack(c, d.text.empty() ? templates_.tl_outgoingTextForConfig(c) : d.text, d.origin);
  });
}

void TextSender::clearMark(Delivery& d) {
  objc::guarded([&] { d.mark.clear(); });
}

void TextSender::endDelivery(Delivery& d) {
  // Once, whichever path gets here first; outside the delivery's own failure handling, so that a failing
  // completion cannot make the delivery take a fallback. The mark is cleared first, if it is still held.
  objc::guarded([&] {
    // Cleared before the completion, so a completion that sends the same configuration again finds
    // it free. The completion is moved out before it runs, so it is no longer in the Delivery if
    // that leads back here.
    d.mark.clear();
    Completion completion = std::move(d.completion);
    std::move(completion).run();
  });
}

// Called only after the text went out, so a refused send does not move the sequence on.
void TextSender::recordText(const TalvoConfig& config, const std::string& text) {
  templates_.tl_saveResolvedMessage(text, config, SentMarks::getTodayDateString());
  templates_.tl_incrementSendCounterForConfig(config);
}

// Builds the host's message objects by class name and key at run time. A missing class, object,
// conversation id or method gives false, as does a raised exception, and deliverText then falls
// back. True means the sender returned something other than nil, not that the message arrived.
bool TextSender::tl_sendTextForConfig(const TalvoConfig& config, const std::string& text) {
  if (text.empty()) return false;
  return objc::guarded([&]() -> std::optional<bool> {
           objc::Class* senderClass = objc::getClass("IESIMMessageSender");
           objc::Class* modelClass = objc::getClass("IESIMSendMessageModel");
           if (!senderClass || !modelClass) return false;
           Value sender = objc::sendIfResponds(objc::sendIfResponds(senderClass, "alloc"), "init");
           if (sender.isNil()) return false;
           std::optional<std::string> conversationId = users_.tl_conversationIdForUserId(config.userId());
           if (!conversationId || conversationId->empty()) return false;
           Value model = objc::sendIfResponds(objc::sendIfResponds(modelClass, "alloc"),
                                              "initWithConversationId:", Value(*conversationId));
           if (model.isNil()) return false;

           double t = foundation::now().secondsSince1970;
           // Whole milliseconds: t = 1700000000.25 gives 1700000000250.
           auto ms = static_cast<int64_t>(t * 1000);
           uint64_t random32 = foundation::RandomSource::current().next() & 0xffffffffu;
           // With t = 1700000000 the second term is 7.5e18, under the int64 limit of about
           // 9.22e18. Doubles of that size are 1024 apart, so the first term, 0 to 999999999,
           // fills the low digits and usually tells apart ids made at the same t.
           auto lastMessageId = static_cast<int64_t>(random32 % 1000000000u) +
                                static_cast<int64_t>(std::trunc((t + 5800000000.0) * 1000000000.0));
           objc::Dictionary syncedExt{
               {"old_client_message_id", Value(ms)},
               {"a:im_client_send_msg_time", Value(t * 1000)},
               {"a:smp_local_process_start", Value(t * 1000)},
               {"a:ntp_ready", Value(2)},
               {"a:chat_bubble", Value(R"({"bubble_source":"0","bubble_id":"-1"})")},
               {"a:smp_ies_create_message_duration", Value(0.0)},
               {"a:smp_con_create_msg_duration", Value(0.0)},
               {"a:last_msg_id", Value(lastMessageId)},
           };
           objc::setValueForKey(model, "messageType", Value(kTextMessageType));
           objc::setValueForKey(model, "messageContentDict", Value(objc::Dictionary{{"text", Value(text)}}));
           objc::setValueForKey(model, "syncedExt", Value(std::move(syncedExt)));
           objc::setValueForKey(model, "localExt",
                                Value(objc::Dictionary{{"kAWEIMLinkPreviewCardLocalFlag", Value(0)},
                                                       {"a:im_send_msg_server_time", Value(t)}}));
           objc::setValueForKey(model, "mentionUsers", Value(objc::Array{}));
           objc::setValueForKey(model, "userDefinedPropertyMap", Value(objc::Dictionary{}));
           for (const char* key : {"isForward", "skipRealSend", "notSaveToDB", "writeDBSync"})
             objc::setValueForKey(model, key, Value(false));
           objc::setValueForKey(model, "preferMessageId", Value(std::to_string(ms)));
           objc::setValueForKey(model, "preferCreateTime", Value(t));
           objc::setValueForKey(
               model, "sendContext",
               Value(objc::Dictionary{
                   {"send_type", Value("single")}, {"source", Value("talvo")}, {"timestamp", Value(t)}}));
           if (!objc::respondsTo(sender, "sendMessage:")) return false;
           return !objc::send(sender, "sendMessage:", model).isNil();
         })
      .value_or(false);
}

// --- Fallbacks

std::string TextSender::tl_fallbackRanTodayKeyForConfig(const TalvoConfig& config) {
  // For user 2001 and fingerprint fp this is fallback_2001_fp_ followed by the day, so a new day
  // or another fingerprint gives a new key.
  return "fallback_" + config.userId().value_or("") + "_" +
         MessageTemplates::tl_sendFingerprintForConfig(config) + "_" + SentMarks::getTodayDateString();
}

// An automatic send falls back at most once a day for the same key, a manual one each time.
void TextSender::fallBack(const TalvoConfig& config, const std::string& text, Origin origin) {
  std::string key = tl_fallbackRanTodayKeyForConfig(config);
  if (origin == Origin::Automatic && store_.boolForBucket(TalvoSettingsBucketSentToday, key)) return;
  // Set before the link is tried, so a failed attempt counts too, and a manual run also stops a
  // later automatic one that day.
  store_.setBoolForBucket(true, TalvoSettingsBucketSentToday, key);
  sendMessageViaURLScheme(config, text);
}

std::optional<std::string> TextSender::tl_chatDeepLinkForConfig(const TalvoConfig& config,
                                                                std::string_view text) {
  std::optional<std::string> userId = config.userId();
  if (!userId || userId->empty()) return std::nullopt;
  std::optional<std::string> peer;
  // With the own id known, the other side is looked up in the stored id. Without it, only an id of
  // digits alone will do: 2001 is taken, 1001:2001 is not.
  if (std::optional<std::string> me = users_.getMyUserId(); me && !me->empty()) {
    peer = tl::peerUserIdInConversation(*userId, *me);
  } else if (tl::isAllDigits(*userId)) {
    peer = userId;
  }
  if (!peer || peer->empty() || !tl::isAllDigits(*peer)) return std::nullopt;
  return foundation::formatv(kDeepLinkFormat,
                             foundation::percentEncode(*peer, foundation::UrlCharacterSet::Strict),
                             foundation::percentEncode(text, foundation::UrlCharacterSet::Strict));
}

void TextSender::sendMessageViaURLScheme(const TalvoConfig& config, const std::string& text) {
  objc::guarded([&] {
    std::optional<std::string> link = tl_chatDeepLinkForConfig(config, text);
    uikit::ApplicationRef app = uikit::UIApplication::sharedApplication();
    // With no link, no application or nothing to open the link, the notification takes over; a
    // link that is tried and fails to open only shows a toast.
    if (!link || !app || !app->canOpenURL(*link)) {
      sendMessageViaNotification(config, text);
      return;
    }
    std::string name = MessageTemplates::tl_contactDisplayNameForConfig(config);
    app->openURL(*link, {}, weak_.bind([this, name](bool opened) {
      // Handed to the main queue because the answer may come on another thread; bound weakly a
      // second time since the sender may be gone by then.
      dispatch::async(dispatch::mainQueue(), weak_.bind([this, name, opened] {
        if (opened) {
          if (store_.boolForKey(TalvoSettingsKeyToastEnabled, false))
            toast(TalvoToastKind::Success, "已打开与 " + name + " 的聊天界面，请确认是否发送成功");
        } else {
          toast(TalvoToastKind::Error, "❌ 无法打开与 " + name + " 的聊天界面");
        }
      }));
    }));
  });
}

void TextSender::sendMessageViaNotification(const TalvoConfig& config, const std::string& text) {
  std::optional<std::string> userId = config.userId();
  if (!userId || userId->empty()) return;
  // Copied because the history check may answer after the caller's configuration is gone.
  TalvoConfigRef copy = config.copy();
  if (!historyCheck_) {
    continueSendMessageViaNotification(*copy, text);
    return;
  }
  historyCheck_(*userId, text, weak_.bind([this, copy, text](bool found) {
    if (!found) continueSendMessageViaNotification(*copy, text);
  }));
}

void TextSender::continueSendMessageViaNotification(const TalvoConfig& config, const std::string& text) {
  objc::guarded([&] {
    std::optional<std::string> userId = config.userId();
    if (!userId || userId->empty()) return;
    // userId is always non-empty here, while an unknown conversation id or name is sent as an
    // empty string.
    objc::Dictionary info{
        {"conversationId", Value(users_.tl_conversationIdForUserId(userId).value_or(""))},
        {"message", Value(text)},
        {"userId", Value(*userId)},
        {"username", Value(config.username().value_or(""))},
    };
    foundation::NotificationCenter::defaultCenter().post(std::string(kNotificationName), Value(), info);
  });
}

// --- Guards

bool TextSender::isInNoSendTimePeriod() {
  return tl::isInNoSendTimePeriod(store_);
}

bool TextSender::isUserProcessing(const std::string& userId, const std::string& fingerprint) {
  std::string entry = userId + "_" + fingerprint;
  bool held = false;
  // sync returns only after the lookup ran, so held is set. Calling this from processingQueue_
  // itself would deadlock, which also holds for the two methods below.
  dispatch::sync(processingQueue_, [&] { held = processingConfigs_.count(entry) > 0; });
  return held;
}

void TextSender::markUserProcessing(const std::string& userId, const std::string& fingerprint) {
  std::string entry = userId + "_" + fingerprint;
  // Kept in memory only, so unlike the processing mark in the store it does not outlast the
  // process.
  dispatch::sync(processingQueue_, [&] { processingConfigs_.insert(entry); });
}

void TextSender::markUserProcessingComplete(const std::string& userId, const std::string& fingerprint) {
  std::string entry = userId + "_" + fingerprint;
  // One call releases the entry however often it was marked, and erasing an absent entry does
  // nothing.
  dispatch::sync(processingQueue_, [&] { processingConfigs_.erase(entry); });
}
