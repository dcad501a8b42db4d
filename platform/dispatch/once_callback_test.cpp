/*
 * Checks the run-at-most-once rule by letting callables change locals captured by reference, then
 * comparing the result. The single-owner cases cover emptiness, re-entry and move-only values. The
 * shared ones run copies in turn on one thread, then race them from eight.
 */
#include "platform/dispatch/once_callback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace dispatch {
namespace {

TEST(OnceCallback, RunsOnceAndEmptiesItself) {
  int runs = 0;
  OnceCallback<void(int)> add = [&](int n) { runs += n; };
  ASSERT_TRUE(add);
  std::move(add).run(2);
  EXPECT_FALSE(add);
  std::move(add).run(5);  // NOLINT: running a used callback is allowed and does nothing
  EXPECT_EQ(runs, 2);
}

TEST(OnceCallback, EmptyFromEveryKindOfNothing) {
  std::function<void()> emptyFunction;
  void (*nullPointer)() = nullptr;
  // The last two go through the converting constructor, which returns before allocating when the
  // callable is null.
  OnceCallback<void()> cases[] = {OnceCallback<void()>(), nullptr, emptyFunction, nullPointer};
  for (OnceCallback<void()>& c : cases) {
    EXPECT_FALSE(c);
    std::move(c).run();  // nothing to run, nothing thrown
  }
}

TEST(OnceCallback, ARunReachedFromInsideItselfDoesNothing) {
  int runs = 0;
  OnceCallback<void()> done;
  // Assigned after its declaration so the lambda can refer to `done`. The outer run holds the
  // callable in a local, so the inner run finds nothing and the closure outlives its own call.
  done = [&] {
    ++runs;
    std::move(done).run();
  };
  std::move(done).run();
  EXPECT_EQ(runs, 1);
}

TEST(OnceCallback, KeepsAMoveOnlyCaptureAndPassesMoveOnlyArguments) {
  auto owned = std::make_unique<std::string>("kept");
  std::string seen;
  // The unique_ptr capture makes this lambda move-only, so a std::function could not hold it.
  OnceCallback<void(std::unique_ptr<int>)> cb = [&, owned = std::move(owned)](std::unique_ptr<int> n) {
    seen = *owned + std::to_string(*n);
  };
  OnceCallback<void(std::unique_ptr<int>)> moved = std::move(cb);
  std::move(moved).run(std::make_unique<int>(7));
  EXPECT_EQ(seen, "kept7");
}

TEST(SharedOnceCallback, CopiesRunItOnceBetweenThem) {
  int runs = 0;
  SharedOnceCallback<void()> first = OnceCallback<void()>([&] { ++runs; }).share();
  SharedOnceCallback<void()> second = first;
  std::function<void()> asTask = first;  // fits where a copyable task is wanted
  EXPECT_TRUE(second.pending());
  // Empties the slot all three copies share, so the next two calls find nothing.
  asTask();
  second.run();
  first();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(first.pending());
  SharedOnceCallback<void()>().run();  // a default one holds nothing
}

TEST(SharedOnceCallback, OnceFromManyThreads) {
  std::atomic<int> runs{0};
  SharedOnceCallback<void()> done = OnceCallback<void()>([&] { ++runs; }).share();
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([done] { done.run(); });
  // Joining first makes the count final: one thread took the callback, seven found the slot empty.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(runs.load(), 1);
}

}  // namespace
}  // namespace dispatch
