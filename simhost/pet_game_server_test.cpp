#include "simhost/pet_game_server.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/date_time.h"
#include "platform/process.h"

namespace {

using objc::Value;
using simhost::PetGameServer;
using simhost::ServedRequest;

constexpr int64_t kShortId = 7000000000000000001;

class PetGameServerTest : public ::testing::Test {
 protected:
  PetGameServerTest() {
    simhost::PetState& pet = server_.pet(kShortId);
    pet.peerUid = 2001;
    pet.balance = 15;
    pet.foods = {{1, "苹果", 10, 5, 600}, {2, "清水", 0, 1, 0}};
    pet.tasks = {{7, "token-7", 3, false}};
  }
  int64_t now() const { return static_cast<int64_t>(foundation::now().secondsSince1970); }
  Value call(const std::string& path, objc::Dictionary body) {
    body["conversation_short_id"] = std::to_string(kShortId);
    ServedRequest r;
    r.path = path;
    r.body = Value(std::move(body));
    simhost::ServedReply reply = server_.serve(r);
    return reply.response;
  }
  int64_t feed(int64_t food, int64_t price) {
    return call("/ttgame/social_pet/feed", {{"food_id", food}, {"food_price", price}})["code"]
        .asInt()
        .value_or(-1);
  }
  simhost::PetState pet() { return server_.pets().at(kShortId); }

  platform::Process process_;
  PetGameServer server_;
};

TEST_F(PetGameServerTest, FeedRules) {
  EXPECT_EQ(feed(9, 0), 101012);  // not on today's list
  EXPECT_EQ(feed(1, 5), 101008);  // a price that is not the food's
  EXPECT_EQ(feed(1, 0), 0);       // the free chance pays
  EXPECT_FALSE(pet().freeChance);
  EXPECT_EQ(pet().self.endTs, now() + 600);
  EXPECT_EQ(feed(1, 10), 300003);  // still eating
  server_.pet(kShortId).self.endTs = now() - 1;
  EXPECT_EQ(feed(1, 0), 300003);  // no free chance left
  EXPECT_EQ(feed(1, 10), 0);      // paid from the balance
  EXPECT_EQ(pet().balance, 5);
  server_.pet(kShortId).self.endTs = now() - 1;
  EXPECT_EQ(feed(1, 10), 996001);  // not enough sparks
  EXPECT_EQ(feed(2, 0), 0);        // a free food needs no chance
  EXPECT_EQ(pet().self.endTs, now() + 14400);
}

TEST_F(PetGameServerTest, ClosenessAndSparkClaims) {
  feed(1, 0);
  auto code = [&](const std::string& path, objc::Dictionary body) {
    return call(path, std::move(body))["code"].asInt().value_or(-1);
  };
  EXPECT_EQ(code("/ttgame/social_pet/closeness/claim", {{"behavior_id", 103}}), 0);
  EXPECT_EQ(pet().closeness, 5);
  EXPECT_EQ(code("/ttgame/social_pet/closeness/claim", {{"behavior_id", 103}}), 996502);
  EXPECT_EQ(code("/ttgame/social_pet/closeness/claim", {{"behavior_id", 104}}), 996501);
  EXPECT_EQ(code("/aweme/im/growth/pet/task/reward", {{"task_id", "7"}, {"token", "wrong"}}), 1);
  Value won = call("/aweme/im/growth/pet/task/reward", {{"task_id", "7"}, {"token", "token-7"}});
  EXPECT_EQ(won["reward_info"]["spark"], Value(3));
  EXPECT_EQ(pet().balance, 18);
  EXPECT_EQ(code("/aweme/im/growth/pet/task/reward", {{"task_id", "7"}, {"token", "token-7"}}), 996502);
}

TEST_F(PetGameServerTest, FeedGetVersionsTimestampsAndUnknownConversations) {
  server_.pet(kShortId).fullBodyVersions = {"1.0.0.418"};
  server_.pet(kShortId).millisecondTimestamps = true;
  server_.pet(kShortId).peer.endTs = now() + 60;
  auto feedGet = [&](const char* version, bool minimal) {
    objc::Dictionary body{{"scm_version", version}, {"enter_from", "chat"}, {"is_exquisite_image", false}};
    if (!minimal) body["aid"] = 1128;
    return call("/ttgame/social_pet/feed/get", body);
  };
  EXPECT_EQ(feedGet("1.0.0.4040", false)["code"], Value(5));
  EXPECT_EQ(feedGet("1.0.0.4040", true)["code"], Value(0));
  Value data = feedGet("1.0.0.418", false)["data"];
  EXPECT_EQ(data["feed_info"]["right"]["action"]["end_ts"], Value((now() + 60) * 1000));
  EXPECT_EQ(data["food_info"]["list"].count(), 2u);
  ServedRequest stranger;
  stranger.path = "/ttgame/social_pet/home/info";
  stranger.body = Value{{"conversation_short_id", "1"}};
  EXPECT_EQ(server_.serve(stranger).response["code"], Value(994008));
}

TEST_F(PetGameServerTest, ScriptedAnswersSilenceAndTheLog) {
  server_.script("/ttgame/social_pet/feed", {Value{{"code", 300001}}, false, 2});
  server_.script("/ttgame/social_pet/feed", {Value(), true});
  ServedRequest r;
  r.path = "/ttgame/social_pet/feed";
  r.body = Value{{"conversation_short_id", std::to_string(kShortId)}};
  simhost::ServedReply canned = server_.serve(r);
  EXPECT_EQ(canned.response, (Value{{"code", 300001}}));
  EXPECT_EQ(canned.delaySeconds, 2);
  EXPECT_TRUE(server_.serve(r).silent);
  EXPECT_EQ(server_.serve(r).response["code"], Value(101012));  // the model again
  std::vector<ServedRequest> log = server_.requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].code, 300001);
  EXPECT_FALSE(log[1].code.has_value());
  EXPECT_EQ(log[2].shortId, std::to_string(kShortId));
}

}  // namespace
