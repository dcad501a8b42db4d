/*
 * Drives a UserDirectory against a simulated host to check how typed input becomes a conversation
 * key and a name, which error comes out when a step fails, and how configurations are matched to
 * friends. The fixture seeds one account with two friends, and a completion records each lookup's
 * result into an Answer. Queued work waits for the simulated executor, so a test starts a lookup,
 * advances or drains the executor, and then reads the Answer. Fallbacks that need a damaged host
 * get a fresh world for each case.
 */
#include "engine/user_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/chat_history.h"
#include "engine/config_list.h"
#include "engine/message_templates.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/date_time.h"
#include "platform/objc/class_builder.h"
#include "platform/process.h"
#include "simhost/sim_host.h"
#include "store/settings_store.h"

namespace {

using objc::Value;

// A user of the host's database.
simhost::Friend person(int64_t id, std::string nickname, std::string customId = {}, std::string remark = {}) {
  simhost::Friend f;
  f.userId = id;
  f.nickname = std::move(nickname);
  f.customId = std::move(customId);
  f.remark = std::move(remark);
  return f;
}

// What a completion delivered. calls tells an answer that never came (0) from one that came twice
// (2); a later answer overwrites the other fields, so they could not show it.
struct Answer {
  int calls = 0;
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<TalvoError> error;
  bool answeredOnMain = false;
};

// A world with the account 1001 and two friends: 2001 (小明, Douyin id "xm_douyin"), who chats, and 42
// (阿四), whose conversation has no messages yet.
class UserDirectoryTest : public ::testing::Test {
 protected:
  UserDirectoryTest()
      : store_(TalvoSettingsStore::sharedStore()),
        templates_(store_),
        history_(templates_),
        configs_(store_),
        directory_(store_, history_, configs_) {
    simhost::World& w = host_.world();
    w.addFriend(person(2001, "小明", "xm_douyin"));
    w.addFriend(person(42, "阿四", "", "四哥"));
    w.addUser(person(3003, "路人"));
    w.addUser(person(1001, "我自己"));
    // The friend wrote 20 s ago and the account 10 s ago, so the newest message is the account's
    // own. A name taken from the newest sender would be 我自己 and fail the tests.
    double now = foundation::now().secondsSince1970;
    const simhost::Conversation& chat = w.conversationWith(2001);
    w.addMessage(chat.id, 2001, simhost::MessageType::Text, {{"text", Value("早")}}, now - 20);
    w.addMessage(chat.id, 1001, simhost::MessageType::Text, {{"text", Value("早安")}}, now - 10);
    w.conversationWith(42);
  }

  // The completion refers to the Answer, which must therefore stay alive until nothing queued can
  // still call it.
  UserDirectory::LookupCompletion recorder(Answer& a) {
    return [&a](std::optional<std::string> id, std::optional<std::string> name,
                std::optional<TalvoError> error) {
      ++a.calls;
      a.id = id;
      a.name = name;
      a.error = error;
      a.answeredOnMain = dispatch::currentQueue() == dispatch::mainQueue();
    };
  }

  Answer resolve(const std::string& input) {
    Answer a;
    directory_.findAndValidateConversationIdForUser(input, recorder(a));
    process_.simulated().runUntilIdle();
    return a;
  }

