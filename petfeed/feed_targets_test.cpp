/*
 * Checks how stored settings are read into feed targets, modes, messages and food records, and
 * that the migration runs once. Each test writes JSON into the shared settings store and then asks
 * the settings object, which reads the store again on each call, so a test can change the stored
 * values between two calls. Many inputs are deliberately of the wrong kind, because the fallback
 * for such values is the main thing being tested.
 */
#include "petfeed/feed_targets.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "petfeed/petfeed_testing.h"
#include "platform/foundation/json.h"
#include "platform/process.h"
#include "store/settings_store.h"

namespace {

using objc::Value;
using tl::petfeed::PetFeedSettings;

using petfeed_testing::json;

class FeedTargetsTest : public ::testing::Test {
 protected:
  void targets(std::string_view list) {
    store_.setArray(json(list), TalvoSettingsKeyPetFeedPreferredFriends);
  }
  // Replaces all friend records at once; nothing from an earlier call in the same test remains.
  void configs(std::string_view records) {
    store_.setDictionary(json(records), TalvoSettingsKeyPetFeedFriendConfigs);
  }

  // Declared first so that the process exists before the shared store is fetched and is torn down
  // after the settings object.
  platform::Process process_;
  TalvoSettingsStore& store_ = TalvoSettingsStore::sharedStore();
  PetFeedSettings settings_{store_};
};

// Eight elements go in and four come out. The plain text, the empty uid and the missing uid are no
// targets, and "300" is switched off by the number 0.
TEST_F(FeedTargetsTest, EnabledTargetsKeepOrderAndTheirKeysWithUidAsText) {
  targets(
      R"([{"uid": 123, "displayName": "甲", "shortID": 9}, "not a target", {"uid": ""}, {"name": "no uid"},
              {"uid": "200"}, {"uid": "300"}, {"uid": "400"}, {"uid": 0}])");
  configs(R"({"200": {"enabled": "0"}, "300": {"enabled": 0}, "400": {"enabled": true}})");
  objc::Array got = settings_.preferredFeedTargets();
  ASSERT_EQ(got.size(), 4u);
  // The number 123 became text, while "shortID" is carried along unchanged although no reader here
  // looks for that spelling.
  EXPECT_EQ(got[0], json(R"({"uid": "123", "displayName": "甲", "shortID": 9})"));
  EXPECT_EQ(got[1]["uid"], Value("200"));  // a text "0" is not a number: enabled
  EXPECT_EQ(got[2]["uid"], Value("400"));
  // The number 0 is a valid uid, whereas a short id of 0 is skipped in the next test.
  EXPECT_EQ(got[3]["uid"], Value("0"));
}

