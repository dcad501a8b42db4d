/*
 * Checks the dispatch functions on the simulated executor, where all queues run on the test's own
 * thread and timer time moves as the test advances it or a task waits. The usual path is to post
 * work, run it with runDueTasks, advanceBy, advanceTo or runUntilIdle, then compare what was
 * logged with the expected names and times. DispatchWorld installs the executor and holds the log,
 * and the fixture inherits it. Tests that need a fresh clock or a separate crash build another
 * executor or world, which is current until its scope ends.
 */
#include "platform/dispatch/dispatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dispatch/executor.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/objc/code_owner.h"
#include "platform/objc/exception.h"
#include "platform/objc/guarded.h"

namespace dispatch {
namespace {

constexpr double kStart = 1798761600.0;  // 2027-01-01 00:00:00 UTC
constexpr double kForever = std::numeric_limits<double>::infinity();

// A simulated executor installed as the current one, a few queues and a log of what ran.
struct DispatchWorld {
  // `at` is timer time, which starts at 0 and ignores changes of the wall clock. Times are
  // compared exactly, which works because the tests log at due times that binary fractions hold
  // exactly.
  struct Run {
    std::string what;
    double at;
    bool operator==(const Run&) const = default;
  };

  // Three names are reserved for the shared queues. Any other name gets a serial queue on first
  // use and the same one afterwards, so tasks posted to "A" at different places share one order.
  QueueRef queue(const std::string& name) {
    if (name == "main") return mainQueue();
    if (name == "global") return globalQueue();
    if (name == "background") return globalQueue(Priority::Background);
    auto& q = serial[name];
    if (!q) q = createSerialQueue(name);
    return q;
  }
  // The time is read when the task runs, not when it is posted. The task keeps a pointer to this
  // world, so it must not run after the world is gone.
  Task note(std::string what) {
    return [this, what] { runs.push_back(Run{what, ex.timerNow()}); };
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Run& r : runs) out.push_back(r.what);
    return out;
  }

