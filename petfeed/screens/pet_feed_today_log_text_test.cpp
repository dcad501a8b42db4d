/*
 * Lays out logs and single blocks from hand-written JSON records, then reads back both the string
 * and the foreground colour at chosen UTF-16 positions. Colours are compared by name, through
 * helpers that turn the colour at a position into a word, so a failed check prints "amber" and not
 * colour components. The cases go from a whole log, to an empty one, to a single block, to the
 * colouring helpers on bare texts. The fixture's process has to be there before a text is made.
 */
#include "petfeed/screens/pet_feed_today_log_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "petfeed/screens/screens_testing.h"
#include "platform/process.h"

namespace {

using objc::Value;
using screens_testing::json;
using Text = TLPetFeedTodayLogText;
namespace colors = today_log_colors;

// The colour names of the log, for reading a text's colours back.
std::string colourName(const uikit::ColorRef& c) {
  // The first entry that matches gives the name, so the order matters if two uses ever share one
  // colour. White stands last and comes from UIKit, not from the log's own colours.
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
  // A unit without a foreground colour reads as "none", while a colour outside the table falls
  // through to its description, so the two can be told apart in a failed check.
  if (!c) return "none";
  for (const Named& n : named)
    if (c->sameAs(*n.color)) return n.name;
  return c->description();
}

// The colour of the first occurrence of `part` (its first UTF-16 unit) in the text.
std::string colourOf(const uikit::AttributedStringRef& text, std::string_view part, size_t occurrence = 0) {
  // The search runs on UTF-16 because attributesAt takes UTF-16 positions. A byte offset would
  // point elsewhere: "小" takes three bytes in UTF-8 but a single unit here.
  std::u16string all = foundation::toUtf16(text->string());
  std::u16string needle = foundation::toUtf16(part);
  size_t at = all.find(needle);
  // Occurrence 0 is the first match. Each further search starts one unit after the last match, so
  // overlapping matches count too: "--" occurs in "---" at 0 and at 1.
  for (size_t i = 0; i < occurrence && at != std::u16string::npos; ++i) at = all.find(needle, at + 1);
  // No colour has this name, so a part missing from the text fails the comparison and cannot pass
  // for an uncoloured one.
  if (at == std::u16string::npos) return "not found";
  return colourName(text->attributesAt(at).foreground);
}

// The UTF-16 positions of the text coloured violet, as the substrings they make.
std::vector<std::string> violetParts(const uikit::AttributedStringRef& text) {
  std::vector<std::string> out;
  std::u16string all = foundation::toUtf16(text->string());
  std::u16string run;
  // The loop goes one step past the last unit, where violet is false, so a run that reaches the
  // end of the text is still pushed. The size check comes first and keeps attributesAt from being
  // asked about that extra position.
  for (size_t i = 0; i <= all.size(); ++i) {
    bool violet = i < all.size() && colourName(text->attributesAt(i).foreground) == "violet";
    if (violet) run += all[i];
    // Neighbouring violet units come back as one part: the "10" in "消耗10火星" is a single entry, not
    // "1" and "0".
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

// A successful automatic feed with a food, a spark text and a body of several parts. Its two "4小时"
// are numbers which are not expected in violet.
Value fedItem() {
  return json(R"({"time": "08:00:01", "trigger": "【自动喂食 第3次】", "success": true, "friend": "阿明",
      "action_type": "auto_feed", "food": "小鱼干",
      "body": "已喂「阿明」 · 消耗10火星 · 进食4小时 · 我方剩4小时 · +3亲密度 · 领奖+3 · 备注",
      "spark_text": " · 火星+2"})");
}

TEST_F(TodayLogText, HeaderSummaryTalliesRuleAndBlocksInOrder) {
  // The tallies should count two feeds for 阿明, one for Ann and one claim for 小美. The manual feed,
  // the failed feed and the record with an empty friend name must add nothing. Ann comes last here
  // but first in the expected text, so that order follows neither arrival nor the higher count.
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
  uikit::AttributedStringRef text = Text::attributedLogText(items, "▸ 全局默认：每日一次");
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
  // Only the start, up to the first block's heading, and the end of the text are compared word for
  // word; the blocks between are checked by their colours below.
  EXPECT_EQ(s.substr(0, expectedStart.size()), expectedStart);
  EXPECT_TRUE(foundation::hasSuffix(s, "09:40:00  【自动喂食 第1次】\n  已喂「Ann」\n\n"));

  EXPECT_EQ(colourOf(text, "小火人"), "cyan");
  EXPECT_EQ(text->attributesAt(0).font->description(), "monospaced 14 semibold");
  EXPECT_EQ(colourOf(text, "▸ 全局默认"), "body");
  EXPECT_EQ(colourOf(text, "▸ 今日自动喂食"), "success");
  // This looks at the indent, the next check at the name and the one after at the space behind it.
  // Together they show that the name's colour covers the name and stops before the count.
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
  uikit::AttributedStringRef text = Text::attributedLogText({}, "");
  // Without a summary or tallies there are no blank lines either: the rule follows the header
  // directly, and a placeholder stands where the blocks would be.
  EXPECT_EQ(text->string(), "小火人自动任务 · 今日记录\n" + std::string(30, '-') + "\n今天还没有任务记录\n");
  EXPECT_EQ(colourOf(text, "今天"), "soft");
}

TEST_F(TodayLogText, ASuccessfulBlocksWordsNumbersAndLabels) {
  uikit::AttributedStringRef block = Text::tl_attributedRecordItem(fedItem());
  ASSERT_TRUE(
      foundation::hasPrefix(block->string(), "08:00:01  【自动喂食 第3次】\n  已喂「阿明」 小鱼干\n"));
  // White belongs to the time at the start of the block; the trigger after it takes the colour of
  // its kind.
  EXPECT_EQ(colourOf(block, "08:00:01"), "white");
  EXPECT_EQ(colourOf(block, "【"), "success");
  EXPECT_EQ(colourOf(block, "已喂"), "success");
  EXPECT_EQ(colourOf(block, "「阿明」"), "name");
  EXPECT_EQ(colourOf(block, " 小鱼干"), "body");
  // The word "费用" is not in the record, so this label is put in by the layout in front of the cost
  // part.
  EXPECT_EQ(colourOf(block, "  费用 · "), "label");
  EXPECT_EQ(colourOf(block, "消耗"), "cost");
  EXPECT_EQ(colourOf(block, "我方剩"), "remain");
  EXPECT_EQ(colourOf(block, "领奖+"), "amber");
  EXPECT_EQ(colourOf(block, "火星+"), "spark");
  // In text order: the 3 of "第3次", the 10 of the cost, the 3 of "+3亲密度", the 3 of "领奖+3" and the 2
  // of "火星+2". The digits of the time and of the hours stay out.
  EXPECT_EQ(violetParts(block), (std::vector<std::string>{"3", "10", "3", "3", "2"}));

  // A failure: its failure words red, no success colour, no numbers.
  Value failed = json(R"({"time": "09:20:00", "trigger": "【自动喂食 第1次】", "success": false,
      "action_type": "auto_feed", "body": "「Bob」 · 喂食失败 · 已喂不可 · +3亲密度"})");
  // The body holds "已喂" and "+3亲密度", which get their own colours in a successful block. Here they
  // must not, so the record's success flag decides and not the words alone.
  uikit::AttributedStringRef red = Text::tl_attributedRecordItem(failed);
  EXPECT_EQ(colourOf(red, "失败"), "red");
  EXPECT_EQ(colourOf(red, "不可"), "red");
  EXPECT_EQ(colourOf(red, "已喂"), "body");
  EXPECT_TRUE(violetParts(red).empty());
  EXPECT_EQ(colourOf(red, "「Bob」"), "name");
}

TEST_F(TodayLogText, NumbersColouredAreDigitsOnlyAndShortOrOpenTextsAreSafe) {
  // Digits count by what stands around them. "消耗10" lacks the "火星" behind it, "第x次" has no digits
  // between its marks, and "亲密度+5" has the word on the wrong side, so these three give nothing.
  struct Case {
    const char* text;
    std::vector<std::string> violet;
  } cases[] = {{"+5亲密度", {"5"}}, {"第3次", {"3"}},      {"消耗10火星", {"10"}},
               {"火星+2", {"2"}},   {"奖励+5已领", {"5"}}, {"12 已领", {"12"}},
               {"消耗10", {}},      {"第x次", {}},         {"亲密度+5", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The text starts out grey all over, so violet can only come from the call under test.
    auto text = uikit::NSAttributedString::make(c.text, colors::bodyGrey());
    Text::tl_colorizeRewardNumbersIn(text);
    EXPECT_EQ(violetParts(text), c.violet);
  }
  // Short blocks get no white time; a bracket left open colours nothing after it.
  uikit::AttributedStringRef open =
      Text::tl_attributedRecordItem(json(R"({"success": true, "body": "「A」 · 「B 已喂"})"));
  // The closed pair is coloured although an open bracket follows later in the same text.
  EXPECT_EQ(colourOf(open, "「A」"), "name");
  EXPECT_EQ(colourOf(open, "「B"), "body");
  uikit::AttributedStringRef shortBlock = uikit::NSAttributedString::make("abc", colors::bodyGrey());
  // The text has three units, so {2, 2} would end at 4. It is dropped whole and not cut to fit,
  // which is why "c" must still be grey below.
  Text::tl_applyColor(colors::failureRed(), {2, 2}, shortBlock);
  Text::tl_applyColor(colors::failureRed(), {1, 0}, shortBlock);
  Text::tl_applyColor(colors::failureRed(), {}, shortBlock);
  Text::tl_applyColor(colors::failureRed(), {0, 1}, nullptr);
  EXPECT_EQ(colourOf(shortBlock, "b"), "body");
  EXPECT_EQ(colourOf(shortBlock, "c"), "body");
}

}  // namespace