// Covers the name fallback, the order of the id keys and the kinds each accepts. In the fourth
// case the short id 0 is passed over for "88", and the numeric "conv_id" gives no conversation id.
TEST_F(FeedTargetsTest, ReadingOneTarget) {
  struct Case {
    const char* target;
    std::optional<std::string> uid, name, shortId, conversationId;
  } cases[] = {
      {R"({"uid": "5", "displayName": "乙"})", "5", "乙", std::nullopt, std::nullopt},
      {R"({"uid": 5, "displayName": 7})", "5", "5", std::nullopt, std::nullopt},
      {R"({"uid": "5", "displayName": ""})", "5", "", std::nullopt, std::nullopt},
      {R"({"uid": "5", "conversation_short_id": 0, "short_id": "88", "conv_id": 12})", "5", "5", "88",
       std::nullopt},
      {R"({"uid": "5", "conversationShortId": "", "conv_short_id": 77, "conversation_id": "0:1:1:5"})", "5",
       "5", "77", "0:1:1:5"},
      {R"({"uid": "5", "shortID": 66})", "5", "5", std::nullopt, std::nullopt},
      {R"({"uid": ""})", std::nullopt, {}, {}, {}},
      {R"([1])", std::nullopt, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    std::optional<tl::petfeed::PetFeedTarget> read = tl::petfeed::readFeedTarget(json(c.target));
    // Has to stop the test on a mismatch, because the checks below dereference both optionals.
    ASSERT_EQ(read.has_value(), c.uid.has_value());
    if (!read) continue;
    EXPECT_EQ(read->uid, *c.uid);
    EXPECT_EQ(read->displayName, *c.name);
    EXPECT_EQ(read->preferredShortId, c.shortId);
    EXPECT_EQ(read->preferredConversationId, c.conversationId);
  }
}

// The two flags are checked beside the mode they derive from. "weekly" is ignored in a friend's
// record but kept as the global mode, where it turns both flags off.
TEST_F(FeedTargetsTest, FrequencyModesAndTheirTwoFlags) {
  struct Case {
    std::optional<std::string> global;
    const char* record;
    std::string mode;
    bool allowPaid, claimOnRelaunch;
  } cases[] = {
      {std::nullopt, R"({})", "daily", false, true},
      {std::nullopt, R"({"frequency_mode": "weekly"})", "daily", false, true},
      {"", R"({})", "daily", false, true},
      {"weekly", R"({})", "weekly", false, false},
      {"weekly", R"({"frequency_mode": "per_launch"})", "per_launch", true, false},
      {"per_launch", R"({"frequency_mode": "daily"})", "daily", false, true},
      {"per_launch", R"({"frequency_mode": 1})", "per_launch", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.global.value_or("(none)") + " / " + c.record);
    store_.setString(c.global, TalvoSettingsKeyPetFeedFrequencyMode);
    // Wraps the case's record as that of friend "9", the uid asked for below.
    configs(std::string(R"({"9": )") + c.record + "}");
    EXPECT_EQ(settings_.effectiveFrequencyModeForPeerUid("9"), c.mode);
    EXPECT_EQ(settings_.effectiveAllowPaidForPeerUid("9"), c.allowPaid);
    EXPECT_EQ(settings_.effectiveClaimOnRelaunchForPeerUid("9"), c.claimOnRelaunch);
  }
}

// The order under test is the friend's switch, the friend's text, the default switch, then the
// default text. With the switch off the result is nothing even if a default is on, while a blank
// text of the friend's own moves on to the default.
TEST_F(FeedTargetsTest, AfterFeedMessage) {
  struct Case {
    const char* record;
    bool defaultOn;
    std::optional<std::string> defaultText;
    std::optional<std::string> expected;
  } cases[] = {
      {R"({"after_feed_msg_enabled": false, "after_feed_msg": "喂好啦"})", true, "默认", std::nullopt},
      {R"({"after_feed_msg": "喂好啦"})", false, std::nullopt, "喂好啦"},
      {R"({"after_feed_msg_enabled": true, "after_feed_msg": "   "})", true, "默认", "默认"},
      {R"({"after_feed_msg_enabled": true, "after_feed_msg": "   "})", true, "  ", std::nullopt},
      {R"({"after_feed_msg_enabled": true, "after_feed_msg": "   "})", false, "默认", std::nullopt},
      {R"({})", true, "  早安\n", "早安"},
      {R"({})", false, "  早安\n", std::nullopt},
      {R"("not a record")", true, "默认", "默认"},
      // The switch read as the settings store reads a flag; what reads as none is as if missing.
      {R"({"after_feed_msg_enabled": "NO", "after_feed_msg": "喂好啦"})", true, "默认", std::nullopt},
      {R"({"after_feed_msg_enabled": " 0", "after_feed_msg": "喂好啦"})", false, std::nullopt, std::nullopt},
      {R"({"after_feed_msg_enabled": "", "after_feed_msg": "喂好啦"})", true, "默认", std::nullopt},
      {R"({"after_feed_msg_enabled": 0})", true, "默认", std::nullopt},
      {R"({"after_feed_msg_enabled": "YES", "after_feed_msg": "喂好啦"})", false, std::nullopt, "喂好啦"},
      {R"({"after_feed_msg_enabled": "1"})", true, "默认", "默认"},
      {R"({"after_feed_msg_enabled": {}, "after_feed_msg": "喂好啦"})", false, std::nullopt, "喂好啦"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    // The record may also be a bare text, as in the "not a record" case, which then behaves like a
    // friend without any settings.
    configs(std::string(R"({"9": )") + c.record + "}");
    store_.setBool(c.defaultOn, TalvoSettingsKeyPetFeedDefaultAfterFeedMsgEnabled);
    store_.setString(c.defaultText, TalvoSettingsKeyPetFeedDefaultAfterFeedMsg);
    EXPECT_EQ(settings_.afterFeedMessageForPeerUid("9"), c.expected);
  }
}

// Friend "8" has no record and gets the global food 1, while "9" keeps its own food 3. The
// malformed backup of "9" falls back to a global backup that was never stored, hence nil.
TEST_F(FeedTargetsTest, FoodRecordsFallBackToTheGlobalOnes) {
  store_.setDictionary(json(R"({"food_id": 1})"), TalvoSettingsKeyPetFeedPrimaryFood);
  configs(R"({"9": {"primary_food": {"food_id": 3}, "backup_food": "bad"}})");
  EXPECT_EQ(settings_.primaryFoodRecordForPeerUid("9"), json(R"({"food_id": 3})"));
  EXPECT_EQ(settings_.primaryFoodRecordForPeerUid("8"), json(R"({"food_id": 1})"));
  EXPECT_TRUE(settings_.backupFoodRecordForPeerUid("9").isNil());
}

// Removing "allow_paid" from record "1" causes a rewrite, and the rewrite also drops "2", which is
// not a dictionary. The "enabled" flag must survive.
TEST_F(FeedTargetsTest, MigrationRemovesRetiredKeysOnce) {
  configs(R"({"1": {"allow_paid": true, "enabled": false}, "2": "text"})");
  settings_.migratePetFeedModeExtraDefaultsIfNeeded();
  EXPECT_EQ(store_.dictionaryForKey(TalvoSettingsKeyPetFeedFriendConfigs),
            json(R"({"1": {"enabled": false}})"));
  EXPECT_TRUE(store_.boolForKey(kTalvoSettingsKeyPetFeedModeExtraDefaultsMigrated, false));
  // Puts a retired key back after the flag is set; that it stays shows the second call returned
  // early.
  configs(R"({"1": {"claim_on_relaunch": true}})");
  settings_.migratePetFeedModeExtraDefaultsIfNeeded();  // a second start does nothing
  EXPECT_EQ(store_.dictionaryForKey(TalvoSettingsKeyPetFeedFriendConfigs),
            json(R"({"1": {"claim_on_relaunch": true}})"));
}

// The counterpart to the test above: the same malformed "2" survives here because nothing was
// removed and so nothing was written back. The flag is set all the same.
TEST_F(FeedTargetsTest, MigrationWithNothingToRemoveLeavesTheRecordsAlone) {
  configs(R"({"1": {"enabled": true}, "2": "text"})");
  settings_.migratePetFeedModeExtraDefaultsIfNeeded();
  EXPECT_EQ(store_.dictionaryForKey(TalvoSettingsKeyPetFeedFriendConfigs),
            json(R"({"1": {"enabled": true}, "2": "text"})"));
  EXPECT_TRUE(store_.boolForKey(kTalvoSettingsKeyPetFeedModeExtraDefaultsMigrated, false));
}

}  // namespace
