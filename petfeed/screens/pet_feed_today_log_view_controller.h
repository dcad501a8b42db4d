// TLPetFeedTodayLogViewController: today's pet-feed and claim records as one coloured, terminal-style text:
// a header, the frequency policy summary, per-friend tallies of today's successful automatic feeds and
// claims, a 30-dash rule, then one block per record coloured by the kind of run that wrote it. A top bar
// ("返回", "刷新") and a bottom bar ("复制", "清除").
//
// Reading, formatting and clearing the records belong to the pet feed (petfeed/feed_records.h); this screen
// lays the results out and colours them, reading them afresh on each reload. The text is an attributed
// string whose ranges count UTF-16 units, so it is built and checked without the screen. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/ns_string.h"
#include "platform/objc/value.h"
#include "platform/uikit/attributed_string.h"
#include "platform/uikit/color.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/font.h"
#include "platform/uikit/text_input.h"
#include "platform/uikit/view.h"
#include "platform/uikit/view_controller.h"

class TLPetFeedTodayLogViewController : public uikit::UIViewController {
 public:
  static constexpr const char* kClassName = "TLPetFeedTodayLogViewController";
  static constexpr const char* kTitle = "今日任务记录";
  static constexpr double kTextInset = 12;

  // A new screen (alloc/init); the opener pushes or presents it.
  static std::shared_ptr<TLPetFeedTodayLogViewController> create();

  // --- Views
  uikit::TextViewRef textView;
  uikit::ViewRef topBar;
  uikit::ButtonRef backButton;
  uikit::ButtonRef refreshButton;
  uikit::ViewRef bottomBar;
  uikit::ButtonRef copyButton;
  uikit::ButtonRef clearButton;

  // --- Lifecycle (sent through the runtime)
  void viewDidLoad();
  void viewDidAppear(bool animated);

  // --- Actions
  void tl_reloadText();
  void tl_back();
  void tl_copyLog();
  void tl_confirmClearLog();
  void tl_close();
  // Queued onto the main queue, so that it runs after the current layout.
  void tl_scrollToBottomAnimated(bool animated);

  // --- The text
  // The whole log of these record items with this policy summary (may be empty).
  static uikit::AttributedStringRef attributedLogText(const objc::Array& items, std::string_view summary);
  static uikit::AttributedStringRef tl_attributedRecordItem(const objc::Value& item);
  static uikit::FontRef tl_monoFont();
  // Colours the range; nothing for a missing text, a range not found or empty, or one past the end.
  static void tl_applyColor(const uikit::ColorRef& color, foundation::Range range,
                            const uikit::AttributedStringRef& text);
  // Colours every occurrence of the keyword, each search going on right after the previous match.
  static void tl_colorizeKeyword(std::string_view keyword, const uikit::ColorRef& color,
                                 const uikit::AttributedStringRef& text);
  static void tl_colorizeRewardNumbersIn(const uikit::AttributedStringRef& text);
  static void tl_colorizeLineLabelsIn(const uikit::AttributedStringRef& text);

  // The vertical offset that shows the end of the content, or nothing when the content fits.
  static std::optional<double> bottomOffset(double contentHeight, double viewHeight,
                                            uikit::EdgeInsets contentInset, uikit::EdgeInsets textInset);

 private:
  void buildScreen();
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

void registerPetFeedTodayLogClass();
