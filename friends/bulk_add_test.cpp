/*
 * Drives the bulk add through the friends service on a simulated host and clock, and compares what
 * the completion is told with the configurations that end up stored. Picked records go in through
 * `add` or straight through the service, simulated time is advanced so that queued work can run,
 * and `recorder` writes the completion's arguments into an AddAnswer. Tests that need a validation
 * which raises or stays silent replace the validator first, so their outcome does not hang on the
 * simulated host. Cases looped over in one test share one configuration list, so an earlier case
 * affects a later one.
 */
#include "friends/bulk_add.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "friends/default_add_message.h"
#include "friends/friends_testing.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace {

using friends_testing::contact;
using friends_testing::kMe;
using objc::Value;

// What the completion delivered. `calls` shows a missing or a second answer, and `added` starts at
// -1 so that an answer of 0 differs from no answer.
struct AddAnswer {
  int calls = 0;
  int64_t added = -1;
  std::optional<TalvoError> error;
};

// The uid is a Value so that a case can pass a number, a text or a text with white space.
Value pick(Value uid, std::string name = "f") {
  return Value(objc::Dictionary{{"uid", std::move(uid)}, {"displayName", Value(std::move(name))}});
}

// A pick, what the add answers and the summary of its -5 error (none: no error).
struct AddCase {
  std::string name;
  objc::Array records;
  int64_t added;
  std::optional<std::string> error;
};

// The account 1001 chats with 2001, 2002 and 2003; 2009 is a friend without a conversation the host knows;
// "1001:2004" and "1001:20011" are configured already.
class BulkAddTest : public ::testing::Test, protected friends_testing::Friends {
 protected:
  BulkAddTest() {
    for (int64_t peer : {2001, 2002, 2003}) chattingFriend(contact(peer, "f" + std::to_string(peer)));
    // Added with addFriend alone, because chattingFriend would also create the conversation whose
    // absence this friend stands for.
    host.world().addFriend(contact(2009, "stranger"));
    service();
    configs().addTalvoConfig(TalvoConfig::configWithUserId("1001:2004", "d", "早", true));
    // The id 20011 begins with 2001, so a check by substring would wrongly take 2001 for
    // configured.
    configs().addTalvoConfig(TalvoConfig::configWithUserId("1001:20011", "e", "早", true));
  }

  ConfigList& configs() { return TalvoManager::shared().configs(); }

  // Starts the add and answers what has arrived when `seconds` have passed.
  AddAnswer add(const objc::Array& records, std::optional<std::string> message = std::nullopt,
                double seconds = 1) {
    // The recorder refers to this local, so `seconds` has to cover the whole add. Tests that wait
    // for the deadline keep an AddAnswer of their own.
    AddAnswer a;
    service().addSelectedFriendsConfigs(records, message, recorder(a));
    sim().advanceBy(seconds);
    return a;
  }

  // The completion holds `a` by reference, so `a` has to outlive every answer that may still
  // arrive.
  MutualFriendsBulkAdd::Completion recorder(AddAnswer& a) {
    return [&a](int64_t added, std::optional<TalvoError> error) {
      ++a.calls;
      a.added = added;
      a.error = error;
    };
  }

  // Runs the case's add: its answer, and as many configurations stored as it says it added.
  void expectAnswer(const AddCase& c);

  // Compares the whole user id and gives null when there is none, which the tests also use to
  // prove that nothing was stored.
  TalvoConfigRef configFor(const std::string& userId) {
    for (const TalvoConfigRef& c : configs().getAllConfigs())
      if (c->userId() == userId) return c;
    return nullptr;
  }
};

// The summary's part for exactly one person who was not validated. Expected texts append it after
// the parts for missing ids and for friends already listed.
const std::string kNotValidatedPart =
    "有 1 "
    "人未通过会话校验（插件用「本地是否能读到私聊消息」判断会话是否有效：从未私聊、清空记录或新版抖音接口变更"
    "时都会"
    "失败）；";

void BulkAddTest::expectAnswer(const AddCase& c) {
  SCOPED_TRACE(c.name);
  // Taken before the add because the cases of a test share the list: the growth is compared, not
  // the total.
  size_t before = configs().getAllConfigs().size();
  AddAnswer a = add(c.records);
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(a.added, c.added);
  EXPECT_EQ(configs().getAllConfigs().size(), before + static_cast<size_t>(c.added)) << "what is stored";
  if (c.error) {
    // Ends this function when there is no error, so the lines below do not read an empty optional.
    ASSERT_TRUE(a.error);
    EXPECT_EQ(a.error->code(), -5);
    EXPECT_EQ(a.error->localizedDescription(), *c.error);
  } else {
    EXPECT_FALSE(a.error);
  }
}

