// DailyScheduler: what wakes the daily engine and the daily check itself.
//
// A request starts a ladder of six attempts (1, 3, 8, 15, 30 and 45 s later); a request within 15 s of the
// last accepted one is ignored, and each accepted request supersedes the attempts of the ones before. An
// attempt does nothing while the feature is off, and nothing in the midnight settle period (00:00:00 to
// 00:14:59 local time), whose end is followed 1 s later by a deferred request. Otherwise, when something is
// pending and no no-send window applies, it runs one batch over the signed-in user's configurations that are
// not fully sent today: staggered (0.5 s for one, else 1 + 3·i s), under a batch lock owned by the batch's
// token and bounded by a watchdog (max(120, 30 + 45·n) s). For each configuration the decision sends only
// what is still missing (text, image or both). All of it runs on the main queue; the chat reads of the toast
// counts and of the send checks run on the global queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/talvo_config.h"
#include "engine/text_sender.h"
#include "platform/dispatch/queue_checker.h"
#include "platform/dispatch/weak_ptr.h"

class TalvoSettingsStore;
class ConfigList;
class SentMarks;
class SentEvaluation;
class UserDirectory;

class DailyScheduler {
 public:
  using Completion = std::function<void(bool complete)>;

  static constexpr double kRetryDelays[] = {1, 3, 8, 15, 30, 45};
  static constexpr double kDebounceSeconds = 15;
  static constexpr double kBusyRecheckSeconds = 3;
  static constexpr double kNewConfigDelaySeconds = 1.5;
  static constexpr int kSettlePeriodSeconds = 900;
  static constexpr double kSummaryDelaySeconds = 2.5;
  // A batch gives its lock back at the latest after max(120, 30 + 45·n) s.
  static constexpr double kWatchdogMinimumSeconds = 120;
  static constexpr double kWatchdogBaseSeconds = 30;
  static constexpr double kWatchdogPerConfigSeconds = 45;

  DailyScheduler(TalvoSettingsStore& store, ConfigList& configs, SentMarks& marks, SentEvaluation& evaluation,
                 UserDirectory& users, TextSender& sender);
  ~DailyScheduler();
  DailyScheduler(const DailyScheduler&) = delete;
  DailyScheduler& operator=(const DailyScheduler&) = delete;

  void setImageSend(TextSender::ImageSend send);
  void setToastSink(TalvoToastSink sink);

  // --- Triggers
  void tl_scheduleAutoSendCheckWithRetry();
  void tl_scheduleSendForPendingConfigIfNeeded(const TalvoConfigRef& config);
  // Configurations added together (picked friends added in bulk), offered as one group: each as a new
  // configuration is, except that configuration i is decided 1 + 3·i s later, as a batch staggers its sends.
  void tl_scheduleSendsForPendingConfigs(const std::vector<TalvoConfigRef>& configs);
  // Main queue.
  void tl_onCalendarDayChanged();
  void tl_onDidBecomeActive();
  void tl_onSignificantTimeChange();

  // --- The decision: YES when the configuration is complete for today (already, or by this call).
  void checkUserStatusAndSend(const TalvoConfigRef& config, Completion completion);

  // --- Batch
  void checkAndSendTodayMessages();
  void checkAllUsersStatusAndSendMessages(uint64_t token);
  // The batch's token, or nothing when a batch holds the lock.
  std::optional<uint64_t> tl_tryBeginManagerProcessing();
  // Frees the lock when `token` still owns it.
  void tl_clearManagerProcessingFlag(uint64_t token);
  bool isManagerProcessingInFlight() const { return inFlight_; }

  // --- Settle period
  bool tl_isInMidnightSettlePeriod() const;
  int tl_secondsUntilMidnightSettleEnds() const;
  bool tl_shouldDeferAutoSendForMidnightSettle();
  void tl_scheduleDeferredSendAfterMidnightSettleIfNeeded();

  // --- Selection
  std::optional<std::string> currentUserId();
  std::vector<TalvoConfigRef> tl_enabledConfigsForCurrentUser();
  bool tl_hasAnyEnabledConfigPendingSendToday();

  // --- Attempts and toasts
  void tl_performScheduledSendOrAllSentToastCheck();
  void tl_maybeShowAllSentToastIfFullyComplete();
  void tl_showBatchSendSummaryToastForConfigs(const std::vector<TalvoConfigRef>& configs);

  // --- Send wrappers
  // The processing mark set: the completion at once (nothing sent, no toast). Otherwise the progress toast,
  // the mark, and the delivery, which clears the mark and then calls the completion.
  void tl_sendConfiguredPayloadIfNeeded(const TalvoConfigRef& config, std::function<void()> completion,
                                        TextSender::Parts parts = TextSender::Parts::Whole);
  void tl_deliverImageOnlyForConfig(const TalvoConfigRef& config, bool shouldMarkSent,
                                    std::function<void()> completion);

  uint64_t retryGeneration() const { return retryGeneration_; }
  bool didShowAllSentSummaryToastThisSession() const { return didShowAllSentToast_; }

 private:
  // One decision under way, shared by its steps; the steps by payload mode.
  struct Decision;
  using DecisionRef = std::shared_ptr<Decision>;
  void decideImageOnly(const DecisionRef& d);
  void decideTextThenImage(const DecisionRef& d);
  void decideText(const DecisionRef& d);

  // Runs `fn` on the main queue after `seconds`, unless the scheduler is gone by then.
  void later(double seconds, std::function<void()> fn);
  // Decides a new configuration `delay` s from now, when it is still wanted then.
  void offerNewConfig(const TalvoConfigRef& config, double delay);
  bool featureEnabled();
  void toast(const std::string& text);
  // Counts (total with a valid payload, fully sent of them) on the global queue, then answers on main.
  void countSent(std::vector<TalvoConfigRef> configs, std::function<void(size_t total, size_t sent)> answer);
  void onActivation();

  TalvoSettingsStore& store_;
  ConfigList& configs_;
  SentMarks& marks_;
  SentEvaluation& evaluation_;
  UserDirectory& users_;
  TextSender& sender_;
  TextSender::ImageSend imageSend_;
  TalvoToastSink toastSink_;
  dispatch::QueueChecker mainQueue_ = dispatch::QueueChecker::main();

  // Main queue state.
  bool inFlight_ = false;
  uint64_t batchToken_ = 0;
  uint64_t retryGeneration_ = 0;
  double lastAutoSendScheduleTime_ = 0;
  bool didShowAllSentToast_ = false;
  uint64_t midnightDeferGeneration_ = 0;

  // Delayed steps and answers call back through it on the main queue; the counting on the global queue pins
  // it, so that destruction waits for a count under way.
  dispatch::WeakPtrFactory<DailyScheduler> weak_{this};
};
