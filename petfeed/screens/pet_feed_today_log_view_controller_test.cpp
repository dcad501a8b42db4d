#include "petfeed/screens/pet_feed_today_log_view_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "petfeed/pet_feed_service.h"
#include "petfeed/screens/screens_testing.h"
#include "platform/process.h"
#include "platform/uikit/dialog_log.h"
#include "platform/uikit/pasteboard.h"

namespace {

using objc::Value;
using screens_testing::json;
using Log = TLPetFeedTodayLogViewController;
namespace colors = today_log_colors;

// The colour names of the log, for reading a text's colours back.
std::string colourName(const uikit::ColorRef& c) {
  struct Named {
    const char* name;
    uikit::ColorRef color;
  } const named[] = {{"green", colors::terminalGreen()},
                     {"cyan", colors::headerCyan()},
                     {"body", colors::bodyGrey()},
                     {"rule", colors::ruleGrey()},
                     {"label", colors::labelGrey()},
                     {"success", colors::successGreen()},
                     {"amber", colors::claimAmber()},
                     {"manualBlue", colors::manualBlue()},
                     {"manualOrange", colors::manualOrange()},
                     {"name", colors::nameOrange()},
                     {"red", colors::failureRed()},
                     {"remain", colors::remainBlue()},
                     {"soft", colors::softGrey()},
                     {"cost", colors::costRed()},
                     {"spark", colors::sparkOrange()},
                     {"violet", colors::numberViolet()},
                     {"white", uikit::UIColor::whiteColor()}};
  if (!c) return "none";
  for (const Named& n : named)
    if (c->sameAs(*n.color)) return n.name;
  return c->description();
}

// The colour of the first occurrence of `part` (its first UTF-16 unit) in the text.
std::string colourOf(const uikit::AttributedStringRef& text, std::string_view part, size_t occurrence = 0) {
  std::u16string all = foundation::toUtf16(text->string());
  std::u16string needle = foundation::toUtf16(part);
  size_t at = all.find(needle);
  for (size_t i = 0; i < occurrence && at != std::u16string::npos; ++i) at = all.find(needle, at + 1);
  if (at == std::u16string::npos) return "not found";
  return colourName(text->attributesAt(at).foreground);
}

// The UTF-16 positions of the text coloured violet, as the substrings they make.
std::vector<std::string> violetParts(const uikit::AttributedStringRef& text) {
  std::vector<std::string> out;
  std::u16string all = foundation::toUtf16(text->string());
  std::u16string run;
  for (size_t i = 0; i <= all.size(); ++i) {
    bool violet = i < all.size() && colourName(text->attributesAt(i).foreground) == "violet";
    if (violet) run += all[i];
    if (!violet && !run.empty()) {
      out.push_back(foundation::fromUtf16(run));
      run.clear();
    }
  }
  return out;
}

// The text alone needs a process (the UIKit objects it is made of), no screen.
class TodayLogText : public ::testing::Test {
 protected:
  platform::Process process;
};

Value fedItem() {
  return json(R"({"time": "08:00:01", "trigger": "【自动喂食 第3次】", "success": true, "friend": "阿明",
      "action_type": "auto_feed", "food": "小鱼干",
      "body": "已喂「阿明」 · 消耗10火星 · 进食4小时 · 我方剩4小时 · +3亲密度 · 领奖+3 · 备注",
      "spark_text": " · 火星+2"})");
}

