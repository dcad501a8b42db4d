#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/scenario.h"
#include "cli/scenario_runner.h"
#include "cli/scenario_testing.h"
#include "cli/transcript.h"
#include "platform/foundation/file_system.h"

namespace cli {
namespace {

// The story of a pet-feed run as a person reads it: each record, message and toast, and the launch task's
// log lines, with the moment ("03-10 00:05:12").
std::vector<std::string> petFeedStory(const std::vector<Event>& events) {
  std::vector<std::string> seen;
  for (const Event& e : events) {
    std::string at = e.at.substr(5, 14);
    if (e.event == "petFeed") {
      std::string line = at + " " + e.get("kind").stringOr("") + " " + e.get("name").stringOr("-") + " " +
                         (e.get("success").asBool().value_or(false) ? "ok" : "failed");
      if (!e.get("food").isNil()) line += " " + e.get("food").stringOr("");
      if (!e.get("price").isNil()) line += " price " + e.get("price").description();
      for (const objc::Value& r : *e.get("rewards").asArray()) line += " " + r.stringOr("");
      seen.push_back(line);
    } else if (e.event == "message") {
      seen.push_back(at + " message " + e.get("to").description() + " " + e.get("text").stringOr(""));
    } else if (e.event == "toast") {
      seen.push_back(at + " toast " + e.get("kind").stringOr("") + " " + e.get("text").stringOr(""));
    } else if (e.event == "log" && e.get("text").stringOr("").starts_with("[PetFeed] 启动")) {
      seen.push_back(at + " " + e.get("text").stringOr(""));
    }
  }
  return seen;
}

// The game's state of the pet in the conversation with this short id, as the run ended.
objc::Value petAtTheEnd(const std::vector<Event>& events, const char* shortId) {
  return events.empty() ? objc::Value() : events.back().get("petGame")[shortId];
}

// Three feed targets over two days, as the phone runs them: the launch task 12 s after each launch, a
// refused feed, the after-feed messages beside the daily one, the relaunch's mixed round and the next
// day's feeds.
TEST(PetFeedScenario, ThreeTargetsOverTwoDays) {
  std::filesystem::path root = *foundation::Sandbox::makeTemporaryRoot();
  foundation::Result<Scenario> scenario = parseScenario(readTestData("pet_feed_two_days.json"));
  ASSERT_TRUE(scenario) << scenario.error().message;
  std::vector<Event> events;
  ScenarioRunner runner(*scenario, RunOptions{.sandboxRoot = root},
                        [&](const Event& e) { events.push_back(e); });
  EXPECT_TRUE(runner.run());
  std::filesystem::remove_all(root);

  EXPECT_EQ(petFeedStory(events),
            (std::vector<std::string>{
                // Day one, first launch (in the midnight settle period): everyone is due.
                "03-10 00:05:12 [PetFeed] 启动自动喂食触发 mode=daily targets=3",
                "03-10 00:05:14 claim 小刚 ok 奖励已领",  // the game refused the feed: 300003
                "03-10 00:05:15 message 2001 喂好啦 小明",
                "03-10 00:05:15 feed 小明 ok 苹果 price 0 +5亲密度 领奖+5 火星+2",
                "03-10 00:05:18 message 2002 小红的猫吃饱啦",
                "03-10 00:05:18 feed 小红 ok 罐头 price 0 +3亲密度 领奖+3",
                "03-10 00:05:19 [PetFeed] 启动自动喂食完成 success=YES msg=1人进食中，2人成功喂食",
                "03-10 00:05:19 toast success 1人进食中，2人成功喂食",
                // The after-feed message did not count as the daily one.
                "03-10 00:15:02 message 2001 早安",
                // A relaunch that evening: the per-launch friend is fed (paid now), the others claim.
                "03-10 20:00:12 [PetFeed] 启动混合任务 claim=YES perLaunch=YES targets=3",
                "03-10 20:00:14 message 2002 小红的猫吃饱啦",
                "03-10 20:00:14 feed 小红 ok 罐头 price 2 +3亲密度 领奖+3",
                "03-10 20:00:18 claim 小刚 ok 奖励已领",
                "03-10 20:00:20 claim 小明 ok 奖励+5已领",
                "03-10 20:00:20 claim - ok",
                "03-10 20:00:20 [PetFeed] 启动混合任务完成 success=YES msg=0人进食中，1人成功喂食 · "
                "已为 2 位好友领取奖励",
                "03-10 20:00:20 toast success 0人进食中，1人成功喂食 · 已为 2 位好友领取奖励",
                // The next day's first launch feeds everyone again, each by the day's new free
                // chance, and the daily spark task is there to claim again.
                "03-11 08:00:01 message 2001 早安",
                "03-11 08:00:12 [PetFeed] 启动自动喂食触发 mode=daily targets=3",
                "03-11 08:00:14 feed 小刚 ok 肉干 price 0 +4亲密度 领奖+4",
                "03-11 08:00:16 message 2001 喂好啦 小明",
                "03-11 08:00:16 feed 小明 ok 苹果 price 0 +5亲密度 领奖+5 火星+2",
                "03-11 08:00:19 message 2002 小红的猫吃饱啦",
                "03-11 08:00:19 feed 小红 ok 罐头 price 0 +3亲密度 领奖+3",
                "03-11 08:00:20 [PetFeed] 启动自动喂食完成 success=YES msg=0人进食中，3人成功喂食",
                "03-11 08:00:20 toast success 0人进食中，3人成功喂食",
            }));
  ASSERT_FALSE(events.empty());
  objc::Value game = events.back().get("petGame");
  EXPECT_EQ(game["7000000000000000002"]["balance"], objc::Value(18)) << "one paid feed of 2 sparks";
  EXPECT_EQ(game["7000000000000000001"]["balance"], objc::Value(4)) << "the daily spark task, twice";
  // The readable transcript's line for a record.
  const Event* fed = nullptr;
  for (const Event& e : events) {
    if (e.event == "petFeed" && e.get("price").asInt() == 2) fed = fed ? fed : &e;
  }
  ASSERT_NE(fed, nullptr);
  EXPECT_EQ(eventReadableLine(*fed),
            "2027-03-10 20:00:14.500  petFeed  feed 小红 ok: 已喂「小红」罐头 · 消耗2火星 · 进食10分钟 · "
            "我方剩0h9m · +3亲密度 · 领奖+3 [2 sparks]");
}

// A daily friend without leave to pay, whose only food is priced: each day's first launch feeds it by that
// day's free chance, the evening's relaunch only claims, and the balance pays for nothing (it only gains
// the daily spark task's reward).
TEST(PetFeedScenario, APricedFoodFedByEachDaysFreeChance) {
  SandboxRun run;
  run.go(readTestData("pet_feed_three_days.json"));
  ASSERT_TRUE(run.completed);
  EXPECT_EQ(petFeedStory(run.events),
            (std::vector<std::string>{
                "03-10 08:00:12 [PetFeed] 启动自动喂食触发 mode=daily targets=1",
                "03-10 08:00:13 feed 小明 ok 罐头 price 0 +6亲密度 领奖+6 火星+1",
                "03-10 08:00:14 [PetFeed] 启动自动喂食完成 success=YES msg=0人进食中，1人成功喂食",
                "03-10 08:00:14 toast success 0人进食中，1人成功喂食",
                "03-10 21:00:12 [PetFeed] 启动混合任务 claim=YES perLaunch=NO targets=1",
                "03-10 21:00:14 claim 小明 ok 奖励+6已领",
                "03-10 21:00:14 claim - ok",
                "03-10 21:00:14 [PetFeed] 启动混合任务完成 success=YES msg=已为 1 位好友领取奖励",
                "03-10 21:00:14 toast success 已为 1 位好友领取奖励",
                "03-11 08:00:12 [PetFeed] 启动自动喂食触发 mode=daily targets=1",
                "03-11 08:00:13 feed 小明 ok 罐头 price 0 +6亲密度 领奖+6 火星+1",
                "03-11 08:00:14 [PetFeed] 启动自动喂食完成 success=YES msg=0人进食中，1人成功喂食",
                "03-11 08:00:14 toast success 0人进食中，1人成功喂食",
                "03-12 08:00:12 [PetFeed] 启动自动喂食触发 mode=daily targets=1",
                "03-12 08:00:13 feed 小明 ok 罐头 price 0 +6亲密度 领奖+6 火星+1",
                "03-12 08:00:14 [PetFeed] 启动自动喂食完成 success=YES msg=0人进食中，1人成功喂食",
                "03-12 08:00:14 toast success 0人进食中，1人成功喂食",
            }));
  objc::Value pet = petAtTheEnd(run.events, "7000000000000000001");
  EXPECT_EQ(pet["balance"], objc::Value(30 + 3)) << "three daily spark rewards, no feed paid";
  EXPECT_EQ(pet["closeness"], objc::Value(3 * 6));
  EXPECT_EQ(pet["freeChance"], objc::Value(false)) << "the last day's chance is used";
}

// The plugin's pet-game host set to one the host app does not have: its calls there get no answer (the
// bridge fails them, the transcript says why), while the host's own requests and the other two hosts
// answer; the run fails, nothing is fed and no after-feed message goes out.
TEST(PetFeedScenario, AWrongGameHostGetsNoAnswerAndNothingIsFed) {
  SandboxRun run;
  run.go(readTestData("pet_feed_wrong_host.json"));
  ASSERT_TRUE(run.completed);
  std::vector<std::string> refused, answered;
  for (const Event& e : run.events) {
    if (e.event != "request") continue;
    std::string line = e.get("path").stringOr("") + " " + e.get("code").description();
    if (!e.get("refused").isNil()) {
      refused.push_back(line + " " + e.get("refused").stringOr(""));
    } else {
      answered.push_back(line);
    }
  }
  EXPECT_EQ(answered,
            (std::vector<std::string>{"/ttgame/social_pet/home/info 0", "/ttgame/social_pet/feed/get 0",
                                      "/aweme/v1/im/growth/pet_elf_shop/wallet 0"}));
  ASSERT_FALSE(refused.empty());
  for (const std::string& line : refused) {
    EXPECT_TRUE(line.starts_with("/ttgame/social_pet/")) << line;
    EXPECT_TRUE(line.ends_with(" none unknown host pet-game.example.invalid")) << line;
    EXPECT_FALSE(line.starts_with("/ttgame/social_pet/feed ")) << "no feed is submitted without its state";
  }
  EXPECT_EQ(petFeedStory(run.events),
            (std::vector<std::string>{
                "03-10 08:00:12 [PetFeed] 启动自动喂食触发 mode=daily targets=1",
                "03-10 08:00:13 feed 小明 failed",
                "03-10 08:00:14 [PetFeed] 启动自动喂食完成 success=NO msg=0人进食中，0人成功喂食，1人失败",
                "03-10 08:00:14 toast error 0人进食中，0人成功喂食，1人失败",
            }));
  objc::Value pet = petAtTheEnd(run.events, "7000000000000000001");
  EXPECT_EQ(pet["ownLastFeed"], objc::Value("none"));
  EXPECT_EQ(pet["freeChance"], objc::Value(true));
  EXPECT_EQ(pet["balance"], objc::Value(30));
}

}  // namespace
}  // namespace cli
