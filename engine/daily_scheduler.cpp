/*
 * Decides when the configured daily messages go out, sends those still missing today and reports
 * progress in toasts. Activation, a day change or a new configuration leads, past a debounce and a
 * settle period after midnight, to one decision per configuration, which asks the evaluation and
 * chat checks what is already out and hands the rest to the sender. Delayed sends test the feature
 * switch, settle period and no-send window again, since these can change during the wait. A batch
 * lock with a token keeps batches apart, and a guard per configuration keeps two decisions from
 * sending the same thing.
 */
#include "engine/daily_scheduler.h"

#include <algorithm>
#include <utility>

#include "engine/config_list.h"
#include "engine/message_templates.h"
#include "engine/processing_mark.h"
#include "engine/send_stagger.h"
#include "engine/sent_evaluation.h"
#include "engine/sent_marks.h"
#include "engine/user_directory.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/date_time.h"
#include "platform/objc/guarded.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

DailyScheduler::DailyScheduler(TalvoSettingsStore& store, ConfigList& configs, SentMarks& marks,
                               SentEvaluation& evaluation, UserDirectory& users, TextSender& sender)
    : store_(store),
      configs_(configs),
      marks_(marks),
      evaluation_(evaluation),
      users_(users),
      sender_(sender) {}

DailyScheduler::~DailyScheduler() = default;

// Until a sender is set, tl_deliverImageOnlyForConfig completes without sending anything.
void DailyScheduler::setImageSend(TextSender::ImageSend send) {
  imageSend_ = std::move(send);
}
void DailyScheduler::setToastSink(TalvoToastSink sink) {
  toastSink_ = std::move(sink);
}

void DailyScheduler::later(double seconds, std::function<void()> fn) {
  // The delayed steps all come through here and so run on the main queue, where the generation
  // counters, the batch lock and the toast flag are used without a mutex.
  dispatch::after(seconds, dispatch::mainQueue(), weak_.bind(std::move(fn)));
}

bool DailyScheduler::featureEnabled() {
  return store_.boolForKey(TalvoSettingsKeyEnableTalvo, false);
}

void DailyScheduler::toast(const std::string& text) {
  if (toastSink_) toastSink_(TalvoToastKind::Success, text);
}

// --- Triggers

void DailyScheduler::tl_scheduleAutoSendCheckWithRetry() {
  mainQueue_.check("DailyScheduler::tl_scheduleAutoSendCheckWithRetry");
  double now = foundation::now().secondsSince1970;
  double since = now - lastAutoSendScheduleTime_;
  // A clock set back makes `since` negative: that counts as expired, never as "just now".
  if (lastAutoSendScheduleTime_ > 0 && since >= 0 && since < kDebounceSeconds) return;
  // Stamped before any attempt has run, so a burst of triggers yields one set of attempts.
  lastAutoSendScheduleTime_ = now;
  // A new schedule outdates the attempts still waiting from the last one: they hold the older
  // generation and return when they wake.
  uint64_t generation = ++retryGeneration_;
  // The attempts are independent, not a chain. One that follows a completed send finds nothing
  // pending, and one that meets a running batch falls into the recheck of
  // checkAndSendTodayMessages.
  for (double delay : kRetryDelays) {
    later(delay, [this, generation] {
      if (generation != retryGeneration_) return;
      tl_performScheduledSendOrAllSentToastCheck();
    });
  }
}

void DailyScheduler::tl_onCalendarDayChanged() {
  mainQueue_.check("DailyScheduler::tl_onCalendarDayChanged");
  // The flag stands for one day; left set, it would keep the new day's completion from being
  // announced.
  didShowAllSentToast_ = false;
  marks_.tl_ensureTodayCacheDateSynced();
  tl_scheduleDeferredSendAfterMidnightSettleIfNeeded();
}

void DailyScheduler::tl_onDidBecomeActive() {
  onActivation();
}
void DailyScheduler::tl_onSignificantTimeChange() {
  onActivation();
}

void DailyScheduler::onActivation() {
  mainQueue_.check("DailyScheduler::onActivation");
  marks_.tl_ensureTodayCacheDateSynced();
  // Returning loses no send: inside the settle period this call has already booked a check for the
  // period's end.
  if (tl_shouldDeferAutoSendForMidnightSettle()) return;
  // An unknown account also counts as nothing pending, but then the list of enabled configurations
  // is empty and no toast appears.
  if (!tl_hasAnyEnabledConfigPendingSendToday()) {
    tl_maybeShowAllSentToastIfFullyComplete();
    return;
  }
  tl_scheduleAutoSendCheckWithRetry();
}