TEST_F(TodayLogText, HeaderSummaryTalliesRuleAndBlocksInOrder) {
  objc::Array items = {
      fedItem(),
      json(R"({"time": "08:00:05", "trigger": "【自动领奖 第1次】", "success": true, "friend": "小美",
               "action_type": "auto_claim", "body": "「小美」 · 仅领取奖励"})"),
      json(R"({"time": "09:00:00", "trigger": "【自动喂食 第4次】", "success": true, "friend": "阿明",
               "action_type": "auto_feed", "body": "已喂「阿明」"})"),
      json(R"({"time": "09:10:00", "trigger": "【手动喂食】", "success": true, "friend": "Bob",
               "action_type": "manual_feed", "body": "已喂「Bob」"})"),
      json(R"({"time": "09:20:00", "trigger": "【自动喂食 第1次】", "success": false, "friend": "Bob",
               "action_type": "auto_feed", "body": "「Bob」 · 喂食失败"})"),
      json(R"({"time": "09:30:00", "trigger": "【自动喂食 第1次】", "success": true, "friend": "",
               "action_type": "auto_feed", "body": "已喂"})"),
      json(R"({"time": "09:40:00", "trigger": "【自动喂食 第1次】", "success": true, "friend": "Ann",
               "action_type": "auto_feed", "body": "已喂「Ann」"})"),
  };
  uikit::AttributedStringRef text = Log::attributedLogText(items, "▸ 全局默认：每日一次");
  std::string s = text->string();
  std::string expectedStart =
      "小火人自动任务 · 今日记录\n"
      "▸ 全局默认：每日一次\n\n"
      "▸ 今日自动喂食：\n"
      "  Ann ×1\n"
      "  阿明 ×2\n"
      "▸ 今日自动领奖：\n"
      "  小美 ×1\n"
      "\n" +
      std::string(30, '-') + "\n08:00:01  【自动喂食 第3次】\n";
  EXPECT_EQ(s.substr(0, expectedStart.size()), expectedStart);
  EXPECT_TRUE(foundation::hasSuffix(s, "09:40:00  【自动喂食 第1次】\n  已喂「Ann」\n\n"));

  EXPECT_EQ(colourOf(text, "小火人"), "cyan");
  EXPECT_EQ(text->attributesAt(0).font->description(), "monospaced 14 semibold");
  EXPECT_EQ(colourOf(text, "▸ 全局默认"), "body");
  EXPECT_EQ(colourOf(text, "▸ 今日自动喂食"), "success");
  EXPECT_EQ(colourOf(text, "  阿明 ×2"), "success");
  EXPECT_EQ(colourOf(text, "阿明 ×2"), "name");
  EXPECT_EQ(colourOf(text, " ×2"), "success");
  EXPECT_EQ(colourOf(text, "▸ 今日自动领奖"), "amber");
  EXPECT_EQ(colourOf(text, "小美 ×1"), "name");
  EXPECT_EQ(colourOf(text, "-----"), "rule");
  // Each block's trigger in its kind's colour.
  EXPECT_EQ(colourOf(text, "【自动领奖"), "amber");
  EXPECT_EQ(colourOf(text, "【手动喂食】"), "manualBlue");
  EXPECT_EQ(colourOf(text, "【自动喂食 第3次】"), "success");
}

TEST_F(TodayLogText, NoRecordsAndNoSummary) {
  uikit::AttributedStringRef text = Log::attributedLogText({}, "");
  EXPECT_EQ(text->string(), "小火人自动任务 · 今日记录\n" + std::string(30, '-') + "\n今天还没有任务记录\n");
  EXPECT_EQ(colourOf(text, "今天"), "soft");
}

TEST_F(TodayLogText, ASuccessfulBlocksWordsNumbersAndLabels) {
  uikit::AttributedStringRef block = Log::tl_attributedRecordItem(fedItem());
  ASSERT_TRUE(
      foundation::hasPrefix(block->string(), "08:00:01  【自动喂食 第3次】\n  已喂「阿明」 小鱼干\n"));
  EXPECT_EQ(colourOf(block, "08:00:01"), "white");
  EXPECT_EQ(colourOf(block, "【"), "success");
  EXPECT_EQ(colourOf(block, "已喂"), "success");
  EXPECT_EQ(colourOf(block, "「阿明」"), "name");
  EXPECT_EQ(colourOf(block, " 小鱼干"), "body");
  EXPECT_EQ(colourOf(block, "  费用 · "), "label");
  EXPECT_EQ(colourOf(block, "消耗"), "cost");
  EXPECT_EQ(colourOf(block, "我方剩"), "remain");
  EXPECT_EQ(colourOf(block, "领奖+"), "amber");
  EXPECT_EQ(colourOf(block, "火星+"), "spark");
  EXPECT_EQ(violetParts(block), (std::vector<std::string>{"3", "10", "3", "3", "2"}));

  // A failure: its failure words red, no success colour, no numbers.
  Value failed = json(R"({"time": "09:20:00", "trigger": "【自动喂食 第1次】", "success": false,
      "action_type": "auto_feed", "body": "「Bob」 · 喂食失败 · 已喂不可 · +3亲密度"})");
  uikit::AttributedStringRef red = Log::tl_attributedRecordItem(failed);
  EXPECT_EQ(colourOf(red, "失败"), "red");
  EXPECT_EQ(colourOf(red, "不可"), "red");
  EXPECT_EQ(colourOf(red, "已喂"), "body");
  EXPECT_TRUE(violetParts(red).empty());
  EXPECT_EQ(colourOf(red, "「Bob」"), "name");
}

