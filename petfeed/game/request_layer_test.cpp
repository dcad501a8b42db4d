/*
 * Exercises the request layer against a scripted transport, mostly on a simulated clock, so that
 * an 8 s wait costs no real time. Each test scripts answers for the feed path, sends through the
 * request object, then looks at the returned payload, the elapsed timer time and what the
 * transport recorded. Work-queue tests must run the executor until idle before they read results.
 * The last test repeats the basic wait on real threads.
 */
#include "petfeed/game/request_layer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "petfeed/game/scripted_transport_testing.h"
#include "petfeed/petfeed_testing.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/system_log.h"
#include "platform/process.h"

namespace {

using objc::Value;
using petfeed_testing::Delivery;
using petfeed_testing::json;
using petfeed_testing::ScriptedAnswer;
using tl::petfeed::PetFeedContext;

// The path part must equal the key given to transport_.script(); a request whose path has no
// script gets the fallback {"code": 0}.
constexpr const char* kUrl = "https://pet.test/ttgame/social_pet/feed/get";

// The device id is 2^53 + 1, which a double cannot hold, so a detour through floating point would
// change it.
PetFeedContext context() {
  PetFeedContext c;
  c.conversationShortId = "7000000000000000001";
  c.conversationId = "0:1:11:22";
  c.userId = "11";
  c.deviceId = "9007199254740993";
  c.peerUid = "22";
  return c;
}

class RequestLayerTest : public ::testing::Test {
 protected:
  dispatch::SimulatedExecutor& sim() { return process_.simulated(); }
  Value answerOk() { return json(R"({"code": 0, "data": {"x": 1}})"); }

  platform::Process process_;
  petfeed_testing::ScriptedTransport transport_;
  // Holds a reference to transport_, so it must be declared after it.
  tl::petfeed::PetFeedRequests requests_{transport_};
};

// An id is left out when its number is below 1, which covers "0", a missing device and "abc"
// alike. The version is a plain text: empty gives the default 1.0.0.4040, while "1" is kept as it
// is.
TEST_F(RequestLayerTest, QueryParametersLeaveOutValuesBelowOne) {
  struct Case {
    const char* label;
    std::string shortId, userId, aid, scm;
    std::optional<std::string> deviceId;
    const char* expected;
  } cases[] = {
      {"everything", "7000000000000000001", "11", "1128", "1.0.0.418", "9007199254740993",
       R"({"scm_version": "1.0.0.418", "enter_from": "chat", "conversation_short_id": "7000000000000000001",
           "aid": "1128", "user_id": "11", "device_id": "9007199254740993"})"},
      {"no device, aid abc, no version", "5", "11", "abc", "", std::nullopt,
       R"({"scm_version": "1.0.0.4040", "enter_from": "chat", "conversation_short_id": "5", "user_id": "11"})"},
      {"zeros", "0", "0", "0", "1", "0", R"({"scm_version": "1", "enter_from": "chat"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PetFeedContext ctx;
    ctx.conversationShortId = c.shortId;
    ctx.userId = c.userId;
    ctx.aid = c.aid;
    ctx.scmVersion = c.scm;
    ctx.deviceId = c.deviceId;
    EXPECT_EQ(Value(tl::petfeed::queryParamsForContext(ctx)), json(c.expected));
  }
}

// The first call leaves everything nil to show the defaults. The second shows that a given
// dictionary replaces the query parameters instead of being merged with them, and that a flag of 0
// reads as NO.
TEST_F(RequestLayerTest, AsyncPostFillsTheRequest) {
  PetFeedContext ctx = context();
  std::optional<Value> got;
  requests_.asyncPOST(kUrl, Value(), Value(), &ctx, Value(), [&](Value p) { got = p; });
  requests_.asyncPOST(kUrl, Value{{"only", "this"}}, Value{{"b", 1}}, &ctx, Value(0), [](Value) {});
  ASSERT_EQ(transport_.requests().size(), 2u);
  // References into the record list are taken only after both posts, because a further push_back
  // could move the elements.
  const tl::petfeed::GameRequest& first = transport_.requests()[0].request;
  EXPECT_EQ(first.params, Value(tl::petfeed::queryParamsForContext(ctx)));
  EXPECT_EQ(first.body, json("{}"));
  EXPECT_TRUE(first.addCommonParams);
  EXPECT_EQ(transport_.requests()[0].context->conversationShortId, ctx.conversationShortId);
  const tl::petfeed::GameRequest& second = transport_.requests()[1].request;
  EXPECT_EQ(second.params, (Value{{"only", "this"}}));
  EXPECT_EQ(second.body, (Value{{"b", 1}}));
  EXPECT_FALSE(second.addCommonParams);
  // No script is set, so the fallback answer arrived inside the call and no executor run is
  // needed.
  EXPECT_EQ(got, (Value{{"code", 0}}));
}

// The answer may come inside the call, on the host's thread or on the main queue, before the wait ends; but
// not on the main queue to a wait on the main thread, which holds that queue: it waits its 8 s out.
TEST_F(RequestLayerTest, SyncPostWorksForEveryDeliveryThreadButTheBlockedOne) {
  struct Case {
    const char* label;
    Delivery delivery;
    double delay;
    bool onWorkQueue;  // as the service asks; else from the main thread
    bool answered;
    double took;
  } cases[] = {
      {"inside the call", Delivery::InsideTheCall, 0, false, true, 0},
      {"host thread", Delivery::HostThread, 0.5, false, true, 0.5},
      {"main queue", Delivery::MainQueue, 7.9, true, true, 7.9},
      {"main queue, asked on the main thread", Delivery::MainQueue, 2, false, false, 8},
  };
  PetFeedContext ctx = context();
  dispatch::QueueRef work = dispatch::createSerialQueue("com.talvo.petfeed");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Replaces the script of the previous case, whose last answer would otherwise stay in use.
    transport_.script("/ttgame/social_pet/feed/get", {ScriptedAnswer{answerOk(), c.delivery, c.delay}});
    double start = sim().timerNow();
    std::optional<Value> got;
    double took = -1;
    auto ask = [&] {
      // In this overload the second argument is the body; the parameters stay nil and the request
      // starts on the calling thread.
      got = requests_.syncPOST(kUrl, Value(), &ctx);
      took = sim().timerNow() - start;
    };
    // An answer on the main queue can only run while the main thread is free, so that case waits
    // on the work queue and the main thread drives the executor.
    if (c.onWorkQueue) {
      dispatch::async(work, ask);
      ASSERT_TRUE(sim().runUntilIdle());
    } else {
      ask();
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.answered ? answerOk() : Value());
    // The delay is added to a running clock and subtracted again, so the result may differ by
    // rounding. The 7.9 s case lies just inside the limit.
    EXPECT_NEAR(took, c.took, 1e-6);
    ASSERT_TRUE(sim().runUntilIdle());  // a late answer lands before the next case
  }
}

