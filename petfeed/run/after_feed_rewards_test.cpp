/*
 * Drives the after-feed work against a scripted game and a simulated process, checking the
 * requests sent, the values returned and the Chinese texts shown. The fixture wires real request,
 * settings and window objects to a scripted transport, and replaces the spark claim, own user id,
 * message send and no-send check with lambdas over its own fields. A test scripts answers or sets
 * those fields, calls one method, then reads the recorded requests, the sent messages and the log.
 * Message sends start on a work queue, so the simulated executor must be drained before their
 * result is read.
 */
#include "petfeed/run/after_feed_rewards.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_testing.h"
#include "petfeed/feed_targets.h"
#include "petfeed/game/game_api.h"
#include "petfeed/game/request_layer.h"
#include "petfeed/game/scripted_transport_testing.h"
#include "petfeed/loose_values.h"
#include "petfeed/petfeed_testing.h"
#include "petfeed/run/feed_windows.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/system_log.h"
#include "platform/process.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace {

using objc::Value;
using petfeed_testing::json;
using petfeed_testing::ScriptedAnswer;
using namespace tl::petfeed;

// The pet game's paths under its base URL.
const std::string kBase = "/ttgame/social_pet";
const std::string kClaim = kBase + "/closeness/claim";

// One call of the messageSend seam. The thread is noted inside the call, because afterwards it
// could no longer be told.
struct SentText {
  std::string conversation, name, text;
  bool onMain = false;
};

// Members are built in declaration order and destroyed in reverse, so process_ comes first and
// rewards_ follows everything it is given. Moving rewards_ above transport_ or settings_ would
// hand it objects that do not exist yet.
class AfterFeedRewardsTest : public ::testing::Test {
 protected:
  // The conversation id is made of the same two user ids, 11 and 22, that the own-id seam and the
  // send helper use; change them together.
  AfterFeedRewardsTest() {
    context_.conversationShortId = "5";
    context_.conversationId = "0:1:11:22";
    context_.userId = "11";
    context_.peerUid = "22";
    context_.displayName = "阿明";
  }
  // The data argument is spliced in as raw JSON, so it must be valid JSON text: code(7) gives
  // {"code": 7, "data": {}}.
  static ScriptedAnswer code(int c, const std::string& data = "{}") {
    return ScriptedAnswer{json(R"({"code": )" + std::to_string(c) + R"(, "data": )" + data + "}")};
  }
  // The after-feed message sent from a work queue, as a run sends it; answers the run's note.
  std::string sendFromWorkQueue(const std::string& uid = "22") {
    // The dash tells a job that did not run from one that ran and answered an empty note.
    std::string note = "-";
    // The job writes to this frame's note by reference, so the queue has to be drained before the
    // function returns.
    dispatch::async(dispatch::createSerialQueue("com.talvo.petfeed"),
                    [&] { note = rewards_.sendFriendMsg(uid, "阿明", "0:1:11:22", "after_feed_msg"); });
    process_.simulated().runUntilIdle();
    return note;
  }
  // Counts matching lines, not occurrences, so a test can show that a later failed send added no
  // second success line.
  static size_t logLinesWith(std::string_view text) {
    size_t n = 0;
    for (const std::string& line : foundation::SystemLog::current().lines())
      n += line.find(text) != line.npos;
    return n;
  }
  // Ids come back in sending order with repeats kept, so a behaviour claimed twice would show up
  // as an extra entry.
  std::vector<Value> claimedIds() const {
    std::vector<Value> ids;
    for (const auto& r : transport_.requests()) {
      if (r.path == kClaim) ids.push_back(r.request.body["behavior_id"]);
    }
    return ids;
  }

  // A fixed start time, noon in Shanghai, keeps the tests independent of the day they run on.
  platform::Process process_{engine_testing::shanghaiAt(2027, 3, 10, 12, 0, 0)};
  TalvoSettingsStore& store_ = TalvoSettingsStore::sharedStore();
  petfeed_testing::ScriptedTransport transport_;
  PetFeedRequests requests_{transport_};
  PetGameApi api_{requests_, PetGameHosts{}};
  PetFeedSettings settings_{store_};
  FeedWindows windows_{store_, settings_};
  // Nil unless a test sets it, which stands for a spark claim that brought no result.
  Value spark_;
  bool noSend_ = false;
  std::optional<std::string> ownId_ = "11";
  std::vector<SentText> sent_;
  bool sendWorks_ = true;
  // The lambdas capture the fixture and read its fields when called, so a test may change noSend_
  // or sendWorks_ after rewards_ is built.
  AfterFeedRewards rewards_{
      requests_, api_, windows_, settings_,
      AfterFeedRewards::Seams{
          .sparkClaim = [this](const PetFeedContext&, const Value&, const Value&) { return spark_; },
          .ownUserId = [this] { return ownId_; },
          .messageSend =
              [this](const std::string& c, const std::string& n, const std::string& t) {
                // The attempt is recorded before the outcome is answered, so sent_ also counts
                // sends that fail.
                sent_.push_back({c, n, t, dispatch::isMainThread()});
                return sendWorks_;
              },
          .noSendWindow = [this] { return noSend_; },
      }};
  PetFeedContext context_;
};