  // Members are built in this order and destroyed in reverse. The directory comes last because it
  // is built from the store, the history and the configurations.
  platform::Process process_;
  simhost::SimHost host_;
  TalvoSettingsStore& store_;
  MessageTemplates templates_;
  ChatHistory history_;
  ConfigList configs_;
  UserDirectory directory_;
};

// A full id loses its "0:1:" prefix in the key. The order inside the key is that of the host's
// conversation: friend 2001 gives 1001:2001, but friend 42 gives 42:1001.
TEST_F(UserDirectoryTest, ResolutionOfTypedInput) {
  // A case sets either key and name, or code. A colon alone does not make an id: 11:2a holds a
  // letter and ends in the contact error -5, while 0:1:5:6 is well formed and ends in -3.
  struct Case {
    const char* input;
    std::optional<std::string> key;
    std::optional<std::string> name;
    std::optional<int> code;
  } cases[] = {
      {"0:1:1001:2001", "1001:2001", "小明", std::nullopt},  // the friend's name, not the newest sender's
      {"1001:2001", "1001:2001", "小明", std::nullopt},
      {"2001", "1001:2001", "小明", std::nullopt},        // by id in the database
      {"@xm_douyin", "1001:2001", "小明", std::nullopt},  // by handle
      {"阿四", "42:1001", "阿四", std::nullopt},          // a nickname from the contact list
      {"四哥", "42:1001", "四哥", std::nullopt},          // an alias
      {"11:2a", std::nullopt, std::nullopt, -5},          // not in the database nor the contacts
      {"0:1:5:6", std::nullopt, std::nullopt, -3},        // no such conversation
      {"99999", std::nullopt, std::nullopt, -4},          // neither order of 1001 and 99999 exists
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Answer a = resolve(c.input);
    EXPECT_EQ(a.calls, 1);
    EXPECT_TRUE(a.answeredOnMain);
    EXPECT_EQ(a.id, c.key);
    EXPECT_EQ(a.name, c.name);
    ASSERT_EQ(a.error.has_value(), c.code.has_value());
    if (a.error) {
      EXPECT_EQ(a.error->code(), *c.code);
    }
  }
  Answer unknown = resolve("11:2a");
  EXPECT_EQ(unknown.error->localizedDescription(), "在本地联系人中未找到该用户，请检查输入是否正确");
  EXPECT_EQ(resolve("99999").error->localizedDescription(), "无法找到该用户的会话，请检查用户信息是否正确");
}

TEST_F(UserDirectoryTest, ImmediateFailuresAnswerOnTheCallersThread) {
  Answer empty;
  directory_.findAndValidateConversationIdForUser("", recorder(empty));
  EXPECT_EQ(empty.calls, 1);  // before anything ran
  EXPECT_EQ(empty.error, TalvoError(TalvoErrorEmptyUserInput));

  // The input is a known friend, so what is missing is the account's own id. Nothing in this test
  // has stored that id before; a kept one would be used in its place.
  host_.removeClass("TTTrackerProxy");
  Answer noId;
  directory_.findAndValidateConversationIdForUser("2001", recorder(noId));
  EXPECT_EQ(noId.calls, 1);
  EXPECT_EQ(noId.error, TalvoError(TalvoErrorNoOwnUserId));
}

TEST_F(UserDirectoryTest, OwnIdComesFromTheHostAndIsKeptOnlyWhenItChanged) {
  EXPECT_EQ(directory_.getMyUserId(), "1001");
  EXPECT_EQ(store_.stringForKey(TalvoSettingsKeyMyUserId), "1001");

  // The first call has already stored 1001. With the file deleted, a needless second write would
  // bring it back and so become visible.
  std::filesystem::remove(store_.fileURL());
  EXPECT_EQ(directory_.getMyUserId(), "1001");
  EXPECT_FALSE(std::filesystem::exists(store_.fileURL()));  // nothing changed, nothing written

  // An id of 0 counts as no id: it is not returned and does not replace the stored 1001.
  host_.world().account().userId = 0;
  EXPECT_EQ(directory_.getMyUserId(), "1001");  // the kept id
  host_.makeClassMethodRaise("TTTrackerProxy", "sharedProxy");
  EXPECT_EQ(directory_.getMyUserId(), "1001");
}

// Each case runs in a process of its own, since it breaks the host.
TEST(DirectLookup, EveryFallbackAndError) {
  using simhost::SimHost;
  // breakHost damages the host once friend 2001 (handle xm) is in place. The unknown id 777 ends
  // in TalvoErrorNotInContactsContinued while the inbox class exists and in
  // TalvoErrorNotInContacts without it. A host exception becomes an error carrying its text, under
  // -9 for the handle fetch and -6 for the contact list.
  struct Case {
    const char* name;
    const char* input;
    std::function<void(SimHost&)> breakHost;
    std::optional<std::string> uid;
    std::optional<TalvoError> error;
  } cases[] = {
      {"by handle", "@xm", [](SimHost&) {}, "2001", std::nullopt},
      {"by id", "2001", [](SimHost&) {}, "2001", std::nullopt},
      {"by id, database fetch gone: contacts", "2001",
       [](SimHost& h) {
         // Both the fetch by id and the inbox class have to go, so that the contact list is what
         // yields 2001.
         h.removeMethod("AWEIMUserDBManager", "userWithId:");
         h.removeClass("TIMXUserManager");
       },
       "2001", std::nullopt},
      {"class missing", "@xm", [](SimHost& h) { h.removeClass("AWEIMUserDBManager"); }, std::nullopt,
       TalvoError(TalvoErrorUserDatabaseClassMissing)},
      {"neither digits nor a handle", "小明", [](SimHost&) {}, std::nullopt,
       TalvoError(TalvoErrorDirectLookupNotFound)},
      {"no handle fetch", "@xm",
       [](SimHost& h) { h.removeMethod("AWEIMUserDBManager", "fetchUserWithSecUid:completion:"); },
       std::nullopt, TalvoError(TalvoErrorDirectLookupNotFound)},
      {"fetch raises", "@xm",
       [](SimHost& h) { h.makeMethodRaise("AWEIMUserDBManager", "fetchUserWithSecUid:completion:"); },
       std::nullopt, TalvoError(-9, "simulated host fault")},
      {"unknown handle", "@nobody", [](SimHost&) {}, std::nullopt, TalvoError(TalvoErrorHandleNotFound)},
      {"unknown id, inbox gone", "777", [](SimHost& h) { h.removeClass("TIMXUserManager"); }, std::nullopt,
       TalvoError(TalvoErrorNotInContacts)},
      {"unknown id", "777", [](SimHost&) {}, std::nullopt, TalvoError(TalvoErrorNotInContactsContinued)},
      {"contact list raises", "777",
       [](SimHost& h) {
         h.removeClass("TIMXUserManager");
         h.makeMethodRaise("AWEIMUserDBManager", "localContactList");
       },
       std::nullopt, TalvoError(-6, "simulated host fault")},
  };
  // The process and host are local to one pass, so a class or method removed for one case is
  // present again in the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Process process;
    SimHost host;
    host.world().addFriend(person(2001, "小明", "xm"));
    TalvoSettingsStore& store = TalvoSettingsStore::sharedStore();
    MessageTemplates templates(store);
    ChatHistory history(templates);
    ConfigList configs(store);
    UserDirectory directory(store, history, configs);
    c.breakHost(host);

    int calls = 0;
    std::optional<std::string> uid;
    std::optional<TalvoError> error;
    directory.findUserDirectly(c.input, [&](auto id, auto, auto e) {
      ++calls;
      uid = id;
      error = e;
    });
    process.simulated().runUntilIdle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(uid, c.uid);
    EXPECT_EQ(error, c.error);
  }
}

