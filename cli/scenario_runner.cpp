#include "cli/scenario_runner.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "cli/scenario_steps.h"
#include "cli/screen_driver.h"
#include "cli/settings_snapshot.h"
#include "engine/config_images.h"
#include "engine/config_list.h"
#include "engine/talvo_manager.h"
#include "engine/text_sender.h"
#include "petfeed/records/feed_records.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/system_log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/objc/code_owner.h"
#include "platform/objc/exception.h"
#include "platform/objc/guarded.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"
#include "platform/process.h"
#include "platform/uikit/application.h"
#include "platform/uikit/image.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view_controller.h"
#include "plugin/plugin_load.h"
#include "simhost/sim_host.h"
#include "store/settings_keys.h"
#include "ui/toast.h"

namespace cli {
namespace {

using objc::Value;

// The plugin's own notifications carry its prefixes; the host's tweak framework hears "QIXXSendMessage".
bool isReportedNotification(const std::string& name) {
  return name == TextSender::kNotificationName || name.rfind("Talvo", 0) == 0 || name.rfind("TL", 0) == 0;
}

// Thrown by stepFailed, caught by run. `endsRun`: the run cannot go on, even with keepGoing.
struct StepFailure {
  std::string message;
  int exitStatus;
  bool endsRun = false;
};

// A configured image's colour, different for each friend so that their images differ.
uikit::ColorRef imageColour(const std::string& userId) {
  size_t h = std::hash<std::string>{}(userId);
  return uikit::UIColor::rgb255(int(h & 0xff), int((h >> 8) & 0xff), int((h >> 16) & 0xff));
}

double nextLocalMidnight(double wall, const std::string& zone) {
  objc::Date today = foundation::startOfDay(objc::Date{wall}, zone);
  return foundation::addDays(today, 1, zone).secondsSince1970;
}

bool isLogFileName(const std::string& name) {
  return name.rfind("Talvo_", 0) == 0 && name.size() > 10 && name.compare(name.size() - 4, 4, ".log") == 0;
}

// "[yyyy-MM-dd HH:mm:ss] text" -> "text"; other lines unchanged.
std::string withoutTimePrefix(std::string_view line) {
  if (line.size() >= 22 && line[0] == '[' && line[20] == ']' && line[21] == ' ') line.remove_prefix(22);
  return std::string(line);
}

platform::ProcessOptions processOptions(const std::filesystem::path& root, double wall,
                                        const std::string& zone) {
  platform::ProcessOptions opts;
  opts.executor = platform::ProcessOptions::ExecutorKind::Simulated;
  opts.sandboxRoot = root;
  opts.wallClockStart = wall;
  opts.timeZone = zone;
  return opts;
}

}  // namespace

ScenarioRunner::ScenarioRunner(Scenario scenario, RunOptions options, EventSink sink)
    : scenario_(std::move(scenario)), options_(std::move(options)), sink_(std::move(sink)) {
  wall_ = scenario_.start;
}

ScenarioRunner::~ScenarioRunner() {
  endProcess();
}

// Nothing the process does while it ends is reported: the observers go first.
void ScenarioRunner::endProcess() {
  if (!process_) return;
  if (options_.recordClassLookups) {
    for (const std::string& name : process_->runtime().recordedClassLookups()) {
      if (host_->isHostClass(name)) classLookups_.insert(name);
    }
  }
  process_->systemLog().setLineObserver({});
  process_->sandbox().setAppendObserver({});
  host_->world().messageObserver = nullptr;
  petGame_.detach(*host_);
  observers_.clear();
  host_.reset();
  process_.reset();
}

std::filesystem::path ScenarioRunner::settingsFilePath(const std::filesystem::path& sandboxRoot) {
  return sandboxRoot / "Library" / "Application Support" / TalvoSettingsFolderName / TalvoSettingsFileName;
}

double ScenarioRunner::wallNow() const {
  return process_ ? process_->simulated().wallNow() : wall_;
}

void ScenarioRunner::emit(std::string event, std::vector<std::pair<std::string, Value>> fields) {
  static const std::string kFormat = std::string(kScenarioDateFormat) + ".SSS";
  foundation::DateFormatter formatter(kFormat, "en_US_POSIX", scenario_.timeZone);
  sink_(Event{formatter.format(objc::Date{wallNow()}), std::move(event), std::move(fields)});
}

bool ScenarioRunner::run() {
  if (foundation::Status seeded = seed(); !seeded) {
    emit("error",
         {{"step", Value("seed")}, {"message", Value("cannot seed the sandbox: " + seeded.error().message)}});
    failureStatus_ = 3;
    finish();
    return false;
  }
  // Each step, then what is still due at the end; the first that fails ends the run with its "error" event.
  bool ended = false;
  auto attempt = [this, &ended](const std::string& path, const std::function<void()>& body) {
    try {
      body();
      return true;
    } catch (const StepFailure& failure) {
      emit("error", {{"step", Value(path)}, {"message", Value(failure.message)}});
      if (failureStatus_ == 0) failureStatus_ = failure.exitStatus;
      ended = failure.endsRun || !options_.keepGoing;
      return false;
    } catch (const objc::Termination&) {
      // A queued block's exception crashed the app; the executor kept what it was.
      std::optional<dispatch::Crash> crash = process_ ? process_->executor().crash() : std::nullopt;
      if (!crash) crash = dispatch::Crash{"objc::Termination", "", "", objc::CodeOwner::App};
      crashed(path, *crash);
      ended = !options_.keepGoing;
    } catch (...) {
      // The step's own call into the app raised, and nobody caught it.
      std::exception_ptr failure = std::current_exception();
      objc::ExceptionDescription what = objc::describeException(failure);
      crashed(path, dispatch::Crash{what.name, what.reason, "", objc::raisedIn(failure)});
      objc::forgetExceptionMark(failure);
      ended = !options_.keepGoing;
    }
    return false;
  };
  bool completed = true;
  for (const ScenarioStep& step : scenario_.steps) {
    completed &= attempt(step.path, [&] { step.kind->run(*this, step); });
    if (ended) break;
  }
  if (!ended) completed &= attempt("end", [this] { settle(); });
  finish();
  return completed;
}

void ScenarioRunner::stepFailed(const std::string& message, int exitStatus) {
  throw StepFailure{message, exitStatus};
}

// The app ends as a crashing app does on the phone: no "quit", nothing of it runs any more, and the host's
// world stays as the crash left it (for a later launch, with keepGoing).
void ScenarioRunner::crashed(const std::string& step, const dispatch::Crash& crash) {
  std::vector<std::pair<std::string, Value>> fields{
      {"step", Value(step)},
      {"name", Value(crash.name)},
      {"reason", Value(crash.reason)},
      {"plugin", Value(crash.raisedIn == objc::CodeOwner::Library)}};
  if (!crash.queue.empty()) fields.emplace_back("queue", Value(crash.queue));
  emit("crash", std::move(fields));
  if (failureStatus_ == 0) failureStatus_ = kCrashStatus;
  if (!process_) return;
  wall_ = wallNow();
  host_->world().messageObserver = nullptr;
  savedWorld_ = host_->world();
  endProcess();
}

// What the device held before the first launch, applied only where the sandbox does not hold it yet. The
// settings file is written in its own format directly, so the plugin's store finds it as a phone would
// (and runs its own migration from the user defaults at the plugin's launch, not here).
foundation::Status ScenarioRunner::seed() {
  platform::Process process(processOptions(options_.sandboxRoot, wall_, scenario_.timeZone));

  foundation::UserDefaults& defaults = process.userDefaults();
  for (const auto& [key, value] : scenario_.userDefaults) {
    if (defaults.objectForKey(key).isNil()) defaults.setObject(key, value);
  }
  if (!defaults.synchronize()) {
    return foundation::Error{"", 0, "cannot write the user defaults " + defaults.path().string()};
  }

  for (const auto& [name, text] : scenario_.files) {
    std::filesystem::path file = options_.sandboxRoot / name;
    if (foundation::fileExists(file)) continue;
    if (foundation::Status made = foundation::createDirectory(file.parent_path(), true); !made) return made;
    objc::Data bytes(text.begin(), text.end());
    if (foundation::Status w = foundation::writeFileAtomically(file, bytes); !w) return w;
  }

  std::filesystem::path path = settingsFilePath(options_.sandboxRoot);
  objc::Dictionary root;
  bool exists = foundation::fileExists(path);
  if (exists) {
    foundation::Result<Value> read = foundation::readPlistFile(path);
    // A file that does not read is the plugin's to deal with; nothing is seeded over it.
    if (!read || !read->asDictionary()) return foundation::Ok{};
    root = *read->asDictionary();
  }
  bool changed = false;
  for (const auto& [key, value] : scenario_.settings) {
    if (root.find(key) == root.end()) {
      root.emplace(key, value);
      changed = true;
    }
  }
  if (!scenario_.configs.empty() && root.find(TalvoSettingsKeyConfigsArchivedData) == root.end()) {
    std::vector<TalvoConfigRef> configs;
    for (const ScenarioConfig& c : scenario_.configs) {
      TalvoConfigFields fields = c.fields;
      if (c.imageSize) {
        auto image =
            uikit::UIImage::filled(c.imageSize->first, c.imageSize->second, *imageColour(*fields.userId));
        std::optional<objc::Data> jpeg =
            uikit::UIImageJPEGRepresentation(*image, ConfigImages::kJpegCompressionQuality);
        std::string name = ConfigImages::tl_safeImageFileNameForUserId(*fields.userId);
        if (!jpeg) return foundation::Error{"", 0, "cannot encode the image of " + *fields.userId};
        if (foundation::Status w =
                foundation::writeFileAtomically(ConfigImages::tl_imagesDirectory() / name, *jpeg);
            !w) {
          return w;
        }
        fields.imageRelativePath = name;
      }
      configs.push_back(std::make_shared<TalvoConfig>(fields));
    }
    TalvoConfig::registerArchiveClass(process.archiveClasses());
    std::optional<objc::Data> data = ConfigList::archive(configs);
    if (!data) return foundation::Error{"", 0, "cannot archive the configurations"};
    root.emplace(std::string(TalvoSettingsKeyConfigsArchivedData), Value(*data));
    changed = true;
  }
  if (!changed) return foundation::Ok{};
  if (foundation::Status made = foundation::createDirectory(path.parent_path(), true); !made) return made;
  return foundation::writePlistFileAtomically(path, Value(root));
}

void ScenarioRunner::launch() {
  if (process_) quit();
  process_ =
      std::make_unique<platform::Process>(processOptions(options_.sandboxRoot, wall_, scenario_.timeZone));
  process_->simulated().setTaskLimit(options_.taskLimit);
  nextMidnight_ = nextLocalMidnight(wall_, scenario_.timeZone);
  openedURLsSeen_ = 0;
  deadlocksSeen_ = 0;

  uikit::ensureInstalled();
  host_ = std::make_unique<simhost::SimHost>();
  simhost::World& world = host_->world();
  if (savedWorld_) {
    world = *savedWorld_;
  } else {
    world.account().userId = scenario_.accountUid;
    world.account().deviceId = scenario_.deviceId;
    world.account().appId = scenario_.appId;
    for (const ScenarioFriend& f : scenario_.friends) {
      simhost::Friend added;
      added.userId = f.uid;
      added.nickname = f.nickname;
      added.remark = f.remark;
      added.mutualFollow = f.mutual;
      added.followStatus = f.followStatus;
      added.followerStatus = f.followerStatus;
      added.customId = f.customId;
      added.shortId = f.shortId;
      added.avatarUrl = f.avatarUrl;
      added.chatDays = f.chatDays;
      world.addFriend(std::move(added));
      world.conversationWith(f.uid);  // every friend has a one-to-one chat
    }
    for (const ScenarioGroup& g : scenario_.groups) world.addGroupChat(g.id, g.name, g.members);
    for (const ScenarioMessage& m : scenario_.messages) {
      const simhost::Conversation& conversation = world.conversationWith(m.with);
      world.addMessage(conversation.id, m.from, simhost::MessageType::Text, {{"text", Value(m.text)}}, m.at);
    }
  }
  if (scenario_.openableSchemes) host_->setOpenableSchemes(*scenario_.openableSchemes);
  if (scenario_.contactListAnswer == "never") {
    // Only the limited fetch gives the friends, once the asynchronous read's wait has run out.
    world.contactListCallback = simhost::CallbackMode::Never;
    world.contactListAnswers = [](std::string_view selector, int64_t, int64_t) {
      return selector == "fetchFriendAndFollowedUsersWithLimits:readScene:";
    };
  }
  applyShares(*host_, scenario_.shares);
  uikit::installMainWindow();
  applyFaults();
  installObservers();
  reportDialogs(*this);
  TalvoToast::setShownListener([this](const TalvoToast::Announcement& toast) {
    poll();  // what the app did before it shows (a link opened) comes first
    emit("toast", {{"kind", Value(toast.kind)}, {"text", Value(toast.text)}});
  });
  petGame_.attach(*host_, scenario_.petGame,
                  [this](std::string event, std::vector<std::pair<std::string, Value>> fields) {
                    emit(std::move(event), std::move(fields));
                  });
  if (options_.recordClassLookups) process_->runtime().recordClassLookups(true);
  // The launch event comes once the plugin is loaded, with what it installed, and before the app delegate
  // hears that launching finished.
  host_->launch([this] {
    // The load-time initialisers are the plugin's code.
    objc::runAs(objc::CodeOwner::Library, [] { TLPluginLoad(); });
    objc::Array installed;
    for (const std::string& entry : TLPluginInstalledEntries()) installed.push_back(Value(entry));
    emit("launch", {{"installed", Value(std::move(installed))}});
  });
  settle();
}

void ScenarioRunner::applyFaults() {
  for (const ScenarioFault& fault : scenario_.missing) {
    if (fault.selector) {
      if (!host_->removeMethod(fault.className, *fault.selector)) {
        host_->removeClassMethod(fault.className, *fault.selector);
      }
    } else {
      host_->removeClass(fault.className);
    }
  }
  for (const ScenarioFault& fault : scenario_.raising) {
    if (fault.everyMethod) {
      host_->makeEveryMethodRaise(fault.className);
    } else if (fault.selector && !host_->makeMethodRaise(fault.className, *fault.selector)) {
      host_->makeClassMethodRaise(fault.className, *fault.selector);
    }
  }
}

void ScenarioRunner::installObservers() {
  process_->systemLog().setLineObserver([this](std::string_view line) {
    emit("syslog", {{"text", Value(std::string(line))}});
  });
  process_->sandbox().setAppendObserver(
      [this](const std::filesystem::path& path, std::string_view bytes) { onAppend(path, bytes); });
  foundation::NotificationCenter& center = process_->notificationCenter();
  observers_.emplace_back(center, center.addObserver(foundation::ObserverOptions{},
                                                     [this](const auto& n) { onNotification(n); }));
  host_->world().messageObserver = [this](const simhost::Conversation& c, const simhost::Message& m) {
    onMessage(c, m);
  };
}

// Each whole line appended to a log file of the Documents folder is a "log" event, as it lands; a line
// still being written waits for the rest of it.
void ScenarioRunner::onAppend(const std::filesystem::path& path, std::string_view bytes) {
  if (path.parent_path() != process_->sandbox().documentsDirectory() ||
      !isLogFileName(path.filename().string()))
    return;
  std::string& pending = partialLogLines_[path];
  pending.append(bytes);
  size_t start = 0;
  for (size_t nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n', start)) {
    std::string_view line(pending.data() + start, nl - start);
    start = nl + 1;
    emit("log", {{"text", Value(withoutTimePrefix(line))}});
  }
  pending.erase(0, start);
}

void ScenarioRunner::onMessage(const simhost::Conversation& conversation, const simhost::Message& message) {
  int64_t me = host_->world().account().userId;
  if (message.sender != me) return;
  int64_t peer = conversation.firstUserId == me ? conversation.secondUserId : conversation.firstUserId;
  std::vector<std::pair<std::string, Value>> fields{{"conversation", Value(conversation.id)}};
  if (conversation.isGroup()) {
    fields.emplace_back("group", Value(conversation.groupName));
  } else {
    fields.emplace_back("to", Value(peer));
  }
  fields.emplace_back("type", Value(int64_t(message.type)));
  auto content = [&](const char* key) {
    auto it = message.content.find(key);
    return it == message.content.end() ? Value() : it->second;
  };
  // A shared video or comment names what was shared, with the sender's text when there is one.
  if (Value video = content("aweme_id"); !video.isNil()) {
    fields.emplace_back("video", video);
    if (Value text = content("text"); !text.isNil()) fields.emplace_back("text", text);
  } else if (Value comment = content("comment_id"); !comment.isNil()) {
    fields.emplace_back("comment", comment);
    if (Value text = content("text"); !text.isNil()) fields.emplace_back("text", text);
  } else if (message.type == simhost::MessageType::Image) {
    fields.emplace_back("imageMD5", content("md5"));
  } else {
    fields.emplace_back("text", content("text"));
  }
  emit("message", std::move(fields));
}

void ScenarioRunner::onNotification(const foundation::Notification& n) {
  if (n.name == tl::petfeed::kPetFeedRecordAddedNotification) return onPetFeedRecord(n);
  if (!isReportedNotification(n.name)) return;
  emit("notification",
       {{"name", Value(n.name)}, {"userInfo", jsonReady(Value(n.userInfo), scenario_.timeZone)}});
}

// One of today's pet-feed records, as the plugin wrote it.
void ScenarioRunner::onPetFeedRecord(const foundation::Notification& n) {
  auto info = [&](const char* key) {
    auto it = n.userInfo.find(key);
    return it == n.userInfo.end() ? Value() : it->second;
  };
  Value record = info("record");
  std::vector<std::pair<std::string, Value>> fields;
  // A round's summary names no friend.
  if (std::string uid = record["friend_uid"].stringOr(""); !uid.empty()) {
    bool digits = uid.size() < 19 && uid.find_first_not_of("0123456789") == std::string::npos;
    fields.emplace_back("friend", digits ? Value(int64_t(std::stoll(uid))) : Value(uid));
  }
  if (!record["friend"].stringOr("").empty()) fields.emplace_back("name", record["friend"]);
  std::string action = record["action_type"].stringOr("");
  bool claim = action.size() > 6 && action.compare(action.size() - 6, 6, "_claim") == 0;
  fields.emplace_back("kind", Value(claim ? "claim" : "feed"));
  fields.emplace_back("trigger", record["trigger"]);
  fields.emplace_back("success", record["success"]);
  fields.emplace_back("text", record["body"]);
  if (!record["food"].stringOr("").empty()) fields.emplace_back("food", record["food"]);
  if (!info("sparksSpent").isNil()) fields.emplace_back("price", info("sparksSpent"));
  fields.emplace_back("rewards", info("rewards").isNil() ? Value(objc::Array{}) : info("rewards"));
  emit("petFeed", std::move(fields));
}

void ScenarioRunner::quit() {
  if (!process_) return;
  settle();
  if (process_) endWith({});
}

// The "quit" event with `fields`, then the process ends; the host's world stays for the next launch.
void ScenarioRunner::endWith(std::vector<std::pair<std::string, Value>> fields) {
  emit("quit", std::move(fields));
  wall_ = wallNow();
  host_->world().messageObserver = nullptr;
  savedWorld_ = host_->world();
  endProcess();
}

// Runs what falls due up to `timerTime`; a runaway (the task limit reached at one moment) stops the run, a
// deadlock fails the step. An app that ended itself (exit) ends here, with its reason; nothing of it runs any
// more.
void ScenarioRunner::runDue(double timerTime) {
  bool settled = process_->simulated().advanceTo(timerTime);
  // A crash whose unwinding something caught on the way still ends the app.
  if (process_->executor().hasCrashed()) throw objc::Termination{};
  if (!settled) {
    throw StepFailure{"the app's work does not settle: more than " + std::to_string(options_.taskLimit) +
                          " tasks at one moment",
                      3, true};
  }
  // A wait that can never end: on the phone its thread hangs for good (the whole app, on the main thread).
  std::vector<std::string> deadlocks = process_->executor().deadlocks();
  if (deadlocks.size() > deadlocksSeen_) {
    deadlocksSeen_ = deadlocks.size();
    throw StepFailure{"deadlock: " + deadlocks.back(), 3};
  }
  if (std::optional<platform::Process::ExitRequest> exit = process_->exitRequest()) {
    endWith({{"reason", Value(exit->reason)}, {"status", Value(int64_t(exit->status))}});
  }
}

void ScenarioRunner::settle() {
  if (!process_) return;
  runDue(process_->simulated().timerNow());
  poll();
}

void ScenarioRunner::postOnMain(std::string_view name) {
  if (!process_) return;
  dispatch::async(dispatch::mainQueue(),
                  [name = std::string(name)] { foundation::NotificationCenter::defaultCenter().post(name); });
  settle();
}

void ScenarioRunner::advanceWallTo(double targetWall) {
  if (!process_) {
    wall_ = std::max(wall_, targetWall);
    return;
  }
  // In timer time, where the tasks fall due; the wall clock keeps its distance from it while the clock moves.
  const double wallOffset = process_->simulated().wallNow() - process_->simulated().timerNow();
  const double target = targetWall - wallOffset;
  while (process_ && process_->simulated().timerNow() < target) {
    dispatch::SimulatedExecutor& sim = process_->simulated();
    const double midnight = nextMidnight_ - wallOffset;
    double next = std::min(target, midnight);
    if (std::optional<double> due = sim.nextDueTime()) next = std::min(next, std::max(*due, sim.timerNow()));
    runDue(next);
    if (!process_) break;  // the app ended itself
    if (sim.timerNow() >= midnight) {
      // The phone tells running apps that the day changed at local midnight.
      nextMidnight_ = nextLocalMidnight(nextMidnight_ + 1, scenario_.timeZone);
      postOnMain(TLCalendarDayChangedNotification);
    } else {
      poll();
    }
  }
  // With no process left, the rest of the way moves the wall clock only.
  if (!process_) wall_ = std::max(wall_, targetWall);
}

void ScenarioRunner::setClock(double wall) {
  if (!process_) {
    wall_ = wall;
    return;
  }
  double before = wallNow();
  process_->simulated().setWallClock(wall);
  nextMidnight_ = nextLocalMidnight(wall, scenario_.timeZone);
  postOnMain(TLApplicationSignificantTimeChangeNotification);
  if (!foundation::isSameDay(objc::Date{before}, objc::Date{wall}, scenario_.timeZone))
    postOnMain(TLCalendarDayChangedNotification);
}

void ScenarioRunner::setApplicationActive(bool active) {
  if (!process_) return;
  dispatch::async(dispatch::mainQueue(), [active] {
    uikit::UIApplication::sharedApplication()->applicationState =
        active ? uikit::UIApplication::State::Active : uikit::UIApplication::State::Background;
    if (active)
      foundation::NotificationCenter::defaultCenter().post(
          std::string(TLApplicationDidBecomeActiveNotification));
  });
  settle();
}

void ScenarioRunner::poll() {
  if (!process_ || polling_) return;
  polling_ = true;
  pollOpenedURLs();
  polling_ = false;
}

void ScenarioRunner::pollOpenedURLs() {
  const auto& opened = uikit::UIApplication::sharedApplication()->openedURLs();
  for (; openedURLsSeen_ < opened.size(); ++openedURLsSeen_) {
    emit("openURL", {{"url", Value(opened[openedURLsSeen_].url)}});
  }
}

void ScenarioRunner::finish() {
  std::unique_ptr<platform::Process> bare;
  if (!process_) {
    platform::ProcessOptions opts;
    opts.sandboxRoot = options_.sandboxRoot;
    opts.wallClockStart = wall_;
    opts.timeZone = scenario_.timeZone;
    bare = std::make_unique<platform::Process>(opts);
  }
  SettingsSnapshot snapshot =
      readSettingsSnapshot(settingsFilePath(options_.sandboxRoot), scenario_.timeZone);
  std::vector<std::pair<std::string, Value>> fields{{"settings", snapshot.settings},
                                                    {"configs", snapshot.configs}};
  if (!snapshot.error.empty()) fields.emplace_back("error", Value(snapshot.error));
  if (Value game = petGame_.finalState(host_.get(), scenario_.timeZone); !game.isNil())
    fields.emplace_back("petGame", game);
  if (bare) {
    wall_ = bare->simulated().wallNow();
  }
  emit("settings", std::move(fields));
}

}  // namespace cli