  // The order of these members matters: the executor is constructed before it is installed, and on
  // the way out the timers, the log and the queues go first, then the installation, then the
  // executor itself.
  SimulatedExecutor ex{kStart};
  ScopedExecutor installed{ex};
  std::map<std::string, QueueRef> serial;
  std::vector<Run> runs;
  // Keeps the handle of a timer that a case starts inside a lambda beyond the end of that lambda.
  std::vector<TimerRef> timers;
};

// The aliases further down name this same fixture, so they group the tests into suites without
// adding any setup.
class SimulatedDispatch : public ::testing::Test, public DispatchWorld {
 protected:
  using Run = DispatchWorld::Run;  // not the test's Run()
};

using DispatchOrdering = SimulatedDispatch;

// Eleven posts over five queues, all due at time 0, must come out exactly as they went in. A
// scheduler that drained one queue after another would group the labels by queue and fail.
TEST_F(DispatchOrdering, EqualDueTimesRunInPostingOrderAcrossQueues) {
  // async, after(0) and a negative delay are all "due now" and keep their posting order, whatever the queue.
  struct Post {
    const char* queue;
    double delay;  // NaN: async
  };
  // NaN compares unequal to everything, itself included, so the loop has to use isnan to recognise
  // it.
  const double kAsync = std::nan("");
  const std::vector<Post> posts = {{"main", kAsync}, {"A", kAsync},      {"global", 0},
                                   {"B", kAsync},    {"main", -1},       {"background", 0},
                                   {"A", 0},         {"global", kAsync}, {"B", 0},
                                   {"main", kAsync}, {"A", std::nan("")}};
  std::vector<std::string> expected;
  for (size_t i = 0; i < posts.size(); ++i) {
    // The index makes labels unique: the queue named A gives A#1, A#6 and A#10.
    const std::string label = std::string(posts[i].queue) + "#" + std::to_string(i);
    expected.push_back(label);
    if (std::isnan(posts[i].delay)) {
      async(queue(posts[i].queue), note(label));
    } else {
      after(posts[i].delay, queue(posts[i].queue), note(label));
    }
  }
  // Posting runs nothing by itself; the tasks are still pending until a run call.
  EXPECT_EQ(ex.pendingCount(), posts.size());
  EXPECT_TRUE(ex.runDueTasks());
  EXPECT_EQ(names(), expected);
  // Work with a negative delay is due now and does not turn the clock back.
  EXPECT_EQ(ex.timerNow(), 0);
}

TEST_F(DispatchOrdering, AfterOnSeveralQueuesInterleavesByDueTime) {
  after(3, queue("A"), note("A@3"));
  after(1, queue("main"), note("main@1"));
  after(2, queue("global"), [this] {
    // Calls the noted task at once, inside this one, so the entry carries time 2.
    note("global@2")();
    // Posted later for the same due time as B@3: runs after it.
    after(1, queue("B"), note("B@3-late"));
  });
  after(3, queue("B"), note("B@3"));
  after(1, queue("B"), note("B@1"));
  after(0.5, queue("A"), note("A@0.5"));
  after(3, queue("main"), note("main@3"));

  // The target time is included: the tasks due at 1 run in this call, those due at 2 and 3 stay.
  ASSERT_TRUE(ex.advanceBy(1));
  EXPECT_EQ(names(), (std::vector<std::string>{"A@0.5", "main@1", "B@1"}));
  EXPECT_EQ(ex.timerNow(), 1);

  ASSERT_TRUE(ex.runUntilIdle());
  // B@3-late was posted at time 2 with a delay of 1, so it is due at 3 like three others, but
  // comes last because those were posted at time 0.
  const std::vector<Run> expected = {{"A@0.5", 0.5}, {"main@1", 1}, {"B@1", 1},    {"global@2", 2},
                                     {"A@3", 3},     {"B@3", 3},    {"main@3", 3}, {"B@3-late", 3}};
  EXPECT_EQ(runs, expected);
  EXPECT_EQ(ex.timerNow(), 3);
  EXPECT_EQ(ex.pendingCount(), 0u);
}

TEST_F(DispatchOrdering, AdvanceLeavesTheClockExactlyAtTheTarget) {
  after(2, queue("A"), note("A@2"));
  after(7, queue("A"), note("A@7"));
  EXPECT_TRUE(ex.advanceBy(5));
  // The clock goes on to 5 although the last task ran at 2, so later delays count from the target
  // and not from the last task.
  EXPECT_EQ(ex.timerNow(), 5);
  EXPECT_EQ(names(), std::vector<std::string>{"A@2"});
  // A target in the past still answers true: there was nothing to run and no limit was hit.
  EXPECT_TRUE(ex.advanceTo(3));  // never backwards
  EXPECT_EQ(ex.timerNow(), 5);
  EXPECT_TRUE(ex.advanceTo(7));
  EXPECT_EQ(names(), (std::vector<std::string>{"A@2", "A@7"}));
}

using DispatchSync = SimulatedDispatch;

// The stack grows from A to B and back to A. A sync onto a queue that is already active further
// down runs inline, since waiting for that queue would never end, and currentQueue() must be right
// at each level on the way in and out.
TEST_F(DispatchSync, RunsInlineOnItsOwnQueueAndOnQueuesUpTheStack) {
  QueueRef a = queue("A"), b = queue("B");
  std::vector<std::string> seen;
  async(a, [&] {
    seen.push_back("A begins");
    sync(a, [&] { seen.push_back(currentQueue() == a ? "inner on A" : "inner elsewhere"); });
    sync(b, [&] {
      sync(a, [&] { seen.push_back(currentQueue() == a ? "A again, inline" : "A again, elsewhere"); });
      seen.push_back(currentQueue() == b ? "back on B" : "lost B");
    });
    seen.push_back(currentQueue() == a ? "A ends" : "A lost");
  });
  // Stays behind the whole first task. The inline syncs onto A do not run A's queued work first,
  // as a sync from elsewhere would.
  async(a, [&] { seen.push_back("next A task"); });
  ASSERT_TRUE(ex.runUntilIdle());
  EXPECT_EQ(seen, (std::vector<std::string>{"A begins", "inner on A", "A again, inline", "back on B",
                                            "A ends", "next A task"}));
  // Both inner syncs onto A would never return on the device; each is counted.
  EXPECT_EQ(ex.selfSyncCount(), 2u);
}

// A sync first runs what its serial queue already has due, and nothing more: no work of other
// queues and none that is due later. This holds both outside any task and inside one on the main
// queue.
TEST_F(DispatchSync, SeesEarlierAsyncOnItsQueueOnly) {
  struct Case {
    const char* name;
    bool fromMainTask;
  };
  for (const Case& c : {Case{"from the test", false}, Case{"from a main task", true}}) {
    SCOPED_TRACE(c.name);
    // New queues for each case, so that the second case does not meet work or order left by the
    // first.
    QueueRef store = createSerialQueue("store"), other = createSerialQueue("other");
    // The seen values start at -1, so a sync that never ran its task cannot pass for one that saw
    // 0.
    int value = 0, otherValue = 0, later = 0, seenValue = -1, seenOther = -1, seenLater = -1;
    auto body = [&] {
      async(store, [&] { value = 1; });
      async(other, [&] { otherValue = 1; });
      // Due at time 5 and therefore still 0 when the sync looks, even though it was posted
      // earlier.
      after(5, store, [&] { later = 1; });
      sync(store, [&] {
        seenValue = value;
        seenOther = otherValue;
        seenLater = later;
      });
    };
    if (c.fromMainTask) {
      async(mainQueue(), body);
      ASSERT_TRUE(ex.runDueTasks());
    } else {
      body();
    }
    EXPECT_EQ(seenValue, 1);  // FIFO: the earlier async ran first
    EXPECT_EQ(seenOther, 0);  // another queue's work is not pulled forward
    EXPECT_EQ(seenLater, 0);  // nor this queue's future work
    ASSERT_TRUE(ex.runUntilIdle());
  }
}

using DispatchSemaphore = SimulatedDispatch;

// A waiting main task lets the other queues go on while time passes. With a timeout of 5 the work
// due at 1 and 2 runs during the wait, the main queue's task due at 3 is held, and the work due at
// 9 lies beyond the deadline.
TEST_F(DispatchSemaphore, TimesOutInVirtualTimeWhileOtherQueuesRun) {
  Semaphore never;
  // Starts as the opposite of the expected answer, so that the false below must come from the
  // wait.
  bool result = true;
  double returnedAt = -1;
  std::vector<std::string> ranDuringWait;
  async(mainQueue(), [&] {
    after(1, queue("global"), note("global@1"));
    after(2, queue("A"), note("A@2"));
    after(3, queue("main"), note("main@3"));  // the waiting queue is blocked
    after(9, queue("global"), note("global@9"));
    result = never.wait(5);
    returnedAt = ex.timerNow();
    ranDuringWait = names();
  });
  ASSERT_TRUE(ex.runDueTasks());
  EXPECT_FALSE(result);
  EXPECT_EQ(returnedAt, 5);
  EXPECT_EQ(ranDuringWait, (std::vector<std::string>{"global@1", "A@2"}));
  ASSERT_TRUE(ex.runUntilIdle());
  // main@3 is logged at 5, not at 3: it could start only when the waiting task had returned.
  EXPECT_EQ(runs, (std::vector<Run>{{"global@1", 1}, {"A@2", 2}, {"main@3", 5}, {"global@9", 9}}));
}

// The signal comes from a task on a global queue at `signalAt`. With timeout 10 and a signal at 2
// the wait ends at 2; with timeout 1 it gives up at 1 and leaves the signal for later.
TEST_F(DispatchSemaphore, SignalFromAGlobalTaskEndsTheWait) {
  struct Case {
    bool waitOnGlobal;  // global queues are concurrent: a waiting global task lets another one run
    double timeout;
    double signalAt;
    bool expected;
    double clockAfter;
  };
  const Case cases[] = {
      {false, kForever, 2, true, 2}, {false, 10, 2, true, 2}, {false, 1, 2, false, 1},
      {false, 2, 2, true, 2},  // work due exactly at the deadline still runs first
      {false, 0, 0, true, 0},  // a zero timeout still lets work that is due now run
      {true, kForever, 2, true, 2},  {true, 1, 2, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.waitOnGlobal ? "global" : "main") + " waits, timeout " +
                 std::to_string(c.timeout) + ", signal at " + std::to_string(c.signalAt));
    // A fresh executor per case makes `clockAfter` count from 0.
    SimulatedExecutor local;
    ScopedExecutor use(local);
    Semaphore done;
    // Preset to the wrong answer, so a waiting task that never finished would be noticed.
    bool result = !c.expected;
    double clock = -1;
    async(c.waitOnGlobal ? globalQueue() : mainQueue(), [&] {
      after(c.signalAt, globalQueue(), [&] { done.signal(); });
      result = done.wait(c.timeout);
      clock = local.timerNow();
    });
    ASSERT_TRUE(local.runUntilIdle());
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(clock, c.clockAfter);
  }
}