TEST_F(AfterFeedRewardsTest, ClaimsEachClaimableBehaviourOnceAndSumsTheAmounts) {
  // Of five entries two are claimed: 103, and 104 despite its string id and numeric flag. The
  // second 103 is a duplicate, 105 is not marked claimable and 7 is no dictionary.
  Value data = json(R"({"closeness": {"behavior_closeness": [
      {"behavior_id": 103, "amount": 5, "is_claimable": true}, {"behavior_id": "104", "amount": 0, "is_claimable": 1},
      {"behavior_id": 103, "amount": 9, "is_claimable": true}, {"behavior_id": 105, "amount": 2}, 7]}})");
  // This one scripted answer serves both claims.
  transport_.script(kClaim, {code(0)});
  Value result = rewards_.claimBehaviorItems(claimableBehaviorItemsFromData(data), context_);
  EXPECT_EQ(claimedIds(), (std::vector<Value>{Value(103), Value(104)}));
  // The 5 of item 103 plus 1 for item 104, whose amount 0 counts as 1 once claimed. The claimable
  // total below adds the listed amounts as they stand, 5 + 0.
  EXPECT_EQ(result["claimed_amount"], Value(6));
  EXPECT_EQ(result["total_claimable_amount"], Value(5));
  EXPECT_EQ(claimSummaryTextFromResult(result), "领奖+6");
}

// Codes 996501 and 996502 count as already claimed, not as failures. The amount then comes from
// the answer's own list (8 in the first case), else from the item (4 in the third). An unreadable
// answer is noted as -9999, another code as itself, and neither yields a summary text here.
TEST_F(AfterFeedRewardsTest, ClaimAnswersAlreadyClaimedAndFailures) {
  struct Case {
    const char* label;
    std::vector<ScriptedAnswer> answers;
    int64_t itemAmount;
    int64_t alreadyCount, alreadyAmount;
    Value failCodes;
    const char* text;
  } cases[] = {
      {"already, amount listed in the answer",
       {code(996502, R"({"closeness": {"behavior_closeness": [{"behavior_id": 103, "amount": 8}]}})")},
       0,
       1,
       8,
       Value(objc::Array{}),
       "奖励+8已领"},
      {"already, nothing listed, amount 0", {code(996501)}, 0, 1, 0, Value(objc::Array{}), "奖励已领"},
      {"already, nothing listed, item amount", {code(996501)}, 4, 1, 4, Value(objc::Array{}), "奖励+4已领"},
      {"no answer", {ScriptedAnswer{Value("not json")}}, 3, 0, 0, Value::array({-9999}), ""},
      {"other code", {code(7)}, 3, 0, 0, Value::array({7}), ""},
  };
  for (const auto& c : cases) {
    transport_.script(kClaim, c.answers);
    Value result =
        rewards_.claimBehaviorItems({Value{{"behavior_id", 103}, {"amount", c.itemAmount}}}, context_);
    EXPECT_EQ(result["already_claimed_count"], Value(c.alreadyCount)) << c.label;
    EXPECT_EQ(result["already_claimed_amount"], Value(c.alreadyAmount)) << c.label;
    EXPECT_EQ(result["fail_codes"], c.failCodes) << c.label;
    EXPECT_EQ(claimSummaryTextFromResult(result), c.text) << c.label;
  }
}

// The feed data lists no claimable behaviour, so the claim falls back to the default one, 103. The
// whole path list is compared, so an added, missing or reordered request fails the test.
TEST_F(AfterFeedRewardsTest, AfterAFeedTheDropFeedbackDefaultClaimAndSparkGoInOrder) {
  spark_ = json(R"({"spark_amount": 2, "success_count": 1})");
  Value out;
  Value result =
      rewards_.runPostFeedSideEffects(context_, json(R"({"visual_feedback": {"response_id": "r9"}})"), &out);
  EXPECT_EQ(transport_.paths(),
            (std::vector<std::string>{kBase + "/material/trigger_drop_reward",
                                      kBase + "/feed/ConsumeFeedVisualFeedbackAdvancedResp", kClaim}));
  EXPECT_EQ(transport_.requests()[0].request.body["source"], Value("feed_single_complete"));
  EXPECT_EQ(transport_.requests()[1].request.body["response_id"], Value("r9"));
  EXPECT_EQ(claimedIds(), (std::vector<Value>{Value(103)}));
  EXPECT_EQ(result["claimed_amount"], Value(1));  // the default behaviour, amount 0, counts as 1
  EXPECT_EQ(result["spark_result"], spark_);
  // The spark result comes back twice, inside the result and through the out parameter; FeedRun
  // keeps the latter for its record.
  EXPECT_EQ(out, spark_);
}