// The cases run in order on one list, so each successful case needs uids that no earlier one
// added: 2001 and 2002 first, 2003 last. In the second case the three records fail in three ways,
// which fixes both the count of each part and the order of the parts.
TEST_F(BulkAddTest, CountsAndSummary) {
  std::vector<AddCase> cases = {
      {"all added", {pick(Value("2001")), pick(Value(2002))}, 2, std::nullopt},
      {"one of each that adds nothing",
       {Value(objc::Dictionary{{"displayName", Value("x")}}), pick(Value("2004")), pick(Value("2009"))},
       0,
       "有 1 项缺少用户 ID；有 1 人已在列表中；" + kNotValidatedPart},
      {"blank uid and a record that is no dictionary",
       {pick(Value(" \n")), Value("2001")},
       0,
       "有 2 项缺少用户 ID；"},
      {"a uid with white space around it", {pick(Value(" 2003\n"))}, 1, std::nullopt},
  };
  for (const AddCase& c : cases) expectAnswer(c);
  // What was added: the conversation key, enabled, with the default message.
  TalvoConfigRef added = configFor("1001:2001");
  ASSERT_TRUE(added);
  EXPECT_TRUE(added->enabled());
  EXPECT_EQ(added->message(), std::optional<std::string>("🔥"));
  // The uid was picked as " 2003\n", so finding this key shows that the white space was removed
  // before the id was built.
  EXPECT_TRUE(configFor("1001:2003"));
}

TEST_F(BulkAddTest, SubstringOfAConfiguredIdIsNotAlreadyAdded) {
  AddAnswer a = add({pick(Value("2001"))});
  EXPECT_EQ(a.added, 1) << "\"1001:20011\" does not name 2001";
  EXPECT_FALSE(a.error);
}

TEST_F(BulkAddTest, FailuresOfARecordAreCountedAndTheRestStays) {
  service().bulkAdd().setValidate(
      [](const std::vector<std::string>& ids, UserDirectory::LookupCompletion done) {
        if (ids[0] == "0:1:1001:2002") throw std::runtime_error("broken");
        // Drops the leading "0:1:", so "0:1:1001:2003" is confirmed as "1001:2003".
        done(ids[0].substr(4), std::nullopt, std::nullopt);
      });
  AddAnswer a = add({pick(Value("2002")), pick(Value("2003"))});
  EXPECT_EQ(a.added, 1);
  EXPECT_TRUE(configFor("1001:2003"));
  // 2002 was not stored by the first add, so it is validated and raises again. Now nothing is
  // added, and the failure becomes the error's text.
  a = add({pick(Value("2002"))});
  EXPECT_EQ(a.added, 0);
  EXPECT_EQ(a.error->localizedDescription(), "有 1 项处理异常；");
}

TEST_F(BulkAddTest, MessageGivenOrTheDefault) {
  struct Case {
    std::optional<std::string> stored;
    std::optional<std::string> given;
    std::string used;
  } cases[] = {{std::nullopt, std::nullopt, "🔥"},
               {"", std::nullopt, "🔥"},
               {" \n\t", std::nullopt, "🔥"},
               {"晚安", std::nullopt, "晚安"},
               {"晚安", std::string("早安"), "早安"}};
  // Each case gets a new peer, since a uid added by the case before would count as configured and
  // store nothing.
  int64_t peer = 2101;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("nil"));
    TalvoSettingsStore::sharedStore().setString(c.stored, TalvoSettingsKeyMutualFriendsDefaultMessage);
    chattingFriend(contact(peer, "p"));
    AddAnswer a = add({pick(Value(std::to_string(peer)))}, c.given);
    EXPECT_EQ(a.added, 1);
    TalvoConfigRef config = configFor("1001:" + std::to_string(peer));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->message(), std::optional<std::string>(c.used));
    // A message given for one add leaves the stored default alone: in the last row "早安" is used
    // while the default still reads "晚安".
    EXPECT_EQ(TLDefaultAddMessage(TalvoSettingsStore::sharedStore()), c.used == "早安" ? "晚安" : c.used);
    ++peer;
  }
}

TEST_F(BulkAddTest, EmptyListAndNoOwnIdAnswerAtOnce) {
  AddAnswer empty;
  service().addSelectedFriendsConfigs({}, std::nullopt, recorder(empty));
  EXPECT_EQ(empty.calls, 1) << "before any queue ran";
  EXPECT_EQ(empty.error, TalvoError(TalvoErrorEmptySelection));

  host.world().account().userId = 0;
  // Cleared along with the host's account id, so that neither the host nor the settings can supply
  // an own id.
  TalvoSettingsStore::sharedStore().setString(std::nullopt, TalvoSettingsKeyMyUserId);
  AddAnswer noId;
  service().addSelectedFriendsConfigs({pick(Value("2001"))}, std::nullopt, recorder(noId));
  EXPECT_EQ(noId.calls, 1);
  EXPECT_EQ(noId.added, 0);
  EXPECT_EQ(noId.error, TalvoError(TalvoErrorNoOwnUserId));
}