// A waits in a sync onto B, and B's task waits on the semaphore, so both queues are held. Of four
// tasks due at 1 just C and global run within the 3 seconds; A and B follow after the wait, in the
// order they were posted.
TEST_F(DispatchSemaphore, EverySerialQueueUpTheStackIsBlocked) {
  QueueRef a = queue("A"), b = queue("B"), c = queue("C");
  Semaphore never;
  bool result = true;
  async(a, [&] {
    sync(b, [&] {
      after(1, a, note("A"));
      after(1, b, note("B"));
      after(1, c, note("C"));
      after(1, globalQueue(), note("global"));
      result = never.wait(3);
    });
  });
  ASSERT_TRUE(ex.runDueTasks());
  EXPECT_FALSE(result);
  EXPECT_EQ(names(), (std::vector<std::string>{"C", "global"}));
  EXPECT_TRUE(ex.runUntilIdle());
  EXPECT_EQ(names(), (std::vector<std::string>{"C", "global", "A", "B"}));
}

TEST_F(DispatchSemaphore, WaitingForeverWithNothingRunnableAnswersFalse) {
  // The signal is queued behind the waiting task on its own serial queue: a deadlock, reported, not a hang.
  Semaphore s;
  // True beforehand, so the deadlock has to be what sets it to false.
  bool result = true;
  async(queue("A"), [&] {
    async(queue("A"), [&] { s.signal(); });
    // No other queue has work and there is no timeout to move the clock to, so the executor ends
    // the wait instead of spinning.
    result = s.wait();
  });
  ASSERT_TRUE(ex.runDueTasks());
  EXPECT_FALSE(result);
  // The signal still ran once the waiting task returned, and its count is there for the next wait.
  EXPECT_EQ(ex.pendingCount(), 0u);
  // The late signal left a count of 1: the first wait takes it, the second finds 0.
  EXPECT_TRUE(s.wait(0));
  EXPECT_FALSE(s.wait(0));
}

// The initial 1 and one signal make two waits that succeed at once. The third finds 0 and uses up
// its timeout, which moves the clock to 1.
TEST_F(DispatchSemaphore, CountsEverySignal) {
  Semaphore s(1);
  s.signal();
  EXPECT_TRUE(s.wait(0));
  EXPECT_TRUE(s.wait(0));
  EXPECT_FALSE(s.wait(1));
  EXPECT_EQ(ex.timerNow(), 1);
}