TEST_F(TodayLogText, NumbersColouredAreDigitsOnlyAndShortOrOpenTextsAreSafe) {
  struct Case {
    const char* text;
    std::vector<std::string> violet;
  } cases[] = {{"+5亲密度", {"5"}}, {"第3次", {"3"}},      {"消耗10火星", {"10"}},
               {"火星+2", {"2"}},   {"奖励+5已领", {"5"}}, {"12 已领", {"12"}},
               {"消耗10", {}},      {"第x次", {}},         {"亲密度+5", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto text = uikit::NSAttributedString::make(c.text, colors::bodyGrey());
    Log::tl_colorizeRewardNumbersIn(text);
    EXPECT_EQ(violetParts(text), c.violet);
  }
  // Short blocks get no white time; a bracket left open colours nothing after it.
  uikit::AttributedStringRef open =
      Log::tl_attributedRecordItem(json(R"({"success": true, "body": "「A」 · 「B 已喂"})"));
  EXPECT_EQ(colourOf(open, "「A」"), "name");
  EXPECT_EQ(colourOf(open, "「B"), "body");
  uikit::AttributedStringRef shortBlock = uikit::NSAttributedString::make("abc", colors::bodyGrey());
  Log::tl_applyColor(colors::failureRed(), {2, 2}, shortBlock);
  Log::tl_applyColor(colors::failureRed(), {1, 0}, shortBlock);
  Log::tl_applyColor(colors::failureRed(), {}, shortBlock);
  Log::tl_applyColor(colors::failureRed(), {0, 1}, nullptr);
  EXPECT_EQ(colourOf(shortBlock, "b"), "body");
  EXPECT_EQ(colourOf(shortBlock, "c"), "body");
}

TEST_F(TodayLogText, TheScrollOffsetShowsTheEndOnlyWhenTheContentIsTaller) {
  uikit::EdgeInsets none{}, inset{12, 12, 12, 12};
  EXPECT_EQ(Log::bottomOffset(500, 600, none, inset), std::nullopt);
  EXPECT_EQ(Log::bottomOffset(576, 600, none, inset), std::nullopt);
  EXPECT_EQ(Log::bottomOffset(1000, 600, none, inset), 1000 - 576 + 12);
  EXPECT_EQ(Log::bottomOffset(1000, 600, {10, 0, 20, 0}, inset), 1000 - 546 + 12);
}

class TodayLogTest : public ::testing::Test, protected screens_testing::Screens {
 protected:
  tl::petfeed::FeedRecords& records() { return tl::petfeed::PetFeedService::shared().records(); }
  void feed(const char* name, bool success, const char* message) {
    tl::petfeed::FeedRunRecordContext run{"auto", std::string("uid-") + name, name, false, {}};
    (void)records().appendTodayDisplayRecord(run, success, Value(message), std::nullopt);
  }
  std::shared_ptr<uikit::UINavigationController> openInNavigation() {
    auto log = Log::create();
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
  EXPECT_NE(shown.find("今日记录\n▸ 全局默认：每日一次\n"), std::string::npos) << "the pet feed's policy summary";
  EXPECT_NE(shown.find("  阿明 ×1\n"), std::string::npos);
  EXPECT_NE(shown.find("已喂「阿明」"), std::string::npos);
  EXPECT_NE(shown.find("「小美」"), std::string::npos);

  // Records written while the screen is open show after "刷新".
  feed("Bob", true, "已喂「Bob」");
  EXPECT_EQ(log->textView->displayText().find("Bob"), std::string::npos);
  ASSERT_TRUE(tapText("刷新"));
  EXPECT_NE(log->textView->displayText().find("  Bob ×1\n"), std::string::npos);

  ASSERT_TRUE(tapText("复制"));
  std::string copied;
  for (const Value& block : records().todayFeedDisplayRecords()) copied += block.stringOr();
  EXPECT_EQ(uikit::UIPasteboard::generalPasteboard()->string, copied);
  EXPECT_EQ(std::count(copied.begin(), copied.end(), '\n') >= 6, true);
  settle(0.5);
  EXPECT_TRUE(shows("已复制喂食记录"));
  settle(3);

  ASSERT_TRUE(tapText("清除"));
  settle();
  std::vector<uikit::DialogAnnouncement> dialogs = uikit::openDialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, "确认清除");
  EXPECT_EQ(dialogs[0].message, "确定要清除今日喂食记录吗？");
  EXPECT_EQ(dialogs[0].buttons, (std::vector<std::string>{"取消", "清除"}));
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
  root->dismissViewController(false, nullptr);
  settle();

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
  ASSERT_GT(text.contentSize.height, text.bounds().size.height);
  EXPECT_EQ(text.contentOffset().y, *Log::bottomOffset(text.contentSize.height, text.bounds().size.height,
                                                       text.contentInset, text.textContainerInset));
}

}  // namespace
