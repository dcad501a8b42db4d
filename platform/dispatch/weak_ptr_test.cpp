/*
 * Checks what weak pointers and queue checkers answer on the right queue, on a wrong one and after
 * the owner is gone. Tests on the simulated executor queue tasks, run them and then read what they
 * recorded; threaded ones use semaphores to order the test thread against a worker. Each installs
 * its executor before making owners or checkers, and also compares the off-queue count, because a
 * check on the wrong queue both answers false and is counted.
 */
#include "platform/dispatch/weak_ptr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/queue_checker.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/dispatch/threaded_executor.h"

namespace dispatch {
namespace {

constexpr double kPatience = 10;  // only reached when something is broken

// An object that records its last moments; the factory is its last member.
struct Owner {
  explicit Owner(std::vector<std::string>& log) : tail{log} {}
  // Members are destroyed in reverse order, so the factory goes first and waits for pins; only
  // then does this destructor log. "destroyed" thus marks the end of that wait.
  struct Tail {
    std::vector<std::string>& log;
    ~Tail() { log.push_back("destroyed"); }
  } tail;
  int uses = 0;
  WeakPtrFactory<Owner> weak{this};
};

TEST(WeakPtr, ABoundCallbackDoesNothingOnceItsOwnerIsGone) {
  SimulatedExecutor ex;
  ScopedExecutor installed(ex);
  std::vector<std::string> log;
  auto owner = std::make_unique<Owner>(log);
  Owner* raw = owner.get();
  after(1, mainQueue(), owner->weak.bind([raw] { ++raw->uses; }));
  // Due at 2, beyond the 1.5 the clock is moved to, so it is still pending when the owner goes. It
  // must then be skipped, because raw dangles.
  after(2, mainQueue(), owner->weak.bind([raw] { ++raw->uses; }));
  WeakPtr<Owner> weak = owner->weak.getWeakPtr();
  ex.advanceBy(1.5);
  EXPECT_EQ(raw->uses, 1);
  EXPECT_EQ(weak.get(), raw);
  owner.reset();
  ex.runUntilIdle();
  EXPECT_EQ(weak.get(), nullptr);
  EXPECT_FALSE(weak.pin());
  EXPECT_EQ(log, std::vector<std::string>{"destroyed"});
  EXPECT_EQ(ex.offQueueCount(), 0u);
}

TEST(WeakPtr, ACheckOffTheOwnersQueueIsReportedAndAnswersNull) {
  SimulatedExecutor ex;
  ScopedExecutor installed(ex);
  std::vector<std::string> log;
  Owner owner(log);
  WeakPtr<Owner> weak = owner.weak.getWeakPtr();
  // Being optional, it tells a task that never ran (empty) from one that was answered null.
  std::optional<Owner*> seen;
  bool pinned = false;
  async(globalQueue(), [&] {
    seen = weak.get();
    pinned = static_cast<bool>(weak.pin());  // pinning is how other queues use it
  });
  ex.runUntilIdle();
  EXPECT_EQ(seen, std::optional<Owner*>(nullptr));
  EXPECT_TRUE(pinned);
  // The one report comes from get(); pin() does not consult the checker.
  EXPECT_EQ(ex.offQueueCount(), 1u);
}

TEST(WeakPtr, DestructionWaitsForWorkPinnedOnAnotherThread) {
  ThreadedExecutor ex;
  ScopedExecutor installed(ex);
  std::vector<std::string> log;
  auto owner = std::make_unique<Owner>(log);
  Semaphore pinned, go, finished;
  async(globalQueue(), [&, weak = owner->weak.getWeakPtr()] {
    Pinned<Owner> use = weak.pin();
    pinned.signal();
    go.wait(kPatience);
    if (use) {
      ++use->uses;
      use->tail.log.push_back("used");
    }
    use = {};
    finished.signal();
  });
  // The pin must be held before the reset below; otherwise the owner could be gone first and the
  // worker would get an empty guard.
  ASSERT_TRUE(pinned.wait(kPatience));
  // Must come before the reset, which blocks this thread until the worker, itself waiting for go,
  // unpins.
  go.signal();
  owner.reset();  // returns only once the worker let go
  EXPECT_EQ(log, (std::vector<std::string>{"used", "destroyed"}));
  // The task uses the semaphores by reference, so they must stay in scope until it reaches its
  // last step.
  EXPECT_TRUE(finished.wait(kPatience));
  EXPECT_EQ(ex.offQueueCount(), 0u);
}

TEST(QueueChecker, WhereEachQueueCounts) {
  SimulatedExecutor ex;
  ScopedExecutor installed(ex);
  QueueRef store = createSerialQueue("store");
  QueueChecker onMain = QueueChecker::main();
  QueueChecker onStore(store);
  struct Seen {
    bool main = false, store = false, mainWithoutChecker = false;
  };
  auto probe = [&](Seen& s) {
    s.main = onMain.check("main work");
    s.store = onStore.check("store work");
    s.mainWithoutChecker = checkMainQueue("main work without a checker");
  };
  Seen outside, inMain, inGlobal, inStore, syncedOntoStore;
  probe(outside);
  async(mainQueue(), [&] { probe(inMain); });
  async(globalQueue(), [&] { probe(inGlobal); });
  async(store, [&] { probe(inStore); });
  async(mainQueue(), [&] { sync(store, [&] { probe(syncedOntoStore); }); });
  ex.runUntilIdle();
  struct Case {
    const char* where;
    Seen seen;
    bool main, store;
  };
  for (const Case& c :
       {Case{"test code on the main thread", outside, true, false},
        Case{"main queue task", inMain, true, false}, Case{"global queue task", inGlobal, false, false},
        Case{"store queue task", inStore, false, true},
        Case{"sync from main onto the store", syncedOntoStore, false, true}}) {
    SCOPED_TRACE(c.where);
    EXPECT_EQ(c.seen.main, c.main);
    EXPECT_EQ(c.seen.mainWithoutChecker, c.main);
    EXPECT_EQ(c.seen.store, c.store);
  }
  // Each probe makes three checks. False answers: one outside, one in main, three in global, two
  // in store and two when synced, so 1 + 1 + 3 + 2 + 2 = 9.
  EXPECT_EQ(ex.offQueueCount(), 9u) << "each false answer was reported";
}

TEST(QueueChecker, ThreadedWorkerIsOffTheMainQueueAndNoExecutorPassesAll) {
  std::optional<QueueChecker> onMain;
  {
    ThreadedExecutor ex;
    ScopedExecutor installed(ex);
    onMain = QueueChecker::main();
    // Starts true, so only the worker's own answer can turn it false.
    std::atomic<bool> onWorker{true};
    Semaphore done;
    async(globalQueue(), [&] {
      onWorker = onMain->check("main work");
      done.signal();
    });
    ASSERT_TRUE(done.wait(kPatience));
    EXPECT_FALSE(onWorker.load());
    EXPECT_TRUE(onMain->check("main work")) << "the thread that made the executor";
    EXPECT_EQ(ex.offQueueCount(), 1u);
  }
  EXPECT_TRUE(onMain->check("main work at the process's end"));
  EXPECT_TRUE(checkMainQueue("main work without a checker at the process's end"));
}

}  // namespace
}  // namespace dispatch
