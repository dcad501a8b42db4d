// TalvoManager: the daily message engine's process-wide object. It owns the engine's parts, built with their
// collaborators and connected through their seams, and wires what wakes the engine (the day change, the app
// becoming active, a significant time change) to the daily scheduler.
//
// Creation runs in this order: the settings store (and its one-time migration); the parts (the processing
// queue "com.talvo.processing" with the send path); the log file; the own user id read 1 s later; the
// configurations; today's cache with its day rollover; stale locks of an earlier process cleared; the work
// higher layers registered (registerCreationHook); the three observers, each handled on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/chat_history.h"
#include "engine/config_images.h"
#include "engine/config_list.h"
#include "engine/daily_scheduler.h"
#include "engine/image_sender.h"
#include "engine/message_templates.h"
#include "engine/send_state.h"
#include "engine/sent_evaluation.h"
#include "engine/sent_marks.h"
#include "engine/talvo_log.h"
#include "engine/text_sender.h"
#include "engine/user_directory.h"
#include "platform/dispatch/weak_ptr.h"
#include "platform/foundation/notification_center.h"

class TalvoSettingsStore;

inline constexpr std::string_view TLCalendarDayChangedNotification = "NSCalendarDayChangedNotification";
inline constexpr std::string_view TLApplicationDidBecomeActiveNotification =
    "UIApplicationDidBecomeActiveNotification";
inline constexpr std::string_view TLApplicationSignificantTimeChangeNotification =
    "UIApplicationSignificantTimeChangeNotification";

class TalvoManager {
 public:
  static constexpr double kUserIdReadDelaySeconds = 1;

  // The current process's engine, created on first use.
  static TalvoManager& shared();

  // Work of a higher layer that joins the engine's creation in this process (registered at load): it runs
  // once, on the creating thread, after the stale locks are cleared and before the observers. A name
  // registered again replaces its earlier work. The work must not call shared().
  using CreationHook = std::function<void(TalvoManager&)>;
  static void registerCreationHook(std::string name, CreationHook hook);

  TalvoManager();
  ~TalvoManager();
  TalvoManager(const TalvoManager&) = delete;
  TalvoManager& operator=(const TalvoManager&) = delete;

  TalvoSettingsStore& store() { return store_; }
  MessageTemplates& templates() { return templates_; }
  ChatHistory& chat() { return chat_; }
  ConfigList& configs() { return configs_; }
  ConfigImages& images() { return images_; }
  UserDirectory& users() { return users_; }
  SentMarks& sentMarks() { return sentMarks_; }
  SentEvaluation& evaluation() { return evaluation_; }
  TalvoLog& log() { return log_; }
  ImageSender& imageSender() { return imageSender_; }
  TextSender& textSender() { return textSender_; }
  DailyScheduler& scheduler() { return scheduler_; }
  SendState& sendState() { return sendState_; }

  // Where the engine's toasts go: the send path's and the scheduler's (none until connected).
  void setToastSink(TalvoToastSink sink);

  // --- The engine's operations other parts call.
  void tl_scheduleAutoSendCheckWithRetry() { scheduler_.tl_scheduleAutoSendCheckWithRetry(); }
  void checkUserStatusAndSend(const TalvoConfigRef& config, DailyScheduler::Completion completion) {
    scheduler_.checkUserStatusAndSend(config, std::move(completion));
  }
  void sendMessageToUser(const TalvoConfigRef& config) { textSender_.sendMessageToUser(config); }
  void continueSendMessageViaTemplate(const TalvoConfigRef& config, TextSender::Completion completion = {}) {
    textSender_.continueSendMessageViaTemplate(config, std::move(completion));
  }
  bool isInNoSendTimePeriod() { return textSender_.isInNoSendTimePeriod(); }

 private:
  void initialize();
  void resetStaleLocks();
  void registerObservers();
  void runCreationHooks();

  TalvoSettingsStore& store_;
  MessageTemplates templates_;
  ChatHistory chat_;
  ConfigList configs_;
  ConfigImages images_;
  UserDirectory users_;
  SentMarks sentMarks_;
  SentEvaluation evaluation_;
  TalvoLog log_;
  ImageSender imageSender_;
  TextSender textSender_;
  DailyScheduler scheduler_;
  SendState sendState_;
  std::vector<foundation::ObserverToken> observers_;
  dispatch::WeakPtrFactory<TalvoManager> weak_{this};
};
