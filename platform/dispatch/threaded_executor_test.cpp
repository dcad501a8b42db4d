/*
 * Exercises the threaded executor on real threads and the real clock, through the free dispatch
 * functions and, where a test needs the main loop or the crash record, through the executor
 * itself. Work is posted from the test's thread, from extra threads and from other tasks, and
 * plain variables written on a queue are read back through a sync onto it or after an atomic flag.
 * Main-queue tasks posted from elsewhere run only while the test drives the main loop. Tests about
 * shutdown destroy the executor partway and then check what ran and what was released.
 */
#include "platform/dispatch/threaded_executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/dispatch/dispatch.h"
#include "platform/objc/code_owner.h"
#include "platform/objc/exception.h"

namespace dispatch {
namespace {

// Generous: only reached when something is broken.
constexpr double kPatience = 10;

// The executor takes the thread that constructs it as its main thread, so building it in the
// fixture lets the test body drive the main loop.
class DispatchThreaded : public ::testing::Test {
 protected:
  // Optional so that a test can destroy the executor with reset() and go on to inspect the
  // results.
  std::optional<ThreadedExecutor> ex{std::in_place};
  std::optional<ScopedExecutor> installed{std::in_place, *ex};
};

TEST_F(DispatchThreaded, SerialQueueRunsOneTaskAtATimeFromManyPosters) {
  constexpr int kPosters = 4, kPerPoster = 500;
  QueueRef counterQueue = createSerialQueue("counter");
  int counter = 0;  // no lock: only the serial queue touches it
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&] {
      for (int i = 0; i < kPerPoster; ++i) {
        async(counterQueue, [&] {
          // fetch_add returns the previous value, so anything but 0 means another task of this
          // queue was still inside.
          if (inside.fetch_add(1) != 0) overlapped = true;
          ++counter;
          inside.fetch_sub(1);
        });
      }
    });
  }
  // Once the posters have joined, all 4 * 500 = 2000 tasks are queued, so the sync below lands
  // behind the last of them.
  for (std::thread& t : posters) t.join();
  int seen = -1;
  sync(counterQueue, [&] { seen = counter; });  // queued behind every async
  EXPECT_EQ(seen, kPosters * kPerPoster);
  EXPECT_FALSE(overlapped);
}

TEST_F(DispatchThreaded, SerialQueueKeepsPostingOrderAndSyncSeesEarlierAsync) {
  QueueRef q = createSerialQueue("ordered");
  std::vector<int> order;
  for (int i = 0; i < 200; ++i) async(q, [&order, i] { order.push_back(i); });
  size_t seenCount = 0;
  QueueRef seenQueue;
  bool inlineRan = false;
  sync(q, [&] {
    seenCount = order.size();
    seenQueue = currentQueue();
    // The outer sync pushed a frame for `q` on this thread, and the inner one finds it there
    // instead of queueing for a turn.
    sync(q, [&] { inlineRan = true; });  // on its own queue: inline, not a deadlock
  });
  EXPECT_EQ(seenCount, 200u);
  EXPECT_EQ(seenQueue, q);
  EXPECT_TRUE(inlineRan);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(order[i], i);
}

TEST_F(DispatchThreaded, EveryWorkerWaitingToSyncOntoOneSerialQueueGetsItsTurn) {
  // Each worker, and the main thread, syncs onto the same queue again and again, so that at times every one
  // of them waits for a turn and no worker is free to hand it over.
  QueueRef q = createSerialQueue("store");
  // The fixture's executor has 4 workers, so at most four of the eight tasks compete at once, plus
  // the main thread: (8 + 1) * 200 = 1800 increments in the end.
  constexpr int kTasks = 8, kSyncs = 200;
  std::atomic<int> finished{0};
  int total = 0;  // only touched on q
  for (int t = 0; t < kTasks; ++t) {
    async(globalQueue(), [&] {
      for (int i = 0; i < kSyncs; ++i) sync(q, [&] { ++total; });
      ++finished;
    });
  }
  for (int i = 0; i < kSyncs; ++i) sync(q, [&] { ++total; });
  ASSERT_TRUE(ex->runMainLoopUntil([&] { return finished.load() == kTasks; }, kPatience));
  int seen = 0;
  sync(q, [&] { seen = total; });
  EXPECT_EQ(seen, (kTasks + 1) * kSyncs);
}

