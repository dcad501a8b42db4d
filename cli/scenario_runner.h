// ScenarioRunner: runs a scenario over a sandbox. It seeds what the device held, then for each step starts
// or ends a simulated process with the simulated host and the plugin, moves the virtual clock, posts the
// system's notifications and changes the application's state. It observes the world and the process (the
// host's conversations, the system log, the plugin's log file, the notification centre, the key window,
// the application's opened URLs) and reports what it sees as transcript events; it never calls into the
// plugin's internals, so whatever the plugin does at launch shows up here as it lands.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/scenario.h"
#include "cli/transcript.h"
#include "platform/foundation/notification_center.h"
#include "simhost/world.h"

namespace platform {
class Process;
}  // namespace platform
namespace simhost {
class SimHost;
}  // namespace simhost
namespace uikit {
class UIView;
}  // namespace uikit

namespace cli {

struct RunOptions {
  // The sandbox root; created (with the phone's layout) when missing. Must not be empty.
  std::filesystem::path sandboxRoot;
  // How far the clock moves between two looks at the screen and the files while it advances.
  double pollSeconds = 0.25;
};

class ScenarioRunner {
 public:
  ScenarioRunner(Scenario scenario, RunOptions options, EventSink sink);
  ~ScenarioRunner();
  ScenarioRunner(const ScenarioRunner&) = delete;
  ScenarioRunner& operator=(const ScenarioRunner&) = delete;

  // Seeds the sandbox, runs every step and ends with the "settings" event. Call once, with no process
  // running.
  void run();

  // The settings file of the sandbox.
  static std::filesystem::path settingsFilePath(const std::filesystem::path& sandboxRoot);

 private:
  void seed();
  void launch();
  void quit();
  void advanceWallTo(double targetWall);
  void setClock(double wall);
  void setApplicationActive(bool active);
  void finish();

  double wallNow() const;
  void emit(std::string event, std::vector<std::pair<std::string, objc::Value>> fields);
  // Posts a notification from the main queue and runs what is due.
  void postOnMain(const std::string& name);
  void settle();

  void installObservers();
  void onMessage(const simhost::Conversation& conversation, const simhost::Message& message);
  void onNotification(const foundation::Notification& notification);
  void poll();
  void pollLogFiles();
  void readLogFiles();
  void pollToasts();
  void pollDialogs();
  void pollOpenedURLs();
  void baselineLogFiles();

  Scenario scenario_;
  RunOptions options_;
  EventSink sink_;
  std::unique_ptr<platform::Process> process_;
  std::unique_ptr<simhost::SimHost> host_;
  std::optional<simhost::World> savedWorld_;  // the host's data between two processes
  double wall_ = 0;                           // the wall clock while no process runs
  double nextMidnight_ = 0;
  std::map<std::filesystem::path, uintmax_t> logOffsets_;
  std::vector<std::weak_ptr<uikit::UIView>> shownToasts_;
  std::vector<std::weak_ptr<objc::Object>> shownDialogs_;
  size_t openedURLsSeen_ = 0;
  std::vector<foundation::ScopedObserver> observers_;
  bool polling_ = false;
  bool readingLog_ = false;
};

}  // namespace cli
