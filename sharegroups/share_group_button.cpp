/*
 * Builds, finds and places the share-group button, decides whether it is wanted, and shows the
 * toast after a send. A panel makes the button with its own tag, places it in a host view, and can
 * later find it again by that tag. Nothing is remembered here between calls; the tag in the view
 * tree is the only link.
 */
#include "sharegroups/share_group_button.h"

#include "platform/foundation/string_format.h"
#include "platform/uikit/color.h"
#include "platform/uikit/font.h"
#include "platform/uikit/layout.h"
#include "platform/uikit/view_driver.h"
#include "sharegroups/share_group_manager.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"
#include "ui/toast.h"

bool TLShareGroupButtonWanted() {
  // The setting is tested first, so the group manager is not asked when the button is switched
  // off.
  return TalvoSettingsStore::sharedStore().boolForKey(TalvoSettingsKeyShareGroupButtonEnabled,
                                                      TalvoSettingsDefaultShareGroupButtonEnabled) &&
         ShareGroupManager::shared().hasGroups();
}

uikit::ButtonRef TLMakeShareGroupButton(long tag) {
  uikit::ButtonRef button = uikit::UIButton::withType(uikit::UIButton::Type::System);
  button->tag = tag;
  button->setTitle("发给分组");
  button->titleLabel()->font = uikit::UIFont::boldSystemFont(14);
  button->setTitleColor(uikit::UIColor::whiteColor());
  button->backgroundColor = uikit::UIColor::systemBlue();
  // Half of the 32 height set in TLPlaceShareGroupButton, which makes the ends round.
  button->layer()->cornerRadius = 16;
  button->contentEdgeInsets = uikit::EdgeInsets{0, 14, 0, 14};
  button->userInteractionEnabled = true;
  button->translatesAutoresizingMaskIntoConstraints = false;
  return button;
}

uikit::ButtonRef TLFindShareGroupButton(const uikit::ViewRef& root, long tag) {
  if (!root) return nullptr;
  for (const uikit::ViewRef& view : uikit::allViews(root)) {
    if (view->tag != tag) continue;
    // A view of another kind with the same tag does not end the search.
    if (auto button = std::dynamic_pointer_cast<uikit::UIButton>(view)) return button;
  }
  return nullptr;
}

void TLPlaceShareGroupButton(const uikit::ButtonRef& button, const uikit::ViewRef& hostView, double topInset,
                             double trailingInset) {
  // The button must be in the view tree first: activating constraints between views without a
  // common ancestor raises.
  hostView->addSubview(button);
  uikit::NSLayoutConstraint::activate({
      button->topAnchor().equalTo(hostView->safeAreaLayoutGuide()->topAnchor(), topInset),
      button->trailingAnchor().equalTo(hostView->trailingAnchor(), -trailingInset),
      button->heightAnchor().equalToConstant(32),
  });
}

void TLToastShareResult(bool success, long count, const std::optional<std::string>& error,
                        const char* successFormat) {
  if (success) {
    // The count is passed as a long, so the format needs a matching specifier such as %ld.
    TalvoToast::showSuccessToastWithMessage(foundation::formatv(successFormat, count));
  } else {
    TalvoToast::showErrorToastWithMessage(error && !error->empty() ? *error : "发送失败");
  }
}
