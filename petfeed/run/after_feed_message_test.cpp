/*
 * Feeds simulated friends through PetFeedService and checks what the friend receives, what the run
 * reports, and what the records and the log keep. Each test starts a feed, lets simulated time
 * pass so that the run can finish, and then reads the conversation from the simulated host. The
 * cases are a message that goes out, one held back by a no-send window and one the host refuses;
 * the feed itself succeeds in all three.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/engine_testing.h"
#include "petfeed/pet_feed_service.h"
#include "petfeed/petfeed_testing.h"
#include "platform/foundation/system_log.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace {

using petfeed_testing::json;
using tl::petfeed::PetFeedService;

// A fed friend's after-feed message through the engine itself, beside that friend's daily message.
struct AfterFeedMessageThroughTheEngine : ::testing::Test {
  AfterFeedMessageThroughTheEngine() {
    // Both friends can be fed, but only 2001 also gets a daily message, so an empty conversation
    // with 2002 speaks for the after-feed message alone.
    for (int64_t uid : {2001, 2002}) {
      int64_t shortId = engine.host.world().conversationWith(uid).shortId;
      engine.host.bridge().server().updatePet(shortId, [uid](simhost::PetState& pet) {
        pet.peerUid = uid;
        pet.foods = {{1, "苹果", 0, 5, 600}};
      });
    }
    engine.add(2001, TalvoPayloadModeText, "早安");
    store.setBool(true, TalvoSettingsKeyPetFeedDefaultAfterFeedMsgEnabled);
    store.setString("喂好啦 {name}", TalvoSettingsKeyPetFeedDefaultAfterFeedMsg);
  }
  std::string feed(const std::string& uid) {
    std::string message;
    service.feedPeerUid(uid, "f" + uid, std::nullopt, std::nullopt,
                        [&](bool, std::string m) { message = std::move(m); });
    // The completion fills the local message while time advances, so this must come before the
    // return; a run not finished in these 30 simulated seconds would give "".
    engine.sim().advanceBy(30);
    return message;
  }
  std::vector<std::string> ownTexts(int64_t peer) {
    std::vector<std::string> texts;
    for (const simhost::Message& m : engine.messagesWith(peer)) {
      if (m.sender != engine.me) continue;
      auto text = m.content.find("text");
      // A message without text is kept as "", so an unexpected send still changes the list.
      texts.push_back(text == m.content.end() ? "" : text->second.stringOr(""));
    }
    return texts;
  }

  engine_testing::SimulatedEngine engine;
  TalvoSettingsStore& store = TalvoSettingsStore::sharedStore();
  PetFeedService service;
};

TEST_F(AfterFeedMessageThroughTheEngine, SentOnceAndTheDailyMessageStillGoesThatDay) {
  EXPECT_TRUE(feed("2001").starts_with("已喂「f2001」"));
  EXPECT_EQ(ownTexts(2001), std::vector<std::string>{"喂好啦 f2001"});
  EXPECT_FALSE(engine.manager.sentMarks().isMessageSentTodayForUserId(engine.userIdFor(2001)))
      << "nothing in the daily marks";
  EXPECT_EQ(store.stringForBucket(TalvoSettingsBucketMessageMeta, "seq_" + engine.userIdFor(2001)),
            std::nullopt)
      << "the daily sequence has not moved";

  engine.enable();
  // Runs after the one-off text has gone out: had that text marked the friend as served today,
  // "早安" would be missing below.
  engine.manager.tl_scheduleAutoSendCheckWithRetry();
  engine.sim().advanceBy(60);
  EXPECT_EQ(ownTexts(2001), (std::vector<std::string>{"喂好啦 f2001", "早安"}));
}

TEST_F(AfterFeedMessageThroughTheEngine, HeldBackInANoSendWindowAndTheRecordSaysSo) {
  // The window has to cover the simulated clock's current hour, or the message would go out.
  store.setArray(json(R"([{"startHour": 11, "endHour": 13, "enabled": true}])"), TalvoSettingsKeyNoSendTimes);
  std::string message = feed("2002");
  EXPECT_TRUE(message.starts_with("已喂「f2002」")) << message;
  EXPECT_TRUE(message.ends_with(" · 免打扰时段未发喂食后消息")) << message;
  EXPECT_TRUE(ownTexts(2002).empty());
  EXPECT_TRUE(service.records().todayFeedDisplayRecordItems().back()["body"].stringOr("").ends_with(
      "免打扰时段未发喂食后消息"));
}

TEST_F(AfterFeedMessageThroughTheEngine, ASendTheHostRefusesIsLoggedAndRecordedAsFailed) {
  // Only the host's send method raises, which leaves the feed requests untouched.
  engine.host.makeMethodRaise("IESIMMessageSender", "sendMessage:");
  std::string message = feed("2002");
  EXPECT_TRUE(message.starts_with("已喂「f2002」")) << "the feed itself went";
  EXPECT_TRUE(message.ends_with(" · 喂食后消息发送失败")) << message;
  EXPECT_TRUE(ownTexts(2002).empty());
  EXPECT_TRUE(service.records().todayFeedDisplayRecords().back().stringOr("").find("喂食后消息发送失败") !=
              std::string::npos);
  const foundation::SystemLog& log = foundation::SystemLog::current();
  EXPECT_TRUE(log.contains("[PetFeed] 喂食后发消息失败 f2002"));
  // The blank before the name matters: the failure line has 失败 at that place, so it cannot match
  // this text.
  EXPECT_FALSE(log.contains("[PetFeed] 喂食后发消息 f2002"));
}

}  // namespace
