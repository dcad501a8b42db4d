/*
 * Runs the mutual friends directory against a simulated host and checks what it lists, how records
 * are filled and sorted, which read paths it takes and which errors it answers. A test puts
 * contacts into the host's world, may remove or break host classes and methods, then starts a read
 * and advances the simulation so that the completion can deliver. Fixture tests go through a
 * one-second read, while the read-path and failure tests build a new world for each case and wait
 * past the callback timeout. Host changes have to come before the read that should see them.
 */
#include "friends/mutual_friends_directory.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "friends/friends_testing.h"
#include "platform/objc/class_builder.h"
#include "platform/objc/runtime.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace {

using friends_testing::contact;
using friends_testing::kMe;
using objc::Value;

// What the completion delivered. Calls are counted rather than flagged, so a second answer shows
// up as 2. Records and error are both optional, which keeps an empty list distinct from a failure.
struct Answer {
  int calls = 0;
  std::optional<objc::Array> records;
  std::optional<TalvoError> error;
  bool onMain = false;
};

// Reads the directory of `world` and answers what arrived within `seconds`.
Answer readDirectory(friends_testing::Friends& world, double seconds) {
  // The completion below writes into this local by reference, so `seconds` must be long enough for
  // the answer to arrive before the function returns.
  Answer a;
  world.service().getAllMutualFriendsWithCompletion(
      [&a](std::optional<objc::Array> r, std::optional<TalvoError> e) {
        ++a.calls;
        a.records = r;
        a.error = e;
        // The queue is sampled inside the completion, the only place where it tells which queue
        // the answer came on.
        a.onMain = dispatch::currentQueue() == dispatch::mainQueue();
      });
  // The answer is delivered while the simulation advances; whatever would come later than
  // `seconds` is not in the returned value.
  world.sim().advanceBy(seconds);
  return a;
}

// 20 + 1 = 21 seconds, one past the give-up. A host that never calls back therefore still reaches
// its limited fetch and its answer inside the window.
constexpr double kLongerThanAnyHostWait = MutualFriendsDirectory::kContactListCallbackTimeoutSeconds + 1;

class DirectoryTest : public ::testing::Test, protected friends_testing::Friends {
 protected:
  Answer read() { return readDirectory(*this, 1); }

  // The uids in listed order, so comparing the result also checks the sort. Each record needs a
  // text uid. An error answer gives an empty list as well, so a test that must tell the two apart
  // looks at `records` or `error` itself.
  std::vector<std::string> uids(const Answer& a) {
    std::vector<std::string> out;
    if (!a.records) return out;
    for (const Value& r : *a.records) out.push_back(*r[std::string(kMutualFriendKeyUid)].asString());
    return out;
  }
};

TEST_F(DirectoryTest, OnlyMutualFollowsAreListed) {
  // 2001 holds the one pair that counts. 2002 differs in the follower status alone, 2003 in the
  // follow status alone, and 2004 swaps the two values, so a check that read one field or
  // exchanged them would list too many.
  struct Case {
    int64_t uid;
    int64_t follow;
    int64_t follower;
  } cases[] = {{2001, 2, 1}, {2002, 2, 2}, {2003, 1, 1}, {2004, 1, 2}, {2005, 0, 0}};
  for (const Case& c : cases) {
    simhost::Friend f = contact(c.uid, "f");
    f.followStatus = c.follow;
    f.followerStatus = c.follower;
    host.world().addFriend(f);
  }
  Answer a = read();
  EXPECT_EQ(a.calls, 1);
  EXPECT_TRUE(a.onMain);
  EXPECT_FALSE(a.error);
  EXPECT_EQ(uids(a), std::vector<std::string>{"2001"});
}

TEST_F(DirectoryTest, NoMutualFollowIsAnEmptySuccess) {
  simhost::Friend f = contact(2001, "f");
  // The host still hands over one contact here, and the filter drops it. That is why the answer is
  // an empty list and not the -3 of a host without contacts.
  f.mutualFollow = false;
  host.world().addFriend(f);
  Answer a = read();
  ASSERT_TRUE(a.records);
  EXPECT_TRUE(a.records->empty());
  EXPECT_FALSE(a.error);
}