// The main thread is always running the main queue: code on it that waits, inside a main-queue task or not
// (a test's own code, an event handler), holds that queue, while other queues' work runs. What ran, when,
// and what each wait answered.
TEST_F(DispatchSemaphore, AWaitOnTheMainThreadHoldsTheMainQueue) {
  // `act` works on a world of its own, posts the work and makes the wait itself. `expected` must
  // match the whole log, times and order included, so a task that ran too early fails the case as
  // much as one that is absent.
  struct Case {
    const char* name;
    std::function<void(DispatchWorld&)> act;
    std::vector<Run> expected;
    const char* deadlock;  // what the one reported deadlock says; null: none
  };
  // Notes "label=<answer>" at the moment a wait answers.
  auto answered = [](DispatchWorld& t, const std::string& label, bool answer) {
    t.runs.push_back(Run{label + "=" + (answer ? "true" : "false"), t.ex.timerNow()});
  };
  // In the first case the main block that would signal is due at 0 but held until the wait gives
  // up at 5, so it is logged at 5, after the answer. In the case of a sync from another thread the
  // sync is asked for at 1 and starts at 8, when the timed wait is over. Its signal is then too
  // late for that wait, but the next one finds the count and succeeds even with a timeout of 0.
  const std::vector<Case> cases = {
      {"a timed wait outside any task, answered by a main-queue block: waits its time out",
       [&](DispatchWorld& t) {
         Semaphore answer;
         async(t.queue("main"), [&] {
           t.runs.push_back(Run{"main", t.ex.timerNow()});
           answer.signal();
         });
         after(1, t.queue("global"), t.note("global"));
         answered(t, "wait", answer.wait(5));
         ASSERT_TRUE(t.ex.runUntilIdle());
       },
       {{"global", 1}, {"wait=false", 5}, {"main", 5}},
       nullptr},
      {"the same inside a main-queue task",
       [&](DispatchWorld& t) {
         Semaphore answer;
         async(t.queue("main"), [&] { answered(t, "wait", answer.wait(5)); });
         async(t.queue("main"), [&] { answer.signal(); });
         ASSERT_TRUE(t.ex.runUntilIdle());
       },
       {{"wait=false", 5}},
       nullptr},
      {"answered by another queue: at once",
       [&](DispatchWorld& t) {
         Semaphore answer;
         after(2, t.queue("global"), [&] { answer.signal(); });
         answered(t, "wait", answer.wait(5));
       },
       {{"wait=true", 2}},
       nullptr},
      {"a wait forever that only the main queue could end",
       [&](DispatchWorld& t) {
         Semaphore answer;
         async(t.queue("main"), [&] { answer.signal(); });
         answered(t, "wait", answer.wait());
       },
       {{"wait=false", 0}},
       "semaphore wait on 'com.apple.main-thread' that nothing left to run can end"},
      {"a sync from the main thread onto a queue whose earlier task waits for the main queue",
       [&](DispatchWorld& t) {
         Semaphore answer;
         async(t.queue("A"), [&] { answered(t, "A's wait", answer.wait(3)); });
         async(t.queue("main"), [&] { answer.signal(); });
         sync(t.queue("A"), t.note("sync"));
       },
       {{"A's wait=false", 3}, {"sync", 3}},
       nullptr},
      {"a sync onto the main queue from another thread: the main thread gives its timed wait up first",
       [&](DispatchWorld& t) {
         Semaphore answer;
         after(1, t.queue("global"), [&] {
           sync(t.queue("main"), [&] {
             t.runs.push_back(Run{"sync on main", t.ex.timerNow()});
             answer.signal();
           });
         });
         answered(t, "wait", answer.wait(8));
         answered(t, "next wait", answer.wait(0));  // the signal came after the timeout
       },
       {{"sync on main", 8}, {"wait=false", 8}, {"next wait=true", 8}},
       nullptr},
      {"a sync onto the main queue while the main thread syncs onto the caller's queue",
       [&](DispatchWorld& t) {
         async(t.queue("A"), [&] { sync(t.queue("main"), t.note("sync on main")); });
         sync(t.queue("A"), t.note("sync onto A"));
       },
       {{"sync on main", 0}, {"sync onto A", 0}},
       "sync onto 'com.apple.main-thread' from 'A' while the main thread waits in a sync onto 'A', which "
       "never "
       "ends"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes the place of the fixture's executor for this round, so clock, queues and reported
    // deadlocks start empty.
    DispatchWorld t;
    c.act(t);
    EXPECT_EQ(t.runs, c.expected);
    std::vector<std::string> deadlocks = t.ex.deadlocks();
    // A case without a deadlock expects an empty list, so a wait that merely times out must not be
    // reported as one.
    EXPECT_EQ(deadlocks, c.deadlock ? std::vector<std::string>{c.deadlock} : std::vector<std::string>{});
  }
}

// A sync onto the main queue from the main thread outside any task is a sync onto the current queue: it runs
// inline, before what the main queue already holds, and is reported.
TEST_F(DispatchSync, OntoTheMainQueueFromTheMainThreadIsOntoTheCurrentQueue) {
  async(mainQueue(), note("queued"));
  sync(mainQueue(), note("sync"));
  // Counted in the same way as a serial queue that syncs onto itself.
  EXPECT_EQ(ex.selfSyncCount(), 1u);
  ASSERT_TRUE(ex.runUntilIdle());
  EXPECT_EQ(names(), (std::vector<std::string>{"sync", "queued"}));
}

using DispatchClock = SimulatedDispatch;

// A delay counts timer time. The wall clock is set a day back, a day ahead and 400 days back while
// a task due at 10 is pending, and each time the task must fire at 10.
TEST_F(DispatchClock, WallClockJumpsLeaveTimersAlone) {
  for (double jump : {-86400.0, 86400.0, -3600.0 * 24 * 400}) {
    SCOPED_TRACE("jump " + std::to_string(jump));
    SimulatedExecutor local(kStart);
    ScopedExecutor use(local);
    double firedAt = -1, wallAtFire = 0;
    after(10, mainQueue(), [&] {
      firedAt = local.timerNow();
      wallAtFire = local.wallNow();
    });
    ASSERT_TRUE(local.advanceBy(3.1));
    EXPECT_EQ(local.wallNow(), kStart + 3.1);
    // Set in the middle of the delay, at timer time 3.1, with 6.9 seconds still to go.
    local.setWallClock(kStart + 3.1 + jump);
    EXPECT_EQ(local.wallNow(), kStart + 3.1 + jump);  // exactly what was set
    EXPECT_EQ(local.timerNow(), 3.1);
    EXPECT_EQ(local.pendingCount(), 1u);
    ASSERT_TRUE(local.advanceTo(9.5));
    // After the jump a day ahead, a delay measured by the wall clock would have fired long before
    // this point.
    EXPECT_EQ(firedAt, -1);
    ASSERT_TRUE(local.advanceTo(10));
    EXPECT_EQ(firedAt, 10);
    // Compared with a tolerance because the wall time is a large number built up by additions,
    // where rounding shows.
    EXPECT_NEAR(wallAtFire, kStart + 10 + jump, 1e-6);
  }
}

TEST_F(DispatchClock, TimeZoneIsTheExecutorsOwn) {
  EXPECT_EQ(ex.timeZone(), "UTC");
  // Used directly and never installed: the zone belongs to the executor object, so changing it
  // here leaves the installed one on UTC.
  SimulatedExecutor shanghai(kStart, "Asia/Shanghai");
  EXPECT_EQ(shanghai.timeZone(), "Asia/Shanghai");
  shanghai.setTimeZone("Europe/Berlin");
  EXPECT_EQ(shanghai.timeZone(), "Europe/Berlin");
  EXPECT_EQ(ex.timeZone(), "UTC");
}

using DispatchSpecific = SimulatedDispatch;

// getSpecific answers for the queue the code runs on, not for the queue that called it: a sync
// from B onto A reads A's marker, and B's is back once the sync has returned.
TEST_F(DispatchSpecific, MarkersIdentifyTheQueue) {
  // The address is the key and the stored character plays no part. Static storage keeps the
  // addresses valid for as long as a queue may hold them.
  static const char kKey = 0;
  static char markA = 'a', markB = 'b';
  QueueRef a = queue("A"), b = queue("B");
  setSpecific(a, &kKey, &markA);
  setSpecific(b, &kKey, &markB);

  std::vector<std::pair<std::string, void*>> seen;
  auto look = [&](std::string where) { seen.emplace_back(std::move(where), getSpecific(&kKey)); };
  look("test");
  async(a, [&] { look("A"); });
  async(b, [&] {
    look("B");
    sync(a, [&] { look("sync onto A from B"); });
    look("B after sync");
  });
  async(mainQueue(), [&] { look("main"); });
  async(globalQueue(), [&] { look("global"); });
  ASSERT_TRUE(ex.runUntilIdle());

  // Outside any task there is no queue to ask, and the main and global queues had nothing set:
  // both come out as null.
  const std::vector<std::pair<std::string, void*>> expected = {
      {"test", nullptr},        {"A", &markA},     {"B", &markB},      {"sync onto A from B", &markA},
      {"B after sync", &markB}, {"main", nullptr}, {"global", nullptr}};
  EXPECT_EQ(seen, expected);
}

// Setting a key again replaces its value and setting null clears it, while another key on the same
// queue stays as it was.
TEST_F(DispatchSpecific, ReplacingAndClearingAValue) {
  // Equal in value but two objects with two addresses, and so two separate keys.
  static const char kKey = 0, kOtherKey = 0;
  static char first = '1', second = '2';
  QueueRef a = queue("A");
  setSpecific(a, &kKey, &first);
  setSpecific(a, &kOtherKey, &first);
  setSpecific(a, &kKey, &second);
  // afterClear starts non-null, so the null expected below can come only from the lookup.
  void *afterReplace = nullptr, *afterClear = &first, *other = nullptr;
  sync(a, [&] { afterReplace = getSpecific(&kKey); });
  setSpecific(a, &kKey, nullptr);
  sync(a, [&] {
    afterClear = getSpecific(&kKey);
    other = getSpecific(&kOtherKey);
  });
  EXPECT_EQ(afterReplace, &second);
  EXPECT_EQ(afterClear, nullptr);
  EXPECT_EQ(other, &first);
}

using DispatchTimer = SimulatedDispatch;

// The first firing comes after one full interval, and a firing due exactly at the end still
// counts. Every 2 s gives 30 firings in 60 s but 29 in 59.9 s, and every 7 s gives none in 6.9 s.
TEST_F(DispatchTimer, FiresOncePerIntervalElapsed) {
  struct Case {
    double interval;
    double advance;
    int expected;
  };
  for (const Case& c :
       {Case{2, 60, 30}, Case{2, 59.9, 29}, Case{0.5, 3, 6}, Case{7, 6.9, 0}, Case{0.1, 1, 10}}) {
    SCOPED_TRACE("every " + std::to_string(c.interval) + " s for " + std::to_string(c.advance) + " s");
    SimulatedExecutor local;
    ScopedExecutor use(local);
    int fired = 0;
    double lastAt = 0;
    TimerRef timer = scheduleRepeatingTimer(c.interval, mainQueue(), [&] {
      ++fired;
      lastAt = local.timerNow();
    });
    ASSERT_TRUE(local.advanceBy(c.advance));
    EXPECT_EQ(fired, c.expected);
    // The case without a firing has no last time to compare.
    if (fired > 0) {
      // The tolerance allows for intervals such as 0.1, which a binary fraction cannot hold
      // exactly.
      EXPECT_NEAR(lastAt, c.interval * fired, 1e-9);
    }
    EXPECT_TRUE(timer->isValid());
    timer->invalidate();
    // A valid timer keeps its next firing pending, and invalidating it must take that firing away
    // too.
    EXPECT_EQ(local.pendingCount(), 0u);
  }
}

// The task owns `token` and the holder of its own timer. Once the test has dropped its references,
// the token can expire only if invalidation released the task.
TEST_F(DispatchTimer, InvalidatedFromItsOwnTaskStopsAndLetsGo) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  auto holder = std::make_shared<TimerRef>();
  int fired = 0;
  // The task holds its own timer: a cycle that invalidation must break.
  *holder = scheduleRepeatingTimer(1, queue("A"), [&fired, holder, token] {
    if (++fired == 3) (*holder)->invalidate();
  });
  // A second handle, so that the timer can still be asked after the holder is let go.
  TimerRef timer = *holder;
  holder.reset();
  token.reset();
  ASSERT_TRUE(ex.advanceBy(100));
  // The third firing invalidates the timer, and the remaining 97 of the 100 seconds must add
  // nothing.
  EXPECT_EQ(fired, 3);
  EXPECT_FALSE(timer->isValid());
  EXPECT_EQ(ex.pendingCount(), 0u);
  EXPECT_TRUE(watch.expired());
}

