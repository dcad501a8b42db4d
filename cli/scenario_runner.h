// ScenarioRunner: runs a scenario over a sandbox. It seeds what the device held, then runs the steps
// (cli/scenario_steps.h): each starts or ends a simulated process with the simulated host and the plugin,
// moves the virtual clock, posts the system's notifications or changes the application's state. It observes
// the world and the process (the host's conversations, the system log, appends to the plugin's log files,
// the notification centre, the key window, the application's opened URLs) and reports what it sees as
// transcript events; it never calls into the plugin's internals, so whatever the plugin does shows up here
// as it lands.
//
// While the clock moves, the runner goes from one due task to the next (and to each local midnight), and
// looks at the screen after each; nothing is polled on a fixed step.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/pet_game_section.h"
#include "cli/scenario.h"
#include "cli/transcript.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/notification_center.h"
#include "simhost/world.h"

namespace platform {
class Process;
}  // namespace platform
namespace simhost {
class SimHost;
}  // namespace simhost

namespace cli {

struct RunOptions {
  // The sandbox root; created (with the phone's layout) when missing. Must not be empty.
  std::filesystem::path sandboxRoot;
  // The most tasks the app may run at one moment of virtual time before the run stops as a runaway.
  size_t taskLimit = 1'000'000;
  // A step that cannot be done is reported (its "error" event) and the run goes on with the next step, as a
  // person whose touch finds nothing moves on; work that does not settle still ends the run.
  bool keepGoing = false;
  // Keeps the names of the host's classes that the app looks up by name while it runs (classLookups()).
  bool recordClassLookups = false;
};

class ScenarioRunner {
 public:
  ScenarioRunner(Scenario scenario, RunOptions options, EventSink sink);
  ~ScenarioRunner();
  ScenarioRunner(const ScenarioRunner&) = delete;
  ScenarioRunner& operator=(const ScenarioRunner&) = delete;

  // Seeds the sandbox, runs every step and ends with the "settings" event. Answers false when seeding or a
  // step could not be done (an "error" event names the step, "seed" for seeding) or when an exception that
  // nobody caught crashed the app (a "crash" event); the steps after it do not run (with keepGoing they do,
  // with no app running until the next launch). Call once, with no process running.
  bool run();
  // The exit status the failed step asked for (3 unless it said otherwise), or kCrashStatus when the app
  // crashed; 0 while none failed. With keepGoing, the first failure's.
  int failureStatus() const { return failureStatus_; }
  static constexpr int kCrashStatus = 4;
  // With recordClassLookups: the host classes looked up by name from the plugin's load to each process's
  // end, over every launch, sorted.
  const std::set<std::string>& classLookups() const { return classLookups_; }

  // The settings file of the sandbox.
  static std::filesystem::path settingsFilePath(const std::filesystem::path& sandboxRoot);

  // --- For the steps.
  const Scenario& scenario() const { return scenario_; }
  // The running process and its host; null while no process runs.
  platform::Process* process() { return process_.get(); }
  simhost::SimHost* host() { return host_.get(); }
  double wallNow() const;
  // Starts the app (a running one quits first): a new process, the host with the scenario's world and
  // faults, the plugin loaded, the app delegate told that launching finished.
  void launch();
  // Ends the app after what is due now; nothing while none runs.
  void quit();
  // Moves the clock on to `targetWall` (the wall clock only, while no process runs).
  void advanceWallTo(double targetWall);
  void setClock(double wall);
  void setApplicationActive(bool active);
  // Runs what is due now, then reports what shows.
  void settle();
  // Posts a notification from the main queue, then settles.
  void postOnMain(std::string_view name);
  void emit(std::string event, std::vector<std::pair<std::string, objc::Value>> fields);
  // Stops the run at the step that is running, with `message` for its "error" event and the command's
  // exit status. For a step's own code, never from inside the app's tasks (the executor catches what they
  // throw).
  [[noreturn]] void stepFailed(const std::string& message, int exitStatus = 3);

 private:
  // An error naming what could not be written.
  foundation::Status seed();
  void finish();
  void crashed(const std::string& step, const dispatch::Crash& crash);
  void endWith(std::vector<std::pair<std::string, objc::Value>> fields);
  void endProcess();
  void applyFaults();
  void installObservers();
  void runDue(double timerTime);
  void onMessage(const simhost::Conversation& conversation, const simhost::Message& message);
  void onNotification(const foundation::Notification& notification);
  void onPetFeedRecord(const foundation::Notification& notification);
  void onAppend(const std::filesystem::path& path, std::string_view bytes);
  void poll();
  void pollOpenedURLs();

  Scenario scenario_;
  RunOptions options_;
  EventSink sink_;
  std::unique_ptr<platform::Process> process_;
  std::unique_ptr<simhost::SimHost> host_;
  std::optional<simhost::World> savedWorld_;  // the host's data between two processes
  double wall_ = 0;                           // the wall clock while no process runs
  double nextMidnight_ = 0;
  std::map<std::filesystem::path, std::string> partialLogLines_;  // what follows a log file's last newline
  size_t openedURLsSeen_ = 0;
  size_t deadlocksSeen_ = 0;  // of the running process
  std::vector<foundation::ScopedObserver> observers_;
  bool polling_ = false;
  int failureStatus_ = 0;
  std::set<std::string> classLookups_;
  PetGameStage petGame_;
};

}  // namespace cli
