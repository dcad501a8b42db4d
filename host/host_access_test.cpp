/*
 * Checks the host readings against a simulated host, both intact and with one class, method or key
 * broken at a time. The identity tests cover which values count as a user id, where the device id
 * comes from and what a broken tracker proxy leaves readable. The conversation tests cover the
 * manager's two sources, fetching by id and reading ids off a conversation. Each test needs a
 * platform::Process before it defines classes or builds a SimHost, and table tests make a new one
 * per case when they alter the host.
 */
#include "host/host_access.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/id_text.h"
#include "platform/foundation/user_defaults.h"
#include "platform/objc/class_builder.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"
#include "platform/process.h"
#include "simhost/sim_host.h"

namespace tl::host {
namespace {

using objc::Value;

// A TTTrackerProxy whose shared proxy answers `userID` with a given host value.
void defineTrackerAnswering(const Value& userID) {
  // Meant for a process without a SimHost, which brings a TTTrackerProxy of its own.
  objc::ClassBuilder("TTTrackerProxy", "NSObject")
      .classMethod("sharedProxy", "@@:",
                   [](const Value& self, objc::Sel, objc::Args&) {
                     // Makes a new proxy at each call instead of a shared one; the answer stays
                     // the same because userID is captured by value in the method below.
                     return objc::send(objc::send(self, "alloc"), "init");
                   })
      .method("userID", "@@:", [userID](const Value&, objc::Sel, objc::Args&) { return userID; })
      .build();
}

// Runs each value through hostUserId and through TLUserIdText directly, so a difference between
// the two points at the host read and not at the id rule.
TEST(HostIdentity, UserIdCountsFromOneAndTravelsAsDecimalText) {
  struct Case {
    const char* name;
    Value userID;
    std::optional<std::string> expected;
  } cases[] = {
      {"number", Value(123456789), "123456789"},
      {"largest int64", Value(INT64_MAX), "9223372036854775807"},
      {"unsigned that fits", Value(uint64_t{77}), "77"},
      {"leading digits", Value("123abc"), "123"},
      {"digit string", Value("  42"), "42"},
      {"zero", Value(0), std::nullopt},
      {"negative", Value(-5), std::nullopt},
      {"letters", Value("abc"), std::nullopt},
      {"empty string", Value(""), std::nullopt},
      {"nil", Value(), std::nullopt},
      {"not a number", Value::array({Value(5)}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new process per case, because the same class name is defined again on each pass.
    platform::Process process;
    defineTrackerAnswering(c.userID);
    EXPECT_EQ(hostUserId(), c.expected);
    EXPECT_EQ(TLUserIdText(c.userID), c.expected);
  }
}

TEST(HostIdentity, ReadsTheSimulatedAccount) {
  platform::Process process;
  simhost::SimHost host;
  // The order is user id, device id, app id, as the three expectations below show.
  host.world().account() = {1001, "dev-77", "1128"};
  EXPECT_EQ(hostUserId(), "1001");
  EXPECT_EQ(hostDeviceId(), "dev-77");
  EXPECT_EQ(hostAppId(), "1128");
}

TEST(HostIdentity, DeviceIdPrefersTheHostsUserDefault) {
  platform::Process process;
  simhost::SimHost host;
  host.world().account().deviceId = "from-proxy";
  foundation::UserDefaults::standard().setObject("awe_deviceID", Value("from-defaults"));
  EXPECT_EQ(hostDeviceId(), "from-defaults");
  // An empty default is no id, so the reading falls through to the proxy although the key is set.
  foundation::UserDefaults::standard().setObject("awe_deviceID", Value(""));
  EXPECT_EQ(hostDeviceId(), "from-proxy");
}

// Every way the identity service can be broken answers no value, and nothing escapes.
TEST(HostIdentity, BrokenHostAnswersNothing) {
  struct Case {
    // Also read by the test: hostAppId is expected to answer just in the cases whose name contains
    // "userID". There the proxy itself still works, while the first three cases lose the proxy and
    // with it the app id. Renaming a case can therefore change what it expects.
    const char* name;
    std::function<bool(simhost::SimHost&)> breakHost;
  } cases[] = {
      {"no TTTrackerProxy", [](simhost::SimHost& h) { return h.removeClass("TTTrackerProxy"); }},
      {"no sharedProxy",
       [](simhost::SimHost& h) { return h.removeClassMethod("TTTrackerProxy", "sharedProxy"); }},
      {"sharedProxy raises",
       [](simhost::SimHost& h) { return h.makeClassMethodRaise("TTTrackerProxy", "sharedProxy"); }},
      {"userID raises", [](simhost::SimHost& h) { return h.makeMethodRaise("TTTrackerProxy", "userID"); }},
      {"userID key missing", [](simhost::SimHost& h) { return h.removeKey("TTTrackerProxy", "userID"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Process process;
    simhost::SimHost host;
    // If the break reported failure the host would still be intact, and the case would say nothing
    // about a broken one.
    ASSERT_TRUE(c.breakHost(host));
    EXPECT_EQ(hostUserId(), std::nullopt);
    // The other readings have their own guards.
    EXPECT_EQ(hostAppId().has_value(), std::string_view(c.name).find("userID") != std::string_view::npos);
  }
}

class HostConversationManager : public ::testing::Test {
 protected:
  // Declared before host_ so that it is constructed first and destroyed last; the simulated host
  // lives inside the process.
  platform::Process process_;
  simhost::SimHost host_;
};

TEST_F(HostConversationManager, IsMadeOverTheSdkInstance) {
  Value manager = conversationManager();
  Value instance = objc::send(objc::getClass("TIMXSDKInstancesManager"), "iesim_TIMXSDKInstance");
  EXPECT_TRUE(objc::isKindOf(manager, "TIMXOConversationManager"));
  // The root object shows that the initialiser ran with the SDK instance; the last check shows
  // that the result is not the shared manager under another route.
  EXPECT_EQ(valueForKeyOrNil(manager, "rootObject"), instance);
  EXPECT_NE(manager, objc::send(objc::getClass("TIMXOConversationManager"), "sharedInstance"));
}

// Each case stops the first route at a different step: the class, its answer, an exception, then
// the initialiser. In the last one alloc still succeeds, and the unanswered initialiser gives the
// nil that leads to sharedInstance.
TEST(HostConversationManagerFallback, UsesTheSharedManager) {
  struct Case {
    const char* name;
    std::function<bool(simhost::SimHost&)> breakHost;
  } cases[] = {
      {"no instances manager", [](simhost::SimHost& h) { return h.removeClass("TIMXSDKInstancesManager"); }},
      {"no SDK instance",
       [](simhost::SimHost& h) {
         return h.removeClassMethod("TIMXSDKInstancesManager", "iesim_TIMXSDKInstance");
       }},
      {"SDK instance raises",
       [](simhost::SimHost& h) {
         return h.makeClassMethodRaise("TIMXSDKInstancesManager", "iesim_TIMXSDKInstance");
       }},
      {"no initWithRootObject:",
       [](simhost::SimHost& h) { return h.removeMethod("TIMXOConversationManager", "initWithRootObject:"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Process process;
    simhost::SimHost host;
    // The conversation is created before the host is broken, so the fetch below has something to
    // find through the shared manager.
    std::string id = host.world().conversationWith(2001).id;
    ASSERT_TRUE(c.breakHost(host));
    EXPECT_EQ(conversationManager(),
              objc::send(objc::getClass("TIMXOConversationManager"), "sharedInstance"));
    auto found = fetchConversations({id});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(conversationIdOf(found.begin()->second), id);
  }
}

TEST_F(HostConversationManager, FetchLeavesUnknownIdsOut) {
  const simhost::Conversation& a = host_.world().conversationWith(2001);
  const simhost::Conversation& b = host_.world().conversationWith(2002);
  // "0:1:1:2" belongs to no conversation in this world, so three ids asked for give two entries.
  auto found = fetchConversations({a.id, "0:1:1:2", b.id});

  ASSERT_EQ(found.size(), 2u);
  // The map holds the host's own conversation object, not a rebuilt one.
  EXPECT_EQ(found.at(a.id), host_.classes().conversationObject(a.id));
  EXPECT_EQ(shortIdOf(found.at(b.id)), std::to_string(b.shortId));
  EXPECT_TRUE(fetchConversations({}).empty());
}

TEST_F(HostConversationManager, NoManagerOrFetchAnswersNothing) {
  std::string id = host_.world().conversationWith(2001).id;
  // The order of the two breaks matters: the method can be made to raise only while its class
  // exists. First a manager is found but its fetch raises, then there is no manager at all; both
  // end in an empty map.
  ASSERT_TRUE(host_.makeMethodRaise("TIMXOConversationManager", "fetchConversationsWithIdentifiers:"));
  EXPECT_TRUE(fetchConversations({id}).empty());
  ASSERT_TRUE(host_.removeClass("TIMXOConversationManager"));
  EXPECT_TRUE(conversationManager().isNil());
  EXPECT_TRUE(fetchConversations({id}).empty());
}

TEST(HostConversation, IdAndShortIdReadings) {
  platform::Process process;
  // A host object that answers only `identifier`: the other keys raise the undefined-key exception.
  objc::Class* onlyIdentifier =
      objc::ClassBuilder("FixtureConversation", "NSObject").property("identifier").build();
  // Unlike the dictionaries in the table, this object raises for conversationID and
  // conversationId, so it shows that an exception on one key does not end the search.
  Value object = objc::createInstance(onlyIdentifier);
  objc::setValueForKey(object, "identifier", Value("0:1:5:6"));

  struct Case {
    const char* name;
    // Mostly dictionaries, whose entries answer key-value reads, so a case can offer exactly the
    // keys it is about.
    Value conversation;
    std::optional<std::string> id;
    // Follows the user id rule: "x" reads as 0 and is dropped like the number 0. The case
    // 7000000000000000001 is too large for a double to hold exactly, so a detour through floating
    // point would change its last digits.
    std::optional<std::string> shortId;
  } cases[] = {
      {"conversationID first", Value({{"conversationID", "a"}, {"conversationId", "b"}, {"identifier", "c"}}),
       "a", std::nullopt},
      {"then conversationId", Value({{"conversationId", "b"}, {"identifier", "c"}}), "b", std::nullopt},
      {"then identifier", Value({{"identifier", "c"}}), "c", std::nullopt},
      {"missing keys move on", object, "0:1:5:6", std::nullopt},
      {"none", Value(objc::Dictionary{}), std::nullopt, std::nullopt},
      {"short id as number", Value({{"shortID", int64_t{7000000000000000001}}}), std::nullopt,
       "7000000000000000001"},
      {"short id as text", Value({{"shortID", "88"}}), std::nullopt, "88"},
      {"short id not a number", Value({{"shortID", "x"}}), std::nullopt, std::nullopt},
      {"short id zero", Value({{"shortID", 0}}), std::nullopt, std::nullopt},
      {"nil conversation", Value(), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both readings run on each case, which also shows that neither takes the other's key: an
    // identifier gives no short id, and a shortID gives no conversation id.
    EXPECT_EQ(conversationIdOf(c.conversation), c.id);
    EXPECT_EQ(shortIdOf(c.conversation), c.shortId);
  }
}

}  // namespace
}  // namespace tl::host