TEST_F(DispatchThreaded, QueueSpecificValuesAreReadOnTheQueuesOwnThreads) {
  static const char kKey = 0;
  static char markA = 'a', markB = 'b';
  QueueRef a = createSerialQueue("A"), b = createSerialQueue("B");
  setSpecific(a, &kKey, &markA);
  setSpecific(b, &kKey, &markB);
  std::atomic<int> wrong{0};
  auto expect = [&](void* mark) {
    if (getSpecific(&kKey) != mark) ++wrong;
  };
  std::vector<std::thread> posters;
  for (int p = 0; p < 4; ++p) {
    posters.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        async(a, [&] { expect(&markA); });
        async(b, [&] {
          expect(&markB);
          // The nested sync runs on this thread with `a` as the innermost frame, so `a`'s mark is
          // read; when it returns the frame is popped and `b`'s mark shows again.
          sync(a, [&] { expect(&markA); });
          expect(&markB);
        });
        async(globalQueue(), [&] { expect(nullptr); });
      }
    });
  }
  for (std::thread& t : posters) t.join();
  // Empty syncs serve as barriers: with the posters joined, each returns only after the 4 * 200 =
  // 800 async tasks of its queue.
  sync(b, [] {});
  sync(a, [] {});
  EXPECT_EQ(getSpecific(&kKey), nullptr);  // the test's own thread runs no queue
  EXPECT_EQ(wrong.load(), 0);

  // A queue of another executor takes no value from this one.
  ThreadedExecutor other(1);
  QueueRef foreign = other.createSerialQueue("foreign");
  setSpecific(foreign, &kKey, &markA);
  // Starts non-null, so a null afterwards proves that the task ran and found no value.
  void* seen = &markB;
  other.sync(foreign, [&] { seen = other.getSpecific(&kKey); });
  EXPECT_EQ(seen, nullptr);
}

TEST_F(DispatchThreaded, SyncFromAWorkerOntoTheMainQueueWhileTheMainLoopRuns) {
  std::atomic<bool> done{false};
  bool ranOnMain = false;
  QueueRef ranOn;
  int valueAfterSync = 0;
  async(globalQueue(), [&] {
    int value = 0;
    // The sync blocks until the main loop has finished the task, which is why it may write to a
    // local on the worker's stack.
    sync(mainQueue(), [&] {
      ranOnMain = isMainThread();
      ranOn = currentQueue();
      value = 7;
    });
    valueAfterSync = value;
    // Stored last: seeing it true makes the plain variables written before it readable on the main
    // thread.
    done = true;
  });
  ASSERT_TRUE(ex->runMainLoopUntil([&] { return done.load(); }, kPatience));
  EXPECT_TRUE(ranOnMain);
  EXPECT_EQ(ranOn, mainQueue());
  EXPECT_EQ(valueAfterSync, 7);
}

TEST_F(DispatchThreaded, SyncOntoTheMainQueueFromTheMainThreadRunsInline) {
  bool ran = false;
  sync(mainQueue(), [&] { ran = isMainThread(); });
  EXPECT_TRUE(ran);
}

TEST_F(DispatchThreaded, SemaphoreTimesOutOrIsSignalledInRealTime) {
  Semaphore never;
  EXPECT_FALSE(never.wait(0.02));

  Semaphore signalled;
  async(globalQueue(), [&] { signalled.signal(); });
  EXPECT_TRUE(signalled.wait(kPatience));

  // The two initial counts satisfy two waits without blocking; the third finds none left and times
  // out.
  Semaphore counted(2);
  EXPECT_TRUE(counted.wait(0));
  EXPECT_TRUE(counted.wait(0));
  EXPECT_FALSE(counted.wait(0.01));
}

TEST_F(DispatchThreaded, DelayedWorkAndTimersFireOnTheirQueues) {
  QueueRef q = createSerialQueue("timers");
  static const char kKey = 0;
  static char mark = 'q';
  setSpecific(q, &kKey, &mark);
  std::atomic<int> fired{0};
  std::atomic<bool> timerOnQueue{true};
  TimerRef timer = scheduleRepeatingTimer(0.005, q, [&] {
    if (getSpecific(&kKey) != &mark) timerOnQueue = false;
    ++fired;
  });
  bool afterRanOnMain = false;
  std::atomic<bool> afterRan{false};
  after(0.01, mainQueue(), [&] {
    afterRanOnMain = isMainThread();
    afterRan = true;
  });
  ASSERT_TRUE(ex->runMainLoopUntil([&] { return afterRan && fired >= 3; }, kPatience));
  timer->invalidate();
  EXPECT_FALSE(timer->isValid());
  EXPECT_TRUE(afterRanOnMain);
  EXPECT_TRUE(timerOnQueue);
}

