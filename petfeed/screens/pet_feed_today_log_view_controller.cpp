/*
 * Builds the log screen, fills it from the pet feed's records and answers its four buttons.
 * Loading lays out the views first and then sets the text, since a reload writes to a text view
 * that must already exist. A reload reads the records and the policy summary again and ends with a
 * queued scroll to the bottom; confirming "清除" goes through the same reload. Copying joins the
 * record blocks of the pet feed and does not take the text on screen.
 */
#include "petfeed/screens/pet_feed_today_log_view_controller.h"

#include <algorithm>

#include "petfeed/pet_feed_service.h"
#include "petfeed/screens/pet_feed_today_log_text.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/queue_checker.h"
#include "platform/objc/class_builder.h"
#include "platform/uikit/application.h"
#include "platform/uikit/pasteboard.h"
#include "platform/uikit/uikit.h"
#include "ui/sheets.h"
#include "ui/toast.h"
#include "ui/weak_action.h"

using objc::Value;

namespace {

using Log = TLPetFeedTodayLogViewController;
using Text = TLPetFeedTodayLogText;

uikit::ButtonRef barButton(const std::string& title, const uikit::ColorRef& background, double radius) {
  auto button = uikit::UIButton::withType(uikit::UIButton::Type::System);
  button->setTitle(title);
  button->setTitleColor(uikit::UIColor::whiteColor());
  button->backgroundColor = background;
  button->layer()->cornerRadius = radius;
  return button;
}

tl::petfeed::FeedRecords& records() {
  return tl::petfeed::PetFeedService::shared().records();
}

// The frequency policy summary the pet feed gives for today ("" for none).
std::string policySummary() {
  return tl::petfeed::PetFeedService::shared().todayFeedPolicySummaryText();
}

}  // namespace

void registerPetFeedTodayLogClass() {
  uikit::ensureInstalled();
  // A class name is registered once. Creating a screen calls this function each time, and later
  // calls stop here.
  if (objc::getClass(Log::kClassName)) return;
  // The runtime messages are passed on to the C++ methods of the same names. For viewDidAppear:,
  // an argument that does not read as a bool counts as false.
  objc::ClassBuilder(Log::kClassName, uikit::UIViewController::kClassName)
      .instanceType<Log>()
      .method<Log>("viewDidLoad", "v@:", [](Log& self, objc::Args&) { self.viewDidLoad(); })
      .method<Log>("viewDidAppear:", "v@:B",
                   [](Log& self, objc::Args& a) { self.viewDidAppear(a.at(0).asBool().value_or(false)); })
      .build();
}

std::shared_ptr<Log> Log::create() {
  dispatch::checkMainQueue("TLPetFeedTodayLogViewController::create");
  registerPetFeedTodayLogClass();
  return uikit::make<Log>();
}

void Log::viewDidLoad() {
  // The views must be built before the reload, which sets the text of textView without checking
  // that it is there.
  buildScreen();
  tl_reloadText();
}

void Log::viewDidAppear(bool) {
  // The reload during loading has queued a scroll already. This one measures again once the screen
  // is shown, when the view may have another size.
  tl_scrollToBottomAnimated(false);
}

void Log::buildScreen() {
  title = kTitle;
  uikit::ViewRef root = view();
  root->backgroundColor = uikit::UIColor::black();
  // The frames below are worked out from the bounds and safe area that the view has while loading.
  uikit::Rect bounds = root->bounds();
  uikit::EdgeInsets safe = root->safeAreaInsets();
  double width = bounds.size.width;
  uikit::ColorRef barColor = uikit::UIColor::white(0.08, 0.92);
  uikit::ColorRef blue = uikit::UIColor::rgba(0.21, 0.58, 1.0);

  topBar = uikit::make<uikit::UIView>();
  topBar->backgroundColor = barColor;
  // The bar starts under the top safe area. Its height of 56 leaves 10 above and below the
  // buttons, which are 36 high.
  topBar->setFrame(uikit::makeRect(0, safe.top, width, 56));
  backButton = barButton("返回", uikit::UIColor::white(0.25), 8);
  backButton->setFrame(uikit::makeRect(12, 10, 72, 36));
  refreshButton = barButton("刷新", blue, 8);
  refreshButton->setFrame(uikit::makeRect(width - 12 - 72, 10, 72, 36));
  topBar->addSubview(backButton);
  topBar->addSubview(refreshButton);

  // The bottom bar ends where the bottom safe area begins: with a height of 800 and an inset of 34
  // it starts at 698. Its 68 are a button of 44 with 12 above and below.
  double bottomTop = bounds.size.height - safe.bottom - 68;
  bottomBar = uikit::make<uikit::UIView>();
  bottomBar->backgroundColor = barColor;
  bottomBar->setFrame(uikit::makeRect(0, bottomTop, width, 68));
  // Two equal buttons share what is left after a margin of 16 on both sides and a gap of 12. A
  // width of 390 gives 173 each; the second starts at 201 and ends at 374, 16 before the edge.
  double buttonWidth = (width - 16 - 16 - 12) / 2;
  copyButton = barButton("复制", blue, 10);
  copyButton->setFrame(uikit::makeRect(16, 12, buttonWidth, 44));
  clearButton = barButton("清除", uikit::UIColor::rgba(0.93, 0.28, 0.28), 10);
  clearButton->setFrame(uikit::makeRect(16 + buttonWidth + 12, 12, buttonWidth, 44));
  bottomBar->addSubview(copyButton);
  bottomBar->addSubview(clearButton);

  textView = uikit::make<uikit::UITextView>();
  textView->editable = false;
  textView->selectable = true;
  textView->backgroundColor = uikit::UIColor::black();
  textView->textColor = today_log_colors::terminalGreen();
  textView->font = Text::tl_monoFont();
  textView->textContainerInset = {kTextInset, kTextInset, kTextInset, kTextInset};
  double textTop = safe.top + 56;
  // The text fills the space between the bars. On a very low view the difference could fall below
  // zero, so the height stops at 0.
  textView->setFrame(uikit::makeRect(0, textTop, width, std::max(0.0, bottomTop - textTop)));

  // Later subviews lie in front of earlier ones, so the text goes in first and the bars stay above
  // it.
  root->addSubview(textView);
  root->addSubview(topBar);
  root->addSubview(bottomBar);

  // The buttons hold the screen weakly: its navigation or presenter owns it.
  backButton->addAction(uikit::kControlEventTouchUpInside, weakAction(sharedSelf(), &Log::tl_back));
  refreshButton->addAction(uikit::kControlEventTouchUpInside, weakAction(sharedSelf(), &Log::tl_reloadText));
  copyButton->addAction(uikit::kControlEventTouchUpInside, weakAction(sharedSelf(), &Log::tl_copyLog));
  clearButton->addAction(uikit::kControlEventTouchUpInside,
                         weakAction(sharedSelf(), &Log::tl_confirmClearLog));
}

