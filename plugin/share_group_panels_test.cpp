// The send-to-group buttons on the host's video share panel and comment long-press panel, driven as a person
// does: the host opens a panel over its feed, the button is tapped, a group picked in the group list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"
#include "platform/uikit/dialog_log.h"
#include "plugin/hook_tables.h"
#include "sharegroups/comment_panel_hooks.h"
#include "sharegroups/share_capture.h"
#include "sharegroups/share_group_button.h"
#include "sharegroups/share_group_manager.h"
#include "sharegroups/share_panel_hooks.h"
#include "sharegroups/sharegroups_testing.h"
#include "sharegroups/video_share_button.h"
#include "store/settings_keys.h"

namespace {

using objc::Value;

// Fixture that installs just the two panel tables, not the whole plugin, in a simulated screen
// whose host knows one video, v1, with one comment, c1. No group exists until a test makes one,
// and the tests act by tapping visible texts, so a panel has to be open and settled before each
// tap.
struct Panels : ::testing::Test, sharegroups_testing::ScreenWorld {
  Panels() {
    // The plugin's own tables, as its loader installs them.
    TLInstallSharePanelHooks();
    TLInstallCommentPanelHooks();
    host.shares().addVideo("v1", "作者", "好看的视频");
    host.shares().addComment("v1", "c1", "说得好");
  }

