/*
 * Checks the lifetime rules of platform::Process: what it installs, what ends with it and what a
 * relaunch finds again. Since a second live process would abort, tests that look past the end of
 * one put it in an inner block and let it close first. State that must outlast a process, such as
 * a sandbox or a root path, is declared outside that block.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include "platform/dispatch/executor.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/objc/runtime.h"

namespace platform {
namespace {

// The static counts outlive any process, so they can show what happened after one has ended. value
// tells a kept instance from a fresh one, which starts at 0.
struct Counter {
  static inline int made = 0;
  static inline int destroyed = 0;
  int value = 0;
  Counter() { ++made; }
  ~Counter() { ++destroyed; }
};

TEST(Process, InstallsItsServicesAsTheCurrentOnes) {
  {
    // The checks compare addresses: the global accessors must give the very objects this process
    // owns, not equal ones.
    Process p;
    EXPECT_EQ(&Process::current(), &p);
    EXPECT_EQ(&dispatch::Executor::current(), &p.executor());
    EXPECT_EQ(&objc::Runtime::current(), &p.runtime());
    EXPECT_NE(objc::getClass("NSObject"), nullptr);
    EXPECT_EQ(&foundation::Sandbox::current(), &p.sandbox());
    EXPECT_EQ(&foundation::UserDefaults::standard(), &p.userDefaults());
    EXPECT_EQ(&foundation::NotificationCenter::defaultCenter(), &p.notificationCenter());
    EXPECT_TRUE(std::filesystem::is_directory(p.sandbox().applicationSupportDirectory()));
  }
  EXPECT_EQ(Process::currentOrNull(), nullptr);
  EXPECT_EQ(dispatch::Executor::currentOrNull(), nullptr);
  EXPECT_EQ(foundation::Sandbox::currentOrNull(), nullptr);
  EXPECT_EQ(objc::Runtime::currentOrNull(), nullptr);
}

TEST(Process, SingletonsAreMadeOncePerProcessAndEndWithIt) {
  // Other tests here also create Counter objects, so the counts start from zero whatever ran
  // before.
  Counter::made = Counter::destroyed = 0;
  {
    Process p;
    auto make = [] { return std::make_unique<Counter>(); };
    // The 7 is written through the returned reference. The second call passes the factory again,
    // but must find the same instance and leave made at 1.
    p.singleton<Counter>(make).value = 7;
    EXPECT_EQ(p.singleton<Counter>(make).value, 7);
    EXPECT_EQ(Counter::made, 1);
  }
  EXPECT_EQ(Counter::destroyed, 1);
  Process next;
  EXPECT_EQ(next.singleton<Counter>([] { return std::make_unique<Counter>(); }).value, 0);
}

// Its constructor asks for a Counter while its own once-flag is still held, which would deadlock
// if one lock covered the making of all singletons.
struct Outer {
  int innerValue;
  Outer()
      : innerValue(Process::current().singleton<Counter>([] { return std::make_unique<Counter>(); }).value) {}
};

TEST(Process, ASingletonMayUseAnotherWhileBeingMade) {
  Process p;
  // Counter is made first and set to 3, so Outer has to read the existing instance; a newly made
  // one would give 0.
  p.singleton<Counter>([] { return std::make_unique<Counter>(); }).value = 3;
  EXPECT_EQ(p.singleton<Outer>([] { return std::make_unique<Outer>(); }).innerValue, 3);
}

TEST(Process, InjectedFileFaultsEndWithTheProcess) {
  // Owns the directory for the whole test. Both processes get its root explicitly, so neither
  // removes it when it ends.
  foundation::TempSandbox keep;
  auto file = keep->documentsDirectory() / "x";
  {
    Process p(ProcessOptions{.sandboxRoot = keep.root()});
    p.fileFaults().failPath(file, foundation::FileFaults::Operation::Write);
    EXPECT_FALSE(foundation::writeFileAtomically(file, objc::Data{1}).ok());
  }
  Process next(ProcessOptions{.sandboxRoot = keep.root()});
  // The same path and the same bytes as the refused write, so only the end of the first process
  // can explain the success.
  EXPECT_TRUE(foundation::writeFileAtomically(file, objc::Data{1}).ok());
}

TEST(Process, RelaunchOverTheSameSandboxKeepsFilesAndDefaults) {
  foundation::TempSandbox keep;
  auto root = keep.root();
  {
    Process first(ProcessOptions{.sandboxRoot = root});
    auto file = first.sandbox().documentsDirectory() / "note.txt";
    ASSERT_TRUE(foundation::writeFileAtomically(file, objc::Data{'h', 'i'}).ok());
    // The test never synchronizes; the value reaches the second process because ending the first
    // one writes the defaults out.
    first.userDefaults().setObject("launches", objc::Value(1));
  }
  Process second(ProcessOptions{.sandboxRoot = root});
  EXPECT_TRUE(foundation::fileExists(second.sandbox().documentsDirectory() / "note.txt"));
  EXPECT_EQ(second.userDefaults().objectForKey("launches"), objc::Value(1));
}

TEST(Process, OwnTemporaryRootIsRemovedAtTheEnd) {
  std::filesystem::path root;
  {
    Process p;
    // Copied, because sandboxRoot() returns a reference into the process, which is gone when the
    // path is checked.
    root = p.sandboxRoot();
    EXPECT_TRUE(std::filesystem::exists(root));
  }
  EXPECT_FALSE(std::filesystem::exists(root));
}

TEST(Process, SimulatedClockAndZoneComeFromTheOptions) {
  Process p(ProcessOptions{.wallClockStart = 1798700000.0, .timeZone = "Asia/Shanghai"});
  EXPECT_DOUBLE_EQ(p.executor().wallNow(), 1798700000.0);
  EXPECT_EQ(p.executor().timeZone(), "Asia/Shanghai");
  // Simulated time moves only when driven, so the wall clock reads exactly 5 seconds more.
  p.simulated().advanceBy(5);
  EXPECT_DOUBLE_EQ(p.executor().wallNow(), 1798700005.0);
}

TEST(Process, ExitIsRecordedOnceAndNothingRunsAfterIt) {
  Process p;
  std::vector<std::string> ran;
  dispatch::QueueRef main = p.executor().mainQueue();
  p.executor().async(main, [&] {
    ran.push_back("before");
    // exit() returns, so the rest of this task still runs, and the second request with status 1
    // must leave the first untouched.
    p.exit(0, "declined");
    p.exit(1, "second");
    ran.push_back("rest of the exiting task");
  });
  p.executor().async(main, [&] { ran.push_back("queued before the exit"); });
  // Due at 1 second, well inside the 5-second advance, so only the halt can keep it from running.
  // The neighbouring tasks cover work already queued and work posted afterwards.
  p.executor().after(1, main, [&] { ran.push_back("due later"); });
  EXPECT_FALSE(p.exitRequest());
  p.simulated().advanceBy(5);
  p.executor().async(main, [&] { ran.push_back("posted after the exit"); });
  p.simulated().runUntilIdle();

  EXPECT_EQ(ran, (std::vector<std::string>{"before", "rest of the exiting task"}));
  ASSERT_TRUE(p.exitRequest());
  EXPECT_EQ(p.exitRequest()->status, 0);
  EXPECT_EQ(p.exitRequest()->reason, "declined");
}

}  // namespace
}  // namespace platform