void DailyScheduler::tl_scheduleSendForPendingConfigIfNeeded(const TalvoConfigRef& config) {
  offerNewConfig(config, kNewConfigDelaySeconds);
}

void DailyScheduler::tl_scheduleSendsForPendingConfigs(const std::vector<TalvoConfigRef>& configs) {
  // The delay follows the position in the list, so a configuration that is refused leaves its slot
  // unused and the others keep their spacing.
  for (size_t i = 0; i < configs.size(); ++i) offerNewConfig(configs[i], tl::staggeredSendDelay(i));
}

void DailyScheduler::offerNewConfig(const TalvoConfigRef& config, double delay) {
  mainQueue_.check("DailyScheduler::offerNewConfig");
  if (!config || !config->enabled()) return;
  std::optional<std::string> userId = config->userId();
  if (!userId || userId->empty()) return;
  // A refusal here books nothing for later; of the conditions in this method only the settle
  // period below books another check.
  if (!featureEnabled() || sender_.isInNoSendTimePeriod()) return;
  if (tl_shouldDeferAutoSendForMidnightSettle()) return;
  if (evaluation_.tl_evaluateConfigFullySentTodayForConfig(config.get())) return;
  // Only the id is captured, not the configuration, so what goes out is whatever the list holds
  // under that id when the delay ends.
  later(delay, [this, userId = *userId] {
    // The user may have removed, disabled or edited the configuration, or switched the feature off, since.
    TalvoConfigRef current;
    // The loop does not stop at the first match: where stored data holds an id twice, the last
    // entry is used.
    for (const TalvoConfigRef& c : configs_.getAllConfigs())
      if (c && c->userId() == userId) current = c;
    if (!current || !current->enabled() || !featureEnabled() || sender_.isInNoSendTimePeriod()) return;
    if (tl_shouldDeferAutoSendForMidnightSettle()) return;
    if (evaluation_.tl_evaluateConfigFullySentTodayForConfig(current.get())) return;
    // This send is outside the batch lock, so no one waits for an answer and the completion is
    // null.
    checkUserStatusAndSend(current, nullptr);
  });
}

// --- Settle period

bool DailyScheduler::tl_isInMidnightSettlePeriod() const {
  foundation::DateComponents c = foundation::components(foundation::now());
  // Counted in whole minutes: 00:14:59 gives 14 and is inside the period, 00:15:00 gives 15 and is
  // outside.
  return c.hour * 60 + c.minute < 15;
}

int DailyScheduler::tl_secondsUntilMidnightSettleEnds() const {
  foundation::DateComponents c = foundation::components(foundation::now());
  int t = c.hour * 3600 + c.minute * 60 + c.second;
  // At 00:10:30 t is 10 * 60 + 30 = 630. Once t reaches the period's length the result is 0, never
  // negative, and the caller books nothing.
  return t < kSettlePeriodSeconds ? kSettlePeriodSeconds - t : 0;
}

void DailyScheduler::tl_scheduleDeferredSendAfterMidnightSettleIfNeeded() {
  int left = tl_secondsUntilMidnightSettleEnds();
  if (left <= 0) return;
  // Booking again replaces the earlier booking, whose callback finds a newer generation and
  // returns. Many deferrals in one period therefore end in a single check.
  uint64_t generation = ++midnightDeferGeneration_;
  // Components count whole seconds, so the extra one aims past the boundary instead of exactly at
  // it.
  later(left + 1, [this, generation] {
    if (generation != midnightDeferGeneration_) return;
    // The clock went back meanwhile: wait for the period's end again rather than give up.
    if (tl_isInMidnightSettlePeriod()) {
      tl_scheduleDeferredSendAfterMidnightSettleIfNeeded();
      return;
    }
    if (featureEnabled() && !sender_.isInNoSendTimePeriod() && tl_hasAnyEnabledConfigPendingSendToday())
      tl_scheduleAutoSendCheckWithRetry();
  });
}

// A question with a side effect: when the answer is true, a check for the end of the period has
// been booked, so callers can simply return.
bool DailyScheduler::tl_shouldDeferAutoSendForMidnightSettle() {
  if (!tl_isInMidnightSettlePeriod()) return false;
  tl_scheduleDeferredSendAfterMidnightSettleIfNeeded();
  return true;
}

// --- Selection

