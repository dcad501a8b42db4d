/*
 * Checks ContextBuilder against a simulated host with one account and two friends. The earlier
 * tests use the host's own conversation manager and vary the preferred ids, the own id and the
 * identity sources; the later ones make the manager give a fixed answer, to see which
 * conversations are accepted. The expected short ids are read from the simulated world when the
 * fixture is built.
 */
#include "petfeed/game/context_builder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/foundation/user_defaults.h"
#include "platform/objc/class_builder.h"
#include "platform/process.h"
#include "simhost/sim_host.h"

namespace {

using objc::Value;
using tl::petfeed::ContextBuilder;
using tl::petfeed::PetFeedContext;

// The account 1001 with friends 2001 (conversation "0:1:1001:2001") and 42 (stored as "0:1:42:1001").
class ContextBuilderTest : public ::testing::Test {
 protected:
  ContextBuilderTest() {
    for (int64_t uid : {2001, 42}) {
      simhost::Friend f;
      f.userId = uid;
      host_.world().addFriend(f);
    }
    shortId2001_ = host_.world().conversationWith(2001).shortId;
    shortId42_ = host_.world().conversationWith(42).shortId;
  }
  std::optional<PetFeedContext> build(const std::string& peer,
                                      std::optional<std::string> shortId = std::nullopt,
                                      std::optional<std::string> conversationId = std::nullopt) {
    return builder_.buildContextForPeerUid(peer, "名字", shortId, conversationId);
  }
  // The conversation manager answers `answer` whatever it is asked.
  static void managerAnswers(Value answer) {
    // The answer is captured by value because the method runs after this function has returned.
    // Calling it again puts a new answer in place of the last.
    objc::ClassBuilder::extend(objc::getClass("TIMXOConversationManager"))
        .method("fetchConversationsWithIdentifiers:", "@@:@",
                [answer](const Value&, objc::Sel, objc::Args&) { return answer; })
        .build();
  }

  platform::Process process_;
  simhost::SimHost host_;
  std::optional<std::string> ownId_ = "1001";
  // The builder asks for the own id through the lambda at each build, so a test can change
  // `ownId_` between two calls.
  ContextBuilder builder_{[this] { return ownId_; }};
  int64_t shortId2001_ = 0, shortId42_ = 0;
};

// No preferred ids are passed, so the ids must come from the own id and the host's conversation.
// The builder never sets scmVersion; the value expected here is the context's own default.
TEST_F(ContextBuilderTest, ContextFromTheHostsIdentityAndConversation) {
  std::optional<PetFeedContext> c = build("2001");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->conversationId, "0:1:1001:2001");
  EXPECT_EQ(c->conversationShortId, std::to_string(shortId2001_));
  EXPECT_EQ(c->userId, "1001");
  EXPECT_EQ(c->deviceId, "70000000001");
  EXPECT_EQ(c->aid, "1128");
  EXPECT_EQ(c->scmVersion, "1.0.0.4040");
  EXPECT_EQ(c->peerUid, "2001");
  EXPECT_EQ(c->displayName, "名字");
}

// For peer 42 the candidates are "0:1:9:9", "0:1:1001:42" and "0:1:42:1001". The host knows only
// the last, so its id and short id must replace both preferences.
TEST_F(ContextBuilderTest, ConversationCandidatesAndPreferences) {
  // Stored with the peer's id first; an unknown preferred id falls through to the candidates.
  std::optional<PetFeedContext> reversed = build("42", "123", "0:1:9:9");
  ASSERT_TRUE(reversed);
  EXPECT_EQ(reversed->conversationId, "0:1:42:1001");
  EXPECT_EQ(reversed->conversationShortId, std::to_string(shortId42_));  // the host's replaces the preferred

  EXPECT_FALSE(build("3003"));  // no conversation and no short id
  // The same unknown friend now succeeds, because the short id 555 is given and the conversation
  // id falls back to the default form.
  std::optional<PetFeedContext> preferred = build("3003", "555");
  ASSERT_TRUE(preferred);
  EXPECT_EQ(preferred->conversationShortId, "555");
  EXPECT_EQ(preferred->conversationId, "0:1:1001:3003");

  // An empty own id and a missing one must both end the build, even for a friend whose
  // conversation exists.
  ownId_ = "";
  EXPECT_FALSE(build("2001"));
  ownId_.reset();
  EXPECT_FALSE(build("2001"));
}

// The stored device id must win over the tracker's, and an empty appId must give way to the
// default aid.
TEST_F(ContextBuilderTest, IdentityFallbacks) {
  foundation::UserDefaults::standard().setObject("awe_deviceID", Value("88888"));
  host_.world().account().appId = "";
  host_.world().account().userId = 0;  // the tracker's 0 does not replace the own id
  std::optional<PetFeedContext> c = build("2001");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->deviceId, "88888");
  EXPECT_EQ(c->aid, "1128");
  EXPECT_EQ(c->userId, "1001");
  // Without its class the tracker is nil and none of its values are read, so the aid must again be
  // the default.
  host_.removeClass("TTTrackerProxy");
  EXPECT_EQ(build("2001")->aid, "1128");
}

// A manager answering some other conversation must never give this friend's context its ids.
TEST_F(ContextBuilderTest, AnAnswerForAnotherConversationIsNotTaken) {
  Value other = Value{{"conversationID", "0:1:1001:3003"}, {"shortID", 999}};
  // The other friend's conversation comes keyed by its id, inside a list, and as the whole answer.
  // No preferred short id is passed, so refusing it leaves no short id and the build must give
  // nothing.
  for (Value answer : {Value{{"0:1:1001:3003", other}}, Value::array({other}), other}) {
    SCOPED_TRACE(answer.description());
    managerAnswers(answer);
    EXPECT_FALSE(build("2001"));
  }
  Value own = Value{{"conversationID", "0:1:1001:2001"}, {"shortID", 321}};
  // The right conversation stands second, so the search has to go past the first element to reach
  // it.
  managerAnswers(Value::array({other, own}));
  EXPECT_EQ(build("2001")->conversationShortId, "321");
}

// A numeric 0 counts as no short id and the build fails, while the text "0" is kept as it is. In
// the second answer "identifier" is the only id key present, so "0:1:x" replaces the candidate the
// conversation was found under.
TEST_F(ContextBuilderTest, ShortIdZeroAsNumberIsNotTakenAsTextItIs) {
  managerAnswers(Value{{"0:1:1001:2001", Value{{"shortID", 0}}}});
  EXPECT_FALSE(build("2001"));
  managerAnswers(Value{{"0:1:1001:2001", Value{{"shortID", "0"}, {"identifier", "0:1:x"}}}});
  std::optional<PetFeedContext> c = build("2001");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->conversationShortId, "0");
  EXPECT_EQ(c->conversationId, "0:1:x");
}

}  // namespace
