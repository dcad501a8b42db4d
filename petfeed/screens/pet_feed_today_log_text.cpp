/*
 * Builds the day's log as one monospaced attributed text: heading, optional summary, per-friend
 * tallies of successful automatic feeds and claims, a rule, then each record's block. Colour is
 * applied in layers: a piece starts in one base colour and later calls repaint ranges of it, so
 * where two rules meet the later call wins and the order of calls is part of the result. Ranges
 * count UTF-16 units, which is why searches run over UTF-16 copies of the text and not over its
 * UTF-8 bytes.
 */
#include "petfeed/screens/pet_feed_today_log_text.h"

#include <map>

#include "petfeed/records/feed_records.h"
#include "platform/dispatch/queue_checker.h"
#include "platform/foundation/regex.h"
#include "platform/foundation/string_format.h"

using objc::Value;
using uikit::AttributedStringRef;
using uikit::ColorRef;
using uikit::NSAttributedString;

namespace today_log_colors {
ColorRef terminalGreen() {
  return uikit::UIColor::rgba(0.48, 1.0, 0.48);
}
ColorRef headerCyan() {
  return uikit::UIColor::rgba(0.76, 0.92, 1.0);
}
ColorRef bodyGrey() {
  return uikit::UIColor::rgba(0.72, 0.72, 0.75);
}
ColorRef ruleGrey() {
  return uikit::UIColor::rgba(0.35, 0.35, 0.38);
}
ColorRef labelGrey() {
  return uikit::UIColor::rgba(0.52, 0.52, 0.55);
}
ColorRef successGreen() {
  return uikit::UIColor::rgba(0.38, 1.0, 0.55);
}
ColorRef claimAmber() {
  return uikit::UIColor::rgba(1.0, 0.82, 0.28);
}
ColorRef manualBlue() {
  return uikit::UIColor::rgba(0.45, 0.72, 1.0);
}
ColorRef manualOrange() {
  return uikit::UIColor::rgba(1.0, 0.62, 0.35);
}
ColorRef nameOrange() {
  return uikit::UIColor::rgba(1.0, 0.68, 0.28);
}
ColorRef failureRed() {
  return uikit::UIColor::rgba(1.0, 0.38, 0.38);
}
ColorRef remainBlue() {
  return uikit::UIColor::rgba(0.55, 0.85, 1.0);
}
ColorRef softGrey() {
  return uikit::UIColor::rgba(0.85, 0.85, 0.85);
}
ColorRef costRed() {
  return uikit::UIColor::rgba(1.0, 0.55, 0.45);
}
ColorRef sparkOrange() {
  return uikit::UIColor::rgba(1.0, 0.72, 0.35);
}
ColorRef numberViolet() {
  return uikit::UIColor::rgba(0.88, 0.6, 1.0);
}
}  // namespace today_log_colors

