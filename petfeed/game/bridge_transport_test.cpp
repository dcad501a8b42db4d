/*
 * Runs the transport and the capture together against a simulated host. Requests go through
 * PetFeedService, pass the installed capture replacement and reach a simulated game server, whose
 * list of served requests the tests read back. Time comes from the simulated executor, so a test
 * can run the queues until idle or check that an answer took no time at all. Each test gets a new
 * fixture, and the first one relies on the live bridge being empty at its start.
 */
#include "petfeed/game/bridge_transport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/hook_registry.h"
#include "petfeed/game/bridge_capture.h"
#include "petfeed/pet_feed_service.h"
#include "petfeed/petfeed_testing.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/system_log.h"
#include "platform/objc/kvc.h"
#include "platform/process.h"
#include "simhost/sim_host.h"

namespace {

using objc::Value;
using petfeed_testing::json;
using simhost::AnswerForm;
using simhost::CannedAnswer;
using tl::petfeed::PetFeedContext;
using tl::petfeed::PetFeedService;

// The simulated host with the capture replacement installed, a friend 2001 and the pet of their chat.
class BridgeTransportTest : public ::testing::Test {
 protected:
  BridgeTransportTest() {
    // The table is built once for all tests, but it is installed again for each fixture, into the
    // hook slots current at that moment.
    static const tl::host::HookEntry capture[] = {
        tl::host::hook("BDXBridgeRequestMethod",
                       "callWithParamModel:completionHandler:", &TLHookedBridgeCallWithParamModel)};
    tl::host::installHookTable(capture, tl::host::HookSlots::current());
    shortId_ = petfeed_testing::addFriendWithPet(host_, 2001);
    context_.conversationShortId = std::to_string(shortId_);
    context_.conversationId = "0:1:1001:2001";
    context_.userId = "1001";
    context_.peerUid = "2001";
  }
  std::string url(const std::string& path) { return host_.bridge().hosts().petGame + path; }
  // Made on the service's work queue, as the plugin makes its requests.
  Value post(const std::string& path, Value body = Value(), Value addCommon = Value()) {
    // A nil `addCommon` leaves the common parameters on and a 0 turns them off; the parameter
    // model test below checks both.
    return petfeed_testing::answerOn(service().workQueue(), process_.simulated(), [&] {
      return service().requests().syncPOST(url(path), Value(), body, &context_, addCommon, false);
    });
  }
  PetFeedService& service() { return PetFeedService::shared(); }
  simhost::PetGameServer& server() { return host_.bridge().server(); }
  std::vector<simhost::ServedRequest> served() { return server().requests(); }

