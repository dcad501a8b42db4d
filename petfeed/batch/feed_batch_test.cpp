/*
 * Runs whole batches on simulated time and compares what they started and reported with a table of
 * cases. runBatch queues the start on the work queue, the batch calls the fake startRun for a
 * friend, and the outcome goes back over the main queue until the completion fills the summary.
 * Each start is kept with its simulated time, from which the pauses are computed afterwards. The
 * fixture is shared by the cases of the table, so the list of starts is cleared before each batch.
 */
#include "petfeed/batch/feed_batch.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "petfeed/batch/batch_prefetch.h"
#include "petfeed/petfeed_testing.h"
#include "petfeed/sparks/spark_achieve_cache.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/process.h"

namespace {

using petfeed_testing::json;
using namespace tl::petfeed;

// A run's outcome as the fake runs report it.
enum Outcome { Fed, Claimed, Failed };

// A batch on its own, over fake runs that report at once (on the main queue, as a run does) the outcome the
// test gave their friend; no game, no service.
class FeedBatchOverFakeRuns : public ::testing::Test {
 public:
  // What the batch handed to a run, with the simulated time and the state of the prefetch mark at
  // that moment; both would have moved on by the time the test looks.
  struct Started {
    std::string uid, source;
    RunKind kind;
    double at;
    bool prefetchMarked;
  };
  // calls goes up with each completion, so a batch that stays silent (0) and one that reports
  // twice (2) both miss the expected 1.
  struct Summary {
    int calls = 0;
    bool success = false;
    std::string message;
  };

  Summary runBatch(RunKind kind, const char* targets, std::map<std::string, Outcome> outcomes) {
    started_.clear();
    Summary summary;
    FeedBatch::Dependencies dependencies{
        .workQueue = workQueue_,
        .prefetch = prefetch_,
        .startRun =
            [this, outcomes](const PetFeedTarget& target, const std::string& source, RunKind runKind,
                             FeedRun::Done done) {
              started_.push_back(
                  {target.uid, source, runKind, process_.simulated().timerNow(), prefetch_.active()});
              // at() throws for a uid the case gave no outcome; a default value would read as Fed,
              // the enumerator 0.
              Outcome outcome = outcomes.at(target.uid);
              dispatch::async(dispatch::mainQueue(), [done, outcome] {
                done(outcome != Failed, outcome == Failed ? "failed" : "ok", outcome == Fed);
              });
            },
    };
    objc::Array list = *json(targets).asArray();
    // kind and summary are captured by reference, which holds because runUntilIdle below works off
    // the queues before this frame ends.
    dispatch::async(workQueue_, [&, dependencies, list] {
      FeedBatch::start(dependencies, kind, list, "auto", [&summary](bool success, std::string message) {
        summary = {summary.calls + 1, success, std::move(message)};
      });
    });
    process_.simulated().runUntilIdle();
    EXPECT_FALSE(prefetch_.active()) << "the mark ends with the batch";
    return summary;
  }
  // The pauses between one run's start and the next one's (the fake runs report at once).
  std::vector<double> pauses() const {
    std::vector<double> out;
    // Three starts at 0, 1.5 and 1.8 give the pauses 1.5 and 0.3; with one start or none the list
    // stays empty.
    for (size_t i = 1; i < started_.size(); ++i) out.push_back(started_[i].at - started_[i - 1].at);
    return out;
  }

  // Declared first, so the simulated process exists before the queue and the prefetch are built
  // and outlives them at destruction.
  platform::Process process_;
  dispatch::QueueRef workQueue_ = dispatch::createSerialQueue("com.talvo.petfeed");
  SparkAchieveCache cache_;
  ContextBuilder contexts_{[] { return std::optional<std::string>("1001"); }};  // no chats: no scan
  BatchPrefetch prefetch_{cache_, contexts_};
  std::vector<Started> started_;
};

// In the first row friend 1 is fed (1.5 s pause), friend 2 only claims (0.3 s) and friend 3 fails,
// with nobody left to wait for. In the row with an empty uid, three failures are counted for two
// runs, and the skipped target adds no pause of its own.
TEST_F(FeedBatchOverFakeRuns, SummariesPausesAndWhomItRan) {
  struct Case {
    const char* label;
    RunKind kind;
    const char* targets;
    std::map<std::string, Outcome> outcomes;
    bool success;
    std::string message;
    std::vector<std::string> ran;
    std::vector<double> pauses;
  } cases[] = {
      {"fed, only claimed, failed",
       RunKind::Feed,
       R"([{"uid": "1"}, {"uid": "2"}, {"uid": "3"}])",
       {{"1", Fed}, {"2", Claimed}, {"3", Failed}},
       true,
       "1人进食中，1人成功喂食，1人失败",
       {"1", "2", "3"},
       {1.5, 0.3}},
      {"a failure waits as long as a feed",
       RunKind::Feed,
       R"([{"uid": "1"}, {"uid": "2"}])",
       {{"1", Failed}, {"2", Fed}},
       true,
       "0人进食中，1人成功喂食，1人失败",
       {"1", "2"},
       {1.5}},
      {"a target without a uid fails without a run",
       RunKind::Feed,
       R"([{"name": "x"}, {"uid": "2"}])",
       {{"2", Failed}},
       false,
       "0人进食中，0人成功喂食，2人失败",
       {"2"},
       {}},
      {"nobody to feed",
       RunKind::Feed,
       "[]",
       {},
       false,
       "所有喂食对象均不可喂食（可能火花消失/孵化中/今日已喂）",
       {},
       {}},
      {"claims, one failing",
       RunKind::ClaimOnly,
       R"([{"uid": "1"}, {"uid": "2"}, {"uid": "3"}])",
       {{"1", Claimed}, {"2", Failed}, {"3", Claimed}},
       true,
       "已为 2 位好友领取奖励，1 位失败",
       {"1", "2", "3"},
       {0.3, 0.3}},
      {"claims, all of them",
       RunKind::ClaimOnly,
       R"([{"uid": "1"}])",
       {{"1", Claimed}},
       true,
       "已为 1 位好友领取奖励",
       {"1"},
       {}},
      {"claims, every one failing",
       RunKind::ClaimOnly,
       R"([{"uid": "1"}, {"uid": ""}, {"uid": "3"}])",
       {{"1", Failed}, {"3", Failed}},
       false,
       "全部 3 位好友领奖失败",
       {"1", "3"},
       {0.3}},
      {"nobody to claim for", RunKind::ClaimOnly, "[]", {}, false, "没有可领取奖励的好友", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Summary summary = runBatch(c.kind, c.targets, c.outcomes);
    EXPECT_EQ(summary.calls, 1);
    EXPECT_EQ(summary.success, c.success);
    EXPECT_EQ(summary.message, c.message);
    std::vector<std::string> ran;
    for (const Started& s : started_) {
      ran.push_back(s.uid);
      EXPECT_EQ(s.source, "auto");
      EXPECT_EQ(s.kind, c.kind);
      EXPECT_TRUE(s.prefetchMarked) << "runs see the batch under way";
    }
    EXPECT_EQ(ran, c.ran);
    std::vector<double> got = pauses();
    // An assertion rather than an expectation: the loop below indexes c.pauses by the size of got,
    // so a mismatch has to stop the test here.
    ASSERT_EQ(got.size(), c.pauses.size());
    // The pauses are differences of doubles, so 1.8 - 1.5 need not equal 0.3 exactly.
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.pauses[i], 1e-9) << i;
  }
}

}  // namespace