// Time moves in two steps around the bound: at 19.9 s the lookup must still be silent, at 20 s it
// must have answered. A handle fetch that never answers ends like an unknown handle.
TEST_F(UserDirectoryTest, HostCallbacksThatNeverComeAreGivenUpAfterTwentySeconds) {
  host_.world().userFetchCallback = simhost::CallbackMode::Never;
  Answer a;
  directory_.findUserDirectly("@xm_douyin", recorder(a));
  process_.simulated().advanceBy(19.9);
  EXPECT_EQ(a.calls, 0);
  process_.simulated().advanceBy(0.1);
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(a.error, TalvoError(TalvoErrorHandleNotFound));

  // The inbox fetch never answering falls back to the contact list.
  host_.world().inboxFetchCallback = simhost::CallbackMode::Never;
  Answer inbox;
  // This lookup starts 20 s into the test and has a bound of its own, so it gives up at 40 s. It
  // returns the plain user id 42, not a conversation key.
  directory_.findUserInFriendList("42", recorder(inbox));
  process_.simulated().advanceBy(19.9);
  EXPECT_EQ(inbox.calls, 0);
  process_.simulated().advanceBy(0.1);
  EXPECT_EQ(inbox.calls, 1);
  EXPECT_EQ(inbox.id, "42");
}

