/*
 * Pins how World names, creates and finds chats and accepts messages. Tests that need state build
 * their own World, so none relies on another having run. References and pointers it returns are
 * read again after later calls, so adding chats or messages must leave earlier ones in place.
 */
#include "simhost/world.h"

#include <gtest/gtest.h>

namespace simhost {
namespace {

TEST(SimWorld, ConversationIdPutsTheSmallerUserFirst) {
  struct Case {
    int64_t a, b;
    const char* id;
  } cases[] = {
      {1001, 2001, "0:1:1001:2001"},
      {2001, 1001, "0:1:1001:2001"},
      {9, 10, "0:1:9:10"},  // numeric order, not text order
      {INT64_MAX, 1, "0:1:1:9223372036854775807"},
  };
  // The streamed pair tells which row failed, as the rows share this one line.
  for (const Case& c : cases) EXPECT_EQ(World::conversationId(c.a, c.b), c.id) << c.a << " " << c.b;
}

TEST(SimWorld, ConversationWithAFriendIsMadeOnceWithItsOwnShortId) {
  World world;
  world.account().userId = 5000;
  Conversation& first = world.conversationWith(42);
  // A copy, so the repeat lookup below would notice if adding another chat renumbered this one.
  int64_t firstShortId = first.shortId;
  Conversation& second = world.conversationWith(7);

  // 42 is below 5000, so the friend leads: order follows the numbers, not who owns the account.
  EXPECT_EQ(first.id, "0:1:42:5000");
  EXPECT_EQ(first.firstUserId, 42);
  EXPECT_EQ(first.secondUserId, 5000);
  EXPECT_NE(second.shortId, firstShortId);
  EXPECT_EQ(world.conversationWith(42).shortId, firstShortId);
  EXPECT_EQ(world.conversations().size(), 2u);
}

// Found by the short id each chat holds now, a group's and one a scenario set included.
TEST(SimWorld, ConversationsAreFoundByTheirShortIdsAsTheyStand) {
  World world;
  world.account().userId = 5000;
  const Conversation& one = world.conversationWith(42);
  const Conversation& group = world.addGroupChat("777", "群", {42, 7});
  Conversation& renumbered = world.conversationWith(7);
  const int64_t given = renumbered.shortId;
  // Written straight to the field, without telling World, so an index filled at creation would
  // fail the lookups below.
  renumbered.shortId = 9000;

  EXPECT_EQ(world.findConversationByShortId(one.shortId), &one);
  EXPECT_EQ(world.findConversationByShortId(group.shortId), &group);
  EXPECT_EQ(world.findConversationByShortId(9000), &renumbered);
  EXPECT_EQ(world.findConversationByShortId(given), nullptr);
  EXPECT_EQ(world.findConversationByShortId(0), nullptr);
}

TEST(SimWorld, MessagesGoOnlyToKnownConversations) {
  World world;
  std::string id = world.conversationWith(2001).id;
  const Message* text = world.addMessage(id, 2001, MessageType::Text, {{"text", objc::Value("晚安")}}, 10);
  const Message* image = world.addMessage(id, 1001, MessageType::Image, {}, 11);

  ASSERT_NE(text, nullptr);
  ASSERT_NE(image, nullptr);
  EXPECT_NE(text->id, image->id);
  EXPECT_EQ(static_cast<int>(image->type), 27);
  EXPECT_EQ(world.findConversation(id)->messages.size(), 2u);
  EXPECT_EQ(world.findConversation(id)->messages[0].content.at("text"), objc::Value("晚安"));
  // An unknown id gives null instead of creating the chat.
  EXPECT_EQ(world.addMessage("0:1:1:2", 1, MessageType::Text, {}, 0), nullptr);
}

}  // namespace
}  // namespace simhost
