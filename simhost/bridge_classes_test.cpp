#include "simhost/bridge_classes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch/simulated_executor.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"
#include "platform/process.h"
#include "simhost/sim_host.h"

namespace simhost {
namespace {

using objc::Value;

// A call through the host's web bridge as any caller makes it: the model's fields go to the game's server
// as they are, and the handler hears the answer, or a result without one when no game host took the call.
TEST(BridgeClasses, TheModelGoesToTheServerAsItIsAndOnlyTheGamesHostsAnswer) {
  platform::Process process;
  SimHost host;
  std::string shortId = std::to_string(host.world().conversationWith(2001).shortId);
  host.bridge().server().updatePet(std::stoll(shortId), [](PetState& pet) { pet.peerUid = 2001; });
  struct Case {
    std::string url;
    std::string method;
    Value code;  // nil: no answer
  } cases[] = {
      {host.bridge().hosts().petGame + "/ttgame/social_pet/home/info", "POST", Value(0)},
      {host.bridge().hosts().petGame + "/ttgame/social_pet/home/info", "GET", Value(405)},
      {"https://pet-game.elsewhere.invalid/ttgame/social_pet/home/info", "POST", Value()},
      {"http://pet-game.talvo.invalid/ttgame/social_pet/home/info", "POST", Value()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " " + c.method);
    Value model = objc::send(objc::send(objc::getClass("BDXBridgeRequestMethodParamModel"), "alloc"), "init");
    objc::setValueForKey(model, "url", Value(c.url));
    objc::setValueForKey(model, "method", Value(c.method));
    objc::setValueForKey(model, "header", Value{{"Content-Type", "application/json"}});
    objc::setValueForKey(model, "body", Value{{"conversation_short_id", shortId}});
    Value method = objc::send(objc::send(objc::getClass("BDXBridgeRequestMethod"), "alloc"), "init");
    std::vector<Value> answers;
    objc::send(method, "callWithParamModel:completionHandler:", model,
               Value(objc::Block([&answers](const objc::Array& args) {
                 answers.push_back(objc::valueForKey(args.at(0), "response"));
                 return Value();
               })));
    process.simulated().runUntilIdle();
    ASSERT_EQ(answers.size(), 1u) << "the handler hears once";
    EXPECT_EQ(answers[0]["code"], c.code);
    EXPECT_EQ(answers[0].isNil(), c.code.isNil());
    ServedRequest served = host.bridge().server().requests().back();
    EXPECT_EQ(served.method, c.method);
    EXPECT_EQ(served.reached, !c.code.isNil());
  }
}

}  // namespace
}  // namespace simhost
