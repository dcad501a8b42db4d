/*
 * Checks how achievement answers become claimable task items, and how those items are filed, aged
 * and waited for by conversation. The reader tests feed JSON literals to the pure functions, while
 * the cache tests use a simulated host where one friend's pet holds one task. Time is simulated:
 * advanceBy steps the clock, runUntilIdle drains the queued work and timerNow measures a wait. The
 * cache under test belongs to the shared service, so direct calls and the two installed
 * replacements work on the same entries.
 */
#include "petfeed/sparks/spark_achieve_cache.h"

#include <gtest/gtest.h>

#include <string>

#include "host/hook_registry.h"
#include "petfeed/game/context_builder.h"
#include "petfeed/pet_feed_service.h"
#include "petfeed/petfeed_testing.h"
#include "petfeed/sparks/spark_achieve_hooks.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/system_log.h"
#include "platform/objc/runtime.h"
#include "platform/process.h"
#include "simhost/sim_host.h"

namespace {

using objc::Value;
using petfeed_testing::json;
using tl::petfeed::PetFeedContext;
using tl::petfeed::SparkAchieveCache;

class SparkReadersTest : public ::testing::Test {
 protected:
  platform::Process process_;
};

// Each row isolates one rule. A status decides alone, so status 1 loses even beside a true
// is_claimable. Without a status the flags decide, then a button interaction of type 4; a task
// with none of these is not claimable. The last two rows show that status 2 does not rescue an id
// of 0 or an empty token.
TEST_F(SparkReadersTest, WhichTasksLookClaimable) {
  struct Case {
    const char* task;
    bool claimable;
  } cases[] = {
      {R"({"task_id": 7, "token": "t", "task_status": 2})", true},
      {R"({"task_id": 7, "token": "t", "task_status": 1, "is_claimable": true})", false},
      {R"({"task_id": 7, "token": "t", "can_claim": false})", false},
      {R"({"task_id": 7, "token": "t", "claimable": "1"})", true},
      {R"({"task_id": 7, "token": "t", "button_config": {"interaction": {"type": 4}}})", true},
      {R"({"task_id": 7, "token": "t", "button_config": {"interaction": {"type": 3}}})", false},
      {R"({"task_id": 7, "token": "t"})", false},
      {R"({"task_id": 0, "token": "t", "task_status": 2})", false},
      {R"({"task_id": "7", "token": "", "task_status": 2})", false},
  };
  for (const Case& c : cases) {
    // Puts the row's JSON into a failure message, since every row shares one expectation.
    SCOPED_TRACE(c.task);
    EXPECT_EQ(tl::petfeed::sparkTaskDictLooksClaimable(json(c.task)), c.claimable);
  }
}

TEST_F(SparkReadersTest, ItemsTokensAndExpectedSparks) {
  Value data = json(R"({"new_task_list": [{"task_id": 7, "token": "a", "task_status": 2, "reward_amount": 50,
                                           "reward_info": {"spark": 5}, "task_params": {"p": "1"}}],
                        "flame_task_list": [{"task_id": 7, "token": "b", "task_status": 2},
                                            {"task_id": 8, "token": "c", "task_status": 2, "task_params": {}}]})");
  // Task 7 is in both lists and keeps token "a", because new_task_list is read first. Its amount
  // is the 5 from reward_info, not the 50, which lies outside 1 to 20. Task 8 has no amount and
  // empty params, so its item leaves both keys out.
  EXPECT_EQ(Value(tl::petfeed::sparkClaimableTasksFromAchieveData(data)),
            json(R"([{"task_id": 7, "token": "a", "reward_amount": 5, "task_params": {"p": "1"}},
                     {"task_id": 8, "token": "c"}])"));
  EXPECT_EQ(tl::petfeed::sparkTokenFromAchieveTask(json(R"({"claim_token": "x"})")), "x");
  // An empty token counts as absent, so the search goes on to the one nested in the button's
  // interaction.
  EXPECT_EQ(tl::petfeed::sparkTokenFromAchieveTask(json(R"({"token": "", "button_config": {"interaction":
                                                             {"task_token": "y"}}})")),
            "y");
  // 21 is over the limit of 20 and is passed over, not cut down to 20; the text "3" is then read
  // as a number.
  EXPECT_EQ(tl::petfeed::sparkExpectedRewardFromAchieveTask(json(R"({"spark": 21, "amount": "3"})")), 3);
  EXPECT_TRUE(tl::petfeed::sparkClaimableTasksFromAchieveData(json("[1]")).empty());
}

