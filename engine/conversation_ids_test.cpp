/*
 * Table-driven checks of the conversation id rules; the functions keep no state, so the tests need
 * no fixture. SCOPED_TRACE names the input of a failing row, with "(nil)" standing for an absent
 * one. The account and peer tables use 42 as the own id, beside lookalikes such as 142 and 420
 * that a substring comparison would wrongly accept.
 */
#include "engine/conversation_ids.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Absent and empty stay distinct: nullopt gives nullopt, while "" comes back as "". Only "11:22"
// changes, because it holds a colon and lacks the prefix.
TEST(ConversationIds, BuildingFromAStoredUserId) {
  struct Case {
    std::optional<std::string> userId;
    std::optional<std::string> expected;
  } cases[] = {
      {std::nullopt, std::nullopt}, {"12345", "12345"}, {"11:22", "0:1:11:22"},
      {"0:1:11:22", "0:1:11:22"},   {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userId.value_or("(nil)"));
    EXPECT_EQ(tl::buildConversationIdFromUserId(c.userId), c.expected);
  }
}

// "0:1:11:22:33" loses its fifth part, "0:1:11" has too few parts and stays whole, and "1:1:11:22"
// has enough parts but another prefix, so it stays whole too.
TEST(ConversationIds, CopyableIdKeepsTheTwoUserIds) {
  struct Case {
    std::optional<std::string> raw;
    std::string expected;
  } cases[] = {
      {"0:1:11:22", "11:22"}, {"0:1:11:22:33", "11:22"},    {"11:22", "11:22"},         {"0:1:11", "0:1:11"},
      {"", "未获取到ID"},     {std::nullopt, "未获取到ID"}, {"1:1:11:22", "1:1:11:22"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw.value_or("(nil)"));
    EXPECT_EQ(tl::tl_copyableConversationIdFromRawId(c.raw), c.expected);
  }
}

// Own id 42: an id belongs to the account when one of its components is exactly 42, or when it is a bare
// user id; a component that merely contains 42 does not count.
TEST(ConversationIds, AccountMatchingComparesWholeComponents) {
  // "4:2" catches a comparison that drops the colon, and "7" passes only through the rule for bare
  // numeric ids.
  struct Case {
    std::string userId;
    bool mine;
  } cases[] = {
      {"42:7", true},   {"7:42", true},       {"0:1:42:7", true}, {"7", true}, {"7:142", false},
      {"420:9", false}, {"0:1:7:142", false}, {"7:8", false},     {"", false}, {"4:2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userId);
    EXPECT_EQ(tl::userIdBelongsToAccount(c.userId, "42"), c.mine);
  }
  EXPECT_FALSE(tl::userIdBelongsToAccount("42:7", ""));
}

// Own id 42: the friend an id stands for is its other component, or a bare id other than 42; an id of
// another account (even one holding 42 as a part of a component) stands for nobody.
TEST(ConversationIds, PeerForTheAccountOnlyFromItsOwnIds) {
  // "42:7:8" does belong to the account but is refused for its three components; "142:7" already
  // fails the ownership test.
  struct Case {
    std::string userId;
    std::optional<std::string> peer;
  } cases[] = {
      {"42:7", "7"},           {"7:42", "7"},         {"0:1:42:7", "7"},         {"7", "7"},
      {"42", std::nullopt},    {"7:8", std::nullopt}, {"0:1:9:7", std::nullopt}, {"142:7", std::nullopt},
      {"42:42", std::nullopt}, {"", std::nullopt},    {"42:7:8", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userId);
    EXPECT_EQ(tl::peerUserIdForAccount(c.userId, "42"), c.peer);
  }
  EXPECT_EQ(tl::peerUserIdForAccount("42:7", ""), std::nullopt);
}

TEST(ConversationIds, ComponentsAndPeers) {
  EXPECT_EQ(tl::conversationComponents("0:1:11:22"), (std::vector<std::string>{"11", "22"}));
  EXPECT_EQ(tl::conversationComponents("11:22"), (std::vector<std::string>{"11", "22"}));
  EXPECT_EQ(tl::conversationComponents("12345"), (std::vector<std::string>{"12345"}));
  EXPECT_TRUE(tl::conversationIdHasUser("123:456", "123"));
  EXPECT_FALSE(tl::conversationIdHasUser("123:456", "12"));
  EXPECT_FALSE(tl::conversationIdHasUser("123:456", ""));

  EXPECT_EQ(tl::peerUserIdInConversation("0:1:42:7", "42"), "7");
  EXPECT_EQ(tl::peerUserIdInConversation("7:42", "42"), "7");
  // A lone component is the peer without any mention of 42.
  EXPECT_EQ(tl::peerUserIdInConversation("7", "42"), "7");
  EXPECT_EQ(tl::peerUserIdInConversation("7:8", "42"), std::nullopt);
  EXPECT_EQ(tl::oneToOneConversationIdCandidates("42", "7"),
            (std::vector<std::string>{"0:1:42:7", "0:1:7:42"}));
  EXPECT_EQ(tl::conversationKeyFromId("0:1:42:7"), "42:7");
  EXPECT_EQ(tl::conversationKeyFromId("12345"), "12345");
}

// Arabic-Indic digits are multi-byte in UTF-8 and none of their bytes lies in 0-9, so they fail.
// The empty text passes because all_of over nothing is true.
TEST(ConversationIds, AllDigitsMeansTheDigitsOfADecimalId) {
  struct Case {
    const char* text;
    bool digits;
  } cases[] = {
      {"12345", true}, {"", true},     {"١٢٣", false},   {"12a", false},    {"1 2", false},
      {"-1", false},   {"@42", false}, {"123\n", false}, {"42\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tl::isAllDigits(c.text), c.digits);
  }
}

}  // namespace
