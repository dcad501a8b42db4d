// SendState: whether a configuration's message really went out today, told from today's chat: sent, not
// sent, or cannot be verified; the check after a text send with its one automatic resend a day; the search
// for a given text in today's chat; and the diagnosis the settings page runs, with its report and resends.
//
// Chat reads run on the global queue and answer on the main queue. A message counts as the user's own only
// when its sender can be told and equals the own user exactly. Marks are cleared only where a resend follows
// (or is offered): a check alone never changes what is stored.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/talvo_config.h"
#include "engine/talvo_error.h"
#include "platform/dispatch/weak_ptr.h"
#include "platform/objc/value.h"

class ChatHistory;
class ConfigList;
class SentEvaluation;
class SentMarks;
class TalvoSettingsStore;
class UserDirectory;

enum class SendStateValue : int64_t { CannotVerify = 0, Sent = 1, NotSent = 2 };

class SendState {
 public:
  // Diagnosis option bits.
  static constexpr unsigned kResendNotSent = 1;
  static constexpr unsigned kResendUnverifiable = 2;
  static constexpr unsigned kResendAll = 4;
  static constexpr double kVerificationDelaySeconds = 4;

  using SendWithCompletion = std::function<void(const TalvoConfigRef&, std::function<void(bool)>)>;
  using StateCompletion = std::function<void(SendStateValue)>;
  using HistoryCompletion =
      std::function<void(bool found, std::optional<objc::Dictionary> info, std::optional<TalvoError> error)>;

  // Clears the "verification_" marks a process that ended during a pending check left behind.
  SendState(ConfigList& configs, SentMarks& marks, SentEvaluation& evaluation, ChatHistory& history,
            UserDirectory& users, TalvoSettingsStore& store);

  // --- What the scheduler and the text send provide
  // The scheduler's decision and send for one configuration (no completion is passed by the diagnosis).
  void setCheckUserStatusAndSend(SendWithCompletion fn);
  void setIsInNoSendTimePeriod(std::function<bool()> fn);
  // Whether a scheduled decision holds the configuration right now (its chat check may still be running):
  // a correction or forced resend then stays out of its way.
  void setIsConfigBeingDecided(std::function<bool(const TalvoConfig&)> fn);
  // The delivery of a configuration's payload, without the scheduler's sent test. `userStarted` tells a
  // resend the user asked for (the diagnosis) from the engine's own correction, which runs no fallback twice
  // a day.
  using Delivery =
      std::function<void(const TalvoConfigRef&, bool userStarted, std::function<void(bool)> completion)>;
  void setContinueSendMessageViaTemplate(Delivery fn);
  // Shows an info toast (TalvoToast's showInfoToastWithMessage:); without it no toast is shown.
  void setShowInfoToast(std::function<void(const std::string&)> fn);

  // --- Send state
  // Nothing without a completion; the state on the main queue.
  void checkTodaySendStateForConfig(const TalvoConfigRef& config, StateCompletion completion);
  // Today's cache entry, the "payload_" mark and the image marks of the configuration.
  void tl_clearLocalSentMarksForConfig(const TalvoConfig& config);

  // --- Check after a text send
  // Payload mode 0 only: 4 s later, on the main queue, verifyAndCorrectTodaySendForConfig with resend.
  void verifyMessageSent(const TalvoConfigRef& config);
  void verifyAndCorrectTodaySendForConfig(const TalvoConfigRef& config, bool allowResend);

  // --- Diagnosis
  // The report text on the main queue; options 0 (check only), 1, 2, 4 (see the bits above).
  void diagnoseTodaySendStatusWithResendOptions(unsigned options,
                                                std::function<void(std::string)> completion);
  // Configuration i starts 1 + 3·i s later on the main queue: through the scheduler's decision, or
  // (`forced`) straight into the delivery, which sends even what the chat shows as sent.
  void tl_resendConfigsFromDiagnose(const std::vector<TalvoConfigRef>& configs, bool forced = false);

  // --- Text search for the last send fallback
  void checkTodayMessageHistoryForUserId(const std::optional<std::string>& userId,
                                         const std::optional<std::string>& message,
                                         HistoryCompletion completion);
  // The first of today's messages (newest 500) from me whose text equals `target`.
  void checkTodayMessages(const objc::Array& messages, const std::string& target,
                          const std::function<void(bool, std::optional<objc::Dictionary>)>& completion);

  // "verification_<uid>_<fp>" and "autocorrect_<uid>_<fp>_<day>".
  static std::string tl_verificationKeyForConfig(const TalvoConfig& config);
  static std::string tl_autocorrectKeyForConfig(const TalvoConfig& config);

 private:
  // The state of a text mode (0 or 1) configuration from today's chat; runs on the calling thread.
  SendStateValue textModeState(const TalvoConfig& config);
  // The delivery under the configuration's processing mark; nothing when another send holds it.
  void deliverGuarded(const TalvoConfigRef& config, bool userStarted);
  // Whether another send holds the configuration (its processing mark, or a scheduled decision).
  bool deliveryHeldBack(const TalvoConfig& config) const;
  bool inNoSendTimePeriod() const;

  ConfigList& configs_;
  SentMarks& marks_;
  SentEvaluation& evaluation_;
  ChatHistory& history_;
  UserDirectory& users_;
  TalvoSettingsStore& store_;
  SendWithCompletion checkUserStatusAndSend_;
  std::function<bool()> isInNoSendTimePeriod_;
  std::function<bool(const TalvoConfig&)> isConfigBeingDecided_;
  Delivery continueSendMessageViaTemplate_;
  std::function<void(const std::string&)> showInfoToast_;
  // The chat reads on the global queue pin it; the delayed main-queue work and the answers do nothing once
  // it is gone. Last member: destroyed first.
  dispatch::WeakPtrFactory<SendState> weak_{this};
};
