#include "sharegroups/share_group_manager.h"

#include <gtest/gtest.h>

#include "platform/foundation/user_defaults.h"
#include "sharegroups/sharegroups_testing.h"

namespace {

using objc::Value;
using sharegroups_testing::member;

struct ManagerTest : ::testing::Test {
  sharegroups_testing::ShareWorld w;

  // A store over what "shareGroups" holds now, members stored as given.
  std::unique_ptr<ShareGroupManager> open() {
    return std::make_unique<ShareGroupManager>(w.store(), nullptr);
  }
  void storeGroups(objc::Array groups) { w.store().setArray(Value(std::move(groups)), "shareGroups"); }
  objc::Array stored() {
    Value v = w.store().arrayForKey("shareGroups");
    return v.asArray() ? *v.asArray() : objc::Array{};
  }
  static Value group(Value id, std::string title, Value createdAt, objc::Array members = {}) {
    objc::Dictionary d{{"title", Value(std::move(title))}, {"members", Value(std::move(members))}};
    if (!id.isNil()) d["groupId"] = id;
    if (!createdAt.isNil()) d["createdAt"] = createdAt;
    return Value(std::move(d));
  }
  static std::vector<std::string> titles(ShareGroupManager& m) {
    std::vector<std::string> t;
    for (const ShareGroupRef& g : m.allGroups()) t.push_back(g->title());
    return t;
  }
};

TEST_F(ManagerTest, CreateTrimsTitlesKeepsCreationOrderAndSurvivesARestart) {
  struct Case {
    std::optional<std::string> title;
    std::string expected;
  };
  const Case cases[] = {
      {"  家人 \n", "家人"}, {" \t ", "未命名分组"}, {std::nullopt, "未命名分组"}, {"同事", "同事"}};
  auto m = open();
  for (const Case& c : cases) {
    ShareGroupRef g = m->createGroupWithTitle(c.title);
    EXPECT_EQ(g->title(), c.expected);
    EXPECT_EQ(g->groupId().size(), 36u);
    EXPECT_TRUE(g->members().empty());
    w.process.simulated().advanceBy(1);
  }
  const std::vector<std::string> expected = {"家人", "未命名分组", "未命名分组", "同事"};
  EXPECT_EQ(titles(*m), expected);

  // The file holds them in the same order: a store reading it afresh lists them so.
  TalvoSettingsStore reread(w.process.sandbox(), w.process.userDefaults());
  ShareGroupManager restarted(reread, nullptr);
  EXPECT_EQ(titles(restarted), expected);
  EXPECT_EQ(restarted.allGroups()[0]->groupId(), m->allGroups()[0]->groupId());
}

TEST(ShareGroupMembers, NormalisationKeepsTheFirstOfEachUidAndOnlyTheMemberKeys) {
  objc::Array records = {
      Value(objc::Dictionary{{"uid", Value(" 2001")},
                             {"displayName", Value("小明")},
                             {"selected", Value(true)},
                             {"chatDays", Value(3)},
                             {"avatarURL", Value("https://a/1.jpg")}}),
      Value(objc::Dictionary{
          {"uid", Value("2001")}, {"displayName", Value("另一个")}, {"subTitle", Value("x")}}),
      Value(objc::Dictionary{{"uid", Value(2002)}}),  // a number is no uid
      Value("2003"),                                  // not a record
      Value(objc::Dictionary{{"uid", Value("   ")}}),
      Value(objc::Dictionary{{"uid", Value("2004")}}),
      Value(objc::Dictionary{{"uid", Value("2005")}, {"displayName", Value("")}, {"toSessionID", Value("")}}),
      Value(objc::Dictionary{{"uid", Value("2006")}, {"toSessionID", Value("0:1:1001:2006")}}),
  };
  objc::Array members = ShareGroup::dedupedMembers(Value(records));
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(members[0], Value(objc::Dictionary{{"uid", Value("2001")},
                                               {"displayName", Value("小明")},
                                               {"subTitle", Value("")},
                                               {"avatarURL", Value("https://a/1.jpg")}}));
  EXPECT_EQ(members[1]["displayName"], Value("2004"));  // no name: the uid
  EXPECT_EQ(members[2]["displayName"], Value(""));      // an empty name stays
  EXPECT_EQ(members[2].asDictionary()->count("toSessionID"), 0u);
  EXPECT_EQ(members[3]["toSessionID"], Value("0:1:1001:2006"));
  EXPECT_TRUE(ShareGroup::dedupedMembers(Value()).empty());

  ShareGroup g("id", "t", {member(" 2001"), member("2002"), member("2001 ")}, 0);
  EXPECT_EQ(g.memberUserIds(), (std::vector<std::string>{"2001", "2002"}));
}

TEST_F(ManagerTest, LoadingOddStoredGroupsKeepsEveryGroupAndWhatIsNoGroup) {
  storeGroups({
      group(Value("B"), "second", Value("20.5")),                 // a decimal string sorts as that number
      group(Value(), "no id", Value(30)),                         // no id string: a fresh id
      group(Value(""), "empty id", Value(40)),                    // kept with a fresh id, not dropped
      group(Value("B"), "same id", Value(50)),                    // a repeated id gets a fresh one
      Value("not a group"), group(Value("A"), "first", Value()),  // no createdAt sorts first
  });
  auto m = open();
  std::vector<ShareGroupRef> groups = m->allGroups();
  EXPECT_EQ(titles(*m), (std::vector<std::string>{"first", "second", "no id", "empty id", "same id"}));
  std::set<std::string> ids;
  for (const ShareGroupRef& g : groups) {
    EXPECT_FALSE(g->groupId().empty());
    ids.insert(g->groupId());
  }
  EXPECT_EQ(ids.size(), 5u);
  EXPECT_EQ(groups[1]->groupId(), "B");
  EXPECT_NE(groups[4]->groupId(), "B");
  EXPECT_EQ(stored().size(), 6u);  // loading writes nothing

  // Renaming and removing "B" touch the same one group.
  m->renameGroup("B", " 第二 ");
  EXPECT_EQ(groups[1]->title(), "第二");
  EXPECT_EQ(groups[4]->title(), "same id");
  m->removeGroup("B");
  EXPECT_EQ(titles(*m), (std::vector<std::string>{"first", "no id", "empty id", "same id"}));
  EXPECT_EQ(m->groupWithId("B"), nullptr);

  // The write keeps the element that is no group, after the groups.
  objc::Array after = stored();
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(after[4], Value("not a group"));
  EXPECT_EQ(after[0]["groupId"], Value("A"));
  EXPECT_EQ(after[0]["createdAt"], Value(0.0));
}

TEST_F(ManagerTest, ChangesThatNameNoGroupOrABlankTitle) {
  auto m = open();
  ShareGroupRef g = m->createGroupWithTitle("家人");
  storeGroups({Value("marker")});  // shows whether the next call writes

  m->renameGroup(g->groupId(), "  ");
  m->renameGroup("", "新名字");
  m->removeGroup("");
  EXPECT_FALSE(m->setMembers(Value(objc::Array{member("2001")}), ""));
  EXPECT_EQ(stored(), objc::Array{Value("marker")});
  EXPECT_EQ(g->title(), "家人");

  // Members for an id that matches no group (one deleted meanwhile): nothing changes, nothing is written.
  EXPECT_FALSE(m->setMembers(Value(objc::Array{member("2001")}), "no-such-group"));
  EXPECT_EQ(stored(), objc::Array{Value("marker")});
  EXPECT_TRUE(g->members().empty());

  EXPECT_TRUE(
      m->setMembers(Value(objc::Array{member("2001", "小明"), member("2001", "重复")}), g->groupId()));
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0]["title"], Value("家人"));
  ASSERT_EQ(g->members().size(), 1u);
  EXPECT_EQ(stored()[0]["members"].at(0)["displayName"], Value("小明"));
  EXPECT_TRUE(m->setMembers(Value(objc::Array{}), g->groupId()));
  EXPECT_TRUE(g->members().empty());
  EXPECT_EQ(stored()[0]["members"], Value(objc::Array{}));
}

TEST_F(ManagerTest, SetMembersStoresTheEnrichedRecords) {
  std::vector<size_t> seen;
  ShareGroupManager m(w.store(), [&](const objc::Array& members) {
    seen.push_back(members.size());
    objc::Array out = members;
    for (Value& v : out) {
      objc::Dictionary d = *v.asDictionary();
      d["toSessionID"] = Value("0:1:1001:" + *d["uid"].asString());
      v = Value(std::move(d));
    }
    return out;
  });
  ShareGroupRef g = m.createGroupWithTitle("家人");
  m.setMembers(Value(objc::Array{member("2001"), Value(7), member("2002")}), g->groupId());
  EXPECT_EQ(seen, std::vector<size_t>{2});  // normalised before enrichment
  EXPECT_EQ(stored()[0]["members"].at(1)["toSessionID"], Value("0:1:1001:2002"));
}

}  // namespace
