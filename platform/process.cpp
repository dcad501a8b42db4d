/*
 * Builds the services of one simulated process in dependency order and takes them down in exactly
 * the reverse order. The constructor publishes the services that have a global current slot as
 * soon as they exist, and the destructor clears those slots again. Singletons live between the
 * two: slotFor finds the slot of a type, adopt records the finished instance, and the destructor
 * releases them after the executor but before the runtime.
 */
#include "platform/process.h"

#include <cstdio>
#include <cstdlib>

#include "platform/dispatch/simulated_executor.h"
#include "platform/dispatch/threaded_executor.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/random.h"
#include "platform/foundation/system_log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/objc/code_owner.h"
#include "platform/objc/runtime.h"

namespace platform {

namespace {
// Set as the constructor's last step and cleared as the destructor's last, so current() still
// works in singleton destructors but aborts while the services are being built.
Process* gCurrent = nullptr;

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "platform::Process: %s\n", what);
  std::abort();
}
}  // namespace

// The executor member owns whichever executor was chosen; simulated and threaded are plain typed
// views of it. After construction exactly one of the two is non-null, and the typed accessors rely
// on that.
struct Process::Services {
  bool ownsRoot = false;
  std::filesystem::path root;
  std::unique_ptr<foundation::FileFaults> fileFaults;  // first made, last gone
  std::unique_ptr<foundation::SystemLog> log;
  std::unique_ptr<foundation::RandomSource> random;
  std::unique_ptr<foundation::Sandbox> sandbox;
  std::unique_ptr<foundation::UserDefaults> defaults;
  std::unique_ptr<foundation::NotificationCenter> notifications;
  std::unique_ptr<foundation::ClassRegistry> archiveClasses;
  std::unique_ptr<objc::Runtime> runtime;
  std::unique_ptr<dispatch::Executor> executor;
  dispatch::SimulatedExecutor* simulated = nullptr;
  dispatch::ThreadedExecutor* threaded = nullptr;
};

Process::Process(ProcessOptions options) : services_(std::make_unique<Services>()) {
  // Checked before any service is installed, so a second process cannot replace the current
  // pointers of the first.
  if (gCurrent) die("a process is already running; end it before starting another");
  Services& s = *services_;

  s.fileFaults = std::make_unique<foundation::FileFaults>();
  s.log = std::make_unique<foundation::SystemLog>();
  foundation::SystemLog::setCurrent(s.log.get());
  // Tests whether a seed is present, not its value, so a seed of 0 still gives the repeatable
  // source.
  if (options.randomSeed) {
    s.random = std::make_unique<foundation::SeededRandom>(*options.randomSeed);
  } else {
    s.random = std::make_unique<foundation::DefaultRandom>();
  }
  foundation::RandomSource::setCurrent(s.random.get());

  s.root = options.sandboxRoot;
  if (s.root.empty()) {
    auto made = foundation::Sandbox::makeTemporaryRoot();
    if (!made) die(made.error().message.c_str());
    s.root = *made;
    // Set only for a root made here. The destructor deletes the directory on this flag alone, so a
    // root passed in by the caller survives for a relaunch.
    s.ownsRoot = true;
  }
  s.sandbox = std::make_unique<foundation::Sandbox>(s.root);
  foundation::Sandbox::setCurrent(s.sandbox.get());
  // User defaults are built over the sandbox, so the sandbox has to exist first and is released
  // after them.
  s.defaults = std::make_unique<foundation::UserDefaults>(*s.sandbox);
  foundation::UserDefaults::setStandard(s.defaults.get());
  s.notifications = std::make_unique<foundation::NotificationCenter>();
  foundation::NotificationCenter::setDefault(s.notifications.get());
  s.archiveClasses = std::make_unique<foundation::ClassRegistry>();
  foundation::ClassRegistry::setCurrent(s.archiveClasses.get());
  s.runtime = std::make_unique<objc::Runtime>();  // becomes the current runtime

  if (options.executor == ProcessOptions::ExecutorKind::Simulated) {
    auto simulated = std::make_unique<dispatch::SimulatedExecutor>(options.wallClockStart, options.timeZone);
    // The typed pointer is taken before the move, because the move empties the local and leaves
    // only the base type.
    s.simulated = simulated.get();
    s.executor = std::move(simulated);
  } else {
    auto threaded = std::make_unique<dispatch::ThreadedExecutor>(options.workerThreads);
    s.threaded = threaded.get();
    s.executor = std::move(threaded);
    // The simulated executor took the zone in its constructor; this one gets it by a setter,
    // before it becomes current. wallClockStart is not used on this branch.
    s.executor->setTimeZone(options.timeZone);
  }
  dispatch::Executor::setCurrent(s.executor.get());
  gCurrent = this;
}

