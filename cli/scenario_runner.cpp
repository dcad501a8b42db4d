#include "cli/scenario_runner.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "cli/settings_snapshot.h"
#include "engine/config_images.h"
#include "engine/config_list.h"
#include "store/settings_keys.h"
#include "plugin/plugin_load.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/system_log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/objc/guarded.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"
#include "platform/process.h"
#include "platform/uikit/application.h"
#include "platform/uikit/image.h"
#include "platform/uikit/label.h"
#include "platform/uikit/layer.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/view_driver.h"
#include "platform/uikit/visual_effect.h"
#include "simhost/sim_host.h"
#include "ui/toast.h"

namespace cli {
namespace {

using objc::Value;

constexpr const char* kDayChanged = "NSCalendarDayChangedNotification";
constexpr const char* kSignificantTimeChange = "UIApplicationSignificantTimeChangeNotification";
constexpr const char* kBecameActive = "UIApplicationDidBecomeActiveNotification";
constexpr const char* kHostSendNotification = "QIXXSendMessage";

// The plugin's own notifications carry its prefixes.
bool isReportedNotification(const std::string& name) {
  return name == kHostSendNotification || name.rfind("Talvo", 0) == 0 || name.rfind("TL", 0) == 0;
}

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
std::string withoutTimePrefix(const std::string& line) {
  if (line.size() >= 22 && line[0] == '[' && line[20] == ']' && line[21] == ' ') return line.substr(22);
  return line;
}

}  // namespace

ScenarioRunner::ScenarioRunner(Scenario scenario, RunOptions options, EventSink sink)
    : scenario_(std::move(scenario)), options_(std::move(options)), sink_(std::move(sink)) {
  wall_ = scenario_.start;
}

ScenarioRunner::~ScenarioRunner() {
  observers_.clear();
  host_.reset();
  process_.reset();
}

std::filesystem::path ScenarioRunner::settingsFilePath(const std::filesystem::path& sandboxRoot) {
  return sandboxRoot / "Library" / "Application Support" / "TalvoPlugin" / "TalvoPlugin.settings.plist";
}

double ScenarioRunner::wallNow() const {
  return process_ ? process_->simulated().wallNow() : wall_;
}

void ScenarioRunner::emit(std::string event, std::vector<std::pair<std::string, Value>> fields) {
  // Lines the plugin appended to its log file before this event come first.
  if (event != "log" && event != "syslog") pollLogFiles();
  static const std::string kFormat = std::string(kScenarioDateFormat) + ".SSS";
  foundation::DateFormatter formatter(kFormat, "en_US_POSIX", scenario_.timeZone);
  sink_(Event{formatter.format(objc::Date{wallNow()}), std::move(event), std::move(fields)});
}

void ScenarioRunner::run() {
  seed();
  baselineLogFiles();
  for (const ScenarioStep& step : scenario_.steps) {
    using Kind = ScenarioStep::Kind;
    switch (step.kind) {
      case Kind::Launch:
        if (process_) quit();
        launch();
        break;
      case Kind::Quit:
        if (process_) quit();
        break;
      case Kind::Advance:
        advanceWallTo(wallNow() + step.seconds);
        break;
      case Kind::AdvanceTo:
        advanceWallTo(step.seconds);
        break;
      case Kind::SetClock:
        setClock(step.seconds);
        break;
      case Kind::Background:
        setApplicationActive(false);
        break;
      case Kind::Activate:
        setApplicationActive(true);
        break;
    }
  }
  finish();
}

// What the device held before the first launch, applied only where the sandbox does not hold it yet. The
// settings file is written in its own format directly, so the plugin's store finds it as a phone would
// (and runs its own migration from the user defaults at the plugin's launch, not here).
void ScenarioRunner::seed() {
  platform::ProcessOptions opts;
  opts.executor = platform::ProcessOptions::ExecutorKind::Simulated;
  opts.sandboxRoot = options_.sandboxRoot;
  opts.wallClockStart = wall_;
  opts.timeZone = scenario_.timeZone;
  platform::Process process(opts);

  foundation::UserDefaults& defaults = process.userDefaults();
  for (const auto& [key, value] : scenario_.userDefaults) {
    if (defaults.objectForKey(key).isNil()) defaults.setObject(key, value);
  }
  defaults.synchronize();

  std::filesystem::path path = settingsFilePath(options_.sandboxRoot);
  objc::Dictionary root;
  bool exists = foundation::fileExists(path);
  if (exists) {
    foundation::Result<Value> read = foundation::readPlistFile(path);
    // A file that does not read is the plugin's to deal with; nothing is seeded over it.
    if (!read || !read->asDictionary()) return;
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
        if (jpeg && foundation::writeFileAtomically(ConfigImages::tl_imagesDirectory() / name, *jpeg)) {
          fields.imageRelativePath = name;
        }
      }
      configs.push_back(std::make_shared<TalvoConfig>(fields));
    }
    TalvoConfig::registerArchiveClass(process.archiveClasses());
    if (std::optional<objc::Data> data = ConfigList::archive(configs)) {
      root.emplace(std::string(TalvoSettingsKeyConfigsArchivedData), Value(*data));
      changed = true;
    }
  }
  if (changed) {
    foundation::createDirectory(path.parent_path(), true);
    foundation::writePlistFileAtomically(path, Value(root));
  }
}