// A conv_short_id of 0 is no id, so the search moves on to short_id. The number 13 comes back as
// text, and data that is an array gives no id instead of failing.
TEST_F(SparkReadersTest, ShortIdOfAnAnswer) {
  struct Case {
    const char* answer;
    std::optional<std::string> shortId;
  } cases[] = {
      {R"({"conv_short_id": 0, "short_id": "12"})", "12"},
      {R"({"data": {"shortId": 13}})", "13"},
      {R"({"data": {"conv_info": {"conversation_short_id": "14"}}})", "14"},
      {R"({"data": [1]})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(tl::petfeed::conversationShortIdFromAchieveResponse(json(c.answer)), c.shortId);
  }
}

// The simulated host with the two replacements installed and friend 2001's pet holding task 7.
class SparkCacheTest : public ::testing::Test {
 protected:
  SparkCacheTest() {
    // Built once and shared by the fixtures; each one installs it into the slots that are current
    // at that moment.
    static const tl::host::HookEntry hooks[] = {
        tl::host::hook("AWEIMStreakAchieveServerDataFetcher",
                       "fetchAchieveServerDataWithRequest:preCompletion:postCompletion:",
                       &TLHookedFetchAchieveServerData),
        tl::host::hook("AWEIMStreakServerDataPrefetchComponent",
                       "p_asyncHandleAchieveServerDataResponse:success:trackDataChangeAfterPageOpen:"
                       "updateExtKeyAndDataModules:fetchStartTime:dayChangePartUpdateKeyArray:",
                       &TLHookedHandleAchieveServerDataResponse)};
    tl::host::installHookTable(hooks, tl::host::HookSlots::current());
    shortId_ = petfeed_testing::addFriendWithPet(host_, 2001);
    host_.bridge().server().updatePet(shortId_, [](simhost::PetState& pet) {
      pet.tasks = {{7, "token-7-abcdefghijklmnopqrst", 3, false}};
    });
    // The cache files entries under the short id as text, so it must be the decimal form of the
    // number the simulated host uses.
    context_.conversationShortId = std::to_string(shortId_);
    context_.conversationId = simhost::World::conversationId(1001, 2001);
  }
  SparkAchieveCache& cache() { return tl::petfeed::PetFeedService::shared().sparkCache(); }
  dispatch::SimulatedExecutor& sim() { return process_.simulated(); }
  // The lookup through the fetcher, on the service's work queue as the plugin makes it: its poll holds that
  // queue while the prefetch runs on the main one.
  objc::Array fetched(bool batchPrefetchActive) {
    return petfeed_testing::answerOn(tl::petfeed::PetFeedService::shared().workQueue(), sim(), [&] {
      return cache().sparkTaskRewardsFromAchieveFetcherForContext(context_, batchPrefetchActive);
    });
  }

  // Declared before the host, so it is constructed first and destroyed last.
  platform::Process process_;
  simhost::SimHost host_;
  int64_t shortId_ = 0;
  PetFeedContext context_;
};

TEST_F(SparkCacheTest, EntriesLastNinetySecondsAndAnEmptyAnswerKeepsThem) {
  // With neither a conversation nor a fallback given, the entry can only be filed under the short
  // id the answer itself names.
  cache().cacheSparkAchieveFetcherResponse(host_.streaks().achieveAnswer(shortId_), Value(), std::nullopt);
  ASSERT_EQ(cache().sparkTaskRewardsFromAchieveCacheForContext(context_).size(), 1u);
  // An answer without tasks must not wipe the tasks already filed under the same id.
  cache().cacheSparkAchieveFetcherResponse(json(R"({"data": {"new_task_list": []}})"), Value(),
                                           context_.conversationShortId);
  // The limit is inclusive: at an age of exactly 90 s the entry still counts, and at 91 s it does
  // not.
  sim().advanceBy(90);
  EXPECT_EQ(cache().sparkTaskRewardsFromAchieveCacheForContext(context_).size(), 1u);
  sim().advanceBy(1);
  EXPECT_TRUE(cache().sparkTaskRewardsFromAchieveCacheForContext(context_).empty());
}

// An answer is filed only under the chat it names: one that names none is dropped, so its tokens are never
// claimed with another chat's conversation (the one a run or a batch scan is busy with, say).
TEST_F(SparkCacheTest, AnAnswerNamingNoConversationIsDroppedOneNamingItsChatIsFiled) {
  // A run has just claimed the sparks of another chat.
  PetFeedContext other = context_;
  other.conversationShortId = "999";
  other.conversationId = "0:1:1001:9999";
  tl::petfeed::PetFeedService::shared().claimSparkRewardsForContext(other, Value(), Value());
  // False leaves the chat's id out of the answer. The replaced handler has no conversation to pass
  // on either, so nothing tells whose tasks these are.
  host_.streaks().deliverToPrefetchComponent(shortId_, false);
  EXPECT_EQ(host_.streaks().prefetchComponentCalls(), 1);  // the host's own handler still runs
  EXPECT_TRUE(cache().sparkTaskRewardsFromAchieveCacheForContext(other).empty());
  EXPECT_TRUE(cache().sparkTaskRewardsFromAchieveCacheForContext(context_).empty());
  // The count of 1 shows that the answer did hold a task and was dropped for its missing chat, not
  // for being empty.
  EXPECT_TRUE(foundation::SystemLog::current().contains("[PetFeed][Spark] achieve缓存丢弃 未知会话 tasks=1"));

  host_.streaks().deliverToPrefetchComponent(shortId_, true);
  EXPECT_EQ(host_.streaks().prefetchComponentCalls(), 2);
  EXPECT_EQ(cache().sparkTaskRewardsFromAchieveCacheForContext(context_).size(), 1u);
}

TEST_F(SparkCacheTest, AStaleEntryStartsOnePrefetchPerTwentySecondsAndThePollSeesItsAnswer) {
  cache().cacheSparkAchieveFetcherResponse(host_.streaks().achieveAnswer(shortId_), Value(), std::nullopt);
  // One second past the limit, so the lookup finds nothing fresh and has to prefetch.
  sim().advanceBy(91);
  double start = sim().timerNow();
  objc::Array tasks = fetched(false);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0]["token"], Value("token-7-abcdefghijklmnopqrst"));
  // The poll returns as soon as the answer is filed instead of using up its 6 s.
  EXPECT_LT(sim().timerNow() - start, 1.0);
  EXPECT_EQ(host_.streaks().fetches(), 1);
  cache().triggerAchieveFetcherPrefetchForContext(context_);  // within 20 s: nothing new
  sim().runUntilIdle();
  EXPECT_EQ(host_.streaks().fetches(), 1);
  // Draining the queues has let the 20 s mark run out, which is what allows the next trigger to
  // fetch again.
  EXPECT_FALSE(cache().isPrefetchInFlight(context_.conversationShortId));
  cache().triggerAchieveFetcherPrefetchForContext(context_);
  sim().runUntilIdle();
  EXPECT_EQ(host_.streaks().fetches(), 2);
}

