/*
 * Exercises NotificationCenter through its public interface, with most observers appending a tag
 * to a shared journal so that one comparison checks who was called, how often and in what order.
 * Synchronous cases post and compare at once. Queue cases post, let a simulated executor run the
 * dispatched blocks, and compare afterwards. The threaded cases use real threads, with latches or
 * atomic counters fixing the interleaving they need. Removal, gone owners and scoped observers are
 * tried both between posts and in the middle of a delivery.
 */
#include "platform/foundation/notification_center.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/system_log.h"
#include "platform/objc/object.h"

namespace foundation {
namespace {

// A centre, and a journal of what the observers saw.
class NotificationCenterTest : public ::testing::Test {
 protected:
  // An observer that writes `tag` to the journal.
  NotificationBlock record(std::string tag) {
    // The tag is captured by value because the block outlives this call; the journal is reached
    // through the fixture.
    return [this, tag](const Notification&) { journal.push_back(tag); };
  }

  NotificationCenter center;
  std::vector<std::string> journal;
};

TEST_F(NotificationCenterTest, DeliversSynchronouslyInRegistrationOrder) {
  Notification seen;
  center.addObserver("Changed", nullptr, record("first"));
  center.addObserver("Changed", nullptr, [&](const Notification& n) {
    // Copies the notification, since the reference is only good for the duration of the call.
    seen = n;
    journal.push_back("second");
  });
  center.addObserver("Changed", nullptr, record("third"));

  auto sender = std::make_shared<objc::Object>();
  center.post("Changed", sender, {{"key", 7}});

  EXPECT_EQ(journal, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(seen.name, "Changed");
  EXPECT_EQ(seen.object.asObject(), sender);
  EXPECT_EQ(seen.userInfo.at("key"), objc::Value(7));
}

TEST_F(NotificationCenterTest, FiltersByName) {
  center.addObserver("A", nullptr, record("A"));
  center.addObserver("B", nullptr, record("B"));
  // The observer without a name is registered last, so its "any" comes last in every row that has
  // two entries.
  center.addObserver("", nullptr, record("any"));
  struct Case {
    std::string posted;
    std::vector<std::string> expected;
  };
  // The last row pins case sensitivity: posting "a" reaches the catch-all but not the observer of
  // "A".
  const Case cases[] = {
      {"A", {"A", "any"}},
      {"B", {"B", "any"}},
      {"C", {"any"}},
      {"a", {"any"}},
  };
  for (const auto& c : cases) {
    journal.clear();
    center.post(c.posted);
    EXPECT_EQ(journal, c.expected) << "posted " << c.posted;
  }
}

TEST_F(NotificationCenterTest, FiltersBySender) {
  auto mine = std::make_shared<objc::Object>();
  auto other = std::make_shared<objc::Object>();
  struct Case {
    const char* what;
    objc::Value filter;
    objc::Value sender;
    bool delivered;
  };
  // Objects match by identity and other values by equality, so the integer 1 matches the double
  // 1.0, while two distinct objects do not match.
  const Case cases[] = {
      {"no filter, object sender", {}, mine, true},
      {"no filter, no sender", {}, {}, true},
      {"same object", mine, mine, true},
      {"another object", mine, other, false},
      {"object filter, no sender", mine, {}, false},
      {"equal strings", std::string("feed"), std::string("feed"), true},
      {"different strings", "feed", "chat", false},
      {"equal numbers of different kinds", 1, 1.0, true},
      {"string filter, object sender", "feed", mine, false},
  };
  for (const auto& c : cases) {
    // A fresh centre for each row keeps the observers of earlier rows, whose counters are out of
    // scope by then, from being called.
    NotificationCenter local;
    int calls = 0;
    local.addObserver("N", c.filter, nullptr, [&](const Notification&) { ++calls; });
    local.post("N", c.sender);
    EXPECT_EQ(calls, c.delivered ? 1 : 0) << c.what;
  }
}

TEST_F(NotificationCenterTest, SenderFilterDoesNotKeepTheSenderAlive) {
  auto sender = std::make_shared<objc::Object>();
  std::weak_ptr<objc::Object> weak = sender;
  center.addObserver("N", sender, nullptr, record("called"));
  // This drops the last strong reference. Had the registration kept one of its own, the weak
  // pointer below would not have expired.
  sender.reset();
  EXPECT_TRUE(weak.expired());
  // With its sender gone, the filter must match nothing; it must not turn into "any sender", which
  // is what a nil filter means.
  center.post("N", std::make_shared<objc::Object>());
  EXPECT_TRUE(journal.empty());
}

TEST_F(NotificationCenterTest, GoneSenderDoesNotMatchAnObjectAtItsAddress) {
  // Allocated with new rather than make_shared: the latter puts object and reference counts in one
  // block, which the filter's weak reference would keep from being freed, so the address could not
  // come back.
  objc::ObjectRef sender(new objc::Object);
  // Kept for comparison only; it is not dereferenced once the sender is gone.
  const objc::Object* address = sender.get();
  center.addObserver("N", sender, nullptr, record("called"));
  sender.reset();
  objc::ObjectRef successor(new objc::Object);  // the allocator usually hands the freed block out again
  if (successor.get() != address) GTEST_SKIP() << "the allocator did not reuse the address";
  center.post("N", successor);
  EXPECT_TRUE(journal.empty());
}

TEST_F(NotificationCenterTest, ObserverRemovedByEarlierObserverIsNotCalled) {
  // Declared first and captured by reference, because the remover has to be registered before the
  // victim whose token it needs.
  ObserverToken victim;
  center.addObserver("N", nullptr, [&](const Notification&) {
    journal.push_back("remover");
    center.removeObserver(victim);
  });
  victim = center.addObserver("N", nullptr, record("victim"));
  center.addObserver("N", nullptr, record("last"));

  center.post("N");
  // On the second post the token is already spent, so the remover also shows that removing twice
  // is harmless.
  center.post("N");
  EXPECT_EQ(journal, (std::vector<std::string>{"remover", "last", "remover", "last"}));
  EXPECT_EQ(center.observerCount(), 2u);
}

TEST_F(NotificationCenterTest, ObserverMayRemoveItself) {
  ObserverToken self;
  // The block reads the token when it runs, after the assignment has completed, so it sees its own
  // registration.
  self = center.addObserver("N", nullptr, [&](const Notification&) {
    journal.push_back("once");
    center.removeObserver(self);
  });
  center.post("N");
  center.post("N");
  center.removeObserver(self);  // already gone: a no-op
  center.removeObserver({});
  EXPECT_EQ(journal, (std::vector<std::string>{"once"}));
  EXPECT_EQ(center.observerCount(), 0u);
}

TEST_F(NotificationCenterTest, ObserverMayPostAndAddFromItsBlock) {
  center.addObserver("Outer", nullptr, [&](const Notification&) {
    journal.push_back("outer");
    center.addObserver("Outer", nullptr, record("added"));
    // The nested post is synchronous: "inner" is in the journal before the outer block returns.
    center.post("Inner");
  });
  center.addObserver("Inner", nullptr, record("inner"));

  center.post("Outer");
  // An observer added during a post joins from the next post on.
  EXPECT_EQ(journal, (std::vector<std::string>{"outer", "inner"}));
  journal.clear();
  // The outer block now adds a second "added" observer, but only the one from the first post is
  // heard, hence a single "added" after "inner".
  center.post("Outer");
  EXPECT_EQ(journal, (std::vector<std::string>{"outer", "inner", "added"}));
}

TEST_F(NotificationCenterTest, ObserverWithGoneOwnerIsSkippedAndDropped) {
  // The type of the owner is irrelevant, as it is held as a weak_ptr<void>; an int will do.
  auto owner = std::make_shared<int>(1);
  center.addObserver("N", nullptr, owner, record("owned"));
  center.addObserver("N", nullptr, record("plain"));
  center.post("N");
  EXPECT_EQ(journal, (std::vector<std::string>{"owned", "plain"}));

  owner.reset();
  journal.clear();
  center.post("N");
  EXPECT_EQ(journal, (std::vector<std::string>{"plain"}));
  // The post itself dropped the ownerless registration; nobody called removeObserver().
  EXPECT_EQ(center.observerCount(), 1u);
}

// The owner is alive when the post starts and gone when its observer's turn comes, so ownership
// has to be checked right before each call and not once for the whole post.
TEST_F(NotificationCenterTest, OwnerDroppedByEarlierObserverDuringPost) {
  auto owner = std::make_shared<int>(1);
  center.addObserver("N", nullptr, [&](const Notification&) { owner.reset(); });
  center.addObserver("N", nullptr, owner, record("owned"));
  center.post("N");
  EXPECT_TRUE(journal.empty());
}

TEST_F(NotificationCenterTest, ScopedObserverRemovesOnDestruction) {
  {
    ScopedObserver scoped(center, center.addObserver("N", nullptr, record("scoped")));
    ScopedObserver moved = std::move(scoped);
    // The moved-from object must hold no token, otherwise two destructors would claim the same
    // registration.
    EXPECT_FALSE(scoped.token().valid());
    center.post("N");
  }
  center.post("N");
  EXPECT_EQ(journal, (std::vector<std::string>{"scoped"}));
  EXPECT_EQ(center.observerCount(), 0u);

  ScopedObserver kept(center, center.addObserver("N", nullptr, record("kept")));
  ObserverToken token = kept.release();
  // After release() there is nothing left to remove, so this reset must leave the observer
  // registered, as the next post confirms.
  kept.reset();
  center.post("N");
  EXPECT_EQ(journal.back(), "kept");
  center.removeObserver(token);
}

TEST(NotificationCenter, ScopedObserverMayOutliveItsCentre) {
  ScopedObserver scoped;
  {
    NotificationCenter center;
    scoped = ScopedObserver(center, center.addObserver("N", nullptr, [](const Notification&) {}));
  }
  // The centre is already destroyed here. The scoped observer holds its state weakly, so the reset
  // finds nothing to remove and just clears the token.
  scoped.reset();
  EXPECT_FALSE(scoped.token().valid());
}

// As on the phone, what an observer raises goes on to the poster; the observers after it hear nothing.
TEST_F(NotificationCenterTest, WhatAnObserverRaisesGoesOnToThePoster) {
  center.addObserver("N", nullptr, [](const Notification&) { throw std::runtime_error("boom"); });
  center.addObserver("N", nullptr, record("after"));
  EXPECT_THROW(center.post("N"), std::runtime_error);
  EXPECT_TRUE(journal.empty());
  // Adding and removing must still work after the exception, which a lock left held would prevent.
  // The two observers counted next are the throwing one and "after".
  center.removeObserver(center.addObserver("N", nullptr, record("later")));  // the centre is not stuck
  EXPECT_EQ(center.observerCount(), 2u);
}

// Calling an empty std::function throws, so such a block is turned away on registration with an
// invalid token.
TEST_F(NotificationCenterTest, EmptyBlockIsNotRegistered) {
  EXPECT_FALSE(center.addObserver("N", nullptr, NotificationBlock{}).valid());
  center.post("N");
  EXPECT_EQ(center.observerCount(), 0u);
}

TEST(NotificationCenter, TokenOfAnotherCentreRemovesNothing) {
  NotificationCenter a, b;
  int calls = 0;
  // Both tokens come from the first registration in their centre. If ids were numbered per centre
  // they would be equal, and removing this one from b would hit b's observer.
  ObserverToken inA = a.addObserver("N", nullptr, [&](const Notification&) { ++calls; });
  b.addObserver("N", nullptr, [&](const Notification&) { ++calls; });
  b.removeObserver(inA);
  a.post("N");
  b.post("N");
  EXPECT_EQ(calls, 2);
}

TEST(NotificationCenter, NotCalledAfterRemovalWhileOthersPost) {
  NotificationCenter center;
  std::atomic<int> calls{0};
  std::atomic<bool> stop{false};
  ObserverToken token = center.addObserver("N", nullptr, [&](const Notification&) { ++calls; });
  std::vector<std::thread> posters;
  // Four posters keep deliveries running while the token is removed; the wait for 100 calls makes
  // sure they are really under way.
  for (int i = 0; i < 4; ++i) {
    posters.emplace_back([&] {
      while (!stop.load()) center.post("N");
    });
  }
  while (calls.load() < 100) std::this_thread::yield();
  center.removeObserver(token);
  // Stable as soon as removal returns, since removal waits for calls in progress. One late
  // increment would break the final comparison.
  int atRemoval = calls.load();
  for (int i = 0; i < 100; ++i) center.post("N");
  stop = true;
  for (auto& t : posters) t.join();
  EXPECT_EQ(calls.load(), atRemoval);
}

TEST(NotificationCenter, RemovalWaitsForACallRunningOnAnotherThread) {
  NotificationCenter center;
  // The first latch tells that the block is running, the second holds it there until the remover
  // has started.
  std::latch entered(1), gate(1);
  std::atomic<bool> finished{false};
  ObserverToken token = center.addObserver("N", nullptr, [&](const Notification&) {
    entered.count_down();
    gate.wait();
    finished = true;
  });
  std::thread poster([&] { center.post("N"); });
  entered.wait();
  // A plain bool suffices: the remover writes it, and it is read only after that thread is joined.
  bool finishedWhenRemoved = false;
  std::latch removing(1);
  std::thread remover([&] {
    removing.count_down();
    center.removeObserver(token);
    finishedWhenRemoved = finished.load();
  });
  removing.wait();
  // The remover may not have reached removeObserver() yet. The expectation holds either way,
  // because the call has then finished before the removal or the removal waits for it.
  gate.count_down();
  poster.join();
  remover.join();
  EXPECT_TRUE(finishedWhenRemoved);
}

TEST(NotificationCenter, DefaultCenterIsTheInstalledOne) {
  NotificationCenter center;
  NotificationCenter::setDefault(&center);
  EXPECT_EQ(&NotificationCenter::defaultCenter(), &center);
  // Uninstalled before the local centre goes out of scope, so that the process-wide pointer does
  // not dangle.
  NotificationCenter::setDefault(nullptr);
  EXPECT_EQ(NotificationCenter::defaultCenterOrNull(), nullptr);
}

// Queue delivery under the simulated executor.
class NotificationQueueTest : public NotificationCenterTest {
 protected:
  // The executor is installed once the members exist and uninstalled before they are destroyed, as
  // the destructor body runs first.
  NotificationQueueTest() { dispatch::Executor::setCurrent(&executor); }
  ~NotificationQueueTest() override { dispatch::Executor::setCurrent(nullptr); }

  // Declared before the queue, whose initialiser uses it.
  dispatch::SimulatedExecutor executor;
  dispatch::QueueRef queue = executor.createSerialQueue("com.talvo.test.observers");
};

TEST_F(NotificationQueueTest, DeliversOnTheGivenQueueOnceTheExecutorRuns) {
  dispatch::QueueRef ranOn;
  center.addObserver("N", queue, [&](const Notification& n) {
    ranOn = dispatch::currentQueue();
    // The dictionary passed to post() was a temporary and is gone by now, so the dispatched
    // delivery must carry its own copy.
    journal.push_back(n.userInfo.at("k").stringOr());
  });
  center.post("N", {}, {{"k", "v"}});
  EXPECT_TRUE(journal.empty());
  executor.runUntilIdle();
  EXPECT_EQ(journal, (std::vector<std::string>{"v"}));
  EXPECT_EQ(ranOn, queue);
}

TEST_F(NotificationQueueTest, MainQueueObserverRunsOnMain) {
  dispatch::QueueRef ranOn;
  center.addObserver("N", dispatch::mainQueue(),
                     [&](const Notification&) { ranOn = dispatch::currentQueue(); });
  center.post("N");
  executor.runUntilIdle();
  EXPECT_EQ(ranOn, dispatch::mainQueue());
}

TEST_F(NotificationQueueTest, RemovedBetweenPostAndDeliveryIsNotCalled) {
  ObserverToken token = center.addObserver("N", queue, record("queued"));
  center.addObserver("N", queue, record("kept"));
  center.post("N");
  // The delivery is already on the queue at this point; the removal has to be noticed when the
  // block's turn comes.
  center.removeObserver(token);
  executor.runUntilIdle();
  EXPECT_EQ(journal, (std::vector<std::string>{"kept"}));
}

TEST_F(NotificationQueueTest, OwnerGoneBeforeDeliveryIsNotCalled) {
  auto owner = std::make_shared<int>(1);
  center.addObserver("N", queue, owner, record("owned"));
  center.post("N");
  owner.reset();
  executor.runUntilIdle();
  EXPECT_TRUE(journal.empty());
  // Nothing is left to call; this post is what drops the registration of the gone owner.
  center.post("N");
  EXPECT_EQ(center.observerCount(), 0u);
}

TEST_F(NotificationQueueTest, ScopedObserverGoneBeforeDeliveryIsNotCalled) {
  {
    ScopedObserver scoped(center, center.addObserver("N", queue, record("scoped")));
    center.post("N");
  }
  executor.runUntilIdle();
  EXPECT_TRUE(journal.empty());
}

TEST_F(NotificationQueueTest, EachPostIsDeliveredInPostingOrder) {
  // One observer for every name on a serial queue, so the journal shows the order of the posts
  // themselves.
  center.addObserver("", queue, [&](const Notification& n) { journal.push_back(n.name); });
  center.post("one");
  center.post("two");
  center.post("three");
  executor.runUntilIdle();
  EXPECT_EQ(journal, (std::vector<std::string>{"one", "two", "three"}));
}

}  // namespace
}  // namespace foundation