std::optional<std::string> DailyScheduler::currentUserId() {
  std::optional<std::string> me = users_.getMyUserId();
  // An empty id counts as no account, so callers have one condition to test.
  if (!me || me->empty()) return std::nullopt;
  return me;
}

std::vector<TalvoConfigRef> DailyScheduler::tl_enabledConfigsForCurrentUser() {
  std::vector<TalvoConfigRef> result;
  std::optional<std::string> me = currentUserId();
  if (!me) return result;
  for (const TalvoConfigRef& c : configs_.getAllConfigs()) {
    // Invalid payloads are not filtered out here. checkUserStatusAndSend answers false for them
    // and countSent leaves them out of its total.
    if (c && c->enabled() && UserDirectory::isConfigBelongsToCurrentUser(c.get(), me)) result.push_back(c);
  }
  return result;
}

bool DailyScheduler::tl_hasAnyEnabledConfigPendingSendToday() {
  std::optional<std::string> me = currentUserId();
  if (!me) return false;
  marks_.tl_ensureTodayCacheDateSynced();
  for (const TalvoConfigRef& c : configs_.getAllConfigs()) {
    if (!c || !c->enabled() || !UserDirectory::isConfigBelongsToCurrentUser(c.get(), me)) continue;
    // An invalid payload cannot be sent, so counting it as pending would keep starting batches and
    // hold back the all-sent toast.
    if (!c->isPayloadValid()) continue;
    if (!evaluation_.tl_evaluateConfigFullySentTodayForConfig(c.get())) return true;
  }
  return false;
}

// --- Attempts

void DailyScheduler::tl_performScheduledSendOrAllSentToastCheck() {
  if (!featureEnabled()) return;
  marks_.tl_ensureTodayCacheDateSynced();
  marks_.tl_repairStaleTodaySentCacheIfNeeded();
  if (tl_shouldDeferAutoSendForMidnightSettle()) return;
  // Pending sends inside a no-send window match neither branch below: nothing may go out yet, and
  // the day is not complete either.
  bool window = sender_.isInNoSendTimePeriod();
  bool pending = tl_hasAnyEnabledConfigPendingSendToday();
  if (pending && !window) {
    checkAndSendTodayMessages();
  } else if (!pending) {
    tl_maybeShowAllSentToastIfFullyComplete();
  }
}

// --- Batch lock

std::optional<uint64_t> DailyScheduler::tl_tryBeginManagerProcessing() {
  mainQueue_.check("DailyScheduler::tl_tryBeginManagerProcessing");
  // The lock itself is inFlight_, in memory. The stored flag is only reset, even when the lock is
  // refused, so a true left in the settings cannot block a batch.
  store_.setBool(false, TalvoSettingsKeyManagerProcessing);
  if (inFlight_) return std::nullopt;
  inFlight_ = true;
  // A fresh token per batch keeps a watchdog booked for batch 4 from releasing batch 5.
  return ++batchToken_;
}

void DailyScheduler::tl_clearManagerProcessingFlag(uint64_t token) {
  mainQueue_.check("DailyScheduler::tl_clearManagerProcessingFlag");
  // Both the last answer and the watchdog come here for the same batch; whichever is second finds
  // the lock free or the token outdated and changes nothing.
  if (!inFlight_ || token != batchToken_) return;
  inFlight_ = false;
  store_.setBool(false, TalvoSettingsKeyManagerProcessing);
}

void DailyScheduler::checkAndSendTodayMessages() {
  std::optional<uint64_t> token = tl_tryBeginManagerProcessing();
  if (!token) {
    // One recheck per refused attempt: if the batch is still running by then, nothing further is
    // booked from here.
    later(kBusyRecheckSeconds, [this] {
      if (!inFlight_ && featureEnabled() && tl_hasAnyEnabledConfigPendingSendToday())
        checkAndSendTodayMessages();
    });
    return;
  }
  // The watchdog is booked only once there is something to send, so each exit before that must
  // release the lock itself or it would stay taken.
  if (!featureEnabled()) return tl_clearManagerProcessingFlag(*token);
  marks_.tl_ensureTodayCacheDateSynced();
  if (tl_shouldDeferAutoSendForMidnightSettle() || sender_.isInNoSendTimePeriod() ||
      configs_.getAllConfigs().empty()) {
    return tl_clearManagerProcessingFlag(*token);
  }
  checkAllUsersStatusAndSendMessages(*token);
}