// A repeating timer always has a next firing, so counting it as work would keep runUntilIdle going
// until the task limit. Timers fire here only while other work is still ahead.
TEST_F(DispatchTimer, RunUntilIdleStopsWhenOnlyTimersRemain) {
  int fired = 0;
  TimerRef timer = scheduleRepeatingTimer(2, mainQueue(), [&] { ++fired; });
  EXPECT_TRUE(ex.runUntilIdle());
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(ex.timerNow(), 0);

  after(5, globalQueue(), note("work@5"));
  EXPECT_TRUE(ex.runUntilIdle());
  EXPECT_EQ(fired, 2);  // at 2 and 4, before the work at 5
  EXPECT_EQ(ex.timerNow(), 5);
  EXPECT_EQ(ex.pendingCount(), 1u);  // the firing at 6
  timer->invalidate();
}

// The timer is due at 3 and 6, the tasks at 1 and 5. The next due time must step through 1, 3, 5
// and 6 as each is passed, and be absent when nothing is left.
TEST_F(DispatchTimer, NextDueTimeIsTheEarliestTaskOrTimerFiring) {
  EXPECT_EQ(ex.nextDueTime(), std::nullopt);
  TimerRef timer = scheduleRepeatingTimer(3, mainQueue(), [] {});
  after(5, globalQueue(), [] {});
  after(1, mainQueue(), [] {});
  EXPECT_EQ(ex.nextDueTime(), std::optional<double>(1));
  ASSERT_TRUE(ex.advanceTo(1));
  EXPECT_EQ(ex.nextDueTime(), std::optional<double>(3));
  ASSERT_TRUE(ex.advanceTo(3));
  EXPECT_EQ(ex.nextDueTime(), std::optional<double>(5));
  ASSERT_TRUE(ex.advanceTo(5));
  EXPECT_EQ(ex.nextDueTime(), std::optional<double>(6));  // only the timer's next firing
  timer->invalidate();
  EXPECT_EQ(ex.nextDueTime(), std::nullopt);
}

