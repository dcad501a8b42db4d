/*
 * Gives a table cell a round avatar view and starts the host's image load in it. The view is found
 * again by its tag when a cell is reused, so it is built and constrained once, while the image is
 * set up anew on each call. A view that does not answer the load selector just shows the
 * placeholder symbol, even when there is a URL.
 */
#include "friends/friend_avatar.h"

#include "host/host_access.h"
#include "platform/objc/guarded.h"
#include "platform/objc/runtime.h"
#include "platform/process.h"
#include "platform/uikit/color.h"
#include "platform/uikit/image.h"
#include "platform/uikit/layout.h"
#include "platform/uikit/uikit.h"

namespace {

using objc::Value;

constexpr const char* kPlaceholderSymbol = "person.circle.fill";
constexpr const char* kAvatarLoadSelector =
    "bd_setImageWithURL:alternativeURLs:placeholder:options:config:blocks:";

// The blank image that keeps a cell's texts clear of the avatar, made once per process.
struct BlankAvatar {
  uikit::ImageRef image = uikit::UIImage::blank(objc::Size{40, 40});
};

const uikit::ImageRef& blankAvatar() {
  return platform::Process::current()
      .singleton<BlankAvatar>([] { return std::make_unique<BlankAvatar>(); })
      .image;
}

}  // namespace

void TLSetupFriendAvatarForCell(const uikit::TableViewCellRef& cell, long tag, const std::string& url) {
  cell->imageView()->image = blankAvatar();
  const uikit::ViewRef& content = cell->contentView();
  // A view with this tag that is no image view counts as missing, so the caller's tag should not
  // be used for anything else in the cell.
  auto avatar = std::dynamic_pointer_cast<uikit::UIImageView>(content->viewWithTag(tag));
  if (!avatar) {
    avatar = uikit::as<uikit::UIImageView>(objc::createInstance(tl::host::hostClass("BDImageView")));
    if (!avatar) avatar = uikit::make<uikit::UIImageView>();
    avatar->tag = tag;
    // Half of the 40 pt side set below, which makes the square a circle. The clipping cuts the
    // image to it.
    avatar->layer()->cornerRadius = 20;
    avatar->setClipsToBounds(true);
    avatar->contentMode = uikit::ContentMode::ScaleAspectFill;
    avatar->translatesAutoresizingMaskIntoConstraints = false;
    // The avatar must be in the content view before the constraints are activated, because they
    // need a common ancestor.
    content->addSubview(avatar);
    uikit::NSLayoutConstraint::activate({avatar->leadingAnchor().equalTo(content->leadingAnchor(), 15),
                                         avatar->centerYAnchor().equalTo(content->centerYAnchor()),
                                         avatar->widthAnchor().equalToConstant(40),
                                         avatar->heightAnchor().equalToConstant(40)});
  }
  Value view = uikit::toValue(avatar);
  uikit::ImageRef placeholder = uikit::UIImage::systemImageNamed(kPlaceholderSymbol);
  bool loads = objc::respondsTo(view, kAvatarLoadSelector);
  if (!url.empty() && loads) {
    objc::guarded([&] {
      objc::send(view, kAvatarLoadSelector, Value(url), Value(), uikit::toValue(placeholder),
                 Value(int64_t{0}), Value(), Value());
    });
    // Without this return the assignments at the end would overwrite an image the load may already
    // have set.
    return;
  }
  // No avatar of its own: a load without a URL supersedes whatever the reused row was still loading.
  if (loads) {
    objc::guarded([&] {
      objc::send(view, kAvatarLoadSelector, Value(), Value(), uikit::toValue(placeholder), Value(int64_t{0}),
                 Value(), Value());
    });
  }
  avatar->image = placeholder;
  avatar->tintColor = uikit::UIColor::systemBlue();
}