void DailyScheduler::checkAllUsersStatusAndSendMessages(uint64_t token) {
  if (!currentUserId()) return tl_clearManagerProcessingFlag(token);
  std::vector<TalvoConfigRef> configs = tl_enabledConfigsForCurrentUser();
  if (configs.empty()) return tl_clearManagerProcessingFlag(token);
  std::vector<TalvoConfigRef> pending;
  for (const TalvoConfigRef& c : configs) {
    if (!evaluation_.tl_evaluateConfigFullySentTodayForConfig(c.get())) pending.push_back(c);
  }
  if (pending.empty()) {
    tl_clearManagerProcessingFlag(token);
    tl_maybeShowAllSentToastIfFullyComplete();
    return;
  }
  size_t n = pending.size();
  // The limit grows with the size of the batch but never falls below the minimum. It frees the
  // lock when some decision never answers.
  double watchdog = std::max(kWatchdogMinimumSeconds,
                             kWatchdogBaseSeconds + kWatchdogPerConfigSeconds * static_cast<double>(n));
  later(watchdog, [this, token] { tl_clearManagerProcessingFlag(token); });
  // Shared by all the sends of the batch, which run separately. It counts answers, not successes,
  // so a skipped or failed send also brings the batch to its end.
  auto completed = std::make_shared<size_t>(0);
  for (size_t i = 0; i < n; ++i) {
    double delay = n == 1 ? tl::kSingleSendDelaySeconds : tl::staggeredSendDelay(i);
    later(delay, [this, token, pending, completed, config = pending[i]] {
      auto finished = [this, token, pending, completed](bool) {
        // With three pending, two answers return here and the third releases the lock, in whatever
        // order they come. If the watchdog was faster, the release does nothing and the summary
        // still follows.
        if (++*completed != pending.size()) return;
        tl_clearManagerProcessingFlag(token);
        later(kSummaryDelaySeconds, [this, pending] { tl_showBatchSendSummaryToastForConfigs(pending); });
      };
      // The feature may have been switched off, midnight or a no-send window reached, since the batch began:
      // the later sends do not go out (past midnight the deferred check takes over).
      if (!featureEnabled() || sender_.isInNoSendTimePeriod() || tl_shouldDeferAutoSendForMidnightSettle())
        return finished(false);
      checkUserStatusAndSend(config, finished);
    });
  }
}

// --- The decision

// One decision under way: the configuration as it was at the start, the hold of the send path's
// per-configuration guard (uid, fp), and the answer owed. The guard is given back once, before the answer,
// or when the decision is dropped.
struct DailyScheduler::Decision {
  Decision(TalvoConfigRef c, TextSender& sender, std::string uid, std::string fp, Completion done)
      : config(std::move(c)),
        sender(&sender),
        uid(std::move(uid)),
        fp(std::move(fp)),
        completion(std::move(done)) {
    // this-> is needed: the plain names are the constructor's parameters, which have already been
    // moved from.
    sender.markUserProcessing(this->uid, this->fp);
  }
  ~Decision() { release(); }
  // A copy would give the same guard back a second time.
  Decision(const Decision&) = delete;
  Decision& operator=(const Decision&) = delete;

  void release() {
    // The exchange empties the pointer before the call, so the destructor that runs after
    // answer(), or a second release(), does nothing.
    if (TextSender* held = std::exchange(sender, nullptr)) held->markUserProcessingComplete(uid, fp);
  }
  void answer(bool complete) {
    release();
    if (completion) completion(complete);
  }

  TalvoConfigRef config;
  TextSender* sender;  // null once the guard is given back
  std::string uid;
  std::string fp;
  Completion completion;
};

void DailyScheduler::checkUserStatusAndSend(const TalvoConfigRef& config, Completion completion) {
  mainQueue_.check("DailyScheduler::checkUserStatusAndSend");
  // Usable only until completion is moved into the Decision below; from then on answers go through
  // d.
  auto answer = [&completion](bool complete) {
    if (completion) completion(complete);
  };
  if (!config || !config->isPayloadValid()) return answer(false);
  // One view of the configuration for the whole decision.
  TalvoConfigRef c = config->copy();
  std::string uid = c->userId().value_or("");
  std::string fp = MessageTemplates::tl_sendFingerprintForConfig(*c);
  if (sender_.isUserProcessing(uid, fp)) return answer(false);
  if (evaluation_.tl_evaluateConfigFullySentTodayForConfig(c.get())) return answer(true);
  const int64_t mode = c->payloadMode();
  // The payload mark settles the text modes only. Modes with an image go on, because their image
  // has to be checked for itself.
  if (mode != TalvoPayloadModeImage && mode != TalvoPayloadModeTextThenImage &&
      marks_.tl_isPayloadSentTodayForConfig(*c))
    return answer(true);
  // The guard is held from before the chat checks, so that a second decision meanwhile stops at it rather
  // than act on the same stale "not sent".
  auto d = std::make_shared<Decision>(c, sender_, uid, fp, std::move(completion));
  switch (mode) {
    case TalvoPayloadModeImage:
      return decideImageOnly(d);
    case TalvoPayloadModeTextThenImage:
      return decideTextThenImage(d);
    // Any mode other than the two with an image is handled as text.
    default:
      return decideText(d);
  }
}

