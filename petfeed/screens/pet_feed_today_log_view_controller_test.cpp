/*
 * Checks the scroll arithmetic alone, then opens the log screen in a test window, taps its buttons
 * by their text and looks at the text view, pasteboard, dialogs and toasts. Records are written
 * through the pet feed's own store, so the path from a stored record to the shown text is covered
 * too. Time is virtual: queued scrolls, animations and toasts move on when settle runs, so it has
 * to come between an action and a check that depends on them.
 */
#include "petfeed/screens/pet_feed_today_log_view_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "petfeed/pet_feed_service.h"
#include "petfeed/screens/screens_testing.h"
#include "platform/uikit/dialog_log.h"
#include "platform/uikit/pasteboard.h"

namespace {

using objc::Value;
using Log = TLPetFeedTodayLogViewController;

TEST(TodayLogScroll, TheScrollOffsetShowsTheEndOnlyWhenTheContentIsTaller) {
  uikit::EdgeInsets none{}, inset{12, 12, 12, 12};
  EXPECT_EQ(Log::bottomOffset(500, 600, none, inset), std::nullopt);
  // The limit case: 600 less two text insets of 12 is 576, and content of just that height needs
  // no scrolling.
  EXPECT_EQ(Log::bottomOffset(576, 600, none, inset), std::nullopt);
  EXPECT_EQ(Log::bottomOffset(1000, 600, none, inset), 1000 - 576 + 12);
  // The content insets take another 30 from the 576, which leaves 546 visible and gives an offset
  // of 466.
  EXPECT_EQ(Log::bottomOffset(1000, 600, {10, 0, 20, 0}, inset), 1000 - 546 + 12);
}

class TodayLogTest : public ::testing::Test, protected screens_testing::Screens {
 protected:
  tl::petfeed::FeedRecords& records() { return tl::petfeed::PetFeedService::shared().records(); }
  // Stores one record of an "auto" run. The user id is made from the name, so feeds with the same
  // name belong to the same friend.
  void feed(const char* name, bool success, const char* message) {
    tl::petfeed::FeedRunRecordContext run{"auto", std::string("uid-") + name, name, false, {}};
    (void)records().appendTodayDisplayRecord(run, success, Value(message), std::nullopt);
  }
  std::shared_ptr<uikit::UINavigationController> openInNavigation() {
    auto log = Log::create();
    // The log is pushed onto an empty root controller, so the stack holds two and "返回" has
    // something to pop to. The settle afterwards lets the queued scroll run.
    auto navigation = uikit::UINavigationController::withRoot(uikit::make<uikit::UIViewController>());
    EXPECT_TRUE(root->presentViewController(navigation, false, nullptr));
    navigation->pushViewController(log, false);
    settle();
    return navigation;
  }
};

TEST_F(TodayLogTest, ShowsCopiesAndClearsTodaysRecords) {
  feed("阿明", true, "已喂「阿明」 · 免费 · +3亲密度");
  feed("小美", false, "「小美」 · 喂食失败");
  auto navigation = openInNavigation();
  auto log = std::dynamic_pointer_cast<Log>(navigation->topViewController());
  ASSERT_TRUE(log);
  EXPECT_EQ(log->title, "今日任务记录");
  EXPECT_FALSE(log->textView->editable);
  std::string shown = log->textView->displayText();
  EXPECT_NE(shown.find("今日记录\n▸ 全局默认：每日一次\n"), std::string::npos)
      << "the pet feed's policy summary";
  // Of the two records only the successful one has a tally line; the failed one for 小美 shows as a
  // block.
  EXPECT_NE(shown.find("  阿明 ×1\n"), std::string::npos);
  EXPECT_NE(shown.find("已喂「阿明」"), std::string::npos);
  EXPECT_NE(shown.find("「小美」"), std::string::npos);

  // Records written while the screen is open show after "刷新".
  feed("Bob", true, "已喂「Bob」");
  // The open screen does not follow the store: the new record must be missing until the tap
  // reloads the text.
  EXPECT_EQ(log->textView->displayText().find("Bob"), std::string::npos);
  ASSERT_TRUE(tapText("刷新"));
  EXPECT_NE(log->textView->displayText().find("  Bob ×1\n"), std::string::npos);

  ASSERT_TRUE(tapText("复制"));
  std::string copied;
  // The expected copy is built from the stored blocks, not from the shown text, which also has the
  // header and the tallies.
  for (const Value& block : records().todayFeedDisplayRecords()) copied += block.stringOr();
  EXPECT_EQ(uikit::UIPasteboard::generalPasteboard()->string, copied);
  // Three records are stored by now, so six line ends make two for each on average.
  EXPECT_EQ(std::count(copied.begin(), copied.end(), '\n') >= 6, true);
  settle(0.5);
  EXPECT_TRUE(shows("已复制喂食记录"));
  // Lets the first toast go by before the next step.
  settle(3);

  ASSERT_TRUE(tapText("清除"));
  settle();
  std::vector<uikit::DialogAnnouncement> dialogs = uikit::openDialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, "确认清除");
  EXPECT_EQ(dialogs[0].message, "确定要清除今日喂食记录吗？");
  EXPECT_EQ(dialogs[0].buttons, (std::vector<std::string>{"取消", "清除"}));
  // The bottom bar has a button with this text as well. The empty record list below proves that
  // the first match was the dialog's button, as the bar's would just ask again.
  ASSERT_TRUE(uikit::tap(uikit::tappableViewsWithText(window, "清除").at(0)));
  settle(0.5);
  EXPECT_TRUE(records().todayFeedDisplayRecordItems().empty());
  EXPECT_NE(log->textView->displayText().find("今天还没有任务记录"), std::string::npos);
  EXPECT_TRUE(shows("今日喂食记录已清除"));

