/*
 * Tests the share panel replacements against a simulated host. The fixture builds the world first
 * and then installs the hook table, so sending an ordinary host message runs the replacement. The
 * tests then look at what ShareCapture, ShareConversations and TLCurrentSharePanel remember.
 * Captures outlast a single step, so they are cleared between steps to tie each check to the
 * message just sent.
 */
#include "sharegroups/share_panel_hooks.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"
#include "sharegroups/share_capture.h"
#include "sharegroups/share_conversations.h"
#include "sharegroups/sharegroups_testing.h"

namespace {

using objc::Value;
using tl::host::hook;

Value make(const char* cls) {
  return objc::send(objc::send(objc::getClass(cls), "alloc"), "init");
}

struct SharePanelHooks : ::testing::Test {
  SharePanelHooks() {
    // Built once and shared, while the installation below is repeated for each test because each
    // has its own process and host. viewWillAppear: is not in the table, so the panel test rests
    // on viewDidAppear: alone.
    static const std::vector<tl::host::HookEntry> kEntries = {
        hook("AWEIMShareAndForwardAwemeImpl", "setShareContext:", &TLHookedAwemeImplSetShareContext),
        hook("AWEIMShareAndForwardAwemeImpl", "shareMessage", &TLHookedAwemeImplShareMessage),
        hook("AWEShareContext", "setTarget:", &TLHookedShareContextSetTarget),
        hook("AWEIMShareModel", "setToSessionID:", &TLHookedShareModelSetToSessionID),
        hook("AWESharePanelViewModel", "setAweme:", &TLHookedSharePanelViewModelSetAweme),
        hook("UIViewController", "viewDidAppear:", &TLHookedViewControllerViewDidAppear),
    };
    tl::host::installHookTable(kEntries, tl::host::HookSlots::current());
  }
  // Members are built before the constructor body, in this order: the world must exist before the
  // video is added to its host and before the hooks are installed.
  sharegroups_testing::ShareWorld w;
  Value video = w.host.shares().addVideo("v1", "作者", "视频");
};

TEST(SharePanelName, RecognisesTheHostsSharePanelsOnly) {
  // Covers each branch of the matcher: the empty name, the Live refusal, both accepted parts, both
  // exclusions, an accepted part overriding an exclusion, the general SharePanel match, and a name
  // with Share but no SharePanel.
  const std::pair<const char*, bool> cases[] = {
      {"", false},
      {"AWESharePanelViewController", true},
      {"AWELiveSharePanelViewController", false},
      {"AWEIMShareListPanelController", true},
      {"AWESharePanelContainerController", false},
      {"AWESharePanelListController", false},
      {"AWESharePanelContainerShareListPanel", true},
      {"AWENewSharePanel", true},
      {"AWEShareViewController", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(TLIsSharePanelClassName(name), expected) << name;
}

TEST_F(SharePanelHooks, TheHostsShareObjectsReportTheVideoBeingShared) {
  // A context given a video through its target.
  Value context = make("AWEShareContext");
  // Sent as a message, so that the replacement of setTarget: runs.
  objc::send(context, "setTarget:", video);
  EXPECT_TRUE(ShareCapture::shared().canSendCurrentVideo());
  // Without this the next canSendCurrentVideo check would pass on the capture just made.
  ShareCapture::shared().clearVideoShareCapture();

  // An implementation given a context; the host's own setter still ran.
  Value impl = make("AWEIMShareAndForwardAwemeImpl");
  Value withVideo = make("AWEShareContext");
  // The video goes in under "aweme", not through the hooked setTarget:, so the capture checked
  // below has to come from setShareContext:.
  objc::setValueForKey(withVideo, "aweme", video);
  objc::send(impl, "setShareContext:", withVideo);
  EXPECT_EQ(objc::valueForKey(impl, "shareContext"), withVideo);
  EXPECT_TRUE(ShareCapture::shared().canSendCurrentVideo());
  EXPECT_EQ(objc::send(impl, "shareMessage"), impl);  // the host's result comes back
  ShareCapture::shared().clearVideoShareCapture();

  // The panel's view model copies its video into its context.
  Value viewModel = make("AWESharePanelViewModel");
  Value empty = make("AWEShareContext");
  // The context has to be in place before setAweme: is sent, since the replacement does nothing
  // when the view model has none.
  objc::setValueForKey(viewModel, "context", empty);
  objc::send(viewModel, "setAweme:", video);
  // The video was handed to the view model only; finding it in the context shows that the
  // replacement wrote it there.
  EXPECT_EQ(objc::valueForKey(empty, "aweme"), video);
  EXPECT_TRUE(ShareCapture::shared().canSendCurrentVideo());

  // A share model whose chat is set is remembered under its peer.
  Value model = make("AWEIMShareModel");
  // The chat with 2002 is set on the model, and the model is then found under the peer "2002".
  objc::send(model, "setToSessionID:", sharegroups_testing::chatId(2002));
  EXPECT_EQ(ShareConversations::shared().cachedShareModelForPeer("2002"), model);
}

TEST_F(SharePanelHooks, ASharePanelAppearingIsRememberedAndItsVideoCaptured) {
  Value viewModel = make("AWESharePanelViewModel");
  Value context = make("AWEShareContext");
  objc::setValueForKey(context, "aweme", video);
  objc::setValueForKey(viewModel, "context", context);
  objc::setValueForKey(viewModel, "aweme", video);
  // Drops anything captured while the view model was being filled, so that only an appearing
  // controller can make the video sendable.
  ShareCapture::shared().clearVideoShareCapture();

  // A plain controller goes through the same replacement but fails the name test, so it is neither
  // remembered nor captured from.
  Value other = make("UIViewController");
  objc::send(other, "viewDidAppear:", true);
  EXPECT_TRUE(TLCurrentSharePanel().isNil());
  EXPECT_FALSE(ShareCapture::shared().canSendCurrentVideo());

  // Put in place before the panel appears, so the last check can show it being dropped.
  ShareCapture::shared().captureCommentShareModel(make("AWEIMCommentShareModel"));
  Value panel = make("AWESharePanelViewController");
  objc::setValueForKey(panel, "viewModel", viewModel);
  objc::send(panel, "viewDidAppear:", true);
  EXPECT_EQ(TLCurrentSharePanel(), panel);
  EXPECT_TRUE(ShareCapture::shared().canSendCurrentVideo());
  EXPECT_FALSE(ShareCapture::shared().canSendCurrentComment()) << "the share panel drops a pending comment";
}

}  // namespace
