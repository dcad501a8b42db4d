// ShareCapture: what the share groups keep of the share the user is making, as the host's share and comment
// panels report it: the video share context (only one that has a video is kept), the comment panel's
// parameter and the comment share model, each held strongly, the latest usable one kept. A capture does
// nothing for a missing argument, and one that raises inside the host leaves what was kept as it was.
//
// From what it keeps it makes, at each ask, a new host share implementation carrying the video
// ("AWEIMShareAndForwardAwemeImpl") or the comment ("AWEIMShareAndForwardCommentShareImpl"); nil when none
// can be made. The comment is taken from the panel's parameter first, else from the kept comment share model.
//
// Main queue only, checked (dispatch/queue_checker.h); nothing is locked. What the share sender uses is
// virtual, so that a test can build a sender over a fake.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/objc/value.h"

class ShareCapture {
 public:
  // The process's, fed by the panel hooks.
  static ShareCapture& shared();

  ShareCapture() = default;
  virtual ~ShareCapture() = default;
  ShareCapture(const ShareCapture&) = delete;
  ShareCapture& operator=(const ShareCapture&) = delete;

  // --- Captures.
  // Keeps the implementation's "shareContext" when it has a video.
  void captureCurrentShareImpl(const objc::Value& impl);
  void captureCurrentShareContext(const objc::Value& context);
  // Drops a pending comment capture, then keeps the panel's share context when it has a video.
  void captureShareContextFromPanel(const objc::Value& panel);
  // Keeps the parameter, and the comment share model built from it when one can be.
  void captureCommentPanelParam(const objc::Value& param);
  // Keeps the implementation's "commentShareModel" when it has one.
  void captureCurrentCommentShareImpl(const objc::Value& impl);
  void captureCommentShareModel(const objc::Value& model);

  // --- What the share sender uses.
  virtual void clearCommentShareCapture();
  virtual void clearVideoShareCapture();
  // A new video share implementation over the kept context, nil when it has no video or the host cannot make
  // one.
  virtual objc::Value makeVideoShareImpl();
  // A new comment share implementation over the comment kept, nil when there is none or the host cannot make
  // one.
  virtual objc::Value makeCommentShareImpl();

  bool canSendCurrentVideo() { return !makeVideoShareImpl().isNil(); }
  bool canSendCurrentComment() { return !makeCommentShareImpl().isNil(); }

  // --- The host's share objects.
  // The video of a share context: its "aweme", a "target" that is a video, "awemeInfo.fromAweme",
  // "model.aweme", then "model.item".
  static objc::Value awemeFromContext(const objc::Value& context);
  static bool contextHasAweme(const objc::Value& context);
  // The first non-empty text of "awemeId", "awemeID", "itemID", "groupID".
  static std::optional<std::string> awemeIDFromAweme(const objc::Value& aweme);
  static std::optional<std::string> awemeIDFromContext(const objc::Value& context);
  // A non-empty string as it is, a number as its decimal text, nothing otherwise.
  static std::optional<std::string> stringFromAwemeField(const objc::Value& aweme, std::string_view key);
  // The share context a panel shows, reconciled with its view model's video; nil when none has a video.
  static objc::Value shareContextFromPanel(const objc::Value& panel);
  // The host's comment share model of the parameter's comment and video, titled by the video; nil when the
  // parameter lacks either or the host cannot make one.
  static objc::Value buildCommentShareModelFromPanelParam(const objc::Value& param);

 private:
  objc::Value videoContext_;
  objc::Value commentParam_;
  objc::Value commentModel_;
};
