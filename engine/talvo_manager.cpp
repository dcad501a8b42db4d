/*
 * Builds the engine for the current process and connects its parts. The constructor builds the
 * parts in dependency order; initialize then sets the callbacks between them, opens the log, loads
 * configurations and today's cache, clears old locks, runs the registered hooks and last adds the
 * observers. From then on notifications reach the daily scheduler on the main queue. A failure in
 * a hook or in initialize is logged and does not leave the constructor.
 */
#include "engine/talvo_manager.h"

#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/system_log.h"
#include "platform/objc/exception.h"
#include "platform/process.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"
#include "ui/toast.h"

namespace {

// Rethrows to find the type, since an exception_ptr cannot be inspected directly. It must not be
// null; both callers pass the current exception from inside a catch block.
std::string reasonOf(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const objc::Exception& e) {
    return e.reason();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// The creation hooks registered in this process, in registration order.
struct CreationHooks {
  std::mutex mutex;
  std::vector<std::pair<std::string, TalvoManager::CreationHook>> hooks;

  static CreationHooks& current() {
    return platform::Process::current().singleton<CreationHooks>(
        [] { return std::make_unique<CreationHooks>(); });
  }
};

}  // namespace

void TalvoManager::registerCreationHook(std::string name, CreationHook hook) {
  CreationHooks& registry = CreationHooks::current();
  std::lock_guard lock(registry.mutex);
  // A replaced hook keeps its place in the order: after A, B and a new A, the new A still runs
  // before B.
  for (auto& [existing, work] : registry.hooks) {
    if (existing == name) {
      work = std::move(hook);
      return;
    }
  }
  registry.hooks.emplace_back(std::move(name), std::move(hook));
}

void TalvoManager::runCreationHooks() {
  // Runs a copy with the lock released, so a hook may itself register one without a deadlock; that
  // one is not part of this run.
  std::vector<std::pair<std::string, CreationHook>> hooks;
  {
    CreationHooks& registry = CreationHooks::current();
    std::lock_guard lock(registry.mutex);
    hooks = registry.hooks;
  }
  for (auto& [name, hook] : hooks) {
    try {
      if (hook) hook(*this);
    } catch (...) {
      foundation::SystemLog::current().log("[TalvoManager] init: " + name + " 初始化异常 - " +
                                           reasonOf(std::current_exception()));
    }
  }
}

TalvoManager& TalvoManager::shared() {
  return platform::Process::current().singleton<TalvoManager>(
      [] { return std::make_unique<TalvoManager>(); });
}

// Members are built in the order the class declares them, so a part can use only parts declared
// before it: users_ needs chat_ and configs_, for example. If initialize fails, its remaining
// steps are skipped and the object still exists.
TalvoManager::TalvoManager()
    : store_(TalvoSettingsStore::sharedStore()),
      templates_(store_),
      chat_(templates_),
      configs_(store_),
      images_(configs_),
      users_(store_, chat_, configs_),
      sentMarks_(store_, templates_, configs_),
      evaluation_(sentMarks_, chat_, users_),
      imageSender_(evaluation_, users_),
      textSender_(store_, templates_, sentMarks_, users_),
      scheduler_(store_, configs_, sentMarks_, evaluation_, users_, textSender_),
      sendState_(configs_, sentMarks_, evaluation_, chat_, users_, store_) {
  try {
    initialize();
  } catch (...) {
    foundation::SystemLog::current().log("[TalvoManager] init: 初始化异常 - " +
                                         reasonOf(std::current_exception()));
  }
}

TalvoManager::~TalvoManager() {
  // The handlers hold a plain this, so they must be removed before the parts are destroyed. The
  // center can be absent here, hence the null check.
  if (foundation::NotificationCenter* center = foundation::NotificationCenter::defaultCenterOrNull()) {
    for (const foundation::ObserverToken& token : observers_) center->removeObserver(token);
  }
}

// Callbacks serve where a part needs one built after it, as chat_ needs sentMarks_ and textSender_
// needs sendState_. They are set before the loading below, so a part that calls out while loading
// finds them connected.
void TalvoManager::initialize() {
  // The seams between the parts.
  chat_.setStoredCoverMD5Provider(
      [this](const TalvoConfig& c) { return sentMarks_.tl_storedImageCoverMD5ForConfig(c); });
  configs_.setClearImageSentMarksHandler(
      [this](const TalvoConfigRef& c) { sentMarks_.tl_clearImageSentMarksForConfig(*c); });
  configs_.setScheduleSendHandler(
      [this](const TalvoConfigRef& c) { scheduler_.tl_scheduleSendForPendingConfigIfNeeded(c); });
  auto sendImage = [this](const TalvoConfigRef& c, std::function<void(bool)> done) {
    imageSender_.tl_sendImageForConfig(c, std::move(done));
  };
  textSender_.setImageSend(sendImage);
  scheduler_.setImageSend(sendImage);
  textSender_.setVerifyMessageSent([this](const TalvoConfigRef& c) { sendState_.verifyMessageSent(c); });
  textSender_.setHistoryCheck([this](const std::string& userId, const std::string& text,
                                     std::function<void(bool)> answer) {
    // Only found is passed on; the dictionary and the error stop here.
    sendState_.checkTodayMessageHistoryForUserId(
        userId, text,
        [answer](bool found, std::optional<objc::Dictionary>, std::optional<TalvoError>) { answer(found); });
  });
  sendState_.setCheckUserStatusAndSend([this](const TalvoConfigRef& c, std::function<void(bool)> done) {
    scheduler_.checkUserStatusAndSend(c, std::move(done));
  });
  sendState_.setIsInNoSendTimePeriod([this] { return textSender_.isInNoSendTimePeriod(); });
  sendState_.setIsConfigBeingDecided([this](const TalvoConfig& c) {
    return textSender_.isUserProcessing(c.userId().value_or(""),
                                        MessageTemplates::tl_sendFingerprintForConfig(c));
  });
  // The delivery answers nothing of its own; the caller learns whether the configuration is now complete.
  sendState_.setContinueSendMessageViaTemplate(
      [this](const TalvoConfigRef& c, bool userStarted, std::function<void(bool)> done) {
        // The answer is evaluated when the delivery ends, after its sent marks are written, and
        // not when it starts. Manual lets a fallback run again on the same day; Automatic skips
        // one that already ran.
        textSender_.continueSendMessageViaTemplate(
            c,
            [this, c, done] {
              if (done) done(evaluation_.tl_evaluateConfigFullySentTodayForConfig(c.get()));
            },
            userStarted ? TextSender::Origin::Manual : TextSender::Origin::Automatic);
      });

  // Toasts go to the interface kit's toast queue (tests may set another sink).
  setToastSink([](TalvoToastKind kind, const std::string& text) {
    if (kind == TalvoToastKind::Success) {
      TalvoToast::showSuccessToastWithMessage(text);
    } else {
      TalvoToast::showErrorToastWithMessage(text);
    }
  });
  sendState_.setShowInfoToast([](const std::string& text) { TalvoToast::showInfoToastWithMessage(text); });

  log_.setupLoggingSystem();
  dispatch::after(kUserIdReadDelaySeconds, dispatch::mainQueue(),
                  weak_.bind([this] { users_.getMyUserId(); }));
  configs_.loadConfigs();
  sentMarks_.loadTodayCache();
  resetStaleLocks();
  runCreationHooks();
  registerObservers();
}

// The marks live in the store and outlast a process that stopped mid-delivery; left in place, they
// would make sendMessageViaTemplate return at once for those keys. This runs before the observers
// are added, so it cannot clear a mark taken by a delivery they start.
void TalvoManager::resetStaleLocks() {
  TalvoSettingsStore::ChangeGroup change(store_);
  store_.setBool(false, TalvoSettingsKeyManagerProcessing);
  store_.clearBucket(TalvoSettingsBucketTemplateProcessing);
}

void TalvoManager::registerObservers() {
  foundation::NotificationCenter& center = foundation::NotificationCenter::defaultCenter();
  // Every handler changes main-queue state, whichever thread posts: each is handed to the main queue. The
  // destructor removes them, after which none is called.
  auto observe = [&](std::string_view name, void (DailyScheduler::*handler)()) {
    observers_.push_back(
        center.addObserver(std::string(name), dispatch::mainQueue(),
                           [this, handler](const foundation::Notification&) { (scheduler_.*handler)(); }));
  };
  observe(TLCalendarDayChangedNotification, &DailyScheduler::tl_onCalendarDayChanged);
  observe(TLApplicationDidBecomeActiveNotification, &DailyScheduler::tl_onDidBecomeActive);
  observe(TLApplicationSignificantTimeChangeNotification, &DailyScheduler::tl_onSignificantTimeChange);
}

void TalvoManager::setToastSink(TalvoToastSink sink) {
  // The first call takes a copy and the second the original; the other way round, the text sender
  // would get an emptied sink.
  textSender_.setToastSink(sink);
  scheduler_.setToastSink(std::move(sink));
}
