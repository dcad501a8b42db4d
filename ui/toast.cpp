/*
 * Shows queued toasts one after another on the main queue. A message is posted there as an entry,
 * processToastQueue takes the oldest one when nothing is on screen, and showToastWithInfo builds
 * the card, announces it and schedules its exit. The end of the exit animation clears
 * isShowingToast_ and calls processToastQueue again, which is what moves the queue on. Any path
 * that ends a toast must do both, in that order, or later toasts never appear.
 */
#include "ui/toast.h"

#include "platform/dispatch/dispatch.h"
#include "platform/process.h"
#include "platform/uikit/animation.h"
#include "platform/uikit/label.h"
#include "platform/uikit/layer.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/visual_effect.h"
#include "ui/glass_ui.h"

using uikit::ColorRef;
using uikit::UIColor;
using uikit::ViewRef;

// Kept by the current process rather than in a static variable, so a new process starts with an
// empty queue and no listener.
TalvoToast& TalvoToast::sharedInstance() {
  return platform::Process::current().singleton<TalvoToast>([] { return std::make_unique<TalvoToast>(); });
}

// Takes effect at once rather than through the main queue, so a toast already queued but not yet
// shown is announced to the new listener.
void TalvoToast::setShownListener(ShownListener listener) {
  sharedInstance().shownListener_ = std::move(listener);
}

void TalvoToast::showSuccessToastWithMessage(std::string_view message) {
  // Copied before returning, because the caller's text may be gone by the time the main queue
  // reads the entry.
  sharedInstance().addToastToQueue(std::string(message), "success");
}

void TalvoToast::showErrorToastWithMessage(std::string_view message) {
  sharedInstance().addToastToQueue(std::string(message), "error");
}

void TalvoToast::showInfoToastWithMessage(std::string_view message) {
  sharedInstance().addToastToQueue(std::string(message), "info");
}

void TalvoToast::addToastToQueue(std::optional<std::string> message, std::optional<std::string> type) {
  objc::Dictionary entry{{"message", objc::Value(message.value_or(""))},
                         {"type", objc::Value(type.value_or("info"))}};
  // Always asynchronous, also on the main thread: the caller's current work ends first.
  dispatch::async(dispatch::mainQueue(), [this, entry = std::move(entry)] {
    // The queue and the showing flag are changed only in main queue work, so neither needs a lock.
    // Entries appear in the order in which they were posted.
    toastQueue_.push_back(entry);
    processToastQueue();
  });
}

void TalvoToast::processToastQueue() {
  mainQueue_.check("TalvoToast::processToastQueue");
  // While a toast is up the entry simply waits; the end of that toast's exit calls this again.
  if (isShowingToast_ || toastQueue_.empty()) return;
  objc::Dictionary entry = std::move(toastQueue_.front());
  toastQueue_.pop_front();
  // Set before the call, because showToastWithInfo clears the flag itself when there is no window.
  // Set afterwards, it would stay true with no toast left to clear it, and the queue would stop.
  isShowingToast_ = true;
  showToastWithInfo(entry);
}

uikit::WindowRef TalvoToast::getKeyWindow() const {
  return TalvoGlassUI::keyWindow();
}

bool TalvoToast::tl_isDarkMode() {
  return TalvoGlassUI::tl_hostTheme() == TalvoGlassUI::HostTheme::Dark;
}

ColorRef TalvoToast::tl_colorForType(const std::string& type, bool darkMode) {
  if (type == "success") return darkMode ? UIColor::rgb255(48, 209, 151) : UIColor::rgb255(11, 195, 139);
  if (type == "error") return darkMode ? UIColor::rgb255(255, 105, 97) : UIColor::rgb255(255, 59, 48);
  // Any type but the two above gets the info blue, in step with the icon and the announced kind.
  return darkMode ? UIColor::rgb255(100, 181, 255) : UIColor::rgb255(0, 122, 255);
}

// Draws in a 30 by 30 space, which matches the size the icon view is given. The disc is added
// first so that the white mark lies on top of it.
void TalvoToast::tl_addStatusIconToView(const ViewRef& view, const std::string& type,
                                        const ColorRef& accentColor) {
  auto disc = uikit::make<uikit::CAShapeLayer>();
  disc->path = uikit::BezierPath::oval(uikit::makeRect(0, 0, 30, 30));
  disc->fillColor = accentColor;
  view->layer()->addSublayer(disc);

  auto mark = uikit::make<uikit::CAShapeLayer>();
  // A shape layer fills with black unless told otherwise, which would close the open check mark
  // into a solid shape.
  mark->fillColor = nullptr;
  mark->strokeColor = UIColor::whiteColor();
  mark->lineWidth = 2.2;
  mark->lineCap = uikit::kLineCapRound;
  mark->lineJoin = uikit::kLineJoinRound;
  mark->strokeEnd = 1;
  if (type == "success") {
    mark->path.moveTo({7.5, 15}).lineTo({13.5, 21}).lineTo({22.5, 9});
  } else if (type == "error") {
    mark->path.moveTo({9.6, 9.6}).lineTo({20.4, 20.4}).moveTo({20.4, 9.6}).lineTo({9.6, 20.4});
  } else {
    // An "i" turned upside down in neither part: the stem runs from 6.6 to 16.8, and the dot is a
    // line just 0.6 long. Round caps at width 2.5 make that dot about 3.1 high.
    mark->path.moveTo({15, 6.6}).lineTo({15, 16.8}).moveTo({15, 21.6}).lineTo({15, 22.2});
    mark->lineWidth = 2.5;
  }
  view->layer()->addSublayer(mark);
}

