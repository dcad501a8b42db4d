/*
 * Drives the group list as a user would, tapping visible texts and typing into dialogs, then
 * compares the rows, the toasts and the manager's groups. The fixture adds helpers to the
 * simulated screen and can make friend lookups slow, which lets tests act while one is pending.
 * Each settle gives animations and lookups time to finish before the next step, so its length
 * matters where a test depends on what is still running.
 */
#include "sharegroups/share_group_list_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "friends/mutual_friends_directory.h"
#include "platform/foundation/file_system.h"
#include "platform/uikit/dialog_log.h"
#include "sharegroups/share_group_manager.h"
#include "sharegroups/sharegroups_testing.h"
#include "simhost/contact_list_classes.h"

namespace {

using objc::Value;

struct GroupList : ::testing::Test, sharegroups_testing::ScreenWorld {
  ShareGroupManager& groups() { return ShareGroupManager::shared(); }

  // "title n 人" of each row of the frontmost group list.
  std::vector<std::string> rows(const std::shared_ptr<ShareGroupListView>& list) {
    std::vector<std::string> out;
    // Reads through the table view instead of list->groups, so the cell texts are tested along
    // with the data.
    for (long r = 0; r < list->tableView->numberOfRows(0); ++r) {
      uikit::TableViewCellRef cell = list->tableView->cellForRow({0, r});
      out.push_back(cell->textLabel()->text + " " + cell->detailTextLabel()->text);
    }
    return out;
  }
  // Types into the open input dialog's field and confirms with `confirm`.
  void answerInput(const std::string& field, const std::string& text, const std::string& confirm) {
    // A failed ASSERT leaves only this helper; the calling test goes on and will usually fail at
    // its next check.
    ASSERT_TRUE(uikit::typeText(uikit::findTextInput(window, field), text)) << field;
    ASSERT_TRUE(tapText(confirm)) << confirm;
    settle(0.5);
  }
  // Friend lookups from now on take their whole bound: the host's contact list answers only its limited
  // fetch, after the asynchronous read has gone unanswered.
  void slowFriendLookups() {
    host.world().contactListAnswers = [](std::string_view selector, int64_t, int64_t) {
      return selector == "fetchFriendAndFollowedUsersWithLimits:readScene:";
    };
    host.world().contactListCallback = simhost::CallbackMode::Never;
  }
  // Affects lookups started afterwards. One that is already waiting keeps waiting, which is how a
  // second lookup can overtake the first.
  void fastFriendLookups() {
    host.world().contactListAnswers = nullptr;
    host.world().contactListCallback = simhost::CallbackMode::OnHostQueue;
  }
  // Opens the member editing of the group with this title from its row.
  void editMembersOf(const std::string& title) {
    ASSERT_TRUE(tapText(title)) << title;
    settle(0.5);
    ASSERT_TRUE(tapText("编辑成员")) << title;
    // Long enough for a fast lookup to open the selection; a slow one is still pending when this
    // returns.
    settle(1);
  }
  // The list of the groups "家人" and "同学", with the member editing of "家人" opened and its friend lookup
  // taking its whole bound.
  std::shared_ptr<ShareGroupListView> twoGroupsWithTheFirstsMembersBeingLookedUp() {
    groups().createGroupWithTitle("家人");
    groups().createGroupWithTitle("同学");
    auto list = ShareGroupListView::show();
    settle(0.5);
    // Has to come before the tap on "编辑成员" below, which starts the lookup.
    slowFriendLookups();
    editMembersOf("家人");
    return list;
  }
  std::vector<std::string> openDialogTitles() {
    std::vector<std::string> out;
    for (const uikit::DialogAnnouncement& d : uikit::openDialogs()) out.push_back(d.title);
    return out;
  }
};

TEST_F(GroupList, CreatesAGroupAndGivesItTwoFriendsAsMembers) {
  auto list = ShareGroupListView::show();
  ASSERT_TRUE(list);
  settle(0.5);
  EXPECT_TRUE(shows("分享分组管理"));

  ASSERT_TRUE(tapText("新建分组"));
  answerInput("例如：好兄弟", "好兄弟", "创建");
  ASSERT_TRUE(tapText("新建分组"));
  // Three blanks trim to nothing, so this group gets the default title. Being the later one, it
  // lists second.
  answerInput("例如：好兄弟", "   ", "创建");
  EXPECT_EQ(rows(list), (std::vector<std::string>{"好兄弟 0 人", "未命名分组 0 人"}));

  ASSERT_TRUE(tapText("好兄弟"));
  settle(0.5);
  ASSERT_TRUE(tapText("编辑成员"));
  settle(1);
  ASSERT_TRUE(shows("确定 (0)"));
  ASSERT_TRUE(tapText("friend2001"));
  ASSERT_TRUE(tapText("friend2003"));
  // The button's text holds the number of ticked friends, so finding it also proves that both taps
  // counted.
  ASSERT_TRUE(tapText("确定 (2)"));
  settle(3);
  EXPECT_EQ(toasts.texts(), (std::vector<std::string>{"正在获取互关好友列表...", "已保存 2 名成员"}));
  EXPECT_EQ(rows(list), (std::vector<std::string>{"好兄弟 2 人", "未命名分组 0 人"}));
  ShareGroupRef saved = groups().allGroups().front();
  EXPECT_EQ(saved->memberUserIds(), (std::vector<std::string>{"2001", "2003"}));
  EXPECT_EQ(saved->members()[0]["toSessionID"], Value(sharegroups_testing::chatId(2001)))
      << "each member's chat is found as the members are saved";

  // Editing again starts from the saved members.
  ASSERT_TRUE(tapText("好兄弟"));
  settle(0.5);
  ASSERT_TRUE(tapText("编辑成员"));
  settle(1);
  EXPECT_TRUE(shows("确定 (2)"));
}

TEST_F(GroupList, RenameToBlanksKeepsTheTitleAndDeleteIsImmediate) {
  groups().createGroupWithTitle("同学");
  groups().createGroupWithTitle("家人");
  auto list = ShareGroupListView::show();
  settle(0.5);

  ASSERT_TRUE(tapText("同学"));
  settle(0.5);
  ASSERT_TRUE(tapText("重命名"));
  settle(0.5);
  // The field is found by the title it already holds, because renaming starts from the current
  // one; the create dialog's field is found by its placeholder. The two blanks trim to nothing, so
  // the title stays.
  answerInput("同学", "  ", "保存");
  EXPECT_EQ(rows(list), (std::vector<std::string>{"同学 0 人", "家人 0 人"}));

  ASSERT_TRUE(tapText("同学"));
  settle(0.5);
  ASSERT_TRUE(tapText("重命名"));
  settle(0.5);
  answerInput("同学", "老同学", "保存");
  EXPECT_EQ(rows(list), (std::vector<std::string>{"老同学 0 人", "家人 0 人"}));

  ASSERT_TRUE(tapText("家人"));
  settle(0.5);
  ASSERT_TRUE(tapText("删除分组"));
  settle(0.5);
  // The row is gone right after the tap on "删除分组", with no question in between.
  EXPECT_EQ(rows(list), (std::vector<std::string>{"老同学 0 人"}));
  EXPECT_EQ(groups().allGroups().size(), 1u);
  // Looks into the settings store as well, since the manager's list alone would not show that the
  // deletion was written.
  EXPECT_EQ(store().arrayForKey("shareGroups").asArray()->size(), 1u);
}

TEST_F(GroupList, PickModeAnswersOnceWithTheTappedGroupOrNone) {
  struct Case {
    const char* name;
    bool withGroup;
    const char* tap;
    const char* answer;
  };
  const Case cases[] = {
      {"no groups, closed", false, "关闭", "none"},
      {"a group tapped", true, "好友", "好友"},
      {"a group, closed", true, "关闭", "none"},
  };
  for (const Case& c : cases) {
    // Each case starts without groups. allGroups() returns its own vector, so removing groups
    // inside the loop does not disturb the iteration.
    for (const ShareGroupRef& g : groups().allGroups()) groups().removeGroup(g->groupId());
    if (c.withGroup) groups().createGroupWithTitle("好友");
    // The callback captures this by reference, so it must live until the list has finished hiding,
    // which the settle at the end of the case sees to.
    std::vector<std::string> answers;
    auto list = ShareGroupListView::showPickerWithCompletion(
        [&](const ShareGroupRef& g) { answers.push_back(g ? g->title() : "none"); });
    settle(0.5);
    EXPECT_TRUE(shows("发送到分组")) << c.name;
    EXPECT_EQ(list->tableView->numberOfRows(0), c.withGroup ? 1 : 0) << c.name;
    ASSERT_TRUE(tapText(c.tap)) << c.name;
    EXPECT_TRUE(list->isHiding()) << c.name << ": the answer comes once hiding has started";
    // A second tap no longer lands while the list fades out. The direct closeTapped call after it
    // skips the hit test and so checks the hiding_ guard itself; the answer must still be a single
    // one.
    EXPECT_FALSE(tapText(c.tap)) << c.name;
    list->closeTapped();
    settle(0.5);
    EXPECT_EQ(answers, std::vector<std::string>{c.answer}) << c.name;
    // The 0.5 seconds settled above exceed the 0.25 of kHideDuration, so the view has left its
    // window by now.
    EXPECT_FALSE(list->superview()) << c.name;
  }
}

TEST_F(GroupList, FriendLookupFailuresShowAToastOnlyWhileTheDialogShows) {
  groups().createGroupWithTitle("好友");
  // No mutual friends at all.
  for (int64_t uid : {2001, 2002, 2003}) {
    // Each friend is copied, loses the mutual follow and is put back, so the lookup succeeds with
    // an empty list. That is the "没有找到互关好友" branch, not the error one.
    simhost::Friend f = *host.world().findFriend(uid);
    f.mutualFollow = false;
    host.world().addFriend(f);
  }
  auto list = ShareGroupListView::show();
  settle(0.5);
  ASSERT_TRUE(tapText("好友"));
  settle(0.5);
  ASSERT_TRUE(tapText("编辑成员"));
  settle(3);
  EXPECT_EQ(toasts.texts(), (std::vector<std::string>{"正在获取互关好友列表...", "没有找到互关好友"}));
  EXPECT_FALSE(shows("确定 (0)"));

  // The answer (on a host thread) comes after the dialog was closed.
  toasts.clear();
  // Called directly, so the lookup is already running when the next line closes the list.
  list->editMembersForGroup(groups().allGroups().front());
  ASSERT_TRUE(tapText("关闭"));
  // Drops the test's own reference. When the answer arrives, the weak pointer is either empty or
  // leads to a list that is hiding, and both end without a toast.
  list.reset();
  settle(3);
  EXPECT_EQ(toasts.texts(), (std::vector<std::string>{"正在获取互关好友列表..."}));
}

TEST_F(GroupList, OverlappingMemberEditsEachSaveIntoTheirOwnGroup) {
  // The first lookup takes its whole bound; meanwhile the list is used to edit the other group.
  auto list = twoGroupsWithTheFirstsMembersBeingLookedUp();
  fastFriendLookups();
  editMembersOf("同学");
  ASSERT_TRUE(shows("确定 (0)"));
  // Waits out the full bound of the first lookup, so its selection opens after that of "同学"
  // although it was asked for earlier.
  settle(MutualFriendsDirectory::kContactListCallbackTimeoutSeconds);

  // The first group's selection came last and shows on top: its pick is its own.
  ASSERT_TRUE(tapText("friend2001"));
  ASSERT_TRUE(tapText("确定 (1)"));
  settle(3);
  // The first selection has closed and uncovered the one for "同学", whose ticks start from that
  // group's own empty member list.
  ASSERT_TRUE(tapText("friend2002"));
  ASSERT_TRUE(tapText("friend2003"));
  ASSERT_TRUE(tapText("确定 (2)"));
  settle(1);
  // Both lookup toasts come first because the second edit began before either selection was
  // confirmed. The saves follow in the order of confirming: one member, then two.
  EXPECT_EQ(toasts.texts(), (std::vector<std::string>{"正在获取互关好友列表...", "正在获取互关好友列表...",
                                                      "已保存 1 名成员", "已保存 2 名成员"}));
  EXPECT_EQ(rows(list), (std::vector<std::string>{"家人 1 人", "同学 2 人"}));
  EXPECT_EQ(groups().allGroups()[0]->memberUserIds(), std::vector<std::string>{"2001"});
  EXPECT_EQ(groups().allGroups()[1]->memberUserIds(), (std::vector<std::string>{"2002", "2003"}));
}

TEST_F(GroupList, MembersChosenForAGroupDeletedMeanwhileAreNotSaved) {
  auto list = twoGroupsWithTheFirstsMembersBeingLookedUp();
  ASSERT_TRUE(tapText("家人"));
  settle(0.5);
  ASSERT_TRUE(tapText("删除分组"));
  // The deletion happened while the lookup was pending; after this wait the selection opens for a
  // group that is gone.
  settle(MutualFriendsDirectory::kContactListCallbackTimeoutSeconds);
  // Read after the deletion was stored and before the confirm, so only a write caused by the
  // confirm could make the two contents differ.
  foundation::Result<objc::Data> before = foundation::readFile(store().fileURL());
  ASSERT_TRUE(before);

  ASSERT_TRUE(tapText("friend2001"));
  ASSERT_TRUE(tapText("确定 (1)"));
  settle(1);
  EXPECT_EQ(toasts.texts(),
            (std::vector<std::string>{"正在获取互关好友列表...", "该分组已不存在，成员未保存"}));
  EXPECT_EQ(rows(list), std::vector<std::string>{"同学 0 人"});
  foundation::Result<objc::Data> after = foundation::readFile(store().fileURL());
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, *before) << "the settings file is not written";
}

TEST_F(GroupList, HelpExplainsTheFeature) {
  // The result can be dropped because the window holds the list while it shows.
  ShareGroupListView::show();
  settle(0.5);
  ASSERT_TRUE(tapText("?"));
  settle(0.5);
  std::vector<uikit::DialogAnnouncement> open = uikit::openDialogs();
  // The list itself is the first open dialog and the help the second, hence index 1 below.
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[1].title, "使用说明");
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(open[1].message.rfind("分享分组功能使用说明\n\n【功能逻辑】\n• 预先把常发的好友编成分组\n", 0),
            0u);
  EXPECT_NE(open[1].message.find("• 成员可随时增删\n\n【注意事项】"), std::string::npos);
}

}  // namespace