Process::~Process() {
  Services& s = *services_;
  // An exception still marked on this thread may hold this process's objects.
  objc::forgetExceptionMark();
  // The executor goes first: its threads stop and pending tasks are dropped (their captures released) while
  // every service still exists. Singletons therefore must not dispatch from their destructors.
  s.executor.reset();
  dispatch::Executor::setCurrent(nullptr);
  {
    // The list is swapped out under the lock and emptied outside it, so a destructor that asks for
    // another singleton does not block on a mutex its own thread holds. Popping from the back
    // fixes the order as newest first, which a vector's own destruction does not promise.
    std::vector<std::shared_ptr<void>> singletons;
    {
      std::lock_guard lock(singletonMutex_);
      singletons.swap(singletons_);
    }
    while (!singletons.empty()) singletons.pop_back();
  }
  s.runtime.reset();
  foundation::ClassRegistry::setCurrent(nullptr);
  s.archiveClasses.reset();
  foundation::NotificationCenter::setDefault(nullptr);
  s.notifications.reset();
  // Must run while the sandbox still exists, so that values set during this run are there for a
  // relaunch.
  if (s.defaults) s.defaults->synchronize();
  foundation::UserDefaults::setStandard(nullptr);
  s.defaults.reset();
  foundation::Sandbox::setCurrent(nullptr);
  s.sandbox.reset();
  if (s.ownsRoot) {
    // The error_code overload reports failure instead of throwing, and an exception leaving a
    // destructor would terminate the program.
    std::error_code ec;
    std::filesystem::remove_all(s.root, ec);
  }
  foundation::RandomSource::setCurrent(nullptr);
  s.random.reset();
  foundation::SystemLog::setCurrent(nullptr);
  s.log.reset();
  // Injected file faults belong to the process that set them up.
  s.fileFaults.reset();
  gCurrent = nullptr;
}

// The lock covers only the lookup. The instance is made later under the slot's own flag, so a
// factory may ask for another type. The reference stays valid after unlocking because slots are
// heap-allocated and not erased while the process lives.
Process::Slot& Process::slotFor(std::type_index type) {
  std::lock_guard lock(singletonMutex_);
  auto& slot = slots_[type];
  if (!slot) slot = std::make_unique<Slot>();
  return *slot;
}

// Runs after the factory returns, so an instance made inside another's constructor is stored first
// and destroyed later than the one that uses it.
void Process::adopt(std::shared_ptr<void> instance) {
  std::lock_guard lock(singletonMutex_);
  singletons_.push_back(std::move(instance));
}

Process& Process::current() {
  if (!gCurrent) die("no process is running");
  return *gCurrent;
}
Process* Process::currentOrNull() {
  return gCurrent;
}

objc::Runtime& Process::runtime() {
  return *services_->runtime;
}
// The destructor resets the executor before it releases the singletons, so this must not be called
// from their destructors.
dispatch::Executor& Process::executor() {
  return *services_->executor;
}
// Returns to its caller, so the calling task runs on to its end. A later request returns early and
// changes nothing. The lock is released before halt() is called.
void Process::exit(int status, std::string reason) {
  {
    std::lock_guard lock(exitMutex_);
    if (exitRequest_) return;
    exitRequest_ = ExitRequest{status, std::move(reason)};
  }
  if (services_->simulated) services_->simulated->halt();
}

// Returns a copy made under the lock, so the caller can read it while another thread calls exit().
std::optional<Process::ExitRequest> Process::exitRequest() const {
  std::lock_guard lock(exitMutex_);
  return exitRequest_;
}

dispatch::SimulatedExecutor& Process::simulated() {
  if (!services_->simulated) die("this process runs the threaded executor");
  return *services_->simulated;
}
dispatch::ThreadedExecutor& Process::threaded() {
  if (!services_->threaded) die("this process runs the simulated executor");
  return *services_->threaded;
}
foundation::Sandbox& Process::sandbox() {
  return *services_->sandbox;
}
foundation::UserDefaults& Process::userDefaults() {
  return *services_->defaults;
}
foundation::NotificationCenter& Process::notificationCenter() {
  return *services_->notifications;
}
foundation::SystemLog& Process::systemLog() {
  return *services_->log;
}
foundation::RandomSource& Process::random() {
  return *services_->random;
}
foundation::FileFaults& Process::fileFaults() {
  return *services_->fileFaults;
}
foundation::ClassRegistry& Process::archiveClasses() {
  return *services_->archiveClasses;
}
const std::filesystem::path& Process::sandboxRoot() const {
  return services_->root;
}

}  // namespace platform