TEST_F(UserDirectoryTest, AHostCallbackThatComesTwiceAnswersOnce) {
  host_.world().userFetchCallback = simhost::CallbackMode::Twice;
  Answer a;
  directory_.findUserDirectly("@xm_douyin", recorder(a));
  process_.simulated().runUntilIdle();
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(a.id, "2001");
}

TEST_F(UserDirectoryTest, ContactMatchTakesTheFirstContactInListOrder) {
  objc::ClassBuilder("Contact", "NSObject").property("uid").property("customID").property("nickname").build();
  auto contact = [](std::optional<std::string> uid, const char* customID, const char* nickname) {
    Value c = objc::createInstance(objc::getClass("Contact"));
    if (uid) c.asObject()->setIvar("_uid", Value(*uid));
    c.asObject()->setIvar("_customID", Value(customID));
    c.asObject()->setIvar("_nickname", Value(nickname));
    return c;
  };
  // Searching x passes over the null entry and the matching contact that has no uid, then takes 1
  // by its customID. Contact 2 matches too, by nickname, but stands later.
  objc::Array contacts = {Value(), contact(std::nullopt, "x", "x"), contact("1", "x", "a"),
                          contact("2", "b", "x")};

  std::optional<objc::Dictionary> match = UserDirectory::searchUserInList(contacts, "x");
  ASSERT_TRUE(match);
  EXPECT_EQ(Value(*match)["userId"], Value("1"));
  // The display name is the searched text x, not the found contact's nickname a; searching 2
  // likewise gives 2.
  EXPECT_EQ(Value(*match)["displayName"], Value("x"));
  EXPECT_EQ(Value(*UserDirectory::searchUserInList(contacts, "2"))["displayName"], Value("2"));
  EXPECT_FALSE(UserDirectory::searchUserInList(contacts, "X"));
  EXPECT_FALSE(UserDirectory::searchUserInList(contacts, std::nullopt));
  EXPECT_FALSE(UserDirectory::searchUserInList({}, "x"));
}

TEST_F(UserDirectoryTest, DisplayNameComesOnlyFromThePeersMessages) {
  objc::Array messages = history_.fetchConversationMessages("0:1:1001:2001");
  ASSERT_EQ(messages.size(), 2u);  // newest first: my own message, then the friend's
  EXPECT_EQ(directory_.extractDisplayNameFromMessages(messages), "小明");
  EXPECT_EQ(directory_.extractDisplayNameFromMessages(messages, "2001"), "小明");
  // With just the account's own message in the list there is no peer to name, so the result is
  // empty.
  EXPECT_EQ(directory_.extractDisplayNameFromMessages({messages[0]}), std::nullopt);
}

// The first candidate has no conversation and is passed over; the second wins and is reported
// without its prefix. When none is valid, the whole list gives one error, not one for each
// candidate.
TEST_F(UserDirectoryTest, CandidateValidationTakesTheValidOneOrFails) {
  Answer a;
  directory_.validateConversationIds({"0:1:5:6", "0:1:1001:2001"}, recorder(a));
  process_.simulated().runUntilIdle();
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(a.id, "1001:2001");

  Answer none;
  directory_.validateConversationIds({"0:1:5:6", "0:1:6:5"}, recorder(none));
  process_.simulated().runUntilIdle();
  EXPECT_EQ(none.calls, 1);
  EXPECT_EQ(none.error, TalvoError(TalvoErrorNoValidCandidate));
}