namespace {

namespace colors = today_log_colors;
using Text = TLPetFeedTodayLogText;

// Some alternatives match more than the number, so the caller keeps only the parts made of digits.
// "+5 亲密度" matches with its sign and space, and group 1 holds the 5; "第3次" is split into three
// groups, of which only the 3 is kept. The lookbehind forms, such as the 10 in "消耗10火星", have no
// group of their own and rely on the whole match being among the groups.
constexpr const char* kRewardNumberPattern =
    R"(\+?(\d+)\s*(?=亲密度|已领)|(?<=火星\+)\d+|(?<=消耗)\d+(?=火星)|(?<=领奖\+)\d+|(?<=奖励\+)\d+|(第)(\d+)(次))";

uikit::FontRef mono(double size, double weight = uikit::kFontWeightRegular) {
  return uikit::UIFont::monospacedSystemFont(size, weight);
}

AttributedStringRef piece(std::string text, const ColorRef& color, const uikit::FontRef& font) {
  return NSAttributedString::make(std::move(text), color, font);
}

// The UTF-16 range of the first occurrence of `needle` in `hay` at or after `from`.
foundation::Range findFrom(const std::u16string& hay, const std::u16string& needle, size_t from) {
  // An empty needle would be found at every position with length 0, and the loops that step on by
  // the match length would never end.
  if (needle.empty() || from > hay.size()) return {};
  size_t at = hay.find(needle, from);
  if (at == std::u16string::npos) return {};
  return {at, needle.size()};
}

// The range must be a found one, in UTF-16 units of this text: substr throws when the start lies
// past the end.
bool digitsOnly(const std::u16string& text, foundation::Range range) {
  static const foundation::Regex kDigits = foundation::Regex::make(R"(^\d+$)").value_or(foundation::Regex());
  return kDigits.test(foundation::fromUtf16(std::u16string_view(text).substr(range.location, range.length)));
}

// The tally of one kind: each friend's count, in plain string order of the names.
using Tally = std::map<std::string, int64_t>;

void appendTally(const AttributedStringRef& out, const char* heading, const Tally& tally,
                 const ColorRef& color) {
  uikit::FontRef font = mono(12);
  out->append(*piece(std::string(heading) + "\n", color, font));
  for (const auto& [name, count] : tally) {
    // Each line is coloured before it is appended, so the name's range counts from the start of
    // the line and cannot hit an earlier line. A friend fed twice gives "  小美 ×2", with only the
    // name in orange.
    AttributedStringRef line = piece(foundation::formatv("  %@ ×%ld\n", name, count), color, font);
    Text::tl_applyColor(colors::nameOrange(), foundation::find(line->string(), name), line);
    out->append(*line);
  }
}

// An action outside these four gets the heading's colour, so its trigger still stands out from the
// grey body.
ColorRef triggerColor(const std::string& action) {
  if (action == "auto_feed") return colors::successGreen();
  if (action == "auto_claim") return colors::claimAmber();
  if (action == "manual_feed") return colors::manualBlue();
  if (action == "manual_claim") return colors::manualOrange();
  return colors::headerCyan();
}

// Colours each pair including the brackets. In "已喂「小美」" the opening one is at 2 and the closing
// one at 5, so the range is 2 with length 5 + 1 - 2 = 4, and the search goes on from 6. An opening
// bracket without a closing one ends the loop uncoloured.
void colourBrackets(const AttributedStringRef& text) {
  std::u16string u = foundation::toUtf16(text->string());
  std::u16string open = u"「", close = u"」";
  size_t from = 0;
  while (true) {
    foundation::Range start = findFrom(u, open, from);
    if (!start.found()) return;
    foundation::Range end = findFrom(u, close, start.location + start.length);
    if (!end.found()) return;
    Text::tl_applyColor(colors::nameOrange(), {start.location, end.location + end.length - start.location},
                        text);
    from = end.location + end.length;
  }
}

}  // namespace

uikit::FontRef Text::tl_monoFont() {
  return mono(13);
}

void Text::tl_applyColor(const ColorRef& color, foundation::Range range, const AttributedStringRef& text) {
  // A range that is missing, empty or past the end changes nothing, so callers can hand over a
  // search result without checking it.
  if (!text || !range.found() || range.length == 0 || range.location + range.length > text->length()) return;
  text->addForegroundColor(color, range);
}

void Text::tl_colorizeKeyword(std::string_view keyword, const ColorRef& color,
                              const AttributedStringRef& text) {
  if (keyword.empty() || !text || text->length() == 0) return;
  // One copy is enough for the whole loop, because colouring leaves the characters and so the
  // offsets unchanged.
  std::u16string u = foundation::toUtf16(text->string());
  std::u16string needle = foundation::toUtf16(keyword);
  for (foundation::Range found = findFrom(u, needle, 0); found.found();
       found = findFrom(u, needle, found.location + found.length)) {
    tl_applyColor(color, found, text);
  }
}

void Text::tl_colorizeRewardNumbersIn(const AttributedStringRef& text) {
  // Compiled once and kept. If the pattern were rejected, the numbers would just keep the colour
  // they have.
  static const foundation::Result<foundation::Regex> kNumbers = foundation::Regex::make(kRewardNumberPattern);
  if (!text || !kNumbers.ok()) return;
  std::u16string u = foundation::toUtf16(text->string());
  for (const foundation::RegexMatch& match : kNumbers->matches(text->string())) {
    for (const foundation::Range& range : match.groups) {
      if (range.found() && range.length > 0 && digitsOnly(u, range))
        tl_applyColor(colors::numberViolet(), range, text);
    }
  }
}

