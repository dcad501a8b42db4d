/*
 * Runs ShareConversations against a simulated host, from gathering candidate ids through lookup
 * and the model cache to member enrichment. Most tests walk a table of cases, and where a case
 * damages the host or fills the cache it gets a fresh ShareWorld and a fresh instance. The
 * signed-in user is fixed at 1001, so expected ids can be written out in full. Faults are made by
 * removing host classes and methods or making them raise, which shows which source answers next.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"
#include "sharegroups/share_conversations.h"
#include "sharegroups/sharegroups_testing.h"

namespace {

using objc::Value;
using sharegroups_testing::chatId;
using sharegroups_testing::member;
using sharegroups_testing::ShareWorld;

const std::optional<std::string> kMyUid = "1001";

// The conversations of the signed-in user 1001.
struct Conversations : ShareConversations {
  // A fixed uid reader keeps these tests away from the engine's signed-in user.
  Conversations() : ShareConversations([] { return kMyUid; }) {}
};

// The model is created through the runtime and filled by key, as the code under test reads it.
// Each test sets up its ShareWorld before calling this.
Value shareModel(const objc::Dictionary& fields) {
  Value model = objc::send(objc::send(objc::getClass("AWEIMShareModel"), "alloc"), "init");
  for (const auto& [key, value] : fields) objc::setValueForKey(model, key, value);
  return model;
}

TEST(ShareConversations, CandidatesInSourceOrderEachOnceAndRememberedIdsOnlyWhenTheyAreThisChat) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::optional<std::string> myUid;
    std::vector<std::string> expected;
  };
  // The expected lists are in order of preference. A stored "0:1:2001:1001" comes first and its
  // built copy is dropped, so this id follows it. Without my uid the built ids disappear and only
  // the utility's answer remains, behind a stored id that contains the peer.
  const std::string mine = chatId(2001);  // "0:1:1001:2001"
  const Case cases[] = {
      {"no stored id", std::nullopt, kMyUid, {mine, "0:1:2001:1001"}},
      {"stored in the other order", "0:1:2001:1001", kMyUid, {"0:1:2001:1001", mine}},
      {"someone else's chat", chatId(2002), kMyUid, {mine, "0:1:2001:1001"}},
      {"not a one-to-one id", "0:2:1001:2001", kMyUid, {mine, "0:1:2001:1001"}},
      {"a chat of mine with myself", "0:1:1001:1001", kMyUid, {mine, "0:1:2001:1001"}},
      {"without my uid: no built ids", std::nullopt, std::nullopt, {mine}},
      {"without my uid the peer must be in it", "0:1:3005:2001", std::nullopt, {"0:1:3005:2001", mine}},
      {"without my uid another peer's chat", "0:1:3005:2002", std::nullopt, {mine}},
  };
  // One world serves all cases, because gathering candidates changes neither the host nor the
  // model cache.
  ShareWorld w;
  Conversations conversations;
  for (const Case& c : cases) {
    EXPECT_EQ(conversations.candidateConversationIDsForPeerUid("2001", c.myUid, c.stored), c.expected)
        << c.name;
  }
}

TEST(ShareConversations, ResolutionFallsThroughTheHostsSourcesInOrder) {
  struct Case {
    const char* name;
    std::function<void(simhost::SimHost&)> fault;
    bool found;
  };
  const Case cases[] = {
      {"every source", [](simhost::SimHost&) {}, true},
      {"no batch fetch",
       [](simhost::SimHost& h) {
         // The candidates are unaffected; only the batch answer is gone, so the single lookups
         // have to find the chat.
         h.removeMethod("TIMXOConversationManager", "fetchConversationsWithIdentifiers:");
       },
       true},
      {"batch fetch raising, no utility lookup",
       [](simhost::SimHost& h) {
         // With the batch raising and the utility's lookup removed, the cache service is the one
         // source left to answer.
         h.makeMethodRaise("TIMXOConversationManager", "fetchConversationsWithIdentifiers:");
         h.removeClassMethod("IESIMConversationUtility", "conversationForIdentifier:");
       },
       true},
      {"no manager class at all", [](simhost::SimHost& h) { h.removeClass("TIMXOConversationManager"); },
       true},
      {"every lookup raising",
       [](simhost::SimHost& h) {
         // The two built ids need no host call, so candidates still exist here. The nil result
         // therefore comes from the lookups and not from an empty list.
         h.makeEveryMethodRaise("TIMXOConversationManager");
         h.makeEveryMethodRaise("IESIMConversationUtility");
         h.makeEveryMethodRaise("TIMXConversationORMCacheServiceIMPL");
       },
       false},
  };
  for (const Case& c : cases) {
    // The faults alter the host, so each case needs a world of its own.
    ShareWorld w;
    Conversations conversations;
    c.fault(w.host);
    // A recognisable starting value shows that a failed resolution does not write to the output.
    std::string resolved = "untouched";
    Value conversation = conversations.resolveConversationForPeerUid("2001", kMyUid, std::nullopt, &resolved);
    EXPECT_EQ(!conversation.isNil(), c.found) << c.name;
    EXPECT_EQ(resolved, c.found ? chatId(2001) : "untouched") << c.name;
  }
  ShareWorld w;
  Conversations conversations;
  // Peer 2009 has no conversation in the simulated host, and a null output pointer is accepted.
  EXPECT_TRUE(conversations.resolveConversationForPeerUid("2009", kMyUid, std::nullopt, nullptr).isNil());
  EXPECT_FALSE(conversations.conversationForConversationID(chatId(2002)).isNil());
  EXPECT_TRUE(conversations.conversationForConversationID("").isNil());
}

TEST(ShareConversations, ThePeerModelCacheTakesOneToOneModelsUnderTheirPeer) {
  struct Case {
    const char* name;
    objc::Dictionary fields;
    std::optional<std::string> peer;  // where it is cached, none when it is not
  };
  const Case cases[] = {
      {"toUserID", {{"toUserID", Value("2001")}}, "2001"},
      {"the session's fourth part",
       {{"toUserID", Value("")}, {"toSessionID", Value("0:1:1001:2002")}},
       "2002"},
      {"the session with me last", {{"toSessionID", Value("0:1:2003:1001")}}, "2003"},
      {"a fans group", {{"toUserID", Value("2001")}, {"isFansGroup", Value(true)}}, std::nullopt},
      {"a normal group", {{"toUserID", Value("2001")}, {"isNormalGroup", Value(true)}}, std::nullopt},
      {"a short session", {{"toSessionID", Value("0:1:2001")}}, std::nullopt},
  };
  for (const Case& c : cases) {
    ShareWorld w;
    Conversations conversations;
    // This local keeps the model alive. The cache holds it weakly, so without it the entry would
    // be empty before the checks run.
    Value model = shareModel(c.fields);
    conversations.cacheShareModel(model);
    // All four ids are checked, my own 1001 among them, so a model filed under the wrong user is
    // noticed as well as a missing one.
    for (std::string peer : {"2001", "2002", "2003", "1001"}) {
      EXPECT_EQ(conversations.cachedShareModelForPeer(peer) == model, c.peer == peer)
          << c.name << " " << peer;
    }
  }

  ShareWorld w;
  Conversations conversations;
  w.host.makeMethodRaise("AWEIMShareModel", "isPublicGroup");
  conversations.cacheShareModel(shareModel({{"toUserID", Value("2001")}}));
  EXPECT_TRUE(conversations.cachedShareModelForPeer("2001").isNil()) << "unreadable flags are not usable";
}

TEST(ShareConversations, ACachedModelIsACandidateWhileTheHostKeepsIt) {
  ShareWorld w;
  Conversations conversations;
  // With the utility and the manager gone, only the cached model's id and the two built forms are
  // left as sources.
  w.host.removeClass("IESIMConversationUtility");
  w.host.removeClass("TIMXOConversationManager");
  {
    // The inner scope owns the model. Leaving it releases the model, which the last check relies
    // on.
    Value model = shareModel({{"toUserID", Value("2001")}, {"toSessionID", Value("0:1:2001:1001")}});
    conversations.cacheShareModel(model);
    // The built order alone would put chatId(2001) first; the reversed id leads only because the
    // cached model supplied it.
    EXPECT_EQ(conversations.candidateConversationIDsForPeerUid("2001", kMyUid, std::nullopt),
              (std::vector<std::string>{"0:1:2001:1001", chatId(2001)}));
    // A cached model whose session is someone else's brings no candidate.
    conversations.cacheShareModel(
        shareModel({{"toUserID", Value("2002")}, {"toSessionID", Value(chatId(2003))}}));
    EXPECT_EQ(conversations.candidateConversationIDsForPeerUid("2002", kMyUid, std::nullopt),
              (std::vector<std::string>{chatId(2002), "0:1:2002:1001"}));
  }
  EXPECT_TRUE(conversations.cachedShareModelForPeer("2001").isNil());
}

TEST(ShareConversations, EnrichmentFillsInOrCorrectsEachMembersChat) {
  ShareWorld w;
  Conversations conversations;
  objc::Array members = {
      Value("not a record"),
      Value(objc::Dictionary{{"displayName", Value("no uid")}}),
      member("2001", "someone else's chat stored", chatId(2002)),
      member("2002", "right chat stored", chatId(2002)),
      member("2003", "nothing stored"),
      member("2009", "no chat with the host"),
  };
  objc::Array enriched = conversations.enrichMembersWithResolvedSessionIDs(members);
  // Six elements go in and five come out. The plain string is dropped, so each later result sits
  // one index below its member: enriched[1] comes from members[2].
  ASSERT_EQ(enriched.size(), 5u);
  EXPECT_EQ(enriched[0], members[1]);
  EXPECT_EQ(enriched[1]["toSessionID"], Value(chatId(2001)));
  EXPECT_EQ(enriched[2], members[3]);
  EXPECT_EQ(enriched[3]["toSessionID"], Value(chatId(2003)));
  EXPECT_EQ(enriched[4]["toSessionID"], Value(chatId(2009)));  // the first candidate
  // Only the session id is replaced; the other fields survive the copy.
  EXPECT_EQ(enriched[1]["displayName"], Value("someone else's chat stored"));
  EXPECT_TRUE(conversations.enrichMembersWithResolvedSessionIDs({}).empty());
}

}  // namespace
