// TLPetFeedTodayLogText: the text of today's record log, as one attributed string: a header, the frequency
// policy summary, per-friend tallies of today's successful automatic feeds and claims, a 30-dash rule, then
// one block per record coloured by the kind of run that wrote it.
//
// The blocks themselves and the kinds of the records come from the pet feed (petfeed/feed_records.h); this
// class only lays them out and colours them. Ranges count UTF-16 units, so the text is built and checked
// without the screen (TLPetFeedTodayLogViewController shows it). Main queue only (it makes UIKit objects),
// checked (dispatch/queue_checker.h).
#pragma once

#include <string_view>

#include "platform/foundation/ns_string.h"
#include "platform/objc/value.h"
#include "platform/uikit/attributed_string.h"
#include "platform/uikit/color.h"
#include "platform/uikit/font.h"

class TLPetFeedTodayLogText {
 public:
  // The whole log of these record items with this policy summary (may be empty).
  static uikit::AttributedStringRef attributedLogText(const objc::Array& items, std::string_view summary);
  static uikit::AttributedStringRef tl_attributedRecordItem(const objc::Value& item);
  // The log's base font, which the screen's text view also takes.
  static uikit::FontRef tl_monoFont();
  // Colours the range; nothing for a missing text, a range not found or empty, or one past the end.
  static void tl_applyColor(const uikit::ColorRef& color, foundation::Range range,
                            const uikit::AttributedStringRef& text);
  // Colours every occurrence of the keyword, each search going on right after the previous match.
  static void tl_colorizeKeyword(std::string_view keyword, const uikit::ColorRef& color,
                                 const uikit::AttributedStringRef& text);
  static void tl_colorizeRewardNumbersIn(const uikit::AttributedStringRef& text);
  static void tl_colorizeLineLabelsIn(const uikit::AttributedStringRef& text);
};

// The colours of the log, by use.
namespace today_log_colors {
uikit::ColorRef terminalGreen();
uikit::ColorRef headerCyan();
uikit::ColorRef bodyGrey();
uikit::ColorRef ruleGrey();
uikit::ColorRef labelGrey();
uikit::ColorRef successGreen();
uikit::ColorRef claimAmber();
uikit::ColorRef manualBlue();
uikit::ColorRef manualOrange();
uikit::ColorRef nameOrange();
uikit::ColorRef failureRed();
uikit::ColorRef remainBlue();
uikit::ColorRef softGrey();
uikit::ColorRef costRed();
uikit::ColorRef sparkOrange();
uikit::ColorRef numberViolet();
}  // namespace today_log_colors
