/*
 * Tests whose code, the app's or the library's, an exception or a callback is attributed to. The
 * first test raises inside nested runAs scopes and asks raisedIn about the caught exception; the
 * second has callbacks wrapped by ownedByRunningCode record the owner they run as. The remaining
 * tests cover what guarded lets through and the name and reason that describeException reads from
 * an exception.
 */
#include "platform/objc/code_owner.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/objc/exception.h"
#include "platform/objc/guarded.h"

namespace objc {
namespace {

using enum CodeOwner;

// Where an exception that nobody inside caught was raised: the innermost marked place it left.
TEST(CodeOwner, AnExceptionTellsWhoseCodeRaisedIt) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    CodeOwner expected;
  };
  auto raiseHere = [] { objc::raise(kRangeException, "index"); };
  const std::vector<Case> cases = {
      {"nothing marked: the app's own", raiseHere, App},
      {"the library's code", [&] { runAs(Library, raiseHere); }, Library},
      {"the app's code the library called on to", [&] { runAs(Library, [&] { runAs(App, raiseHere); }); },
       App},
      {"the library's code inside the app's inside the library's",
       [&] { runAs(Library, [&] { runAs(App, [&] { runAs(Library, raiseHere); }); }); }, Library},
      {"a C++ exception of the library's", [] { runAs(Library, [] { throw std::out_of_range("at"); }); },
       Library},
      {"rethrown from a handler",
       [&] {
         runAs(Library, [&] {
           try {
             runAs(App, raiseHere);
           } catch (...) {
             // Rethrows the same exception, which was marked when it left the inner App scope, so
             // the answer stays App although this handler runs as Library.
             throw;
           }
         });
       },
       App},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.raise();
      ADD_FAILURE() << "nothing raised";
    } catch (...) {
      EXPECT_EQ(raisedIn(std::current_exception()), c.expected);
    }
    // Unwinding through runAs must put the previous owner back, or one case would leak its owner
    // into the next.
    EXPECT_EQ(runningCodeOwner(), App);
  }
}

TEST(CodeOwner, ACallbackRunsAsTheLibraryThatMadeIt) {
  std::vector<CodeOwner> seen;
  // The callback is made while Library is running but called after that scope has ended, so the
  // owner has to travel with it.
  std::function<void()> library = runAs(Library, [&] {
    return std::function<void()>(ownedByRunningCode([&] { seen.push_back(runningCodeOwner()); }));
  });
  std::function<void()> app = ownedByRunningCode([&] { seen.push_back(runningCodeOwner()); });
  library();
  app();
  runAs(Library, app);  // the app's callback runs as whoever calls it
  EXPECT_EQ(seen, (std::vector<CodeOwner>{Library, App, Library}));
}

TEST(CodeOwner, GuardedCatchesEverythingButTheTerminationOfACrashedProcess) {
  EXPECT_FALSE(guarded([] { runAs(Library, [] { objc::raise(kRangeException, "index"); }); }));
  // Termination has to come out unchanged, so that it can unwind everything up to whoever drives
  // the process.
  EXPECT_THROW(guarded([] { throw Termination{}; }), Termination);
}

TEST(CodeOwner, AnExceptionDescribesItself) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    ExceptionDescription expected;
  };
  const std::vector<Case> cases = {
      {"runtime",
       [] { objc::raise(kInvalidArgumentException, "nil key"); },
       {"NSInvalidArgumentException", "nil key"}},
      {"standard", [] { throw std::length_error("too long"); }, {"std::length_error", "too long"}},
      {"other", [] { throw 3; }, {"int", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.raise();
    } catch (...) {
      ExceptionDescription d = describeException(std::current_exception());
      // A thrown int carries no message: its name is the type's and its reason is empty.
      EXPECT_EQ(d.name, c.expected.name);
      EXPECT_EQ(d.reason, c.expected.reason);
    }
  }
}

}  // namespace
}  // namespace objc