  // The process is declared before the host, so it is built first and destroyed last. The
  // constructor's body, which installs the hook and adds the friend, runs when both exist.
  platform::Process process_;
  simhost::SimHost host_;
  int64_t shortId_ = 0;
  PetFeedContext context_;
};

// Follows the context from the host to the plugin. A request made before the chat opens carries
// none; opening the chat makes the host send a game request of its own; the plugin's next request
// must then carry the same context and network service.
TEST_F(BridgeTransportTest, TheHostsOwnRequestsHandOverTheirContextAndOursCarryIt) {
  EXPECT_TRUE(service().liveBridge().snapshot().context.isNil());
  post("/ttgame/social_pet/home/info");  // before any host request: no live context
  EXPECT_TRUE(served().back().context.isNil());

  host_.bridge().openChat(2001);
  // The host's request is read with served().back(), so the work queued by opening the chat has to
  // finish first.
  process_.simulated().runUntilIdle();
  Value hostContext = served().back().context;
  Value hostNetwork = served().back().networkService;
  ASSERT_FALSE(hostContext.isNil());
  EXPECT_EQ(service().liveBridge().snapshot().context, hostContext);

  Value answer = post("/ttgame/social_pet/home/info");
  EXPECT_EQ(answer["code"], Value(0));
  EXPECT_EQ(served().back().context, hostContext);
  EXPECT_EQ(served().back().networkService, hostNetwork);
  // Our own request went through the capture too: it is the captured method now; the context stays the
  // chat's.
  tl::petfeed::LiveBridge::Snapshot live = service().liveBridge().snapshot();
  EXPECT_EQ(live.context, hostContext);
  // The captured method is now the plugin's own, yet it holds the host's network service, so a
  // later request can take the service from it just as well.
  EXPECT_EQ(objc::valueForKey(live.requestMethod, "networkService"), hostNetwork);
}

// Tries three near misses: a foreign host with a game path, a plain http url, and a foreign host
// with a game path only in its query. The capture must pass over each one while the host still
// serves it.
TEST_F(BridgeTransportTest, OnlyGameRequestsAreCapturedEveryRequestReachesTheHost) {
  Value other = objc::send(objc::send(objc::getClass("BDXBridgeRequestMethod"), "alloc"), "init");
  // The method gets a context of its own, so a wrong capture would have something to hand over and
  // would show.
  Value foreignContext = objc::send(objc::send(objc::getClass("BDXBridgeContext"), "alloc"), "init");
  objc::setValueForKey(other, "context", foreignContext);
  for (const char* foreign : {"https://evil.test/ttgame/social_pet/home/info",
                              "http://pet-game.talvo.invalid/ttgame/social_pet/home/info",
                              "https://evil.test/x?u=/ttgame/social_pet/pet_elf"}) {
    Value model = objc::send(objc::send(objc::getClass("BDXBridgeRequestMethodParamModel"), "alloc"), "init");
    objc::setValueForKey(model, "url", Value(foreign));
    objc::send(other, "callWithParamModel:completionHandler:", model, Value());
    EXPECT_EQ(served().back().url, foreign);
  }
  EXPECT_TRUE(service().liveBridge().snapshot().requestMethod.isNil());
}

// No parameters are given, so the served ones must be those derived from the context. The second
// request has neither body nor `addCommon`, which must arrive as an empty dictionary and as true.
TEST_F(BridgeTransportTest, TheParameterModel) {
  post("/ttgame/social_pet/feed/get", Value{{"k", 1}}, Value(0));
  simhost::ServedRequest r = served().back();
  EXPECT_EQ(r.body, (Value{{"k", 1}}));
  EXPECT_EQ(r.params, Value(tl::petfeed::queryParamsForContext(context_)));
  EXPECT_FALSE(r.addCommonParams);
  post("/ttgame/social_pet/feed/get");
  EXPECT_TRUE(served().back().addCommonParams);
  EXPECT_EQ(served().back().body, json("{}"));
}

// The answer may come on another thread, on the main queue or before the call has returned, and
// the caller must get a payload each time. The two unusable texts must end as nil.
TEST_F(BridgeTransportTest, AnswerFormsAndThreads) {
  struct Case {
    const char* label;
    AnswerForm form;
    simhost::AnswerThread thread;
    bool payload;
  } cases[] = {
      {"dictionary on the host thread", AnswerForm::Dictionary, simhost::AnswerThread::HostThread, true},
      {"JSON text on the main queue", AnswerForm::JsonText, simhost::AnswerThread::MainQueue, true},
      {"dictionary inside the call", AnswerForm::Dictionary, simhost::AnswerThread::InsideTheCall, true},
      {"text of an array", AnswerForm::ArrayText, simhost::AnswerThread::HostThread, false},
      {"not JSON", AnswerForm::Garbage, simhost::AnswerThread::HostThread, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    server().setAnswerThread(c.thread);
    // The answer is scripted anew for each case, so only the form and the thread differ between
    // them.
    server().script("/ttgame/social_pet/home/info", CannedAnswer{Value(), false, 1, c.form});
    Value answer = post("/ttgame/social_pet/home/info");
    EXPECT_EQ(answer.isNil(), !c.payload);
    if (c.payload) {
      EXPECT_EQ(answer["data"]["have_post_free_chance"], Value(true));
    }
  }
}

// Removing "body" makes the second group of fields fail after url and method were already set;
// removing the method class stops the request before a model is even created. Both must end in
// nil.
TEST_F(BridgeTransportTest, NothingIsSentWhenTheModelCannotBeFilledOrTheBridgeIsMissing) {
  host_.removeKey("BDXBridgeRequestMethodParamModel", "body");
  double start = process_.simulated().timerNow();
  EXPECT_TRUE(post("/ttgame/social_pet/home/info").isNil());
  EXPECT_TRUE(served().empty());
  EXPECT_DOUBLE_EQ(process_.simulated().timerNow(), start);  // answered at once, no wait

  host_.removeClass("BDXBridgeRequestMethod");
  EXPECT_TRUE(post("/ttgame/social_pet/home/info").isNil());
  // The "body" key is still missing here, so a nil answer alone would not tell the two failures
  // apart. The log line shows that the class check was the one that stopped the request.
  EXPECT_TRUE(foundation::SystemLog::current().contains("[PetFeed] [PetFeed] BDXBridge 类不可用"));
  EXPECT_DOUBLE_EQ(process_.simulated().timerNow(), start);
}

// The token is "tok_" plus 26 letters, hence tokenLen=30. No chat was opened, so both live flags
// read NO, and the nil `addCommon` reads YES.
TEST_F(BridgeTransportTest, RewardRequestLogsTheTokenLengthNeverTheToken) {
  const std::string token = "tok_abcdefghijklmnopqrstuvwxyz";
  // Only the log matters here, so the request is made directly and its answer is dropped.
  service().requests().syncPOST(host_.bridge().hosts().imGrowth + "/aweme/im/growth/pet/task/reward", Value(),
                                Value{{"task_id", "7"}, {"token", token}}, &context_, Value(), false);
  EXPECT_TRUE(
      foundation::SystemLog::current().contains("[PetFeed][Spark] POST task/reward live_ctx=NO live_net=NO "
                                                "addCommon=YES task_id=7 tokenLen=30 shortId=" +
                                                std::to_string(shortId_)));
  // Searches each line, not just the reward one, so a token written by another log call on the way
  // also fails the test.
  for (const std::string& line : foundation::SystemLog::current().lines())
    EXPECT_EQ(line.find(token), std::string::npos);
}

}  // namespace
