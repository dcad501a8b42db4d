/*
 * Drives the body builders and PetGameApi through the real request layer into a scripted
 * transport, which records each request and plays back answers set per path. The tests then
 * compare the recorded paths, bodies and queries, the returned payload, the version left in the
 * context and the log lines. When a script runs out, its last answer repeats, which lets one entry
 * serve all the tries of a fallback case.
 */
#include "petfeed/game/game_api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "petfeed/game/scripted_transport_testing.h"
#include "petfeed/petfeed_testing.h"
#include "platform/foundation/system_log.h"
#include "platform/process.h"

namespace {

using objc::Value;
using petfeed_testing::Delivery;
using petfeed_testing::json;
using petfeed_testing::ScriptedAnswer;
using tl::petfeed::PetFeedContext;

// The path without its host, as the transport records it and as scripts are keyed.
constexpr const char* kFeedGet = "/ttgame/social_pet/feed/get";

// Member order matters: requests_ is built on transport_, and api_ keeps a reference to requests_,
// so each must be constructed before the one that uses it.
class GameApiTest : public ::testing::Test {
 protected:
  GameApiTest() {
    context_.conversationShortId = "5";
    context_.conversationId = "0:1:11:22";
    context_.userId = "11";
    // This is 2^53 + 1, which a double cannot hold, so a conversion through floating point would
    // change the last digit and fail the body test.
    context_.deviceId = "9007199254740993";
    context_.peerUid = "22";
  }
  // No trailing slashes, because paths are appended directly.
  static tl::petfeed::PetGameHosts hosts() {
    tl::petfeed::PetGameHosts h;
    h.petGameHost = "https://pet.test";
    h.imGrowthHost = "https://im.test";
    h.achievementHost = "https://ach.test";
    return h;
  }
  // The versions of the feed/get requests, with "+min" for the minimal body.
  std::vector<std::string> feedGetTries() const {
    std::vector<std::string> tries;
    for (const auto& r : transport_.requests()) {
      if (r.path != kFeedGet) continue;
      // The minimal body is recognised by its four keys; with this fixture's context the full one
      // has seven. A key added to the minimal body needs a new count here.
      tries.push_back(r.request.body["scm_version"].stringOr() + (r.request.body.count() == 4 ? "+min" : ""));
      // Checks on every try that the query and the body name the same version.
      EXPECT_EQ(r.request.params["scm_version"], r.request.body["scm_version"]);
    }
    return tries;
  }
  static ScriptedAnswer code(int c) { return ScriptedAnswer{Value{{"code", c}}}; }
  // The completion never runs, so the synchronous call ends in its timeout and returns nil.
  static ScriptedAnswer silence() { return ScriptedAnswer{Value(), Delivery::Never}; }

