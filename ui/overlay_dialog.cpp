/*
 * Runs a modal dialog view from building to removal. buildBackdrop must come before show, which
 * animates the contentView made there; dismiss also fades blurView. finished_ guards the dialog's
 * answer and dismissing_ its closing; dismiss sets both and nothing here resets them, so a
 * dismissed dialog cannot be shown again.
 */
#include "ui/overlay_dialog.h"

#include "platform/dispatch/queue_checker.h"
#include "platform/uikit/animation.h"
#include "platform/uikit/keyboard.h"
#include "ui/glass_ui.h"

using uikit::AffineTransform;

void TalvoOverlayDialog::buildBackdrop(double blurAlphaDark, double blurAlphaLight) {
  dark_ = TalvoGlassUI::isDarkMode();
  setFrame(uikit::UIScreen::mainScreen()->bounds);
  backgroundColor = uikit::UIColor::black()->withAlpha(0.2);
  blurView = uikit::UIVisualEffectView::withEffect(
      uikit::UIBlurEffect::effectWithStyle(dark_ ? uikit::kBlurStyleDark : uikit::kBlurStyleLight));
  blurView->setFrame(bounds());
  // With interaction off, hit testing skips the blur, so a touch outside the card lands on the
  // dialog itself.
  blurView->userInteractionEnabled = false;
  blurView->alpha = dark_ ? blurAlphaDark : blurAlphaLight;
  addSubview(blurView);
  contentView = uikit::make<uikit::UIView>();
  contentView->layer()->cornerRadius = 12;
  contentView->setClipsToBounds(true);
  addSubview(contentView);
}

bool TalvoOverlayDialog::show() {
  dispatch::checkMainQueue("TalvoOverlayDialog::show");
  uikit::WindowRef window = TalvoGlassUI::keyWindow();
  if (!window || dismissing_) return false;
  window->addSubview(sharedSelf());
  contentView->alpha = 0;
  contentView->transform = AffineTransform::scale(0.8, 0.8);
  announced_ = uikit::announceDialogShown(announcement());
  // The completion holds the dialog weakly, so a pending fade-in does not keep it alive; didAppear
  // is skipped if dismissal began during the 0.12 s.
  std::weak_ptr<TalvoOverlayDialog> weak = std::static_pointer_cast<TalvoOverlayDialog>(sharedSelf());
  uikit::animate(
      kShowDuration,
      [this] {
        contentView->alpha = 1;
        contentView->transform = AffineTransform::identity();
      },
      [weak](bool) {
        auto self = weak.lock();
        if (self && !self->dismissing_) self->didAppear();
      });
  return true;
}

bool TalvoOverlayDialog::finish() {
  // The first caller gets true; after dismiss this returns false too.
  if (finished_) return false;
  finished_ = true;
  return true;
}

void TalvoOverlayDialog::dismiss() {
  dispatch::checkMainQueue("TalvoOverlayDialog::dismiss");
  if (dismissing_) return;
  dismissing_ = true;
  finished_ = true;
  // Observers go before endEditing, so the will-hide it sets off no longer reaches the keyboard
  // handler while the card shrinks.
  keyboardObservers_.clear();
  if (uikit::WindowRef window = this->window()) window->endEditing(true);
  userInteractionEnabled = false;
  // The strong reference keeps the dialog alive until the completion has removed it and passed on
  // announced_.
  auto self = std::static_pointer_cast<TalvoOverlayDialog>(sharedSelf());
  uikit::animate(
      kDismissDuration,
      [this] {
        contentView->alpha = 0;
        contentView->transform = AffineTransform::scale(0.8, 0.8);
        blurView->alpha = 0;
      },
      [self](bool) {
        self->removeFromSuperview();
        uikit::announceDialogDismissed(self->announced_);
      });
}

void TalvoOverlayDialog::observe(const char* name,
                                 std::function<void(const foundation::Notification&)> block) {
  foundation::NotificationCenter& center = foundation::NotificationCenter::defaultCenter();
  keyboardObservers_.emplace_back(center, center.addObserver(name, nullptr, std::move(block)));
}