void DailyScheduler::decideImageOnly(const DecisionRef& d) {
  // The callbacks share ownership of d, so the guard stays held until one of them answers, or
  // until the last is destroyed without running.
  evaluation_.checkTodayImageSentForConfig(d->config, weak_.bind([this, d](bool sent) {
    if (sent) return d->answer(true);
    // The answer is false even after a send, because the delivery's completion carries no result.
    // The batch ignores the value, and its summary evaluates the configurations afresh.
    tl_sendConfiguredPayloadIfNeeded(d->config, [d] { d->answer(false); });
  }));
}

void DailyScheduler::decideTextThenImage(const DecisionRef& d) {
  evaluation_.checkTodayTextSentForConfig(d->config, weak_.bind([this, d](bool textSent) {
    evaluation_.checkTodayImageSentForConfig(d->config, weak_.bind([this, d, textSent](bool imageSent) {
      // Both parts turned out to be sent although the earlier evaluation did not say so; recording
      // it here brings the marks into line.
      if (textSent && imageSent) {
        d->release();
        marks_.markMessageSentForUserId(d->config->userId());
        return d->answer(true);
      }
      auto release = [d] { d->answer(false); };
      if (!textSent) {
        // The image already went out today: only the text is missing.
        tl_sendConfiguredPayloadIfNeeded(d->config, release,
                                         imageSent ? TextSender::Parts::TextOnly : TextSender::Parts::Whole);
        return;
      }
      // The text is out and the image is not. Passing true has the day's marks set once the image
      // has gone.
      tl_deliverImageOnlyForConfig(d->config, true, release);
    }));
  }));
}

void DailyScheduler::decideText(const DecisionRef& d) {
  evaluation_.checkTodayTextSentForConfig(d->config, weak_.bind([this, d](bool sent) {
    if (sent) {
      d->release();
      {
        // The inner braces end the change before the completion runs, so both marks are in place
        // by then.
        TalvoSettingsStore::ChangeGroup change(store_);
        marks_.markMessageSentForUserId(d->config->userId());
        marks_.tl_markPayloadSentTodayForConfig(*d->config);
      }
      return d->answer(true);
    }
    tl_sendConfiguredPayloadIfNeeded(d->config, [d] { d->answer(false); });
  }));
}

// --- Send wrappers

void DailyScheduler::tl_sendConfiguredPayloadIfNeeded(const TalvoConfigRef& config,
                                                      std::function<void()> completion,
                                                      TextSender::Parts parts) {
  TalvoConfigRef c = config->copy();
  std::string key = SentMarks::tl_processingKeyForConfig(*c);
  if (ProcessingMark::isSet(store_, key)) {
    // The completion must run on this path too. Dropping it would free the guard through the
    // Decision's destructor but give no answer, and the batch would hold its lock until the
    // watchdog.
    if (completion) completion();
    return;
  }
  if (store_.boolForKey(TalvoSettingsKeyToastEnabled, false))
    toast("正在向 " + MessageTemplates::tl_contactDisplayNameForConfig(*c) + " 发送消息");
  // The delivery holds the mark from here and clears it as it ends. The mark, what the delivery records and,
  // when it ends at once, the mark's clearing are one change: the mark is read from memory in this process,
  // and a launch clears every stored one, so it need not reach the file before the send.
  TalvoSettingsStore::ChangeGroup change(store_);
  store_.setBoolForBucket(true, TalvoSettingsBucketTemplateProcessing, key);
  sender_.tl_deliverConfiguredPayload(c, true, std::move(completion), TextSender::Origin::Automatic, parts);
}