// A directory destroyed with its lookups queued on the global queue, or waiting for a host callback that has
// not come yet: nothing runs into it later, and nothing answers.
TEST_F(UserDirectoryTest, ADirectoryGoneBeforeItsLookupsDoesNothingLater) {
  // The first pass destroys the directory before the executor has run at all. The second lets the
  // lookups run for 1 s, well below their 20 s bound, so they are still waiting when it goes.
  for (bool hostWaiting : {false, true}) {
    SCOPED_TRACE(hostWaiting ? "gone while the host's callbacks are awaited" : "gone before the lookups ran");
    host_.world().userFetchCallback = host_.world().inboxFetchCallback =
        hostWaiting ? simhost::CallbackMode::Never : simhost::CallbackMode::OnHostQueue;
    auto own = std::make_unique<UserDirectory>(store_, history_, configs_);
    Answer answers[5];
    // These wait for the host.
    own->findAndValidateConversationIdForUser("2001", recorder(answers[0]));
    own->findUserDirectly("@xm_douyin", recorder(answers[1]));
    own->findUserInFriendList("42", recorder(answers[2]));
    std::optional<bool> added;
    // These do not wait on the two held-back callbacks, so in the second pass they could answer
    // before the directory is destroyed.
    if (!hostWaiting) {
      own->findAndValidateConversationIdForUser("0:1:1001:2001", recorder(answers[3]));
      own->validateConversationIds({"0:1:1001:2001"}, recorder(answers[4]));
      own->smartAddConfigWithUserInput("1001:2001", "B", "晚安", [&](bool ok, auto) { added = ok; });
    }
    if (hostWaiting) process_.simulated().advanceBy(1);
    own.reset();
    process_.simulated().runUntilIdle();
    for (const Answer& a : answers) EXPECT_EQ(a.calls, 0);
    EXPECT_EQ(added, std::nullopt);
    EXPECT_TRUE(configs_.getAllConfigs().empty());
    EXPECT_EQ(process_.simulated().offQueueCount(), 0u);
  }
}

TEST_F(UserDirectoryTest, SmartAddNamesTheConfigurationAndStoresItsKey) {
  // The stored name falls through three choices: the name resolved from the chat, the typed
  // username unless empty, then the input itself. The chat with 42 has no messages, which is what
  // exposes the last two.
  struct Case {
    const char* input;
    std::optional<std::string> username;
    std::string storedKey;
    std::string storedName;
  } cases[] = {
      {"1001:2001", "B", "1001:2001", "小明"},  // the resolved name wins
      {"42:1001", "B", "42:1001", "B"},         // no messages, no resolved name: the typed one
      {"42:1001", "", "42:1001", "42:1001"},    // neither: the input
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " / " + c.username.value_or("(nil)"));
    configs_.clearAllConfigs();
    std::optional<bool> added;
    directory_.smartAddConfigWithUserInput(c.input, c.username, "晚安", [&](bool ok, auto) { added = ok; });
    process_.simulated().runUntilIdle();
    EXPECT_EQ(added, true);
    std::vector<TalvoConfigRef> all = configs_.getAllConfigs();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->userId(), c.storedKey);
    EXPECT_EQ(all[0]->username(), c.storedName);
    EXPECT_EQ(all[0]->message(), "晚安");
    EXPECT_TRUE(all[0]->enabled());
  }
}