TEST_F(DirectoryTest, RecordHasItsFifteenKeysAndNames) {
  struct Case {
    std::string alias, nickname, customId;
    int64_t shortId;
    std::string displayName, subTitle;
  } cases[] = {
      {"A", "N", "", 77, "A", "77"},        // alias, then the short id
      {"A", "N", "dy_a", 77, "A", "dy_a"},  // the custom id before the short id
      {"A", "N", "", 0, "A", "N"},          // under an alias without ids: the nickname
      {"", "N", "", 0, "N", ""},            // no alias, no ids
      {"", "", "", 0, "2001", ""},          // nothing but the uid
  };
  // The passes all use uid 2001 in the same world, and the size check below relies on a repeated
  // addFriend not producing a second record.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alias + "/" + c.nickname + "/" + c.customId);
    simhost::Friend f = contact(2001, c.nickname, 0, c.alias);
    f.customId = c.customId;
    f.shortId = c.shortId;
    host.world().addFriend(f);
    Answer a = read();
    ASSERT_TRUE(a.records);
    // This has to stop the test on an empty list, because front() on the next line needs an
    // element.
    ASSERT_EQ(a.records->size(), 1u);
    const objc::Dictionary& r = *a.records->front().asDictionary();
    EXPECT_EQ(r.at("displayName"), Value(c.displayName));
    EXPECT_EQ(r.at("subTitle"), Value(c.subTitle));
  }

  // All sources are filled at once: the custom id wins the subtitle, yet the short id 5 is still
  // kept under its own key, as the text "5". Twelve chat days also turn hasFlame on.
  simhost::Friend full = contact(2001, "小明", 12, "明哥");
  full.customId = "xm";
  full.shortId = 5;
  full.avatarUrl = "https://p.example/a.jpg";
  host.world().addFriend(full);
  Answer a = read();
  const objc::Dictionary& r = *a.records->front().asDictionary();
  objc::Dictionary expected = {
      {"uid", Value("2001")},          {"displayName", Value("明哥")},
      {"subTitle", Value("xm")},       {"nickname", Value("小明")},
      {"alias", Value("明哥")},        {"customID", Value("xm")},
      {"shortID", Value("5")},         {"avatarURL", Value("https://p.example/a.jpg")},
      {"followStatus", Value(2)},      {"followerStatus", Value(1)},
      {"isMutualFollow", Value(true)}, {"isAlreadyAdded", Value(false)},
      {"selected", Value(false)},      {"chatDays", Value(12)},
      {"hasFlame", Value(true)}};
  EXPECT_EQ(r, expected);
  // Ties the literal above to the key list: a key added to kMutualFriendRecordKeys but not to the
  // record makes the sizes differ.
  EXPECT_EQ(r.size(), kMutualFriendRecordKeys.size());
}

TEST_F(DirectoryTest, AvatarFromTheFirstSourceThatAnswers) {
  // The rows walk down the sources: the small avatar text, the first text of the list, the URL
  // object. An empty text counts as no answer (row 2), a list holding the number 3 is passed over
  // (row 3), and with no source left the result is "" (row 4).
  struct Case {
    Value small, list;
    std::optional<std::string> url;
    std::string expected;
  } cases[] = {
      {Value("s.jpg"), Value(objc::Array{Value("l.jpg")}), "https://u/x.jpg", "s.jpg"},
      {Value(""), Value(objc::Array{Value("l.jpg")}), "https://u/x.jpg", "l.jpg"},
      {Value(), Value(objc::Array{Value(3)}), "https://u/x.jpg", "https://u/x.jpg"},
      {Value(), Value(objc::Array{}), std::nullopt, ""},
  };
  objc::ClassBuilder("TestURL", "NSObject").property("absoluteString").build();
  for (const Case& c : cases) {
    Value user = simhost::makeUserObject(contact(2001, "f"));
    // The instance variables are set directly, which lets a row put in nil or a list with the
    // wrong element type.
    user.asObject()->setIvar("_avatarSmallStrUrl", c.small);
    user.asObject()->setIvar("_avatarStrUrls", c.list);
    if (c.url) {
      Value url = objc::createInstance(objc::getClass("TestURL"));
      url.asObject()->setIvar("_absoluteString", Value(*c.url));
      user.asObject()->setIvar("_avatarURL", url);
    }
    EXPECT_EQ(MutualFriendsDirectory::readContact(user).avatarURL, c.expected);
  }
}

