/*
 * Runs guarded over each kind of failure and each shape of result, then over successes, and checks
 * the locking of synchronized. failures() pairs every throwing callable with the text the failure
 * callback should get, so a further kind needs just one more entry there. The last test uses one
 * object as the lock for a counter shared between threads.
 */
#include "platform/objc/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "platform/objc/runtime.h"
#include "platform/objc/synchronized.h"

namespace objc {
namespace {

struct Failure {
  std::string label;
  std::function<void()> raise;
  std::string text;
};

std::vector<Failure> failures() {
  return {
      {"runtime exception", [] { objc::raise("NSRangeException", "index 3 beyond bounds"); },
       "NSRangeException: index 3 beyond bounds"},
      {"std exception", [] { throw std::runtime_error("disk full"); }, "disk full"},
      {"anything", [] { throw 42; }, "unknown exception"},
  };
}

TEST(ObjcGuarded, EachFailureKindBecomesNoResult) {
  for (const auto& f : failures()) {
    SCOPED_TRACE(f.label);
    // The lambda's return type picks the shape of guarded's result: an optional stays as it is and
    // is not wrapped in a second one.
    std::optional<int> optional = guarded([&]() -> std::optional<int> {
      f.raise();
      return 1;
    });
    EXPECT_FALSE(optional);
    Value value = guarded([&]() -> Value {
      f.raise();
      return "x";
    });
    EXPECT_TRUE(value.isNil());
    bool ok = guarded([&] { f.raise(); });
    EXPECT_FALSE(ok);
    // A plain type is wrapped in an optional, so a failure differs from an empty string.
    std::optional<std::string> plain = guarded([&]() -> std::string {
      f.raise();
      return "y";
    });
    EXPECT_FALSE(plain);
    std::string logged;
    guarded([&] { f.raise(); }, [&](std::string_view text) { logged = text; });
    EXPECT_EQ(logged, f.text);
  }
}

TEST(ObjcGuarded, SuccessPassesTheResultThrough) {
  EXPECT_EQ(guarded([]() -> std::optional<int> { return 7; }), std::optional<int>(7));
  // fn's own nullopt comes back looking the same as a failure.
  EXPECT_EQ(guarded([]() -> std::optional<int> { return std::nullopt; }), std::nullopt);
  EXPECT_EQ(guarded([] { return Value("v"); }), Value("v"));
  EXPECT_TRUE(guarded([] {}));
  EXPECT_EQ(guarded([] { return 3; }), std::optional<int>(3));
  bool logged = false;
  guarded([] {}, [&](std::string_view) { logged = true; });
  EXPECT_FALSE(logged);
}

TEST(ObjcGuarded, HostCallSequenceFailsAsAWhole) {
  Runtime rt;
  // An unknown class is nil, so the sequence reaches a message to a string that it does not answer.
  Value result = guarded([] {
    Value proxy = sendIfResponds(getClass("TTTrackerProxy"), "sharedProxy");
    return send(Value("text"), "userID", proxy);
  });
  EXPECT_TRUE(result.isNil());
  // A throwing log callback does not escape either.
  EXPECT_FALSE(guarded([] { throw 1; }, [](std::string_view) { throw 2; }));
}

TEST(ObjcSynchronized, IsRecursiveAndExcludesOtherThreads) {
  Runtime rt;
  Value obj = createInstance(getClass("NSObject"));
  // The inner call takes a lock this thread already holds; without recursion it would never
  // return.
  int depth = synchronized(obj, [&] { return synchronized(obj, [] { return 2; }); });
  EXPECT_EQ(depth, 2);

  // A plain int on purpose: 4 threads adding 10000 each reach 40000 only if no two blocks overlap.
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) synchronized(obj, [&] { ++counter; });
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
  // The lock is released when the block throws.
  EXPECT_THROW(synchronized(obj, [] { throw std::runtime_error("x"); }), std::runtime_error);
  // Another thread has to try, because the recursive lock would let this one in again even if it
  // were still held.
  std::thread other([&] { synchronized(obj, [&] { ++counter; }); });
  other.join();
  EXPECT_EQ(counter, 40001);
}

}  // namespace
}  // namespace objc
