/*
 * Checks the agreement on two levels: accept() alone against the store, then the whole dialog as a
 * person meets it, typing and tapping in a simulated window. Time is simulated too, so the
 * dialog's fades and its retry delay pass through wait() and tap() and not in real time.
 */
#include "settings/user_agreement.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/process.h"
#include "settings/configs/talvo_setting_view.h"
#include "settings/no_send/no_send_time_view.h"
#include "settings/settings_testing.h"
#include "store/settings_store.h"

namespace {

using settings_testing::Screens;

TEST(UserAgreement, OnlyTheExactPhraseIsAccepted) {
  platform::Process process;
  TalvoSettingsStore& store = TalvoSettingsStore::sharedStore();
  EXPECT_FALSE(TalvoUserAgreement::isAccepted(store));
  // A leading blank, a trailing blank, an empty text and no text at all. The check after the loop
  // shows that none of them stored an acceptance on the way.
  for (const std::optional<std::string>& typed :
       {std::optional<std::string>(" 心里有数"), std::optional<std::string>("心里有数 "),
        std::optional<std::string>(""), std::optional<std::string>()}) {
    EXPECT_FALSE(TalvoUserAgreement::accept(store, typed));
  }
  EXPECT_FALSE(TalvoUserAgreement::isAccepted(store));
  EXPECT_TRUE(TalvoUserAgreement::accept(store, "心里有数"));
  EXPECT_TRUE(TalvoUserAgreement::isAccepted(store));
}

// Whichever screen asks, the agreement shows first; the exact phrase stores the acceptance and opens the
// configuration list; any other text stores nothing and asks again 0.5 s after its error.
TEST(UserAgreement, ShownFirstAndTheExactPhraseOpensTheConfigurationList) {
  struct Case {
    const char* name;
    std::function<void()> open;
    const char* typed;
    bool accepted;
  };
  const Case cases[] = {
      {"the list, the phrase", &TalvoSettingView::showSettingView, "心里有数", true},
      {"the no-send editor, the phrase", &TalvoNoSendTimeView::showNoSendTimeSettingView, "心里有数", true},
      {"a leading blank", &TalvoSettingView::showSettingView, " 心里有数", false},
      {"a trailing blank", &TalvoNoSendTimeView::showNoSendTimeSettingView, "心里有数 ", false},
      {"nothing typed", &TalvoSettingView::showSettingView, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built inside the loop, so each case gets its own window, and with false, so the constructor
    // does not store the acceptance that would skip the dialog.
    Screens s(/*agreed=*/false);
    c.open();
    s.wait();
    ASSERT_TRUE(s.shows("使用协议"));
    EXPECT_FALSE(s.shows("塔沃设置"));
    EXPECT_FALSE(s.shows("不发送时间段设置"));
    ASSERT_TRUE(s.type("请输入：心里有数", c.typed));
    // tap() itself waits 0.5 s after the touch, as long as kRetryDelay, so the repeated dialog is
    // already due when the checks below run.
    ASSERT_TRUE(s.tap("同意并继续"));
    EXPECT_EQ(s.agreed(), c.accepted);
    EXPECT_EQ(s.shows("塔沃设置"), c.accepted) << "the list, whichever screen asked";
    // Holds even for the cases that asked for the no-send editor: the dialog does not remember who
    // opened it and goes on to the list.
    EXPECT_FALSE(s.shows("不发送时间段设置"));
    if (c.accepted) {
      EXPECT_FALSE(s.shows("使用协议"));
      continue;
    }
    EXPECT_TRUE(s.shows("请输入正确的文字：心里有数"));
    EXPECT_TRUE(s.shows("使用协议")) << "asked again 0.5 s later";
  }
}

TEST(UserAgreement, OnceAcceptedTheScreensOpenAtOnce) {
  Screens s;
  TalvoSettingView::showSettingView();
  s.wait();
  EXPECT_TRUE(s.shows("塔沃设置"));
  EXPECT_FALSE(s.shows("使用协议"));
}

TEST(UserAgreement, CancelEndsTheAppWithStatusZero) {
  Screens s(/*agreed=*/false);
  TalvoSettingView::showSettingView();
  s.wait();
  ASSERT_TRUE(s.tap("取消"));
  // The exit is recorded as a request that the test can read, so the test goes on after it.
  std::optional<platform::Process::ExitRequest> exit = s.process.exitRequest();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 0);
  EXPECT_FALSE(exit->reason.empty());
  EXPECT_FALSE(s.agreed());
  // Ten times the usual wait, so that a screen opened late by a pending task would be seen as
  // well.
  s.wait(5);
  EXPECT_FALSE(s.shows("塔沃设置")) << "nothing of the app runs after the exit";
}

}  // namespace