// With the start at 0, the first wait ends at 8 and its answer comes at 9. The second request
// starts at 8 and is answered at 10, so the late answer lands in the middle of its wait. A result
// slot shared between calls would hand it the payload marked "late".
TEST_F(RequestLayerTest, NoAnswerWithinEightSecondsIsNilAndTheLateAnswerIsDropped) {
  PetFeedContext ctx = context();
  transport_.script("/ttgame/social_pet/feed/get",
                    {ScriptedAnswer{json(R"({"code": 1, "late": true})"), Delivery::HostThread, 9},
                     ScriptedAnswer{answerOk(), Delivery::HostThread, 2}});
  double start = sim().timerNow();
  EXPECT_TRUE(requests_.syncPOST(kUrl, Value(), &ctx).isNil());
  EXPECT_DOUBLE_EQ(sim().timerNow() - start, 8);
  EXPECT_TRUE(foundation::SystemLog::current().contains(std::string("[PetFeed] [PetFeed] 请求超时 ") + kUrl +
                                                        " (8000ms)"));
  // The next request waits across the first one's late answer and gets its own.
  EXPECT_EQ(requests_.syncPOST(kUrl, Value(), &ctx), answerOk());
  sim().runUntilIdle();

  // Replaces the 2 s answer, which would otherwise serve this request too. Nothing is delivered
  // now, so the nil comes from the timeout and not from the payload.
  transport_.script("/ttgame/social_pet/feed/get", {ScriptedAnswer{Value(), Delivery::Never, 0}});
  EXPECT_TRUE(requests_.syncPOST(kUrl, Value(), &ctx).isNil());
}

TEST_F(RequestLayerTest, OnMainThreadStartsTheRequestOnTheMainQueue) {
  PetFeedContext ctx = context();
  dispatch::QueueRef work = dispatch::createSerialQueue("com.talvo.petfeed");
  std::optional<Value> got;
  dispatch::async(work, [&] {
    // The context lives only as long as this block, yet the request reads it on the main queue;
    // the wait keeps the block alive meanwhile.
    PetFeedContext local = ctx;
    got = requests_.syncPOST(kUrl, Value(), Value(), &local, Value(), true);
  });
  // Runs both queues: the work queue blocks in the wait while the main queue starts the request
  // and receives the fallback answer.
  sim().runUntilIdle();
  ASSERT_EQ(transport_.requests().size(), 1u);
  EXPECT_TRUE(transport_.requests()[0].startedOnMainThread);
  EXPECT_EQ(transport_.requests()[0].context->conversationId, "0:1:11:22");
  EXPECT_EQ(got, (Value{{"code", 0}}));
  // Counter-check from the same queue: without the flag the request starts on the work queue
  // itself.
  dispatch::async(work, [&] { requests_.syncPOST(kUrl, Value(), &ctx); });
  sim().runUntilIdle();
  EXPECT_FALSE(transport_.requests()[1].startedOnMainThread);
}

}  // namespace

namespace {

// On real threads: the answer comes from a host thread while the work queue waits.
TEST(RequestLayerThreaded, AnAnswerFromAnotherThreadWakesTheWait) {
  // With no delay the answer may come before or after the wait begins, and either order must give
  // the payload. dispatch::sync returns only after the block has run, so reading `got` afterwards
  // needs no lock.
  platform::ProcessOptions options;
  options.executor = platform::ProcessOptions::ExecutorKind::Threaded;
  platform::Process process(options);
  petfeed_testing::ScriptedTransport transport;
  transport.script("/ttgame/social_pet/feed/get",
                   {ScriptedAnswer{Value{{"code", 0}}, Delivery::HostThread, 0}});
  tl::petfeed::PetFeedRequests requests(transport);
  PetFeedContext ctx = context();
  Value got;
  dispatch::sync(dispatch::createSerialQueue("com.talvo.petfeed"),
                 [&] { got = requests.syncPOST(kUrl, Value(), &ctx); });
  EXPECT_EQ(got, (Value{{"code", 0}}));
}

}  // namespace
