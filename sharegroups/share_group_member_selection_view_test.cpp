#include "sharegroups/share_group_member_selection_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sharegroups/sharegroups_testing.h"

namespace {

using objc::Value;

Value friendRecord(const char* uid, const char* name, const char* sub = "") {
  objc::Dictionary d{{"subTitle", Value(sub)}};
  if (uid) d["uid"] = Value(uid);
  if (name) d["displayName"] = Value(name);
  return Value(std::move(d));
}

struct Answers : ShareGroupMemberSelectionDelegate {
  void shareGroupMemberSelectionViewDidConfirmMembers(ShareGroupMemberSelectionView&,
                                                      const objc::Array& members) override {
    confirmed.push_back(members);
  }
  void shareGroupMemberSelectionViewDidCancel(ShareGroupMemberSelectionView&) override { ++cancelled; }
  std::vector<objc::Array> confirmed;
  int cancelled = 0;
};

struct MemberSelection : ::testing::Test, sharegroups_testing::ScreenWorld {
  // Shows the selection over the window with these friends, answering to `answers`.
  std::shared_ptr<ShareGroupMemberSelectionView> open(const objc::Array& friends,
                                                      const std::vector<std::string>& preselected = {}) {
    auto view = ShareGroupMemberSelectionView::initWithFriends(friends, preselected);
    view->delegate = answers;
    view->showInView(window, root);
    settle(0.3);
    return view;
  }
  // The rows shown, "name" or "name ✓" when checked.
  std::vector<std::string> rows(ShareGroupMemberSelectionView& view) {
    std::vector<std::string> out;
    for (long r = 0; r < view.tableView->numberOfRows(0); ++r) {
      uikit::TableViewCellRef cell = view.tableView->cellForRow({0, r});
      out.push_back(cell->textLabel()->text +
                    (cell->accessoryType == uikit::CellAccessoryType::Checkmark ? " ✓" : ""));
    }
    return out;
  }
  std::vector<std::string> uids(const objc::Array& members) {
    std::vector<std::string> out;
    for (const Value& m : members) out.push_back(m["uid"].stringOr() + "=" + m["displayName"].stringOr());
    return out;
  }
  std::shared_ptr<Answers> answers = std::make_shared<Answers>();
};

TEST_F(MemberSelection, StartsSortedWithOnlyKnownFriendsPreselected) {
  auto view = open({friendRecord("2001", "bob"), friendRecord("2002", "Alice"), friendRecord("2003", nullptr),
                    friendRecord(nullptr, "nobody")},
                   {"2001", "9999", ""});
  EXPECT_EQ(rows(*view), (std::vector<std::string>{"", "Alice", "bob ✓", "nobody"}))
      << "a nameless friend sorts first; an unknown id and a friend without a uid stay unselected";
  EXPECT_EQ(view->confirmButton->currentTitle(), "确定 (1)");
  EXPECT_TRUE(shows("选择成员"));
}

TEST_F(MemberSelection, SelectionSurvivesTheSearchAndSelectAllTakesHiddenFriends) {
  auto view = open(
      {friendRecord("2001", "Alice", "同事"), friendRecord("2002", "Bob"), friendRecord("2003", "Carol")});
  uikit::typeText(view->searchBar, "ali");
  EXPECT_EQ(rows(*view), (std::vector<std::string>{"Alice"}));
  ASSERT_TRUE(tapText("Alice"));
  EXPECT_EQ(view->confirmButton->currentTitle(), "确定 (1)");
  uikit::typeText(view->searchBar, "同事");
  EXPECT_EQ(rows(*view), (std::vector<std::string>{"Alice ✓"})) << "the subtitle is searched too";
  uikit::typeText(view->searchBar, "");
  EXPECT_EQ(rows(*view), (std::vector<std::string>{"Alice ✓", "Bob", "Carol"}));

  uikit::typeText(view->searchBar, "bob");
  ASSERT_TRUE(tapText("全选"));
  EXPECT_EQ(view->confirmButton->currentTitle(), "确定 (3)") << "every friend, also those the search hides";
  ASSERT_TRUE(tapText("全不选"));
  EXPECT_EQ(view->confirmButton->currentTitle(), "确定 (0)");
}

TEST_F(MemberSelection, ConfirmHandsOverNormalisedMembersOnceAndCancelSaysSo) {
  struct Case {
    const char* name;
    objc::Array friends;
    std::vector<std::string> preselected;
    std::vector<std::string> members;
  };
  const Case cases[] = {
      {"nothing selected", {friendRecord("2001", "Alice")}, {}, {}},
      {"a nameless friend gets its uid as name", {friendRecord("2001", nullptr)}, {"2001"}, {"2001=2001"}},
      {"two records of one uid are one member",
       {friendRecord("2001", "Alice"), friendRecord("2001", "Alice again")},
       {"2001"},
       {"2001=Alice"}},
  };
  for (const Case& c : cases) {
    answers->confirmed.clear();
    auto view = open(c.friends, c.preselected);
    ASSERT_TRUE(tapText(view->confirmButton->currentTitle())) << c.name;
    settle(0.3);
    ASSERT_EQ(answers->confirmed.size(), 1u) << c.name;
    EXPECT_EQ(uids(answers->confirmed[0]), c.members) << c.name;
    EXPECT_FALSE(view->superview()) << c.name << ": the view hides";
  }

  auto view = open({friendRecord("2001", "Alice")});
  ASSERT_TRUE(tapText("取消"));
  EXPECT_FALSE(tapText("取消")) << "a second tap while hiding does nothing";
  settle(0.3);
  EXPECT_EQ(answers->cancelled, 1);
  EXPECT_EQ(answers->confirmed.size(), 1u);
}

}  // namespace
