// platform::Process: one simulated app process.
//
// A process owns its object runtime, its executor (and so its clocks), its sandbox, user defaults,
// notification centre, system log, random source, archive class registry, injected file faults and the
// plugin's singletons, and installs them as the current ones while it lives. One process exists at a time. A
// relaunch is a new Process over the same sandbox root; nothing else survives.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace dispatch {
class Executor;
class SimulatedExecutor;
class ThreadedExecutor;
}  // namespace dispatch
namespace objc {
class Runtime;
}  // namespace objc
namespace foundation {
class Sandbox;
class UserDefaults;
class NotificationCenter;
class SystemLog;
class RandomSource;
class ClassRegistry;
class FileFaults;
}  // namespace foundation

namespace platform {

struct ProcessOptions {
  enum class ExecutorKind { Simulated, Threaded };
  ExecutorKind executor = ExecutorKind::Simulated;
  // The sandbox root. Empty: a fresh temporary root that the process removes when it ends.
  std::filesystem::path sandboxRoot = {};
  // Simulated executor only: the wall clock at start (seconds since 1970).
  double wallClockStart = 1798761600.0;  // 2027-01-01 00:00:00 UTC
  std::string timeZone = "UTC";
  // A seed makes UUIDs and random numbers repeat; none draws from the system.
  std::optional<uint64_t> randomSeed = {};
  int workerThreads = 4;  // threaded executor only
};

class Process {
 public:
  explicit Process(ProcessOptions options = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // The live process. Aborts with a message when there is none.
  static Process& current();
  static Process* currentOrNull();

  objc::Runtime& runtime();
  dispatch::Executor& executor();
  // The simulated executor; aborts when the process runs the threaded one.
  dispatch::SimulatedExecutor& simulated();
  dispatch::ThreadedExecutor& threaded();
  foundation::Sandbox& sandbox();
  foundation::UserDefaults& userDefaults();
  foundation::NotificationCenter& notificationCenter();
  foundation::SystemLog& systemLog();
  foundation::RandomSource& random();
  foundation::ClassRegistry& archiveClasses();
  // The failures tests inject into this process's file operations, and its write counts; they end with it.
  foundation::FileFaults& fileFaults();
  const std::filesystem::path& sandboxRoot() const;

  // exit(): the app ends itself. The request is recorded (the first one only) and, under the simulated
  // executor, no further task runs; whoever drives the process ends it when it sees the request. The
  // reason says why, for whoever reads the record.
  struct ExitRequest {
    int status = 0;
    std::string reason;
  };
  void exit(int status, std::string reason);
  std::optional<ExitRequest> exitRequest() const;

  // The process-wide instance of T, made by `make` on first use (thread-safe) and kept until the process
  // ends. Each type is made under its own once-flag, so one singleton's constructor may use others (or
  // dispatch and wait) without holding up unrelated ones. Singletons are destroyed before the services they
  // may use, in the reverse order of their creation.
  template <class T, class Make>
  T& singleton(Make&& make) {
    Slot& slot = slotFor(std::type_index(typeid(T)));
    std::call_once(slot.once, [&] {
      std::unique_ptr<T> made = make();
      slot.instance = made.get();
      adopt(std::shared_ptr<void>(made.release(), [](void* p) { delete static_cast<T*>(p); }));
    });
    return *static_cast<T*>(slot.instance);
  }

 private:
  struct Services;
  std::unique_ptr<Services> services_;
  struct Slot {
    std::once_flag once;
    void* instance = nullptr;
  };
  Slot& slotFor(std::type_index type);
  void adopt(std::shared_ptr<void> instance);

  mutable std::mutex exitMutex_;
  std::optional<ExitRequest> exitRequest_;
  std::mutex singletonMutex_;
  std::unordered_map<std::type_index, std::unique_ptr<Slot>> slots_;
  std::vector<std::shared_ptr<void>> singletons_;  // in creation order
};

}  // namespace platform