void ScenarioRunner::baselineLogFiles() {
  std::filesystem::path documents = options_.sandboxRoot / "Documents";
  foundation::Result<std::vector<std::string>> names = foundation::contentsOfDirectory(documents);
  if (!names) return;
  for (const std::string& name : *names) {
    if (!isLogFileName(name)) continue;
    std::error_code ec;
    uintmax_t size = std::filesystem::file_size(documents / name, ec);
    if (!ec) logOffsets_[documents / name] = size;
  }
}

void ScenarioRunner::launch() {
  platform::ProcessOptions opts;
  opts.executor = platform::ProcessOptions::ExecutorKind::Simulated;
  opts.sandboxRoot = options_.sandboxRoot;
  opts.wallClockStart = wall_;
  opts.timeZone = scenario_.timeZone;
  process_ = std::make_unique<platform::Process>(opts);
  nextMidnight_ = nextLocalMidnight(wall_, scenario_.timeZone);
  openedURLsSeen_ = 0;
  shownToasts_.clear();
  shownDialogs_.clear();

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
    for (const ScenarioMessage& m : scenario_.messages) {
      const simhost::Conversation& conversation = world.conversationWith(m.with);
      world.addMessage(conversation.id, m.from, simhost::MessageType::Text, {{"text", Value(m.text)}}, m.at);
    }
  }
  uikit::installMainWindow();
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
    if (!fault.selector) continue;
    if (!host_->makeMethodRaise(fault.className, *fault.selector)) {
      host_->makeClassMethodRaise(fault.className, *fault.selector);
    }
  }
  installObservers();
  emit("launch", {});
  host_->launch(TLPluginLoad);
  settle();
}

void ScenarioRunner::installObservers() {
  process_->systemLog().setLineObserver([this](std::string_view line) {
    emit("syslog", {{"text", Value(std::string(line))}});
    pollLogFiles();
  });
  foundation::NotificationCenter& center = process_->notificationCenter();
  observers_.emplace_back(center, center.addObserver(foundation::ObserverOptions{},
                                                     [this](const auto& n) { onNotification(n); }));
  host_->world().messageObserver = [this](const simhost::Conversation& c, const simhost::Message& m) {
    onMessage(c, m);
  };
}

void ScenarioRunner::onMessage(const simhost::Conversation& conversation, const simhost::Message& message) {
  int64_t me = host_->world().account().userId;
  if (message.sender != me) return;
  int64_t peer = conversation.firstUserId == me ? conversation.secondUserId : conversation.firstUserId;
  std::vector<std::pair<std::string, Value>> fields{
      {"conversation", Value(conversation.id)}, {"to", Value(peer)}, {"type", Value(int64_t(message.type))}};
  auto content = [&](const char* key) {
    auto it = message.content.find(key);
    return it == message.content.end() ? Value() : it->second;
  };
  if (message.type == simhost::MessageType::Image) {
    fields.emplace_back("imageMD5", content("md5"));
  } else {
    fields.emplace_back("text", content("text"));
  }
  emit("message", std::move(fields));
}