void DailyScheduler::tl_deliverImageOnlyForConfig(const TalvoConfigRef& config, bool shouldMarkSent,
                                                  std::function<void()> completion) {
  // A delivery of this configuration already running (a manual send, a correction) sends the image itself.
  std::string key = SentMarks::tl_processingKeyForConfig(*config);
  if (!imageSend_ || ProcessingMark::isSet(store_, key)) {
    if (completion) completion();
    return;
  }
  if (store_.boolForKey(TalvoSettingsKeyToastEnabled, false))
    toast("正在向 " + MessageTemplates::tl_contactDisplayNameForConfig(*config) + " 补发图片");
  // Shared because the callback may be copied, while the mark has to last until the image's
  // outcome is known.
  auto mark = std::make_shared<ProcessingMark>(*ProcessingMark::take(store_, key));
  // Taken before the send: an image started at 23:59 and finished at 00:01 finds another day, so
  // its image flags are set but the message mark is not.
  const std::string day = SentMarks::getTodayDateString();
  imageSend_(config, weak_.bind([this, config, shouldMarkSent, completion, mark, day](bool sent) {
    {
      // What the image means for the day and the clearing of the mark: one change.
      TalvoSettingsStore::ChangeGroup change(store_);
      objc::guarded([&] {
        if (sent && shouldMarkSent) {
          marks_.tl_markAllImageSentTodayFlagsForConfig(*config);
          // Past midnight the image is the new day's, but its text is not.
          if (SentMarks::getTodayDateString() == day) marks_.markMessageSentForUserId(config->userId());
        }
      });
      // Outside the condition above, so the mark is cleared whether or not the image went out;
      // left set, it would make later deliveries of this configuration return at once.
      mark->clear();
    }
    if (completion) completion();
  }));
}

// --- Toasts

void DailyScheduler::countSent(std::vector<TalvoConfigRef> configs,
                               std::function<void(size_t total, size_t sent)> answer) {
  // The evaluations run off the main queue and only the totals come back to it, where answer may
  // touch the toast flag.
  dispatch::async(dispatch::globalQueue(), [weak = weak_.getWeakPtr(), configs = std::move(configs),
                                            answer = weak_.bind(std::move(answer))] {
    size_t total = 0;
    size_t sent = 0;
    {
      // Pinned for the loop alone, since evaluation_ belongs to the scheduler; if the scheduler is
      // gone, the count is dropped without an answer.
      dispatch::Pinned<DailyScheduler> self = weak.pin();
      if (!self) return;
      for (const TalvoConfigRef& c : configs) {
        // Invalid payloads stay out of the total: of three configurations with one invalid, two
        // sent ones already make the day complete.
        if (!c || !c->isPayloadValid()) continue;
        ++total;
        if (self->evaluation_.tl_evaluateConfigFullySentTodayForConfig(c.get())) ++sent;
      }
    }
    dispatch::async(dispatch::mainQueue(), [answer, total, sent]() mutable { answer(total, sent); });
  });
}

void DailyScheduler::tl_maybeShowAllSentToastIfFullyComplete() {
  mainQueue_.check("DailyScheduler::tl_maybeShowAllSentToastIfFullyComplete");
  if (didShowAllSentToast_) return;
  if (!featureEnabled() || !store_.boolForKey(TalvoSettingsKeyToastEnabled, false) ||
      !store_.boolForKey(TalvoSettingsKeyAllSentToastEnabled, false))
    return;
  std::vector<TalvoConfigRef> configs = tl_enabledConfigsForCurrentUser();
  if (configs.empty()) return;
  countSent(std::move(configs), [this](size_t total, size_t sent) {
    // The flag is tested again because the count went through another queue, and a count started
    // meanwhile may have shown the toast first.
    if (total > 0 && sent == total && !didShowAllSentToast_) {
      didShowAllSentToast_ = true;
      toast("今日所有用户已全部发送消息");
    }
  });
}

void DailyScheduler::tl_showBatchSendSummaryToastForConfigs(const std::vector<TalvoConfigRef>& configs) {
  if (configs.empty() || !store_.boolForKey(TalvoSettingsKeyToastEnabled, false)) return;
  countSent(configs, [this](size_t total, size_t sent) {
    // Of five counted, 0 sent shows nothing, 3 sent shows "3/5", and 5 sent shows the all-sent
    // text if that toast has its own switch on.
    if (total == 0 || sent == 0) return;
    if (sent == total) {
      if (store_.boolForKey(TalvoSettingsKeyAllSentToastEnabled, false)) {
        // Set here as well, so that a later activation does not repeat the toast the batch has
        // just shown.
        didShowAllSentToast_ = true;
        toast("今日所有用户已全部发送消息");
      }
      return;
    }
    toast("今日发送状态：" + std::to_string(sent) + "/" + std::to_string(total) + " 用户已发送");
  });
}