void Text::tl_colorizeLineLabelsIn(const AttributedStringRef& text) {
  // The indent and the dot belong to the keyword, so the same word inside a sentence is not taken
  // for a label.
  for (const char* label : {"  费用 · ", "  进食 · ", "  窗口 · ", "  获得 · ", "  说明 · "})
    tl_colorizeKeyword(label, colors::labelGrey(), text);
}

AttributedStringRef Text::tl_attributedRecordItem(const Value& item) {
  std::string block = tl::petfeed::formattedDisplayBlockFromRecordItem(item);
  AttributedStringRef text = piece(block, colors::bodyGrey(), tl_monoFont());
  if (block.empty()) return text;
  // Applies to the first 8 UTF-16 units; a shorter block stays grey from its start.
  if (text->length() >= 8) tl_applyColor(uikit::UIColor::whiteColor(), {0, 8}, text);
  // The text to colour comes from the record, but its colour comes from the action type worked out
  // for the item. Only the first occurrence in the block is painted.
  if (const std::string* trigger = item["trigger"].asString(); trigger && !trigger->empty()) {
    tl_applyColor(triggerColor(tl::petfeed::recordActionTypeForItem(item)), foundation::find(block, *trigger),
                  text);
  }
  tl_colorizeLineLabelsIn(text);
  // Runs before the word colours, so a listed word inside a bracketed name, or inside the trigger,
  // ends in the word's colour.
  colourBrackets(text);
  // A failed record returns here, so success words and reward numbers in its text are not
  // highlighted.
  if (!foundation::boolValue(item["success"])) {
    for (const char* word : {"失败", "不可", "未开启", "未选择", "无响应"})
      tl_colorizeKeyword(word, colors::failureRed(), text);
    return text;
  }
  for (const char* word : {"已喂", "成功", "完成", "免费"})
    tl_colorizeKeyword(word, colors::successGreen(), text);
  for (const char* word : {"领奖", "仅领取"}) tl_colorizeKeyword(word, colors::claimAmber(), text);
  for (const char* word : {"我方剩", "对方剩"}) tl_colorizeKeyword(word, colors::remainBlue(), text);
  tl_colorizeKeyword("火星已领", colors::softGrey(), text);
  tl_colorizeKeyword("消耗", colors::costRed(), text);
  tl_colorizeKeyword("火星+", colors::sparkOrange(), text);
  // Comes last so that digits end violet whatever was painted before: in "火星+5" the word and sign
  // stay orange and the 5 turns violet.
  tl_colorizeRewardNumbersIn(text);
  return text;
}

AttributedStringRef Text::attributedLogText(const objc::Array& items, std::string_view summary) {
  dispatch::checkMainQueue("TLPetFeedTodayLogText::attributedLogText");
  AttributedStringRef out = piece("", colors::terminalGreen(), tl_monoFont());
  out->append(
      *piece("小火人自动任务 · 今日记录\n", colors::headerCyan(), mono(14, uikit::kFontWeightSemibold)));
  if (!summary.empty()) out->append(*piece(std::string(summary) + "\n\n", colors::bodyGrey(), mono(12)));

  Tally feeds, claims;
  for (const Value& item : items) {
    // Only successful records with a non-empty text name are counted, and each goes into one tally
    // at most. Counts are kept by name, so friends who share a name share a line.
    const std::string* name = item["friend"].asString();
    if (!foundation::boolValue(item["success"]) || !name || name->empty()) continue;
    if (tl::petfeed::recordItemIsAutoFeed(item)) {
      ++feeds[*name];
    } else if (tl::petfeed::recordItemIsAutoClaim(item)) {
      ++claims[*name];
    }
  }
  if (!feeds.empty()) appendTally(out, "▸ 今日自动喂食：", feeds, colors::successGreen());
  if (!claims.empty()) appendTally(out, "▸ 今日自动领奖：", claims, colors::claimAmber());
  // The blank line separates the tallies from the rule and is left out when there are none.
  if (!feeds.empty() || !claims.empty()) out->append(*piece("\n", colors::bodyGrey(), mono(12)));

  out->append(*piece(std::string(30, '-') + "\n", colors::ruleGrey(), tl_monoFont()));
  if (items.empty()) out->append(*piece("今天还没有任务记录\n", colors::softGrey(), tl_monoFont()));
  // Blocks follow in the order of the array with nothing added between them, so line breaks have
  // to come from the block text itself.
  for (const Value& item : items) out->append(*tl_attributedRecordItem(item));
  return out;
}