  // With nothing to copy the pasteboard gets an empty text, and the toast still shows.
  settle(3);
  ASSERT_TRUE(tapText("复制"));
  EXPECT_EQ(uikit::UIPasteboard::generalPasteboard()->string, "");
  settle(0.5);
  EXPECT_TRUE(shows("已复制喂食记录"));
}

TEST_F(TodayLogTest, BackPopsWhenPushedAndDismissesWhenItIsItsNavigationsRoot) {
  auto navigation = openInNavigation();
  ASSERT_EQ(navigation->viewControllers().size(), 2u);
  ASSERT_TRUE(tapText("返回"));
  settle();
  EXPECT_EQ(navigation->viewControllers().size(), 1u);
  // The root must be free of the first presentation before it can present the second navigation
  // controller.
  root->dismissViewController(false, nullptr);
  settle();

  // Here the log is the only controller on the stack, so "返回" must close the presentation.
  auto own = uikit::UINavigationController::withRoot(Log::create());
  ASSERT_TRUE(root->presentViewController(own, false, nullptr));
  settle();
  ASSERT_TRUE(tapText("返回"));
  settle();
  EXPECT_FALSE(root->presentedViewController());
}

TEST_F(TodayLogTest, ALongLogScrollsToItsEndOnceShown) {
  for (int i = 0; i < 40; ++i) feed("阿明", true, "已喂「阿明」 · 免费 · +3亲密度");
  auto navigation = openInNavigation();
  auto log = std::dynamic_pointer_cast<Log>(navigation->topViewController());
  uikit::UITextView& text = *log->textView;
  // This must hold before the offset is compared: for content that fits, bottomOffset returns
  // nothing and there would be no value to read.
  ASSERT_GT(text.contentSize.height, text.bounds().size.height);
  EXPECT_EQ(text.contentOffset().y, *Log::bottomOffset(text.contentSize.height, text.bounds().size.height,
                                                       text.contentInset, text.textContainerInset));
}

}  // namespace