void TalvoToast::showToastWithInfo(const objc::Dictionary& entry) {
  mainQueue_.check("TalvoToast::showToastWithInfo");
  uikit::WindowRef window = getKeyWindow();
  // Without a key window the entry is dropped, not kept for later. The flag has to be cleared
  // first, or processToastQueue would return at once and leave the remaining entries waiting.
  if (!window) {
    isShowingToast_ = false;
    processToastQueue();
    return;
  }
  auto text = [&](const char* key, const char* fallback) {
    auto found = entry.find(key);
    return found == entry.end() ? std::string(fallback) : found->second.stringOr(fallback);
  };
  std::string message = text("message", "");
  std::string type = text("type", "info");
  // Read once per toast, so the accent, blur and text colour agree, and a theme change affects the
  // next toast rather than this one.
  bool dark = tl_isDarkMode();
  ColorRef accent = tl_colorForType(type, dark);

  auto overlay = uikit::make<uikit::UIView>();
  overlay->setFrame(window->bounds());
  overlay->backgroundColor = UIColor::clear();
  overlay->userInteractionEnabled = false;  // touches fall through to the host
  window->addSubview(overlay);

  auto card = uikit::make<uikit::UIView>();
  card->backgroundColor = UIColor::clear();
  card->layer()->cornerRadius = 20;
  card->setClipsToBounds(true);  // clips, so the shadow below is recorded but not drawn
  card->translatesAutoresizingMaskIntoConstraints = false;
  overlay->addSubview(card);
  card->layer()->shadowColor = UIColor::black();
  card->layer()->shadowOffset = {0, 2};
  card->layer()->shadowRadius = 6;
  card->layer()->shadowOpacity = 0.18;

  auto blur = uikit::UIVisualEffectView::withEffect(
      uikit::UIBlurEffect::effectWithStyle(dark ? uikit::kBlurStyleDark : uikit::kBlurStyleLight));
  blur->translatesAutoresizingMaskIntoConstraints = false;
  card->addSubview(blur);

  auto icon = uikit::make<uikit::UIView>();
  icon->setFrame(uikit::makeRect(0, 0, 30, 30));
  icon->translatesAutoresizingMaskIntoConstraints = false;
  tl_addStatusIconToView(icon, type, accent);
  card->addSubview(icon);

  auto label = uikit::make<uikit::UILabel>();
  label->text = message;
  label->textColor = UIColor::white(dark ? 0.92 : 0.15);
  label->font = uikit::UIFont::systemFont(14, uikit::kFontWeightMedium);
  label->numberOfLines = 0;
  label->translatesAutoresizingMaskIntoConstraints = false;
  card->addSubview(label);

  // The card has no fixed size and grows with its label. At the 320 limit the text gets 320 - 10 -
  // 30 - 8 - 14 = 258 points before it wraps, and the height is the label's plus 20, but at least
  // 40.
  uikit::NSLayoutConstraint::activate({
      blur->topAnchor().equalTo(card->topAnchor()),
      blur->leadingAnchor().equalTo(card->leadingAnchor()),
      blur->trailingAnchor().equalTo(card->trailingAnchor()),
      blur->bottomAnchor().equalTo(card->bottomAnchor()),
      card->centerXAnchor().equalTo(overlay->centerXAnchor()),
      card->topAnchor().equalTo(overlay->safeAreaLayoutGuide()->topAnchor(), 88),
      card->widthAnchor().lessOrEqualToConstant(320),
      card->heightAnchor().greaterOrEqualToConstant(40),
      icon->leadingAnchor().equalTo(card->leadingAnchor(), 10),
      icon->centerYAnchor().equalTo(card->centerYAnchor()),
      icon->widthAnchor().equalToConstant(30),
      icon->heightAnchor().equalToConstant(30),
      label->leadingAnchor().equalTo(icon->trailingAnchor(), 8),
      label->trailingAnchor().equalTo(card->trailingAnchor(), -14),
      label->topAnchor().equalTo(card->topAnchor(), 10),
      label->bottomAnchor().equalTo(card->bottomAnchor(), -10),
  });

  // The starting state: transparent and 8 points above its place. The transform moves the card
  // without touching its constraints, so returning to identity lands it where layout put it.
  card->alpha = 0;
  card->transform = uikit::AffineTransform::translation(0, -8);
  uikit::animateSpring(kEntranceDuration, 0, 0.82, 0.6, 0, [card] {
    card->alpha = 1;
    card->transform = uikit::AffineTransform::identity();
  });

  // Works on a copy, so a listener may replace or remove itself during the call. The card is
  // already in the window by then.
  if (ShownListener listener = shownListener_) {
    listener({type == "success" || type == "error" ? type : "info", message});
  }

  double stay = type == "info" ? kInfoStay : kOtherStay;
  // The stay counts from the start of the entrance, not its end. An info toast is therefore gone
  // after 1.6 + 0.22 = 1.82 seconds. The captures keep both views alive until then.
  dispatch::after(stay, dispatch::mainQueue(), [this, overlay, card] {
    uikit::animate(
        kExitDuration, 0, uikit::kAnimationOptionCurveEaseInOut,
        [card] {
          card->alpha = 0;
          card->transform = uikit::AffineTransform::translation(0, -6);
        },
        [this, overlay](bool) {
          overlay->removeFromSuperview();
          isShowingToast_ = false;
          processToastQueue();
        });
  });
}
