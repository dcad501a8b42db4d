// The host's video feed and the two panels a person opens on it:
//
//   AWEFeedViewController      the feed screen, the key window's root: the current video's "@author" and
//                              description
//   AWESharePanelViewController (extended)  contentView (the panel's content: "分享给", the host's own
//                              friend row, one button per friend with a chat, and "取消"),
//                              -dismissWithCompletion: (dismisses the panel, animated)
//   AWECommentLongPressPanelParam  selectdComment, awemeModel
//   AWECommentLongPressPanelAdaptar  -showLongPressPanelWithParam:config:showSheetCompletion:
//                              dismissSheetCompletion: (presents the panel controller over the feed),
//                              -dismissLongPressPanel: (dismisses it)
//   _TtC33AWECommentLongPressPanelSwiftImpl35CommentLongPressPanelViewController  the comment long-press
//                              panel (a UIViewController): param; shows the comment and the host's
//                              rows "回复", "复制", "取消" (which dismisses it through the adaptar)
//
// Opening the share panel makes the host's share objects in the order the app sets them: the share context
// (setTarget:), the panel's view model (setContext:, setAweme:), the video share implementation
// (setShareContext:), a share model per friend of the friend row (setToUserID:, setName:, setToSessionID:),
// then the panel, presented animated. A friend row's button shares the video with that friend alone through
// the host's share sender, then closes the panel. Opening the comment panel makes the comment's share
// objects (AWEIMCommentShareModel, AWEIMShareAndForwardCommentShareImpl setCommentShareModel:) and shows
// the panel through the adaptar. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/objc/value.h"
#include "simhost/share_classes.h"
#include "simhost/world.h"

namespace simhost {

inline constexpr const char* kCommentPanelControllerClassName =
    "_TtC33AWECommentLongPressPanelSwiftImpl35CommentLongPressPanelViewController";

class FeedClasses {
 public:
  FeedClasses(std::shared_ptr<World> world, ShareClasses& shares);

  bool install();

  // Shows the video on the feed screen (made the key window's root when it is not); false for an unknown
  // video or without a key window.
  bool showVideo(const std::string& videoId);
  // Opens the share panel on the video; false when it cannot (unknown video, a panel already open, a host
  // class missing).
  bool openSharePanel(const std::string& videoId);
  // Opens the comment long-press panel on one of the video's comments; false when it cannot.
  bool longPressComment(const std::string& videoId, const std::string& commentId);
  // The feed screen, nil before the first video shows.
  objc::Value feed() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace simhost