void Log::tl_reloadText() {
  textView->attributedText =
      Text::attributedLogText(records().todayFeedDisplayRecordItems(), policySummary());
  tl_scrollToBottomAnimated(false);
}

std::optional<double> Log::bottomOffset(double contentHeight, double viewHeight,
                                        uikit::EdgeInsets contentInset, uikit::EdgeInsets textInset) {
  // The part of the view that can show text, after both kinds of insets. A view of 600 with text
  // insets of 12 leaves 576, and content of exactly 576 still fits.
  double visible = viewHeight - contentInset.top - contentInset.bottom - textInset.top - textInset.bottom;
  if (contentHeight <= visible) return std::nullopt;
  // The bottom text inset is added so that the last line keeps its distance from the edge: content
  // of 1000 with 576 visible gives 424 + 12 = 436. The content is taller than the visible part
  // here, so the lower limit matters only for a negative inset.
  return std::max(0.0, contentHeight - visible + textInset.bottom);
}

void Log::tl_scrollToBottomAnimated(bool animated) {
  // The block may run after the screen has gone, so it holds the screen weakly and then does
  // nothing.
  std::weak_ptr<UIViewController> weak = sharedSelf();
  dispatch::async(dispatch::mainQueue(), [weak, animated] {
    auto self = std::dynamic_pointer_cast<Log>(weak.lock());
    if (!self) return;
    uikit::UITextView& text = *self->textView;
    // Layout has to come first, so that contentSize belongs to the text just set and not to the
    // one before.
    text.layoutIfNeeded();
    std::optional<double> offset = bottomOffset(text.contentSize.height, text.bounds().size.height,
                                                text.contentInset, text.textContainerInset);
    // When the content fits, the scroll position is left as it is.
    if (offset) text.setContentOffset(uikit::Point{0, *offset}, animated);
  });
}

void Log::tl_back() {
  std::shared_ptr<uikit::UINavigationController> navigation = navigationController();
  // Popping needs a screen underneath. With one controller on the stack, this screen is the root
  // and the whole presentation is dismissed instead.
  if (navigation && navigation->viewControllers().size() >= 2) {
    navigation->popViewController(true);
    return;
  }
  tl_close();
}

void Log::tl_close() {
  dismissViewController(true, nullptr);
}

void Log::tl_copyLog() {
  // The blocks are joined with nothing between them, so line ends must come from the blocks
  // themselves. Without records the pasteboard is set to an empty text and the toast still shows.
  std::string joined;
  for (const Value& block : records().todayFeedDisplayRecords()) joined += block.stringOr();
  uikit::UIPasteboard::generalPasteboard()->setString(std::move(joined));
  TalvoToast::showSuccessToastWithMessage("已复制喂食记录");
}

void Log::tl_confirmClearLog() {
  std::weak_ptr<UIViewController> weak = sharedSelf();
  TalvoBottomAlertView::showAlertWithTitle(
      "确认清除", "确定要清除今日喂食记录吗？", "取消", "清除", nullptr,
      [weak] {
        // The records are cleared even if the screen has closed while the question was open; just
        // the reload needs the screen. Clearing comes before the reload, which would otherwise
        // show the old records again.
        records().clearTodayFeedDisplayRecords();
        if (auto self = std::dynamic_pointer_cast<Log>(weak.lock())) self->tl_reloadText();
        TalvoToast::showInfoToastWithMessage("今日喂食记录已清除");
      },
      sharedSelf());
}