TEST_F(UserDirectoryTest, SmartAddFailures) {
  std::optional<std::string> text;
  bool called = false;
  // It is the empty message that fails here. An empty username is allowed, as the second call
  // shows by getting as far as the conversation search.
  directory_.smartAddConfigWithUserInput("2001", "", "", [&](bool ok, auto error) {
    called = true;
    EXPECT_FALSE(ok);
    text = error;
  });
  EXPECT_TRUE(called);  // at once
  EXPECT_EQ(text, "用户输入和消息内容不能为空");

  // The text of the first failure is replaced only if this completion runs, so the comparison
  // below also proves that it did.
  directory_.smartAddConfigWithUserInput("0:1:5:6", "", "晚安", [&](bool ok, auto error) {
    EXPECT_FALSE(ok);
    text = error;
  });
  process_.simulated().runUntilIdle();
  EXPECT_EQ(text, "无法找到该用户的会话");
  EXPECT_TRUE(configs_.getAllConfigs().empty());
}

TEST_F(UserDirectoryTest, ConfigurationsOfTheAccountAndByUserId) {
  // Ids are compared by whole components: 7:42 names 42, while 7:142 merely ends in the same
  // digits. A bare 7 names no account and counts as belonging; an empty id does not.
  struct Case {
    const char* userId;
    bool belongs;
  } cases[] = {{"42:7", true}, {"7:42", true}, {"7", true}, {"7:142", false}, {"7:8", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userId);
    TalvoConfigRef config = TalvoConfig::configWithUserId(c.userId, "n", "m", true);
    EXPECT_EQ(UserDirectory::isConfigBelongsToCurrentUser(config.get(), "42"), c.belongs);
  }
  EXPECT_FALSE(UserDirectory::isConfigBelongsToCurrentUser(nullptr, "42"));
  EXPECT_FALSE(UserDirectory::isConfigBelongsToCurrentUser(
      TalvoConfig::configWithUserId("42:7", "n", "m", true).get(), std::nullopt));

  // The configuration for 123 is added first, so a substring search for 12 would stop at a instead
  // of b. 23 finds nothing for the same reason.
  configs_.addTalvoConfig(TalvoConfig::configWithUserId("1001:123", "a", "m", true));
  configs_.addTalvoConfig(TalvoConfig::configWithUserId("1001:12", "b", "m", true));
  TalvoConfigRef found = directory_.tl_firstConfigContainingUid("12");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->username(), "b");
  EXPECT_FALSE(directory_.tl_firstConfigContainingUid("23"));
  EXPECT_FALSE(directory_.tl_firstConfigContainingUid(""));
}

// The device holds configurations of the accounts 1001 (signed in) and 1002: only those naming 1001 count
// for a friend, by the other component, whichever order or form their ids take.
TEST_F(UserDirectoryTest, ConfigurationsForAFriendOfTheSignedInAccount) {
  // 1001:20011 merely begins like 1001:2001, and 1002:2001 names the friend under the other
  // account, so both must stay out of the answer for 2001.
  for (const char* userId : {"1002:2001", "1001:2001", "2001", "0:1:2001:1001", "1002:1001", "1001:20011"})
    configs_.addTalvoConfig(TalvoConfig::configWithUserId(userId, userId, "m", true));
  auto names = [&](std::optional<std::string> uid) {
    std::vector<std::string> out;
    for (const TalvoConfigRef& c : directory_.tl_configsForPeerOfCurrentUser(uid))
      out.push_back(c->userId().value_or(""));
    return out;
  };
  EXPECT_EQ(names("2001"), (std::vector<std::string>{"1001:2001", "2001", "0:1:2001:1001"}));
  EXPECT_EQ(names("1002"), std::vector<std::string>{"1002:1001"})
      << "only the one chat the two accounts share; 1002's configurations for its friends are not 1001's";
  EXPECT_EQ(names("1001"), std::vector<std::string>{}) << "the account itself is nobody's friend here";
  EXPECT_EQ(names(""), std::vector<std::string>{});
  EXPECT_EQ(names(std::nullopt), std::vector<std::string>{});
}

}  // namespace