TEST_F(SparkCacheTest, WaitsSixSecondsAloneOneAndAHalfInABatchWithoutFetching) {
  // Without tasks no answer can end the poll early, so both calls below wait their full time.
  host_.bridge().server().updatePet(shortId_, [](simhost::PetState& pet) { pet.tasks.clear(); });
  double start = sim().timerNow();
  EXPECT_TRUE(fetched(false).empty());
  // The tolerance is one poll interval of 0.05 s plus a small margin.
  EXPECT_NEAR(sim().timerNow() - start, 6.0, 0.051);
  start = sim().timerNow();
  EXPECT_TRUE(fetched(true).empty());
  EXPECT_NEAR(sim().timerNow() - start, 1.5, 0.051);
  // The single fetch comes from the first call; the batch call only polled.
  EXPECT_EQ(host_.streaks().fetches(), 1);
}

TEST_F(SparkCacheTest, PrefetchWithoutTheHostsClassesIsSkipped) {
  host_.removeClass("AWEIMStreakAchieveServerDataFetcher");
  cache().triggerAchieveFetcherPrefetchForContext(context_);
  sim().runUntilIdle();
  // A skipped prefetch must not leave its mark behind, or the conversation would be blocked from
  // fetching though nothing is under way.
  EXPECT_FALSE(cache().isPrefetchInFlight(context_.conversationShortId));
  EXPECT_TRUE(foundation::SystemLog::current().contains(
      "achieve prefetch skip shortId=" + context_.conversationShortId + " conv=YES fetcher=NO"));
}

}  // namespace

namespace {

// The host's own fetch passes through the replacement: its answer is filed and the host's completion still
// gets it.
TEST_F(SparkCacheTest, TheHostsOwnFetchIsFiledAndItsCompletionRuns) {
  objc::Value conversation =
      tl::petfeed::conversationForConversationID(simhost::World::conversationId(1001, 2001));
  objc::Value fetcher = objc::send(objc::send(objc::getClass("AWEIMStreakAchieveServerDataFetcher"), "alloc"),
                                   "initWithConversation:", conversation);
  int completions = 0;
  // The block captures the counter by reference, so the queues must be drained before this test
  // returns.
  objc::Value post = objc::Value(objc::Block([&](const objc::Array& args) -> objc::Value {
    // Counts only calls that carry an answer, so the expected 1 proves both that the answer was
    // passed on and that it came once.
    completions += args.empty() || args[0].isNil() ? 0 : 1;
    return {};
  }));
  objc::send(fetcher, "fetchAchieveServerDataWithRequest:preCompletion:postCompletion:", objc::Value(),
             objc::Value(), post);
  sim().runUntilIdle();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(cache().sparkTaskRewardsFromAchieveCacheForContext(context_).size(), 1u);
}

}  // namespace