// The handle is asked after the executor that made it has been destroyed. It must answer that it
// is not valid, and invalidating it then must do nothing.
TEST_F(DispatchTimer, HandleOutlivesItsExecutor) {
  TimerRef timer;
  {
    SimulatedExecutor local;
    timer = local.scheduleRepeatingTimer(1, local.mainQueue(), [] {});
    EXPECT_TRUE(timer->isValid());
  }
  EXPECT_FALSE(timer->isValid());
  timer->invalidate();
}

// An empty task or a null queue still gives a handle that is not null but is invalid from the
// start, so a caller can use it without a null check. Neither request may leave a firing pending.
TEST_F(DispatchTimer, UnusableRequestGivesAnInvalidTimer) {
  TimerRef empty = scheduleRepeatingTimer(1, mainQueue(), nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_FALSE(empty->isValid());
  TimerRef noQueue = scheduleRepeatingTimer(1, nullptr, [] {});
  ASSERT_NE(noQueue, nullptr);
  EXPECT_FALSE(noQueue->isValid());
  EXPECT_EQ(ex.pendingCount(), 0u);
}

using DispatchRunaway = SimulatedDispatch;

// A task that posts itself again never lets the executor become idle. Each kind of run call must
// stop after 100 tasks and answer false, with the next copy left pending.
TEST_F(DispatchRunaway, EveryRunCallStopsAtTheTaskLimit) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since the lambdas below capture nothing.
    bool (*run)(SimulatedExecutor&);
  };
  const Case cases[] = {
      {"runUntilIdle", [](SimulatedExecutor& e) { return e.runUntilIdle(); }},
      {"advanceBy", [](SimulatedExecutor& e) { return e.advanceBy(10); }},
      {"runDueTasks", [](SimulatedExecutor& e) { return e.runDueTasks(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedExecutor local;
    ScopedExecutor use(local);
    local.setTaskLimit(100);
    int count = 0;
    // Refers to itself by reference, so it has to be a named std::function that stays alive while
    // the tasks run; each post copies it.
    std::function<void()> again = [&] {
      ++count;
      async(globalQueue(), again);
    };
    async(globalQueue(), again);
    EXPECT_FALSE(c.run(local));
    EXPECT_EQ(count, 100);
    EXPECT_EQ(local.pendingCount(), 1u);
    // A later run call has a fresh budget.
    EXPECT_FALSE(c.run(local));
    // 200 and not 100: the limit applies to one run call and does not carry over to the next.
    EXPECT_EQ(count, 200);
  }
}

// Three tasks under a limit of three: using the limit up exactly is not a runaway when nothing is
// left to run.
TEST_F(DispatchRunaway, ExactlyTheLimitFinishesNormally) {
  ex.setTaskLimit(3);
  for (int i = 0; i < 3; ++i) async(queue("A"), [] {});
  EXPECT_TRUE(ex.runUntilIdle());
}

// Tasks run inside a wait use the budget of the outer run call. Otherwise a wait without a timeout
// could go on for as long as the tasks kept posting themselves.
TEST_F(DispatchRunaway, NestedWaitCountsAgainstTheSameRun) {
  ex.setTaskLimit(50);
  int count = 0;
  std::function<void()> again = [&] {
    ++count;
    async(globalQueue(), again);
  };
  bool waited = true;
  async(mainQueue(), [&] {
    async(globalQueue(), again);
    Semaphore never;
    waited = never.wait();
  });
  EXPECT_FALSE(ex.runUntilIdle());
  // The wait itself ends when the budget is gone, answering false as if it had timed out.
  EXPECT_FALSE(waited);
  EXPECT_EQ(count, 49);  // the main task was the first of the 50
}

using DispatchOnce = SimulatedDispatch;

// Five calls in all, one before, three from tasks on a global queue and one after, give a single
// run. The throwing case expects the same, and its exception must not reach the caller.
TEST_F(DispatchOnce, RunsOnceEvenWhenCalledAgainFromTasksOrWhenItThrows) {
  struct Case {
    const char* name;
    bool throws;
  };
  for (const Case& c : {Case{"normal", false}, Case{"throwing", true}}) {
    SCOPED_TRACE(c.name);
    OnceToken once;
    int runsCount = 0;
    auto init = [&] {
      ++runsCount;
      if (c.throws) throw std::runtime_error("init failed");
    };
    once.run(init);
    for (int i = 0; i < 3; ++i) async(globalQueue(), [&] { once.run(init); });
    ASSERT_TRUE(ex.runUntilIdle());
    once.run(init);
    EXPECT_EQ(runsCount, 1);
  }
}

using DispatchTask = SimulatedDispatch;

TEST_F(DispatchTask, ThrowingTaskLeavesTheExecutorConsistent) {
  // Needed here because without this policy an exception leaving a task ends the process, as the
  // next test shows.
  ex.setUncaughtExceptionPolicy(UncaughtExceptionPolicy::ReportAndContinue);
  QueueRef a = queue("A");
  QueueRef seenAfterThrow;
  QueueRef seenAfterSync;
  async(a, [] { throw std::runtime_error("boom"); });
  async(a, [&] { seenAfterThrow = currentQueue(); });
  async(mainQueue(), [&] {
    // An int is no std::exception, so this also covers exceptions of arbitrary type, here inside a
    // sync. The sync must still return to the main task.
    sync(a, [] { throw 42; });
    seenAfterSync = currentQueue();
  });
  EXPECT_TRUE(ex.runUntilIdle());
  EXPECT_EQ(seenAfterThrow, a);
  EXPECT_EQ(seenAfterSync, mainQueue());
  // No queue is left marked as current after the two throws, so the test's own code counts as the
  // main thread again.
  EXPECT_EQ(currentQueue(), nullptr);
  EXPECT_TRUE(isMainThread());
}

// An exception that leaves a task ends the process as on the phone: recorded with whose code raised it,
// nothing more runs, and whatever is still on the stack unwinds (a guarded sequence included).
TEST_F(DispatchTask, AnExceptionLeavingATaskCrashesTheProcess) {
  // `expected` holds the exception's name and reason, the label of the queue whose task let it
  // out, and the owner of the code that raised it.
  struct Case {
    const char* name;
    std::function<void(DispatchWorld&)> post;
    Crash expected;
  };
  // The owner in force when work is posted goes with the task, so one queued by the library is the
  // library's when it runs, while an inner runAs overrides it for the code inside. A thrown int
  // has the name "int" and no reason. In the last case B waits inside a guarded block when the
  // sync onto A raises, and neither of B's notes may appear: the guard must not stop the
  // termination.
  const std::vector<Case> cases = {
      {"the app's task on a serial queue",
       [](DispatchWorld& t) { async(t.queue("A"), [] { objc::raise("NSRangeException", "index 3"); }); },
       {"NSRangeException", "index 3", "A", objc::CodeOwner::App}},
      {"a task the library queued",
       [](DispatchWorld& t) {
         objc::runAs(objc::CodeOwner::Library,
                     [&] { after(2, t.queue("main"), [] { throw std::out_of_range("vector"); }); });
       },
       {"std::out_of_range", "vector", "com.apple.main-thread", objc::CodeOwner::Library}},
      {"the app's code called from a library task",
       [](DispatchWorld& t) {
         objc::runAs(objc::CodeOwner::Library, [&] {
           async(t.queue("global"), [] {
             objc::runAs(objc::CodeOwner::App, [] { objc::raise("NSInvalidArgumentException", "nil"); });
           });
         });
       },
       {"NSInvalidArgumentException", "nil", "com.apple.root.default-qos", objc::CodeOwner::App}},
      {"a library timer's firing",
       [](DispatchWorld& t) {
         objc::runAs(objc::CodeOwner::Library,
                     [&] { t.timers.push_back(scheduleRepeatingTimer(1, t.queue("B"), [] { throw 7; })); });
       },
       {"int", "", "B", objc::CodeOwner::Library}},
      {"a sync task, under a guarded wait of another queue",
       [](DispatchWorld& t) {
         async(t.queue("B"), [&t] {
           objc::guarded([&t] {
             Semaphore never;
             never.wait(60);
             t.runs.push_back(Run{"after the wait", t.ex.timerNow()});
           });
           t.runs.push_back(Run{"after the guarded wait", t.ex.timerNow()});
         });
         async(t.queue("main"),
               [&t] { sync(t.queue("A"), [] { objc::raise("NSGenericException", "sync"); }); });
       },
       {"NSGenericException", "sync", "A", objc::CodeOwner::App}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DispatchWorld t;
    c.post(t);
    // Due at 30, within the 60 seconds advanced, so it would show in the log if the executor went
    // on after the crash.
    after(30, t.queue("A"), t.note("later"));
    EXPECT_THROW(t.ex.advanceBy(60), objc::Termination);
    ASSERT_TRUE(t.ex.crash().has_value());
    EXPECT_EQ(t.ex.crash()->name, c.expected.name);
    EXPECT_EQ(t.ex.crash()->reason, c.expected.reason);
    EXPECT_EQ(t.ex.crash()->queue, c.expected.queue);
    EXPECT_EQ(t.ex.crash()->raisedIn, c.expected.raisedIn);
    // Not even the notes behind the guarded wait may have run. The front entry is read only when
    // the check fails, that is, when there is one.
    EXPECT_TRUE(t.runs.empty()) << t.runs.front().what;
    // A dead process runs nothing more, and a blocking call in it never returns.
    async(t.queue("A"), t.note("posted after"));
    EXPECT_THROW(t.ex.runUntilIdle(), objc::Termination);
    // The calls that would block throw too, since returning would let code of a dead process carry
    // on.
    EXPECT_THROW(sync(t.queue("A"), t.note("sync after")), objc::Termination);
    EXPECT_THROW(Semaphore().wait(1), objc::Termination);
    EXPECT_TRUE(t.runs.empty());
  }
}

// A queue belongs to the executor that made it. Posts to another executor's queue or to null are
// dropped: nothing becomes pending on either side, and the sync returns without running its task.
TEST_F(DispatchTask, TasksOntoForeignOrNullQueuesAreRefused) {
  // Never installed, so its queue is foreign to the executor that the calls below go to.
  SimulatedExecutor other;
  QueueRef foreign = other.createSerialQueue("foreign");
  bool ran = false;
  async(foreign, [&] { ran = true; });
  sync(foreign, [&] { ran = true; });
  after(1, nullptr, [&] { ran = true; });
  EXPECT_EQ(ex.pendingCount(), 0u);
  EXPECT_EQ(other.pendingCount(), 0u);
  EXPECT_FALSE(ran);
}

using DispatchThread = SimulatedDispatch;

// A sync keeps the caller's thread, so code on A reached from the main queue still answers true,
// while A's own posted task answers false. A sync onto the main queue from a global task answers
// true, as its task runs on the main thread.
TEST_F(DispatchThread, MainThreadFollowsWhereTheCodeRuns) {
  QueueRef a = queue("A");
  std::vector<std::pair<std::string, bool>> seen;
  // Notes the place together with the answer given there, so the comparison checks the order of
  // the tasks as well.
  auto look = [&](std::string where) { seen.emplace_back(std::move(where), isMainThread()); };
  look("test");
  async(mainQueue(), [&] {
    look("main task");
    sync(a, [&] { look("sync from main onto A"); });  // sync runs on the caller's thread
  });
  async(globalQueue(), [&] {
    look("global task");
    sync(mainQueue(), [&] { look("sync from global onto main"); });
    sync(a, [&] { look("sync from global onto A"); });
  });
  async(a, [&] { look("A task"); });
  ASSERT_TRUE(ex.runUntilIdle());
  // The sync from main onto A first runs A's task, which was posted before it.
  const std::vector<std::pair<std::string, bool>> expected = {{"test", true},
                                                              {"main task", true},
                                                              {"A task", false},
                                                              {"sync from main onto A", true},
                                                              {"global task", false},
                                                              {"sync from global onto main", true},
                                                              {"sync from global onto A", false}};
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace dispatch