TEST_F(DirectoryTest, SparkFriendsFirstThenDaysThenName) {
  // Bob goes in before Alice although both have 2 days, so insertion order cannot pass for name
  // order.
  host.world().addFriend(contact(2001, "zed", 100));
  host.world().addFriend(contact(2002, "spark3", 3));
  host.world().addFriend(contact(2003, "bob", 2));
  host.world().addFriend(contact(2004, "Alice", 2));
  Answer a = read();
  // Two days is no spark; "Alice" before "bob" whatever the case.
  EXPECT_EQ(uids(a), (std::vector<std::string>{"2001", "2002", "2004", "2003"}));
  // Index 1 is 2002 with 3 days and index 2 is 2004 with 2 days, so these two lines pin the
  // spark's lower limit between them.
  EXPECT_EQ((*a.records)[1]["hasFlame"], Value(true));
  EXPECT_EQ((*a.records)[2]["hasFlame"], Value(false));
}

// Sorts handmade records, since here the flame flag must disagree with the days: 100 days without
// a flame have to land behind 3 days with one.
TEST(MutualFriendSort, SparkOutranksDaysAndDaysOutrankNames) {
  auto record = [](const char* name, int64_t days, bool flame) {
    return objc::Dictionary{
        {"displayName", Value(name)}, {"chatDays", Value(days)}, {"hasFlame", Value(flame)}};
  };
  std::vector<objc::Dictionary> records = {record("many days", 100, false),
                                           record("b", 3, true),
                                           record("a", 3, true),
                                           record("long", 30, true),
                                           record("Zed", 0, false),
                                           record("alpha", 0, false),
                                           {}};
  // The flame group comes out as 30, then the tie at 3 by name. After it come 100 days and the
  // three records at 0. The record without keys reads as no flame, 0 days and an empty name, so it
  // sorts ahead of "alpha".
  sortMutualFriendsForDisplay(records);
  std::vector<std::string> names;
  for (const objc::Dictionary& r : records) names.push_back(MutualFriendRecord::text(r, "displayName"));
  EXPECT_EQ(names, (std::vector<std::string>{"long", "a", "b", "many days", "", "alpha", "Zed"}));
}

TEST_F(DirectoryTest, AlreadyAddedMatchesWholeUserIds) {
  host.world().addFriend(contact(12, "twelve"));
  host.world().addFriend(contact(1234, "long"));
  host.world().addFriend(contact(2001, "other"));
  service().directory();  // the engine exists before configurations are added
  // One configuration names the pair of accounts and the next one the friend alone; both forms
  // have to count.
  TalvoManager::shared().configs().addTalvoConfig(TalvoConfig::configWithUserId("1001:1234", "l", "m", true));
  TalvoManager::shared().configs().addTalvoConfig(TalvoConfig::configWithUserId("2001", "o", "m", true));
  Answer a = read();
  ASSERT_TRUE(a.records);
  // 12 is the beginning of 1234, so a match on part of the id would mark it as added.
  for (const Value& r : *a.records) {
    std::string uid = *r["uid"].asString();
    EXPECT_EQ(r["isAlreadyAdded"], Value(uid != "12")) << uid;
  }
  struct Case {
    std::optional<std::string> uid;
    bool configured;
  } cases[] = {{"1234", true}, {"12", false},        {"123", false},
               {"2001", true}, {"1001", false},  // the account's own id is the other component, not a friend
               {"", false},    {std::nullopt, false}};
  for (const Case& c : cases)
    EXPECT_EQ(service().isUserAlreadyConfigured(c.uid), c.configured) << c.uid.value_or("nil");
}

// The device keeps the configurations of the account 1002, used before the switch to 1001: 2001 and 2002
// are configured there, and 2002 under 1001 too. Only 1001's own count, and 1002 is a friend like any other.
TEST_F(DirectoryTest, AlreadyAddedCountsOnlyTheSignedInAccountsConfigurations) {
  for (int64_t uid : {1002, 2001, 2002, 2003}) host.world().addFriend(contact(uid, std::to_string(uid)));
  service().directory();
  // The ids come in a two-part and a four-part form, and the own account stands first in some and
  // last in another, so the peer cannot be taken from a fixed position.
  for (const char* userId : {"1002:2001", "0:1:2002:1002", "1001:2002", "1002:2003"})
    TalvoManager::shared().configs().addTalvoConfig(TalvoConfig::configWithUserId(userId, "n", "m", true));
  Answer a = read();
  ASSERT_TRUE(a.records);
  std::vector<std::string> added;
  for (const Value& r : *a.records)
    if (r["isAlreadyAdded"] == Value(true)) added.push_back(*r["uid"].asString());
  // 2002 counts through "1001:2002" alone; its entry under 1002 would not be enough, as 2001 and
  // 2003 show.
  EXPECT_EQ(added, std::vector<std::string>{"2002"});
  for (const char* uid : {"1002", "2001", "2003"})
    EXPECT_FALSE(service().isUserAlreadyConfigured(uid)) << uid;

  // Without an own id nobody counts as added.
  host.world().account().userId = 0;
  // The own id is cleared in the host account and in the settings store, so that neither can
  // supply it. The configuration "1001:2002" is still there, yet nothing matches it.
  TalvoSettingsStore::sharedStore().setString(std::nullopt, TalvoSettingsKeyMyUserId);
  EXPECT_FALSE(service().isUserAlreadyConfigured("2002"));
}