// The text is built from the name, why no feed took place, and the claim summary. Both endings
// about claiming are cut from the reason, and an empty reason becomes "今日已喂".
TEST_F(AfterFeedRewardsTest, ClaimOnlyMessageFromWindowOrReason) {
  int64_t now = nowSeconds();
  // A feed 60 seconds ago puts our own window in the primary data.
  Value window = json(R"({"feed_info": {"left": {"last_feed_ts": )" + std::to_string(now - 60) + "}}}");
  struct Case {
    const char* label;
    Value primary;
    const char* reason;
    const char* expected;
  } cases[] = {
      {"reason trimmed", Value(), "已喂过，改为领取奖励", "「阿明」 · 已喂过 · 领奖+1"},
      {"second suffix", Value(), "本地窗口，仅领取奖励", "「阿明」 · 本地窗口 · 领奖+1"},
      {"empty reason", Value(), "", "「阿明」 · 今日已喂 · 领奖+1"},
  };
  transport_.script(kClaim, {code(0)});
  for (const auto& c : cases) {
    EXPECT_EQ(rewards_.runClaimOnlySideEffects(context_, c.primary, Value(), c.reason, nullptr), c.expected)
        << c.label;
  }
  // The reason "x" is a marker: with a window in the primary data the text describes that window
  // and the marker must not appear.
  std::string withWindow = rewards_.runClaimOnlySideEffects(context_, window, Value(), "x", nullptr);
  EXPECT_TRUE(withWindow.starts_with("「阿明」")) << withWindow;
  EXPECT_EQ(withWindow.find("x"), std::string::npos) << withWindow;
  // Claimable items of the fallback data are taken when the primary lists none.
  transport_.script(kClaim, {code(1)});
  Value fallback = json(
      R"({"closeness": {"behavior_closeness": [{"behavior_id": 201, "amount": 2, "is_claimable": true}]}})");
  // Requests pile up over the whole test, so the new claim is measured against the count before
  // it.
  size_t before = claimedIds().size();
  EXPECT_EQ(rewards_.runClaimOnlySideEffects(context_, Value(), fallback, "", nullptr),
            "「阿明」 · 今日已喂 · 领取失败(1)");
  EXPECT_EQ(claimedIds().back(), Value(201));
  EXPECT_EQ(claimedIds().size(), before + 1);
}

// Walks one fixture through a sent, a withheld, an unaddressed and a failed message. sent_ and the
// log keep growing, so each count builds on the step before.
TEST_F(AfterFeedRewardsTest, AfterFeedMessageGoesOnceToTheRightConversation) {
  store_.setBool(true, TalvoSettingsKeyPetFeedDefaultAfterFeedMsgEnabled);
  store_.setString("喂好啦 {name}", TalvoSettingsKeyPetFeedDefaultAfterFeedMsg);
  EXPECT_EQ(sendFromWorkQueue(), "");
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_TRUE(sent_[0].onMain) << "handed to the main queue";
  EXPECT_EQ(sent_[0].conversation, "0:1:11:22");
  EXPECT_EQ(sent_[0].name, "阿明");
  // The {name} mark reaches the seam unreplaced, with the name passed beside it.
  EXPECT_EQ(sent_[0].text, "喂好啦 {name}");
  const std::string sentLine = "[PetFeed] 喂食后发消息 阿明 conv=0:1:11:22 [after_feed_msg]";
  EXPECT_EQ(logLinesWith(sentLine), 1u);

  // Inside a no-send window nothing is sent and the run is told.
  noSend_ = true;
  EXPECT_FALSE(sendFromWorkQueue().empty());
  EXPECT_EQ(sent_.size(), 1u);
  // No uid: nothing.
  noSend_ = false;
  EXPECT_EQ(sendFromWorkQueue(""), "");
  EXPECT_EQ(sent_.size(), 1u);

  // A send that fails is no sent message: the run's note and the log say it failed.
  sendWorks_ = false;
  EXPECT_EQ(sendFromWorkQueue(), "喂食后消息发送失败");
  // The failed attempt reached the seam, hence 2, while the success line in the log stays at 1.
  EXPECT_EQ(sent_.size(), 2u);
  EXPECT_EQ(logLinesWith(sentLine), 1u);
  EXPECT_TRUE(foundation::SystemLog::current().contains(
      "[PetFeed] 喂食后发消息失败 阿明 conv=0:1:11:22 [after_feed_msg]"));
}

// A given conversation id wins as it stands, even "x" or one naming other users. Without one, the
// id is put together from both user ids, and without our own id the peer's bare uid is all that is
// left.
TEST(AfterFeedMessageConversation, PreferredOwnOrBare) {
  EXPECT_EQ(messageConversationIdForPeerUid("22", "0:1:9:8", "11"), "0:1:9:8");
  EXPECT_EQ(messageConversationIdForPeerUid("22", "", "11"), "0:1:11:22");
  EXPECT_EQ(messageConversationIdForPeerUid("22", "x", std::nullopt), "x");
  EXPECT_EQ(messageConversationIdForPeerUid("22", "", std::nullopt), "22");
}

}  // namespace
