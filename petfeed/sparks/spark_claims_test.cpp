/*
 * Tests the claiming of spark tasks against a transport that answers from a script and records
 * what was sent. One fixture passes task items or answers straight to the claiming method and the
 * free functions; the other adds a simulated host, so that the choice among the sources can be
 * tested. A test scripts answers by path, runs a claim, then checks both the counts in the result
 * and the recorded requests. The claim objects and the test body share one transport, so a script
 * must be in place before the claim starts.
 */
#include "petfeed/sparks/spark_claims.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "petfeed/game/game_api.h"
#include "petfeed/game/request_layer.h"
#include "petfeed/game/scripted_transport_testing.h"
#include "petfeed/petfeed_testing.h"
#include "petfeed/sparks/spark_achieve_cache.h"
#include "platform/foundation/system_log.h"
#include "platform/objc/runtime.h"
#include "platform/process.h"
#include "simhost/sim_host.h"

namespace {

using objc::Value;
using petfeed_testing::Delivery;
using petfeed_testing::json;
using petfeed_testing::ScriptedAnswer;
using tl::petfeed::PetFeedContext;

// Both paths serve two ends: as keys when answers are scripted, and as filters over the recorded
// requests. A path without a script gets the transport's fallback answer.
constexpr const char* kReward = "/aweme/im/growth/pet/task/reward";
constexpr const char* kGuide = "/achievement/task/entrance/guide";
// The two tokens must differ. A retry is expected only when the guide offers another token than
// the one already sent.
const std::string kToken = "tok_aaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kGuideToken = "tok_bbbbbbbbbbbbbbbbbbbbbbbb";

Value task(int64_t id, const std::string& token) {
  return Value{{"task_id", id}, {"token", token}};
}

// The claims over a scripted transport.
class ClaimsFixture : public ::testing::Test {
 protected:
  // Declared first, so it is constructed before and destroyed after the members below. claims_ is
  // last because it keeps references to requests_, api_ and cache_, which have to exist by then.
  platform::Process process_;
  petfeed_testing::ScriptedTransport transport_;
  tl::petfeed::PetFeedRequests requests_{transport_};
  tl::petfeed::PetGameApi api_{requests_, tl::petfeed::PetGameHosts{}};
  tl::petfeed::SparkAchieveCache cache_;
  tl::petfeed::SparkClaims claims_{requests_, api_, cache_};
  PetFeedContext context_;
};

class SparkClaimsTest : public ClaimsFixture {
 protected:
  // The ids match each other: users 11 and 22 appear in the conversation id. The request test
  // expects the conversation id and the short id 5 back in the body.
  SparkClaimsTest() {
    context_.conversationShortId = "5";
    context_.conversationId = "0:1:11:22";
    context_.userId = "11";
    context_.peerUid = "22";
    context_.displayName = "小明";
  }
  // Builds a reward answer with the given code and a fixed message. The fields of `extra` are
  // added beside them, and a nil `extra` adds nothing.
  static ScriptedAnswer code(int c, Value extra = Value()) {
    objc::Dictionary answer{{"code", c}, {"message", "m"}};
    if (const objc::Dictionary* more = extra.asDictionary()) answer.insert(more->begin(), more->end());
    return ScriptedAnswer{Value(std::move(answer))};
  }
  // Keeps the sending order, so that one comparison checks both how many tries were made and which
  // token each try carried.
  std::vector<std::string> tokensSent() const {
    std::vector<std::string> tokens;
    for (const auto& r : transport_.requests()) {
      if (r.path == kReward) tokens.push_back(r.request.body["token"].stringOr());
    }
    return tokens;
  }
  size_t guideRequests() const {
    size_t n = 0;
    for (const auto& r : transport_.requests()) n += r.path == kGuide;
    return n;
  }
};

// Three items are passed but just the first can be sent: the others have id 0 and an empty token.
// They still count in task_count, which is why it stays 3 while the success, already and failed
// counts of a case add up to 1.
TEST_F(SparkClaimsTest, ClaimOutcomes) {
  // Both guide answers list task 7 with status 2 and differ in the token alone, so the token
  // decides between a retry and giving up.
  Value guideSame =
      json(R"({"data": {"list": [{"task_id": 7, "token": ")" + kToken + R"(", "task_status": 2}]}})");
  Value guideOther =
      json(R"({"data": {"list": [{"task_id": 7, "token": ")" + kGuideToken + R"(", "task_status": 2}]}})");
  // `rewards` are the answers of the reward path in order, and a nil `guide` means a guide that
  // lists no task. In the retry case the first try gets code 1, the guide gives the other token
  // and the second try gets code 0: one success, no failure and an empty failCodes, since the
  // first code is dropped once the retry decides.
  struct Case {
    const char* label;
    std::vector<ScriptedAnswer> rewards;
    Value guide;
    std::vector<std::string> tokens;
    int64_t success, already, failed, sparks;
    std::vector<int64_t> failCodes;
  } cases[] = {
      {"claimed with sparks in reward_info",
       {code(0, json(R"({"reward_info": {"spark": 3}})"))},
       Value(),
       {kToken},
       1,
       0,
       0,
       3,
       {}},
      {"claimed, nothing said: the expected amount", {code(0)}, Value(), {kToken}, 1, 0, 0, 4, {}},
      {"already claimed", {code(996004)}, Value(), {kToken}, 0, 1, 0, 0, {}},
      {"retry with the guide's token decides",
       {code(1), code(0)},
       guideOther,
       {kToken, kGuideToken},
       1,
       0,
       0,
       4,
       {}},
      {"the guide's token is the same: no retry", {code(1)}, guideSame, {kToken}, 0, 0, 1, 0, {1}},
      {"no answer and no guide",
       {ScriptedAnswer{Value(), Delivery::Never}},
       Value(),
       {kToken},
       0,
       0,
       1,
       0,
       {-9999}},
      {"another code", {code(101)}, Value(), {kToken}, 0, 0, 1, 0, {101}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Assigning in place keeps the object that requests_ refers to while dropping the script and
    // the recorded requests of the case before. Without it tokensSent() would add up over the
    // cases.
    transport_ = petfeed_testing::ScriptedTransport();
    transport_.script(kReward, c.rewards);
    // The guide path has no script here, so the fallback is what answers it.
    transport_.fallback = ScriptedAnswer{c.guide.isNil() ? Value{{"code", 0}} : c.guide};
    // The amount 4 counts when the answer names none. In the first case the answer says 3, and 3
    // is what the result shows.
    Value item = Value{{"task_id", 7}, {"token", kToken}, {"reward_amount", 4}};
    Value result = claims_.claimSparkTaskRewards({item, task(0, "x"), task(8, "")}, context_);
    EXPECT_EQ(tokensSent(), c.tokens);
    EXPECT_EQ(result["task_count"], Value(3));
    EXPECT_EQ(result["success_count"], Value(c.success));
    EXPECT_EQ(result["already_count"], Value(c.already));
    EXPECT_EQ(result["fail_count"], Value(c.failed));
    EXPECT_EQ(result["spark_amount"], Value(c.sparks));
    // Compared as a whole array, so a case without failures expects an empty array and not a nil
    // value.
    objc::Array codes;
    for (int64_t code : c.failCodes) codes.emplace_back(code);
    EXPECT_EQ(result["fail_codes"], Value(codes));
  }
}

// The first item brings its own task_params, the second has none, so the two requests show both
// ways the query parameters are filled. Exactly two requests also means that neither item led to a
// guide fetch or a retry.
TEST_F(SparkClaimsTest, TheRewardRequest) {
  Value item = Value{{"task_id", 7}, {"token", kToken}, {"task_params", Value{{"own", "1"}}}};
  claims_.claimSparkTaskRewards({item, task(8, kToken)}, context_);
  ASSERT_EQ(transport_.requests().size(), 2u);
  const auto& first = transport_.requests()[0].request;
  EXPECT_EQ(first.url, "https://im-growth.talvo.invalid/aweme/im/growth/pet/task/reward");
  // The item's own parameters replace the version pair entirely; they are not merged with it.
  EXPECT_EQ(first.params, json(R"({"own": "1"})"));
  // The task id goes out as the text "7" although the item holds the number 7.
  EXPECT_EQ(first.body, json(R"({"token": ")" + kToken + R"(", "task_id": "7", "conversation_info":
                                 {"conversation_type": 1, "conversation_id": "0:1:11:22", "conversation_short_id": "5"}})"));
  EXPECT_TRUE(first.addCommonParams);
  EXPECT_EQ(transport_.requests()[1].request.params,
            json(R"({"scm_version": "1.0.0.477", "scm_version_v2": "1.0.0.477"})"));
  EXPECT_TRUE(transport_.requests()[0].startedOnMainThread);
}

// Both items fail without an answer, yet the second must reuse the outcome of the first guide
// fetch: asking again would make six guide requests instead of three. The guide's answer holds a
// token without a task id, so it yields no task but gives the log check another place where a
// token could leak.
TEST_F(SparkClaimsTest, TwoUnansweredItemsAskTheGuideOnceAndLogNoToken) {
  transport_.script(kReward, {ScriptedAnswer{Value(), Delivery::Never}});
  transport_.script(kGuide, {ScriptedAnswer{json(R"({"code": 0, "token": ")" + kToken + R"("})")}});
  Value result = claims_.claimSparkTaskRewards({task(7, kToken), task(8, kToken)}, context_);
  EXPECT_EQ(result["fail_codes"], Value::array({-9999, -9999}));
  EXPECT_EQ(guideRequests(), 3u);  // one guide fetch: its three versions, none listing a task
  std::vector<std::string> versions;
  for (const auto& r : transport_.requests()) {
    if (r.path == kGuide) versions.push_back(r.request.body["scm_version"].stringOr());
  }
  // The order matters: a later version is asked because the one before it listed no task.
  EXPECT_EQ(versions, (std::vector<std::string>{"1.0.0.4040", "1.0.0.4032", "1.0.0.418"}));
  for (const std::string& line : foundation::SystemLog::current().lines()) {
    EXPECT_EQ(line.find(kToken), std::string::npos) << line;
  }
}

TEST_F(SparkClaimsTest, TasksFoundAnywhereInAnAnswer) {
  // Puts more than 200 characters between the id and the token, so the text search has to pair
  // them over a distance.
  std::string filler(200, 'x');
  std::string text = "note task_id: \"31\" " + filler + " reward_token = \"" + kToken + "\" end";
  // The last case starts with four items and keeps one: id 1 falls out for its status 3, id 2 for
  // can_claim false, and the second item with id 3 as a duplicate. The short text has an id but no
  // token, so it gives nothing.
  struct Case {
    const char* label;
    Value data;
    std::vector<int64_t> ids;
  } cases[] = {
      {"free text", Value(text), {31}},
      {"short text", Value("task_id:1"), {}},
      {"dictionary in a JSON text in an array",
       Value{{"a", Value::array({Value(R"({"x": {"taskId": 9, "task_token": ")" + kToken + R"("}})")})}},
       {9}},
      {"status and flags",
       json(R"([{"task_id": 1, "token": "t", "task_status": 3}, {"task_id": 2, "token": "t",
                                     "can_claim": false}, {"task_id": 3, "token": "t"}, {"task_id": 3, "token": "u"}])"),
       {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<int64_t> ids;
    // The id has to read as an integer even where it came from quoted free text, as 31 does;
    // dereferencing an empty answer here would be undefined.
    for (const Value& item : tl::petfeed::sparkTaskRewardsFromData(c.data))
      ids.push_back(*item["task_id"].asInt());
    EXPECT_EQ(ids, c.ids);
  }
}

TEST_F(SparkClaimsTest, SparksOfAClaimAndTheTexts) {
  EXPECT_EQ(tl::petfeed::sparkClaimDeltaFromTaskRewardResponse(json(R"({"reward_info": {"spark": 3}})"), 9,
                                                               Value()),
            3);
  // delta goes before amount, and a number given as text is accepted: 2, not 30.
  EXPECT_EQ(
      tl::petfeed::sparkClaimDeltaFromTaskRewardResponse(json(R"({"amount": 30, "delta": "2"})"), 9, Value()),
      2);
  EXPECT_EQ(tl::petfeed::sparkClaimDeltaFromTaskRewardResponse(json("{}"), 4, Value()), 4);
  // With nothing in the answer and nothing expected, a successful claim still counts as one spark.
  EXPECT_EQ(tl::petfeed::sparkClaimDeltaFromTaskRewardResponse(json("{}"), 0, Value()), 1);
  EXPECT_EQ(tl::petfeed::sparkClaimDeltaFromTaskRewardResponse(Value(), 5, Value()), 5);
  // A success decides the text before anything else, and an amount of 0 is still shown as +1. No
  // tasks at all gives an empty text, while tasks without any outcome give the text for nothing to
  // claim.
  struct Case {
    const char* result;
    const char* summary;
  } cases[] = {
      {R"({"task_count": 0})", ""},
      {R"({"task_count": 2, "success_count": 1, "spark_amount": 4})", "火星+4"},
      {R"({"task_count": 2, "success_count": 1, "spark_amount": 0})", "火星+1"},
      {R"({"task_count": 2, "already_count": 1})", "火星已领"},
      {R"({"task_count": 2, "fail_codes": [1, -9999]})", "火星失败(1,-9999)"},
      {R"({"task_count": 2, "fail_codes": []})", "无火星可领"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(tl::petfeed::sparkSummaryTextFromResult(json(c.result)), c.summary);
  }
  EXPECT_EQ(tl::petfeed::sparkDisplayDotTextFromResult(json(R"({"task_count": 1, "already_count": 1})")),
            " · 火星已领");
  EXPECT_EQ(tl::petfeed::sparkResponseDiagString(json(R"({"code": 1, "message": "bad", "token": "secret"})")),
            "code=1 msg=bad");
}

// Each source in turn, the first non-empty one claimed; the native service is asked whatever came before.
class SparkSourcesTest : public ClaimsFixture {
 protected:
  // The native data is stored under the conversation id and the cache under the short id, so the
  // context has to carry the ids of the friend just added to the host.
  SparkSourcesTest() {
    shortId_ = petfeed_testing::addFriendWithPet(host_, 2001);
    context_.conversationShortId = std::to_string(shortId_);
    context_.conversationId = simhost::World::conversationId(1001, 2001);
    context_.peerUid = "2001";
  }
  Value claim(const Value& primary, const Value& fallback) {
    return claims_.claimSparkRewardsForContext(context_, primary, fallback, false);
  }

  // As a member of the derived class it is constructed after process_ and destroyed before it.
  simhost::SimHost host_;
  int64_t shortId_ = 0;
};

// Sources are added from the least preferred to the most preferred, so each new claim must change
// its choice. The native data stays set throughout.
TEST_F(SparkSourcesTest, SourcesInOrderOfPreference) {
  Value primary = Value{{"tasks", Value::array({task(2, kToken)})}};
  Value fallback = Value{{"tasks", Value::array({task(3, kToken)})}};
  host_.streaks().setNativeData(context_.conversationId, 24, Value{{"t", task(4, kToken)}});
  EXPECT_EQ(claim(Value(), Value())["source"], Value("native"));
  EXPECT_EQ(claim(Value(), fallback)["source"], Value("fallback"));
  EXPECT_EQ(claim(primary, fallback)["source"], Value("primary"));
  // Filled last because the cache stays filled: done earlier, it would win over the sources that
  // the claims above are about.
  cache_.cacheSparkAchieveFetcherResponse(json(R"({"data": {"new_task_list": [{"task_id": 1, "token": "a",
                                                 "task_status": 2}]}})"),
                                          Value(), context_.conversationShortId);
  Value fromCache = claim(primary, fallback);
  EXPECT_EQ(fromCache["source"], Value("achieve_cache"));
  EXPECT_EQ(fromCache["task_count"], Value(1));
  EXPECT_TRUE(foundation::SystemLog::current().contains(
      "任务扫描 achieve=1 primary=1 fallback=1 native=1 → 选用=achieve_cache"));
}

// A native service that raises counts as an empty source: the claim answers the empty result and
// sends no request. Removing the service centre class covers the step before, where the service
// cannot even be looked up.
TEST_F(SparkSourcesTest, NothingAnywhereAndARaisingNativeService) {
  host_.makeMethodRaise("IESIMStreakPetElfService", "serverResponseDataWith:scene:");
  EXPECT_EQ(claim(Value(), Value()), tl::petfeed::emptySparkClaimResult());
  EXPECT_TRUE(transport_.requests().empty());
  host_.removeClass("HTSServiceCenter");
  EXPECT_TRUE(claims_.sparkTaskRewardsFromNativeServiceForContext(context_).empty());
}

}  // namespace