TEST_F(BulkAddTest, OneDeadlineForTheWholeAddAndALateAnswerAddsNothing) {
  std::vector<UserDirectory::LookupCompletion> held;
  service().bulkAdd().setValidate(
      [&held](const std::vector<std::string>& ids, UserDirectory::LookupCompletion done) {
        // Only 2001 is answered, at once and with a name. The completions for 2002 and 2003 are
        // kept unanswered, in the order in which they were asked.
        if (ids[0] == "0:1:1001:2001") return done("1001:2001", std::string("小明"), std::nullopt);
        held.push_back(std::move(done));
      });
  AddAnswer a;
  service().addSelectedFriendsConfigs({pick(Value("2001")), pick(Value("2002")), pick(Value("2003"))},
                                      std::nullopt, recorder(a));
  sim().advanceBy(MutualFriendsBulkAdd::kValidationTimeoutSeconds - 1);
  EXPECT_EQ(a.calls, 0);
  sim().advanceBy(1);
  EXPECT_EQ(a.calls, 1) << "one bound for all three, not one per record";
  EXPECT_EQ(a.added, 1);
  // Two friends are still outstanding, yet there is no error because one was added.
  EXPECT_FALSE(a.error);
  EXPECT_EQ(configFor("1001:2001")->username(), std::optional<std::string>("小明")) << "the validated name";

  ASSERT_EQ(held.size(), 2u);
  // The first held completion belongs to 2002. Its positive answer comes after the deadline and
  // must neither call the completion again nor store a configuration.
  held[0]("1001:2002", std::nullopt, std::nullopt);
  sim().advanceBy(1);
  EXPECT_EQ(a.calls, 1);
  EXPECT_FALSE(configFor("1001:2002"));

  // Alone, the outstanding friend is reported as not validated.
  AddAnswer alone;
  service().addSelectedFriendsConfigs({pick(Value("2003"))}, std::nullopt, recorder(alone));
  sim().advanceBy(MutualFriendsBulkAdd::kValidationTimeoutSeconds);
  EXPECT_EQ(alone.calls, 1);
  EXPECT_EQ(alone.error, TalvoError(-5, kNotValidatedPart));
}

// A uid met earlier in the same pick is already in the list, whether the first one was added or not.
TEST_F(BulkAddTest, AUidTwiceInOnePickIsAddedOnce) {
  // A repeat counts as listed whatever became of the first: 2004 twice gives 2 listed, 2009 twice
  // gives 1 listed and 1 not validated. When the first one is added, the repeat raises no error.
  std::vector<AddCase> cases = {
      {"the same text twice", {pick(Value("2001")), pick(Value("2001"))}, 1, std::nullopt},
      {"a number and a text with white space", {pick(Value(2002)), pick(Value(" 2002\n"))}, 1, std::nullopt},
      {"configured already, twice", {pick(Value("2004")), pick(Value("2004"))}, 0, "有 2 人已在列表中；"},
      {"not validated, then its repeat",
       {pick(Value("2009")), pick(Value("2009"))},
       0,
       "有 1 人已在列表中；" + kNotValidatedPart},
  };
  for (const AddCase& c : cases) expectAnswer(c);
}

// The device keeps configurations of the account 1002, signed in before 1001: its friend 2001 and 1002's
// own uid are friends of 1001 like any other.
TEST_F(BulkAddTest, AnotherAccountsConfigurationsDoNotCountAsAdded) {
  chattingFriend(contact(1002, "旧号"));
  // Each uid picked below occurs in one of these two ids, 1002 even in both, so a check that
  // ignores whose configuration it is would refuse all three.
  configs().addTalvoConfig(TalvoConfig::configWithUserId("1002:2001", "a", "早", true));
  configs().addTalvoConfig(TalvoConfig::configWithUserId("0:1:2002:1002", "b", "早", true));
  AddAnswer a = add({pick(Value("2001")), pick(Value("1002")), pick(Value("2002"))});
  EXPECT_EQ(a.added, 3);
  EXPECT_FALSE(a.error);
  for (const char* userId : {"1001:2001", "1001:1002", "1001:2002"}) EXPECT_TRUE(configFor(userId)) << userId;
}

TEST_F(BulkAddTest, FirstSendsAreStaggered) {
  // Sending is switched on so that the added configurations produce messages. The start is read
  // after the two seconds, so the arrival times count from the add.
  TalvoSettingsStore::sharedStore().setBool(true, TalvoSettingsKeyEnableTalvo);
  sim().advanceBy(2);
  double start = now();
  std::vector<std::pair<int64_t, double>> arrivals;
  host.world().messageObserver = [&](const simhost::Conversation& c, const simhost::Message& m) {
    // Keeps only the account's own messages. The peer is whichever of the conversation's two users
    // is not kMe.
    if (m.sender == kMe)
      arrivals.emplace_back(c.secondUserId == kMe ? c.firstUserId : c.secondUserId, m.time - start);
  };
  AddAnswer a;
  service().addSelectedFriendsConfigs({pick(Value("2001")), pick(Value("2002")), pick(Value("2003"))}, "早安",
                                      recorder(a));
  sim().advanceBy(30);
  EXPECT_EQ(a.added, 3);
  // In pick order, the first message arrives after 1 s and each next one 3 s later: 1, 1 + 3 = 4,
  // 4 + 3 = 7.
  EXPECT_EQ(arrivals, (std::vector<std::pair<int64_t, double>>{{2001, 1}, {2002, 4}, {2003, 7}}));
}

}  // namespace