TEST_F(DispatchThreaded, DestructionReleasesBlockedCallersAndJoins) {
  std::atomic<int> blocked{0};
  std::atomic<bool> mainSyncRan{false};
  // Starts true, so false afterwards can only come from the wait having given up.
  std::atomic<bool> waitResult{true};
  async(globalQueue(), [&] {
    ++blocked;
    sync(mainQueue(), [&] { mainSyncRan = true; });  // the main loop never runs
  });
  async(globalQueue(), [&] {
    ++blocked;
    Semaphore never;
    waitResult = never.wait();
  });
  while (blocked.load() < 2) std::this_thread::yield();
  // `blocked` rises just before each blocking call, so shutdown may also come first; the sync then
  // sees the executor stopping and drops its task.
  ex.reset();  // must return, with both workers released
  EXPECT_FALSE(mainSyncRan);
  EXPECT_FALSE(waitResult);
}

// A worker's task that throws crashes the process: the main loop stops, blocked callers are released into
// the unwinding, and nothing posted afterwards runs.
TEST_F(DispatchThreaded, AnExceptionLeavingAWorkersTaskCrashesTheProcess) {
  std::atomic<bool> syncReturned{false};
  std::atomic<bool> waiterTerminated{false};
  Semaphore waiting;
  async(globalQueue(), [&] {
    waiting.signal();
    try {
      Semaphore never;
      never.wait();
    } catch (const objc::Termination&) {
      waiterTerminated = true;
      // Rethrown so that the unwinding reaches the worker's loop, which absorbs it and then waits
      // for shutdown.
      throw;
    }
  });
  ASSERT_TRUE(waiting.wait(kPatience));
  QueueRef q = createSerialQueue("crashing");
  // The owner is recorded when the task is posted, so the crash is put down to Library although
  // the task raises later, on a worker.
  objc::runAs(objc::CodeOwner::Library,
              [&] { async(q, [] { objc::raise("NSRangeException", "index 9"); }); });
  // The condition never holds; the loop returns false early because it stops once the crash is
  // recorded.
  EXPECT_FALSE(ex->runMainLoopUntil([] { return false; }, kPatience));
  ASSERT_TRUE(ex->crash().has_value());
  EXPECT_EQ(ex->crash()->name, "NSRangeException");
  EXPECT_EQ(ex->crash()->reason, "index 9");
  EXPECT_EQ(ex->crash()->queue, "crashing");
  EXPECT_EQ(ex->crash()->raisedIn, objc::CodeOwner::Library);
  EXPECT_THROW(sync(q, [&] { syncReturned = true; }), objc::Termination);
  std::atomic<bool> ranAfter{false};
  async(globalQueue(), [&] { ranAfter = true; });
  // Joins the workers, so the flags checked below can no longer change.
  ex.reset();
  EXPECT_FALSE(syncReturned);
  EXPECT_FALSE(ranAfter);
  EXPECT_TRUE(waiterTerminated);
}

TEST_F(DispatchThreaded, DestructionDropsWhatNeverRan) {
  auto ran = std::make_shared<std::atomic<int>>(0);
  QueueRef q = createSerialQueue("late");
  for (int i = 0; i < 100; ++i) {
    async(q, [ran, q] {
      ++*ran;
      async(q, [ran] { ++*ran; });
    });
  }
  // Long enough not to come due during the test, yet short of the limit beyond which a delay is
  // discarded at once, so the task really is held until shutdown.
  after(1000, q, [ran] { ++*ran; });
  TimerRef timer = scheduleRepeatingTimer(1000, q, [ran] { ++*ran; });
  ex.reset();
  // At most 100 outer tasks and the 100 they post; shutdown may cut in anywhere, so only the upper
  // bound is certain.
  EXPECT_LE(ran->load(), 200);
  EXPECT_EQ(ran.use_count(), 1);  // every task that never ran was destroyed with the executor
  // Shutdown invalidates the pending timer, which frees its task even though `timer` still refers
  // to it.
  EXPECT_FALSE(timer->isValid());
}

}  // namespace
}  // namespace dispatch