// Which reads ran, and what the directory answered, as the host's read paths come and go.
TEST(DirectoryReads, ReadPathsAreTriedInOrder) {
  // `answers` decides by selector, scene and limit whether a read returns the contacts; left
  // empty, the plain read succeeds. `reads` is the full expected sequence of calls, and `removed`
  // names the selectors the host does not have.
  struct Case {
    std::string name;
    std::function<bool(std::string_view, int64_t, int64_t)> answers;
    std::vector<std::string> removed;
    simhost::CallbackMode callback = simhost::CallbackMode::OnHostQueue;
    std::vector<std::string> reads;
    size_t listed;
  };
  // Lets a single read path answer; -1 for scene or limit accepts any value. For example,
  // only(fetch, 1, 5000) answers the limited fetch at limit 5000 with scene 1 and nothing else.
  auto only = [](std::string selector, int64_t scene = -1, int64_t limit = -1) {
    return [=](std::string_view s, int64_t sc, int64_t l) {
      return s == selector && (scene < 0 || sc == scene) && (limit < 0 || l == limit);
    };
  };
  const std::string byScene = "localContactListWithReadScene:";
  const std::string async = "localContactListWithReadScene:completion:";
  const std::string fetch = "fetchFriendAndFollowedUsersWithLimits:readScene:";
  // Expected reads are written as selector plus scene, or selector plus "limit:scene". When the
  // asynchronous read yields nothing, the plain read is expected once more before the limited
  // fetch starts. In the 5000:1 case the sequence ends there, and limit 2000 is not tried.
  std::vector<Case> cases = {
      {"plain read", {}, {}, simhost::CallbackMode::OnHostQueue, {"localContactList"}, 1},
      {"scene 3",
       only(byScene, 3),
       {},
       simhost::CallbackMode::OnHostQueue,
       {"localContactList", byScene + "0", byScene + "1", byScene + "2", byScene + "3"},
       1},
      {"asynchronous read",
       only(async),
       {"localContactListWithReadScene:"},
       simhost::CallbackMode::OnHostQueue,
       {"localContactList", async + "0"},
       1},
      {"asynchronous read answers empty, then the limited fetch",
       only(fetch, 1, 5000),
       {"localContactListWithReadScene:"},
       simhost::CallbackMode::OnHostQueue,
       {"localContactList", async + "0", "localContactList", fetch + "10000:0", fetch + "10000:1",
        fetch + "5000:0", fetch + "5000:1"},
       1},
      {"asynchronous read never answers",
       only(fetch),
       {"localContactListWithReadScene:"},
       simhost::CallbackMode::Never,
       {"localContactList", async + "0", "localContactList", fetch + "10000:0"},
       1},
      {"no asynchronous read: straight to the limited fetch",
       only(fetch),
       {"localContactListWithReadScene:", "localContactListWithReadScene:completion:"},
       simhost::CallbackMode::OnHostQueue,
       {"localContactList", fetch + "10000:0"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new world per case, because methods removed for one case must not be missing in the next.
    friends_testing::Friends world;
    world.host.world().addFriend(contact(2001, "f"));
    world.host.world().contactListAnswers = c.answers;
    world.host.world().contactListCallback = c.callback;
    for (const std::string& selector : c.removed) world.host.removeMethod("AWEIMUserDBManager", selector);
    Answer a = readDirectory(world, kLongerThanAnyHostWait);
    // Compares the whole sequence, so an extra read or a changed order fails even if the right
    // contact is listed.
    EXPECT_EQ(world.host.contactLists().reads(), c.reads);
    EXPECT_EQ(a.calls, 1);
    ASSERT_TRUE(a.records) << (a.error ? a.error->localizedDescription() : "");
    EXPECT_EQ(a.records->size(), c.listed);
  }
}

TEST(DirectoryReads, HostFailuresAnswerTheirErrors) {
  struct Case {
    std::string name;
    std::function<void(simhost::SimHost&)> breakHost;
    TalvoError error;
  };
  // The first two cases expect the directory's own codes, the last two -4 with the message of the
  // raised fault passed through.
  std::vector<Case> cases = {
      {"no user database", [](simhost::SimHost& h) { h.removeClass("AWEIMUserDBManager"); },
       TalvoError(TalvoErrorNoUserDatabaseManager)},
      {"every read empty",
       [](simhost::SimHost& h) { h.world().contactListAnswers = [](auto, auto, auto) { return false; }; },
       TalvoError(TalvoErrorNoContactList)},
      {"the instance raises",
       [](simhost::SimHost& h) { h.makeClassMethodRaise("AWEIMUserDBManager", "sharedInstance"); },
       TalvoError(-4, "simulated host fault")},
      {"a read raises",
       [](simhost::SimHost& h) { h.makeMethodRaise("AWEIMUserDBManager", "localContactList"); },
       TalvoError(-4, "simulated host fault")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    friends_testing::Friends world;
    // The contact is there before the host is broken, so an error can only come from the break and
    // not from an empty world.
    world.host.world().addFriend(contact(2001, "f"));
    c.breakHost(world.host);
    Answer a = readDirectory(world, kLongerThanAnyHostWait);
    EXPECT_EQ(a.calls, 1);
    EXPECT_TRUE(a.onMain);
    EXPECT_FALSE(a.records);
    EXPECT_EQ(a.error, c.error);
  }
}

TEST_F(DirectoryTest, ChatDaysFromTheUserThenTheProvider) {
  // The provider works from a conversation, so the friend's 5 days need the conversation created
  // on the next line.
  host.world().addFriend(contact(2001, "f", 5));
  host.world().conversationWith(2001);
  objc::ClassBuilder("TestStreak", "NSObject").property("chatDays", "q").build();
  // Derives from the host's user class and adds a streakInfo property, which gives the user object
  // a streak of its own to be asked first.
  objc::ClassBuilder("TestStreakUser", "AWEIMUser").property("streakInfo").build();
  Value streak = objc::createInstance(objc::getClass("TestStreak"));
  streak.asObject()->setIvar("_chatDays", Value(9));
  Value user = objc::createInstance(objc::getClass("TestStreakUser"));
  user.asObject()->setIvar("_uid", Value("2001"));
  MutualFriendsDirectory& directory = service().directory();
  const std::string me = std::to_string(kMe);

  user.asObject()->setIvar("_streakInfo", streak);
  EXPECT_EQ(directory.tl_chatDaysForPeerUser(user, "2001", me), 9) << "the user's own streak first";
  // Zero days in the user's own streak count as no answer, so the lookup moves on to the
  // provider's 5.
  streak.asObject()->setIvar("_chatDays", Value(0));
  EXPECT_EQ(directory.tl_chatDaysForPeerUser(user, "2001", me), 5) << "then the provider";
  EXPECT_EQ(directory.tl_chatDaysForPeerUser(user, "", me), 0);
  // From here the host loses one fallback after another: the three-argument method, then the
  // two-argument one by raising, then the class. The order matters, since each step must be the
  // last one still answering when it is checked.
  host.removeMethod("AWEIMChatListConsecutiveChatDaysHintProvider",
                    "chatDaysOnConversation:peerUser:ignoreDisplaySwitch:");
  EXPECT_EQ(directory.tl_chatDaysForPeerUser(user, "2001", me), 5) << "the two-argument form";
  // The raise must end in 0 here and not leave the call as an exception.
  host.makeMethodRaise("AWEIMChatListConsecutiveChatDaysHintProvider", "chatDaysOnConversation:peerUser:");
  EXPECT_EQ(directory.tl_chatDaysForPeerUser(user, "2001", me), 0);
  host.removeClass("AWEIMChatListConsecutiveChatDaysHintProvider");
  EXPECT_EQ(directory.tl_chatDaysForPeerUser(user, "2001", me), 0);

  // A provider that raises costs the friend the spark, not the place in the list.
  Answer a = read();
  ASSERT_TRUE(a.records);
  ASSERT_EQ(a.records->size(), 1u);
  EXPECT_EQ((*a.records)[0]["chatDays"], Value(0));
}

}  // namespace