  // The group is created empty and then filled by its id. The title matters to the callers: they
  // pick the group in the list by tapping that text, and it appears in the toasts.
  ShareGroupRef groupOf(std::initializer_list<const char*> uids, const char* title = "好友") {
    ShareGroupRef g = ShareGroupManager::shared().createGroupWithTitle(title);
    objc::Array members;
    for (const char* uid : uids) members.push_back(sharegroups_testing::member(uid));
    ShareGroupManager::shared().setMembers(Value(members), g->groupId());
    return g;
  }
  // Null when nothing is presented over the feed, which the tests read as the panel having closed.
  uikit::ViewControllerRef presented() {
    auto feed = uikit::as<uikit::UIViewController>(host.feed().feed());
    return feed ? feed->presentedViewController() : nullptr;
  }
  // The buttons with the tag anywhere in the window.
  size_t buttons(long tag) {
    // A matching tag is not enough: a plain view that carries the same tag is not counted, only a
    // button.
    size_t n = 0;
    for (const uikit::ViewRef& v : uikit::allViews(window))
      if (v->tag == tag && std::dynamic_pointer_cast<uikit::UIButton>(v)) ++n;
    return n;
  }
  // One text per share the host has recorded, in its order, so a single comparison checks the
  // kind, the item, the recipient and the order of sending.
  std::vector<std::string> delivered() {
    std::vector<std::string> out;
    for (const simhost::Share& s : host.shares().shares())
      out.push_back(s.kind + " " + s.itemId + " → " + s.conversationId);
    return out;
  }
  bool openPanel() {
    bool opened = host.feed().openSharePanel("v1");
    // The wait comes after the host's answer is taken, so callers can look for buttons and tap as
    // soon as this returns.
    settle(0.5);
    return opened;
  }
  bool openCommentPanel() {
    bool opened = host.feed().longPressComment("v1", "c1");
    settle(0.5);
    return opened;
  }
};

TEST_F(Panels, TheVideoButtonAppearsOnceOnTheSharePanelOnlyWhenWanted) {
  struct Case {
    const char* name;
    bool group;
    std::optional<bool> setting;
    size_t buttons;
  };
  // The never-written case has to come first: the loop shares one store, and a value written by
  // one case is still there for the next.
  const Case cases[] = {
      {"a group, the setting never written", true, std::nullopt, 1},
      {"a group, the setting on", true, true, 1},
      {"a group, the setting off", true, false, 0},
      {"no group", false, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    // Groups left by the previous case go first, so each case starts with none and has either the
    // one it creates or no group at all.
    for (const ShareGroupRef& g : ShareGroupManager::shared().allGroups())
      ShareGroupManager::shared().removeGroup(g->groupId());
    if (c.group) groupOf({"2001"});
    if (c.setting) store().setBool(*c.setting, TalvoSettingsKeyShareGroupButtonEnabled);
    ASSERT_TRUE(openPanel()) << c.name;
    EXPECT_EQ(buttons(kTLVideoShareGroupButtonTag), c.buttons) << c.name;
    EXPECT_EQ(buttons(kTLCommentShareGroupButtonTag), 0u) << c.name;
    // Closing the panel makes the next case open it afresh, and the button is added when a panel
    // appears.
    ASSERT_TRUE(tapText("取消")) << c.name;
    settle(0.5);
    EXPECT_FALSE(presented()) << c.name;
  }
}

TEST_F(Panels, AppearingAgainAddsNoSecondButtonAndOtherControllersGetNone) {
  groupOf({"2001"});
  ASSERT_TRUE(openPanel());
  uikit::ViewControllerRef panel = presented();
  ASSERT_TRUE(panel);
  // Signals a second appearance on the same controller, with no dismissal between the two.
  panel->sendDidAppear(false);
  EXPECT_EQ(buttons(kTLVideoShareGroupButtonTag), 1u);
  uikit::ViewRef content = uikit::as<uikit::UIView>(objc::valueForKey(uikit::toValue(panel), "contentView"));
  // UIKit draws later subviews over earlier ones, so the last in the list is the one in front.
  EXPECT_EQ(content->subviews().back()->tag, kTLVideoShareGroupButtonTag) << "it comes to the front";
  ASSERT_TRUE(tapText("发给分组"));
  settle(0.5);
  EXPECT_EQ(uikit::openDialogs().size(), 1u) << "the action was set afresh, not added twice";

  // Another controller, and a panel without a content view (the button goes on its main view).
  uikit::ViewControllerRef other = uikit::make<uikit::UIViewController>();
  other->sendDidAppear(false);
  EXPECT_TRUE(TLFindShareGroupButton(other->view(), kTLVideoShareGroupButtonTag) == nullptr);
  // Its view holds a view of the host's own with the button's tag: that view is left alone.
  Value bare = objc::createInstance(objc::getClass("AWESharePanelViewController"));
  uikit::ViewRef hostsOwn = uikit::make<uikit::UIView>();
  hostsOwn->tag = kTLVideoShareGroupButtonTag;
  uikit::as<uikit::UIViewController>(bare)->view()->addSubview(hostsOwn);
  // Sent through the runtime because this panel was only created by its class name and is not
  // presented by the feed.
  objc::send(bare, "viewDidAppear:", true);
  EXPECT_TRUE(
      TLFindShareGroupButton(uikit::as<uikit::UIViewController>(bare)->view(), kTLVideoShareGroupButtonTag));
}

TEST_F(Panels, TheVideoGoesToEveryMemberAndThePanelCloses) {
  groupOf({"2001", "2002"});
  ASSERT_TRUE(openPanel());
  ASSERT_TRUE(tapText("发给分组"));
  settle(0.5);
  ASSERT_TRUE(tapText("好友"));
  // A longer wait than for opening a dialog: it covers the sends to both members, the closing
  // toast and the panel's dismissal.
  settle(3);
  EXPECT_EQ(toasts.texts(), (std::vector<std::string>{"正在发送给「好友」...", "已发送给 2 人"}));
  EXPECT_EQ(delivered(), (std::vector<std::string>{"video v1 → " + sharegroups_testing::chatId(2001),
                                                   "video v1 → " + sharegroups_testing::chatId(2002)}));
  EXPECT_FALSE(presented()) << "the panel closes after the send";
}

TEST_F(Panels, TheVideoTapsThatSendNothing) {
  groupOf({"2001"});
  // The picker closed without a group: nothing is sent and the panel stays.
  ASSERT_TRUE(openPanel());
  ASSERT_TRUE(tapText("发给分组"));
  settle(0.5);
  ASSERT_TRUE(tapText("关闭"));
  settle(3);
  EXPECT_TRUE(toasts.texts().empty());
  EXPECT_TRUE(presented());
  EXPECT_EQ(host.shares().sendRequests(), 0);

  // The host refuses: the error, then the panel closes all the same.
  host.shares().faults().set(&simhost::ShareFaults::refuseAll, true);
  // The panel is still the one opened at the start of the test, because closing the picker left it
  // in place.
  ASSERT_TRUE(tapText("发给分组"));
  settle(0.5);
  ASSERT_TRUE(tapText("好友"));
  settle(3);
  EXPECT_EQ(toasts.texts(), (std::vector<std::string>{"正在发送给「好友」...", "对方暂时无法接收分享"}));
  EXPECT_FALSE(presented());

  // The panel released before the tap.
  toasts.clear();
  EXPECT_TRUE(TLCurrentSharePanel().isNil());
  // With the panel closed there is no button on screen to tap, so the button's action is sent to
  // the bridge class directly.
  objc::send(SGVideoSharePanelBridge::bridgeClass(), "buttonTapped:", Value());
  settle(3);
  EXPECT_EQ(toasts.texts(), std::vector<std::string>{"分享面板已关闭，请重新打开"});
  EXPECT_TRUE(uikit::openDialogs().empty()) << "no picker";
}

TEST_F(Panels, TheCommentButtonComesAndGoesWithTheCommentPanel) {
  ASSERT_TRUE(openCommentPanel());
  EXPECT_EQ(buttons(kTLCommentShareGroupButtonTag), 0u) << "no group, no button";
  ASSERT_TRUE(tapText("取消"));
  settle(0.5);

  groupOf({"2001"});
  ASSERT_TRUE(openCommentPanel());
  EXPECT_EQ(buttons(kTLCommentShareGroupButtonTag), 1u);
  EXPECT_EQ(buttons(kTLVideoShareGroupButtonTag), 0u) << "the comment panel is no share panel";
  presented()->sendDidAppear(false);
  EXPECT_EQ(buttons(kTLCommentShareGroupButtonTag), 1u) << "a second appearance adds none";
  // Kept from before the dismissal, because presented() gives null afterwards and the button's
  // removal has to be checked on the panel's own view.
  uikit::ViewRef view = presented()->view();
  ASSERT_TRUE(tapText("取消"));
  settle(0.5);
  EXPECT_FALSE(presented());
  EXPECT_FALSE(TLFindShareGroupButton(view, kTLCommentShareGroupButtonTag)) << "removed as the panel goes";
  EXPECT_TRUE(TLCurrentCommentPanelParam().isNil());
  EXPECT_FALSE(ShareCapture::shared().canSendCurrentComment()) << "the dismissal drops the comment";
}

TEST_F(Panels, TheCommentGoesToEveryMemberAndThePanelStays) {
  groupOf({"2001", "2003"});
  // No comment pressed and none captured.
  objc::Args none;
  // Called directly, since no panel has been opened yet and so there is no button to tap.
  TLCommentPanelShareGroupTapped(Value(), objc::sel("sg_commentShareGroupTapped"), none);
  settle(3);
  EXPECT_EQ(toasts.texts(), std::vector<std::string>{"未获取到当前评论，请重新长按评论打开面板"});
  EXPECT_TRUE(uikit::openDialogs().empty()) << "no picker";
  // Leaves only the toasts of the real send for the next comparison.
  toasts.clear();

  ASSERT_TRUE(openCommentPanel());
  // The video button carries the same text; only the comment panel is open here, so the tap
  // reaches the comment's button.
  ASSERT_TRUE(tapText("发给分组"));
  settle(0.5);
  ASSERT_TRUE(tapText("好友"));
  settle(3);
  EXPECT_EQ(toasts.texts(), (std::vector<std::string>{"正在发送评论给「好友」...", "评论已发送给 2 人"}));
  EXPECT_EQ(delivered(), (std::vector<std::string>{"comment c1 → " + sharegroups_testing::chatId(2001),
                                                   "comment c1 → " + sharegroups_testing::chatId(2003)}));
  EXPECT_TRUE(presented()) << "the comment panel stays open";
  // The send uses up what was captured, although the panel is still open, so the next tap has to
  // find the comment by another way.
  EXPECT_FALSE(ShareCapture::shared().canSendCurrentComment());
  EXPECT_FALSE(ShareCapture::shared().canSendCurrentVideo());

  // Pressed again while the panel shows, the parameter gives the comment again.
  toasts.clear();
  ASSERT_TRUE(tapText("发给分组"));
  settle(0.5);
  // The picker opening shows that the comment was found again; without one, the toast from the
  // start of the test would have come up instead.
  EXPECT_TRUE(shows("发送到分组"));
  ASSERT_TRUE(tapText("关闭"));
  settle(0.5);

  // The last group deleted while the panel shows.
  ShareGroupManager::shared().removeGroup(ShareGroupManager::shared().allGroups().front()->groupId());
  // The button stays on a panel that is already open when the last group goes, so the tap itself
  // has to handle an empty group list.
  ASSERT_TRUE(tapText("发给分组"));
  settle(3);
  // The toasts were last cleared before the previous tap, so this single text also shows that
  // closing the picker produced none.
  EXPECT_EQ(toasts.texts(), (std::vector<std::string>{"暂无分享分组，请先在设置里创建"}));
}

}  // namespace