void ScenarioRunner::onNotification(const foundation::Notification& n) {
  if (!isReportedNotification(n.name)) return;
  emit("notification",
       {{"name", Value(n.name)}, {"userInfo", jsonReady(Value(n.userInfo), scenario_.timeZone)}});
}

void ScenarioRunner::quit() {
  settle();
  emit("quit", {});
  wall_ = wallNow();
  process_->systemLog().setLineObserver({});
  host_->world().messageObserver = nullptr;
  savedWorld_ = host_->world();
  observers_.clear();
  host_.reset();
  process_.reset();
}

void ScenarioRunner::settle() {
  process_->simulated().runDueTasks();
  poll();
}

void ScenarioRunner::postOnMain(const std::string& name) {
  dispatch::async(dispatch::mainQueue(),
                  [name] { foundation::NotificationCenter::defaultCenter().post(name); });
  settle();
}

void ScenarioRunner::advanceWallTo(double targetWall) {
  if (!process_) {
    wall_ = std::max(wall_, targetWall);
    return;
  }
  dispatch::SimulatedExecutor& sim = process_->simulated();
  const double step = options_.pollSeconds > 0 ? options_.pollSeconds : 0.25;
  for (;;) {
    double wall = sim.wallNow();
    if (wall >= targetWall - 1e-9) break;
    double next = std::min({wall + step, targetWall, nextMidnight_});
    sim.advanceBy(std::max(next - wall, 1e-6));
    if (sim.wallNow() >= nextMidnight_ - 1e-6) {
      // The phone tells running apps that the day changed at local midnight.
      nextMidnight_ = nextLocalMidnight(nextMidnight_ + 1, scenario_.timeZone);
      postOnMain(kDayChanged);
    } else {
      poll();
    }
  }
}

void ScenarioRunner::setClock(double wall) {
  if (!process_) {
    wall_ = wall;
    return;
  }
  double before = wallNow();
  process_->simulated().setWallClock(wall);
  nextMidnight_ = nextLocalMidnight(wall, scenario_.timeZone);
  postOnMain(kSignificantTimeChange);
  if (!foundation::isSameDay(objc::Date{before}, objc::Date{wall}, scenario_.timeZone))
    postOnMain(kDayChanged);
}

void ScenarioRunner::setApplicationActive(bool active) {
  if (!process_) return;
  dispatch::async(dispatch::mainQueue(), [active] {
    uikit::UIApplication::sharedApplication()->applicationState =
        active ? uikit::UIApplication::State::Active : uikit::UIApplication::State::Background;
    if (active) foundation::NotificationCenter::defaultCenter().post(kBecameActive);
  });
  settle();
}

void ScenarioRunner::poll() {
  if (!process_ || polling_) return;
  polling_ = true;
  pollLogFiles();
  pollOpenedURLs();
  pollDialogs();
  pollToasts();
  polling_ = false;
}

void ScenarioRunner::pollLogFiles() {
  if (!process_ || readingLog_) return;
  readingLog_ = true;
  readLogFiles();
  readingLog_ = false;
}

void ScenarioRunner::readLogFiles() {
  std::filesystem::path documents = process_->sandbox().documentsDirectory();
  foundation::Result<std::vector<std::string>> names = foundation::contentsOfDirectory(documents);
  if (!names) return;
  std::vector<std::string> sorted = *names;
  std::sort(sorted.begin(), sorted.end());
  for (const std::string& name : sorted) {
    if (!isLogFileName(name)) continue;
    std::filesystem::path path = documents / name;
    std::error_code ec;
    uintmax_t size = std::filesystem::file_size(path, ec);
    uintmax_t& offset = logOffsets_[path];
    if (ec || size <= offset) continue;
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string chunk(size - offset, '\0');
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    chunk.resize(static_cast<size_t>(in.gcount()));
    // Only whole lines; a line still being written is read on the next look.
    size_t end = chunk.rfind('\n');
    if (end == std::string::npos) continue;
    offset += end + 1;
    size_t start = 0;
    while (start <= end) {
      size_t nl = chunk.find('\n', start);
      std::string line = chunk.substr(start, nl - start);
      start = nl + 1;
      if (line.rfind("# Talvo log created", 0) == 0) continue;
      emit("log", {{"text", Value(withoutTimePrefix(line))}});
    }
  }
}

