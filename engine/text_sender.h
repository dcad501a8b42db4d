// TextSender: the send path of the daily engine. It delivers one configuration's payload (the day's text, its
// image, or the text and then the image) through the host's own message classes, falls back to the host's
// chat screen by deep link and then to the "QIXXSendMessage" notification when the host send cannot be used,
// and records what a successful send means for the day. It also owns the two send guards: the
// per-configuration processing guard (in memory, on the serial queue "com.talvo.processing") and the no-send
// windows.
//
// Every delivery works on a copy of the configuration taken at its start, with the processing key computed
// then, and with the day's text worked out once: the text that goes out is the text every fallback uses and
// the text recorded for the day. The delivery's completion is called exactly once, whatever happens inside.
// A fallback runs at most once per configuration and day on its own; only a send the user asks for repeats
// it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/talvo_config.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/once_callback.h"
#include "platform/dispatch/weak_ptr.h"

class TalvoSettingsStore;
class MessageTemplates;
class SentMarks;
class UserDirectory;

enum class TalvoToastKind { Success, Error };
// Where the engine's toasts go: TalvoToast's success and error toasts, connected by TalvoManager; without a
// sink the engine shows none.
using TalvoToastSink = std::function<void(TalvoToastKind, const std::string&)>;

class TextSender {
 public:
  using Completion = dispatch::OnceCallback<void()>;
  using ImageSend = std::function<void(const TalvoConfigRef&, std::function<void(bool sent)>)>;
  using VerifySent = std::function<void(const TalvoConfigRef&)>;
  // (user id, text, answer: whether the text is already in today's chat).
  using HistoryCheck =
      std::function<void(const std::string&, const std::string&, std::function<void(bool found)>)>;

  // Who asked for a delivery: the user (a fallback may run again) or the engine itself.
  enum class Origin { Manual, Automatic };
  // What a delivery sends: the whole payload, or (text then image) only the text, the image being out.
  enum class Parts { Whole, TextOnly };

  static constexpr std::string_view kDeepLinkFormat = "snssdk1128://chat/user/%@?message=%@";
  static constexpr std::string_view kNotificationName = "QIXXSendMessage";
  static constexpr double kImageAfterTextSeconds = 1.5;
  static constexpr int64_t kTextMessageType = 7;

  TextSender(TalvoSettingsStore& store, MessageTemplates& templates, SentMarks& marks, UserDirectory& users);

  // Seams to the image send, the send verification and the history check of the send state.
  void setImageSend(ImageSend send);
  void setVerifyMessageSent(VerifySent verify);
  void setHistoryCheck(HistoryCheck check);
  void setToastSink(TalvoToastSink sink);

  // --- Entry
  // Send one configuration now: a test send at once; otherwise only when its processing mark is not set.
  void sendMessageToUser(const TalvoConfigRef& config);
  void sendMessageViaTemplate(const TalvoConfigRef& config);
  // The guarded body: the whole delivery, recording the day's marks.
  void performActualMessageSending(const TalvoConfigRef& config);
  // The unguarded body (test sends, the correction resend): the same delivery.
  void continueSendMessageViaTemplate(const TalvoConfigRef& config, Completion completion = {},
                                      Origin origin = Origin::Manual);

  // The delivery by payload mode. The completion (may be empty) is called exactly once, after the processing
  // mark of the configuration (as it was at the start) was cleared, unless the sender is destroyed first:
  // its later steps then do nothing but clear the mark.
  void tl_deliverConfiguredPayload(const TalvoConfigRef& config, bool shouldMarkSent, Completion completion,
                                   Origin origin = Origin::Manual, Parts parts = Parts::Whole);

  // One host text send of `text`, on the calling thread. NO on any failure (a host exception included).
  bool tl_sendTextForConfig(const TalvoConfig& config, const std::string& text);

  // --- Fallbacks
  // The deep link to the chat with the configuration's peer: the bare user id (digits only) and the text as
  // one strictly encoded query value. Nothing when the peer's id cannot be told.
  std::optional<std::string> tl_chatDeepLinkForConfig(const TalvoConfig& config, std::string_view text);
  // Opens the deep link when the app can, else the notification fallback. Never throws.
  void sendMessageViaURLScheme(const TalvoConfig& config, const std::string& text);
  // After the history check: posts "QIXXSendMessage" unless the text is already in today's chat.
  void sendMessageViaNotification(const TalvoConfig& config, const std::string& text);
  void continueSendMessageViaNotification(const TalvoConfig& config, const std::string& text);
  // "fallback_<uid>_<fp>_<day>" in "sentTodayFlags": a fallback already ran for it today.
  static std::string tl_fallbackRanTodayKeyForConfig(const TalvoConfig& config);

  // --- Guards
  bool isInNoSendTimePeriod();
  bool isUserProcessing(const std::string& userId, const std::string& fingerprint);
  void markUserProcessing(const std::string& userId, const std::string& fingerprint);
  void markUserProcessingComplete(const std::string& userId, const std::string& fingerprint);

 private:
  // One delivery under way, shared by its steps.
  struct Delivery;
  using DeliveryRef = std::shared_ptr<Delivery>;
  // The steps of a delivery. The first two answer whether a later answer ends the delivery.
  bool deliverImage(const DeliveryRef& d);
  bool deliverText(const DeliveryRef& d);
  void sendImageAfterText(const DeliveryRef& d);
  void recoverFromFailure(const Delivery& d);
  // Clears the processing mark (once; later calls do nothing), inside the change that records the delivery.
  static void clearMark(Delivery& d);
  // Clears the processing mark if still held, then calls the completion; the first call only.
  static void endDelivery(Delivery& d);

  void fallBack(const TalvoConfig& config, const std::string& text, Origin origin);
  void recordText(const TalvoConfig& config, const std::string& text);
  void toast(TalvoToastKind kind, const std::string& text);

  TalvoSettingsStore& store_;
  MessageTemplates& templates_;
  SentMarks& marks_;
  UserDirectory& users_;
  ImageSend imageSend_;
  VerifySent verify_;
  HistoryCheck historyCheck_;
  TalvoToastSink toastSink_;
  dispatch::QueueRef processingQueue_;
  std::set<std::string> processingConfigs_;  // on processingQueue_ only
  // The delayed steps and host answers call back through it, on the main queue.
  dispatch::WeakPtrFactory<TextSender> weak_{this};
};
