// TLPetFeedTodayLogViewController: today's pet-feed and claim records as one coloured, terminal-style text
// (TLPetFeedTodayLogText), with a top bar ("返回", "刷新") and a bottom bar ("复制", "清除").
//
// Reading, formatting and clearing the records belong to the pet feed (petfeed/feed_records.h); this screen
// shows the text made of them, reading them afresh on each reload. Main queue only, checked
// (dispatch/queue_checker.h).
#pragma once

#include <memory>
#include <optional>

#include "platform/uikit/controls.h"
#include "platform/uikit/geometry.h"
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

  // The vertical offset that shows the end of the content, or nothing when the content fits.
  static std::optional<double> bottomOffset(double contentHeight, double viewHeight,
                                            uikit::EdgeInsets contentInset, uikit::EdgeInsets textInset);

 private:
  void buildScreen();
};

void registerPetFeedTodayLogClass();