// A toast is a card (over a touch-through overlay of the key window) holding a blur, a status icon and a
// label; its kind shows in the icon's colour.
void ScenarioRunner::pollToasts() {
  uikit::WindowRef window = uikit::UIApplication::sharedApplication()->keyWindow();
  if (!window) return;
  std::erase_if(shownToasts_, [](const auto& w) { return w.expired(); });
  for (const uikit::ViewRef& view : uikit::allViews(window)) {
    auto label = std::dynamic_pointer_cast<uikit::UILabel>(view);
    if (!label) continue;
    uikit::ViewRef card = label->superview();
    if (!card) continue;
    bool blurred = false;
    std::shared_ptr<uikit::CAShapeLayer> disc;
    for (const uikit::ViewRef& sibling : card->subviews()) {
      if (std::dynamic_pointer_cast<uikit::UIVisualEffectView>(sibling)) blurred = true;
      if (!disc && !sibling->layer()->sublayers().empty()) {
        disc = std::dynamic_pointer_cast<uikit::CAShapeLayer>(sibling->layer()->sublayers().front());
      }
    }
    if (!blurred || !disc || !disc->fillColor) continue;
    bool seen = std::any_of(shownToasts_.begin(), shownToasts_.end(),
                            [&](const auto& w) { return w.lock() == card; });
    if (seen) continue;
    std::string kind = "info";
    for (const char* k : {"success", "error", "info"}) {
      for (bool dark : {false, true}) {
        if (TalvoToast::tl_colorForType(k, dark)->sameAs(*disc->fillColor)) kind = k;
      }
    }
    shownToasts_.push_back(card);
    emit("toast", {{"kind", Value(kind)}, {"text", Value(label->displayText())}});
  }
}

// A dialog is an alert controller presented over the key window's controllers.
void ScenarioRunner::pollDialogs() {
  uikit::WindowRef window = uikit::UIApplication::sharedApplication()->keyWindow();
  if (!window || !window->rootViewController()) return;
  std::erase_if(shownDialogs_, [](const auto& w) { return w.expired(); });
  for (uikit::ViewControllerRef c = window->rootViewController()->presentedViewController(); c;
       c = c->presentedViewController()) {
    objc::Value value = uikit::toValue(c);
    objc::Class* cls = objc::classOf(value);
    if (!cls || cls->name().find("Alert") == std::string::npos) continue;
    bool seen =
        std::any_of(shownDialogs_.begin(), shownDialogs_.end(), [&](const auto& w) { return w.lock() == c; });
    if (seen) continue;
    shownDialogs_.push_back(c);
    std::string title, message;
    objc::Array buttons;
    objc::guarded([&] {
      title = objc::valueForKey(value, "title").stringOr("");
      message = objc::valueForKey(value, "message").stringOr("");
      objc::Value actions = objc::valueForKey(value, "actions");
      if (const objc::Array* list = actions.asArray()) {
        for (const Value& action : *list)
          buttons.push_back(Value(objc::valueForKey(action, "title").stringOr("")));
      }
    });
    emit("dialog",
         {{"title", Value(title)}, {"message", Value(message)}, {"buttons", Value(std::move(buttons))}});
  }
}

void ScenarioRunner::pollOpenedURLs() {
  const auto& opened = uikit::UIApplication::sharedApplication()->openedURLs();
  for (; openedURLsSeen_ < opened.size(); ++openedURLsSeen_) {
    emit("openURL", {{"url", Value(opened[openedURLsSeen_].url)}});
  }
}

void ScenarioRunner::finish() {
  if (process_) settle();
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
  if (bare) {
    wall_ = bare->simulated().wallNow();
  }
  emit("settings", std::move(fields));
}

}  // namespace cli