  platform::Process process_;
  petfeed_testing::ScriptedTransport transport_;
  tl::petfeed::PetFeedRequests requests_{transport_};
  tl::petfeed::PetGameApi api_{requests_, hosts()};
  PetFeedContext context_;
};

// The first half shows an extra replacing "enter_from" and adding "n", with the text ids turned
// into numbers except the conversation's.
TEST_F(GameApiTest, BaseBodyKindsAndExtra) {
  EXPECT_EQ(
      Value(tl::petfeed::baseBodyForContext(context_, Value{{"enter_from", "x"}, {"n", 1}})),
      json(R"({"scm_version": "1.0.0.4040", "enter_from": "x", "conversation_short_id": "5", "aid": 1128,
                     "user_id": 11, "device_id": 9007199254740993, "n": 1})"));
  // A missing device id and an aid that is no number both drop their keys.
  context_.deviceId.reset();
  context_.aid = "abc";
  EXPECT_EQ(
      Value(tl::petfeed::baseBodyForContext(context_, Value())),
      json(
          R"({"scm_version": "1.0.0.4040", "enter_from": "chat", "conversation_short_id": "5", "user_id": 11})"));
}

TEST_F(GameApiTest, FeedGetVersionFallback) {
  // In the last case the full body gets 5 and the minimal one 7, then the other two versions stay
  // silent: they get no minimal try, and 7 is returned.
  struct Case {
    const char* label;
    std::string startVersion;
    std::vector<ScriptedAnswer> answers;
    std::vector<std::string> tries;
    // The version of the last try, left in the context whether or not that try succeeded.
    std::string versionAfter;
    int64_t code;  // of the returned answer; -9999 for none
  } cases[] = {
      {"context version first, then the known ones",
       "1.0.0.418",
       {code(5)},
       {"1.0.0.418", "1.0.0.418+min", "1.0.0.4040", "1.0.0.4040+min", "1.0.0.4032", "1.0.0.4032+min"},
       "1.0.0.4032",
       5},
      {"minimal body succeeds",
       "1.0.0.4040",
       {code(5), code(0)},
       {"1.0.0.4040", "1.0.0.4040+min"},
       "1.0.0.4040",
       0},
      {"full body succeeds on the second version",
       "1.0.0.4040",
       {code(5), code(6), code(0)},
       {"1.0.0.4040", "1.0.0.4040+min", "1.0.0.418"},
       "1.0.0.418",
       0},
      {"nothing answers",
       "1.0.0.4040",
       {silence()},
       {"1.0.0.4040", "1.0.0.418", "1.0.0.4032"},
       "1.0.0.4032",
       -9999},
      {"the last answer is kept when later ones are silent",
       "1.0.0.4040",
       {code(5), code(7), silence()},
       {"1.0.0.4040", "1.0.0.4040+min", "1.0.0.418", "1.0.0.4032"},
       "1.0.0.4032",
       7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears the recorded requests, which would otherwise be counted among the next case's tries.
    // Assigning in place keeps the object that requests_ was built on.
    petfeed_testing::ScriptedTransport fresh;
    transport_ = fresh;
    transport_.script(kFeedGet, c.answers);
    // The previous case's preflight has overwritten the version, so it is set again.
    context_.scmVersion = c.startVersion;
    Value answer = api_.preflightFeedGetWithContext(context_);
    EXPECT_EQ(feedGetTries(), c.tries);
    EXPECT_EQ(context_.scmVersion, c.versionAfter);
    // An answer without an integer code gives -1, which keeps it apart from no answer at all.
    EXPECT_EQ(answer.isNil() ? -9999 : answer["code"].asInt().value_or(-1), c.code);
  }
  // Reads the requests of the last case in the table, whose second one is the minimal body for
  // 1.0.0.4040. Appending a case with another start breaks this check.
  const auto& minimal = transport_.requests()[1].request.body;
  EXPECT_EQ(minimal, json(R"({"scm_version": "1.0.0.4040", "enter_from": "chat", "conversation_short_id": "5",
                              "is_exquisite_image": false})"));
}

TEST_F(GameApiTest, PrewarmCallsInOrderAndReturnsHomeWhateverItsCode) {
  // A failing code on the home call and silence on an earlier one: neither may stop the sequence
  // or lose the home answer.
  transport_.script("/ttgame/social_pet/home/info", {ScriptedAnswer{json(R"({"code": 10010, "data": {}})")}});
  transport_.script("/ttgame/social_pet/craft/GetCraftList", {silence()});
  Value home = api_.prewarmFeedSceneForContext(context_);
  EXPECT_EQ(home, json(R"({"code": 10010, "data": {}})"));
  // Fixes the order that the indexes 0, 2 and 6 below rely on.
  EXPECT_EQ(transport_.paths(),
            (std::vector<std::string>{
                "/ttgame/social_pet/config/get", "/ttgame/social_pet/can_show/get_conditions",
                "/aweme/v1/im/growth/pet_elf_shop/wallet", "/ttgame/social_pet/craft/GetCraftList",
                "/ttgame/social_pet/bag/image_list", "/ttgame/social_pet/home/info",
                "/ttgame/social_pet/material/trigger_drop_reward"}));
  EXPECT_EQ(transport_.requests()[2].request.url, "https://im.test/aweme/v1/im/growth/pet_elf_shop/wallet");
  EXPECT_EQ(transport_.requests()[2].request.body["conv_info"],
            json(R"({"conv_short_id": "5", "conv_id": "0:1:11:22", "conv_type": 1})"));
  EXPECT_EQ(transport_.requests()[0].request.body["names"].count(), 18u);
  EXPECT_EQ(transport_.requests()[6].request.body["source"], Value("feed_enter"));
  // A code from the server is logged as it came, while the silent call below is logged as -9999.
  EXPECT_TRUE(foundation::SystemLog::current().contains(
      "[PetFeed] prewarm失败 https://pet.test/ttgame/social_pet/home/info code=10010"));
  EXPECT_TRUE(foundation::SystemLog::current().contains(
      "[PetFeed] prewarm失败 https://pet.test/ttgame/social_pet/craft/GetCraftList code=-9999"));
}

// Submits the same food twice, first on the free chance and then paid; of the keys checked, only
// the price may differ.
TEST_F(GameApiTest, FeedSubmitBody) {
  tl::petfeed::PetFeedFoodChoice food;
  food.foodId = 3;
  food.foodPrice = 10;
  food.usePostFree = true;
  api_.submitFeedWithContext(context_, food);
  food.usePostFree = false;
  api_.submitFeedWithContext(context_, food);
  ASSERT_EQ(transport_.requests().size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const Value& body = transport_.requests()[i].request.body;
    EXPECT_EQ(transport_.requests()[i].path, "/ttgame/social_pet/feed");
    EXPECT_EQ(body["food_id"], Value(3));
    EXPECT_EQ(body["food_price"], Value(i == 0 ? 0 : 10));
    EXPECT_EQ(body["is_post_free"], Value(false));
    EXPECT_EQ(body["same_food_id"], Value(""));
    EXPECT_EQ(body["user_id"], Value(11));
  }
  // The prefix appears twice because the logger adds one to a message that already has its own.
  // The price is the food's 10, although that body sent 0.
  EXPECT_TRUE(foundation::SystemLog::current().contains(
      "[PetFeed] [PetFeed] submit food_id=3 price=10 usePostFree=1"));
}

}  // namespace
