/*
 * Builds a feed screen and presents the share panel or the comment panel over it, driving both
 * through Objective-C messages. showVideo is the base step: openSharePanel and longPressComment
 * call it first, then make the share objects and present a panel on the feed controller. State
 * owns the feed, its two labels and the comment adaptar, and the adaptar's methods share it to
 * find where to present. Buttons inside a panel refer back to the panel or adaptar weakly, since
 * the panel's views own the buttons. install() has to run before a video can be shown, because the
 * controllers are made by class name.
 */
#include "simhost/feed_classes.h"

#include "platform/objc/class_builder.h"
#include "platform/objc/guarded.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"
#include "platform/uikit/application.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/label.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"

namespace simhost {

using objc::Args;
using objc::Sel;
using objc::Value;

struct FeedClasses::State {
  std::shared_ptr<World> world;
  // Not owned: the ShareClasses given to the constructor must outlive the calls that look up
  // videos and comments.
  ShareClasses* shares = nullptr;
  Value feed;
  Value commentAdaptar;  // the comment list's adaptar, which holds the panel it shows
  uikit::LabelRef author;
  uikit::LabelRef description;

  // Answers nil when the class is not registered, which callers notice when the cast to a view
  // controller gives null.
  static Value make(const char* className) {
    objc::Class* cls = objc::getClass(className);
    return cls ? objc::send(objc::send(cls, "alloc"), "init") : Value();
  }

  uikit::ViewControllerRef feedController() const { return uikit::as<uikit::UIViewController>(feed); }

  // The controller a new panel is presented from: the feed, or what it presents at the top of its chain.
  uikit::ViewControllerRef presenter() const {
    // Presenting from the end of the chain matters because a controller that already presents
    // something cannot present a second one. Null when there is no feed yet.
    uikit::ViewControllerRef top = feedController();
    while (top && top->presentedViewController()) top = top->presentedViewController();
    return top;
  }

  // The friend row: one share model per friend with a chat, as the host makes them.
  objc::Array friendRow(uikit::UIView& content, const Value& impl, const Value& panel) {
    objc::Array models;
    double y = 120;
    for (const auto& [uid, f] : world->friends()) {
      std::string id = World::conversationId(world->account().userId, uid);
      // Skipped before y moves on, so friends without a chat leave no gap: the first three shown
      // sit at 120, 170 and 220 whoever was skipped between them.
      if (!world->findConversation(id)) continue;
      Value model = make("AWEIMShareModel");
      // The remark wins over the nickname, and the same name goes on the model and the button.
      std::string name = f.remark.empty() ? f.nickname : f.remark;
      objc::send(model, "setToUserID:", Value(std::to_string(uid)));
      objc::send(model, "setName:", Value(name));
      objc::send(model, "setToSessionID:", Value(id));
      models.push_back(model);

      uikit::ButtonRef button = uikit::UIButton::withType(uikit::UIButton::Type::System);
      button->setTitle(name);
      button->setFrame(uikit::makeRect(20, y, 200, 44));
      y += 50;
      // The panel owns its content view, which owns this button and its action; a strong capture
      // would close that ring and keep the panel alive for good.
      objc::WeakRef weakPanel(panel);
      button->addAction(uikit::kControlEventTouchUpInside, [model, impl, weakPanel] {
        Value request = make("IESIMShareSenderRequest");
        // The list holds this button's model alone, so a tap sends to one friend however many rows
        // there are.
        objc::setValueForKey(request, "shareList", Value(objc::Array{model}));
        objc::setValueForKey(request, "shareImpl", impl);
        Value sender = objc::send(objc::getClass("IESIMShareAndForwardMessageSender"), "sharedInstance");
        objc::send(sender, "sendMessageWithRequest:completion:", request,
                   Value(objc::Block([](const objc::Array&) { return Value(); })));
        // Closes the panel right after the send is asked for, without waiting for the send's
        // completion. A panel that is already gone is skipped.
        if (Value p = weakPanel.lock(); !p.isNil()) objc::send(p, "dismissWithCompletion:", Value());
      });
      content.addSubview(button);
    }
    return models;
  }
};

namespace {

uikit::LabelRef label(const std::string& text, double y) {
  uikit::LabelRef l = uikit::make<uikit::UILabel>();
  l->text = text;
  l->setFrame(uikit::makeRect(20, y, 335, 30));
  return l;
}

uikit::ButtonRef hostButton(const std::string& title, double y, std::function<void()> action) {
  uikit::ButtonRef b = uikit::UIButton::withType(uikit::UIButton::Type::System);
  b->setTitle(title);
  b->setFrame(uikit::makeRect(20, y, 335, 44));
  b->addAction(uikit::kControlEventTouchUpInside, std::move(action));
  return b;
}

// Does nothing for a controller that is nil or not presented, and then the completion is not
// called either. Otherwise the completion runs once the dismissal is done, if it is a block.
void dismissController(const Value& controller, bool animated, const Value& completion) {
  auto c = uikit::as<uikit::UIViewController>(controller);
  if (!c || !c->presentingViewController()) return;
  c->dismissViewController(animated, [completion] {
    if (completion.kind() == Value::Kind::Block) completion.call({});
  });
}

}  // namespace

FeedClasses::FeedClasses(std::shared_ptr<World> world, ShareClasses& shares)
    : state_(std::make_shared<State>()) {
  state_->world = std::move(world);
  state_->shares = &shares;
}

bool FeedClasses::install() {
  bool ok = true;
  ok &= objc::ClassBuilder("AWEFeedViewController", "UIViewController").build() != nullptr;
  // A missing share panel class does not make install() fail; openSharePanel then answers false
  // because it gets no controller. The class therefore has to be registered before this point to
  // gain contentView and the dismiss method.
  if (objc::Class* panel = objc::getClass("AWESharePanelViewController")) {
    ok &= objc::ClassBuilder::extend(panel)
              .property("contentView", "@")
              .method("dismissWithCompletion:", "v@:@?",
                      [](const Value& self, Sel, Args& args) {
                        dismissController(self, true, objc::argument(args, 0));
                        return Value();
                      })
              .build() != nullptr;
  }
  ok &= objc::ClassBuilder("AWECommentLongPressPanelParam", "NSObject")
            .property("selectdComment", "@")
            .property("awemeModel", "@")
            .build() != nullptr;
  ok &= objc::ClassBuilder(kCommentPanelControllerClassName, "UIViewController")
            .property("param", "@")
            .build() != nullptr;
  ok &= objc::ClassBuilder("AWECommentLongPressPanelAdaptar", "NSObject")
            .property("panel", "@")
            .property("dismissCompletion", "@")
            .method(
                "showLongPressPanelWithParam:config:showSheetCompletion:dismissSheetCompletion:", "v@:@@@?@?",
                [s = state_](const Value& self, Sel, Args& args) {
                  Value param = objc::argument(args, 0);
                  Value controller = State::make(kCommentPanelControllerClassName);
                  auto panel = uikit::as<uikit::UIViewController>(controller);
                  // Found before the new panel is presented, while the top of the chain is still
                  // the controller to present from.
                  uikit::ViewControllerRef from = s->presenter();
                  // Leaves before any property is set, so a failed show does not replace the
                  // adaptar's panel or its completion.
                  if (!panel || !from) return Value();
                  objc::setValueForKey(controller, "param", param);
                  objc::setValueForKey(self, "panel", controller);
                  // Kept for later, since the dismissal arrives as a separate message that carries
                  // only the animated flag.
                  objc::setValueForKey(self, "dismissCompletion", objc::argument(args, 3));
                  uikit::ViewRef view = panel->view();
                  // Sized to the presenting view so the panel covers it; the rows below are placed
                  // at fixed heights within that.
                  view->setFrame(from->view()->bounds());
                  Value comment = objc::valueForKey(param, "selectdComment");
                  view->addSubview(label(objc::valueForKey(comment, "text").stringOr(), 500));
                  view->addSubview(hostButton("回复", 540, [] {}));
                  view->addSubview(hostButton("复制", 590, [] {}));
                  // Weak because the adaptar holds the panel, whose view holds this button; a
                  // strong capture would be a cycle.
                  objc::WeakRef adaptar(self);
                  view->addSubview(hostButton("取消", 640, [adaptar] {
                    if (Value a = adaptar.lock(); !a.isNil())
                      objc::send(a, "dismissLongPressPanel:", Value(true));
                  }));
                  Value shown = objc::argument(args, 2);
                  from->presentViewController(panel, true, [shown] {
                    if (shown.kind() == Value::Kind::Block) shown.call({});
                  });
                  return Value();
                })
            .method("dismissLongPressPanel:", "v@:B",
                    [](const Value& self, Sel, Args& args) {
                      // Read into a local before the property is cleared, so the controller stays
                      // alive for the dismissal below. Clearing first also means a repeated
                      // dismiss message finds nil and does not run the completion again.
                      Value panel = objc::valueForKey(self, "panel");
                      objc::setValueForKey(self, "panel", Value());
                      // A missing or non-boolean flag counts as animated.
                      dismissController(panel, objc::argument(args, 0).asBool().value_or(true),
                                        objc::valueForKey(self, "dismissCompletion"));
                      return Value();
                    })
            .build() != nullptr;
  return ok;
}

Value FeedClasses::feed() const {
  return state_->feed;
}

bool FeedClasses::showVideo(const std::string& videoId) {
  Value video = state_->shares->video(videoId);
  uikit::WindowRef window = uikit::UIApplication::sharedApplication()->keyWindow();
  // Checked before anything changes, so an unknown video leaves the current feed as it was.
  if (video.isNil() || !window) return false;
  // The screen is built again when something else has become the window's root, and reused
  // otherwise. On reuse only the two label texts below change.
  if (state_->feed.isNil() || window->rootViewController() != state_->feedController()) {
    state_->feed = State::make("AWEFeedViewController");
    auto feed = state_->feedController();
    if (!feed) return false;
    uikit::ViewRef view = feed->view();
    view->setFrame(window->bounds());
    // Created empty; the texts are filled in below, on the path shared with a reused screen.
    state_->author = label("", 600);
    state_->description = label("", 640);
    view->addSubview(state_->author);
    view->addSubview(state_->description);
    window->setRootViewController(feed);
  }
  // A video without an author text shows a bare "@", as stringOr() falls back to empty text.
  state_->author->text = "@" + objc::valueForKey(video, "author").stringOr();
  state_->description->text = objc::valueForKey(video, "desc").stringOr();
  return true;
}

bool FeedClasses::openSharePanel(const std::string& videoId) {
  // showVideo comes first, so with a panel already open the feed still switches to the new video
  // although the answer is false. It also guarantees that feedController() is not null in the
  // second test.
  if (!showVideo(videoId) || state_->feedController()->presentedViewController()) return false;
  Value video = state_->shares->video(videoId);
  // The block gives its own true or false; when guarded() comes back without a result, value_or
  // turns that into false.
  return objc::guarded([&] {
           Value context = State::make("AWEShareContext");
           // The context gets its target before the view model and the implementation receive it,
           // so both see a filled context.
           objc::send(context, "setTarget:", video);
           Value viewModel = State::make("AWESharePanelViewModel");
           objc::send(viewModel, "setContext:", context);
           objc::send(viewModel, "setAweme:", video);
           Value impl = State::make("AWEIMShareAndForwardAwemeImpl");
           // The same implementation object is later captured by the friend buttons, which put it
           // in their send requests.
           objc::send(impl, "setShareContext:", context);

           Value controller = State::make("AWESharePanelViewController");
           auto panel = uikit::as<uikit::UIViewController>(controller);
           if (!panel) return false;
           objc::setValueForKey(controller, "viewModel", viewModel);
           uikit::ViewRef view = panel->view();
           view->setFrame(state_->feedController()->view()->bounds());
           uikit::ViewRef content = uikit::make<uikit::UIView>();
           content->setFrame(view->bounds());
           view->addSubview(content);
           // Set before the rows are added; the property refers to the same view, so rows added
           // afterwards are reachable through it.
           objc::setValueForKey(controller, "contentView", uikit::toValue(content));
           content->addSubview(label("分享给", 80));
           state_->friendRow(*content, impl, controller);
           // Weak for the same reason as in friendRow: the button lives inside the panel it
           // closes.
           objc::WeakRef weak(controller);
           content->addSubview(hostButton("取消", 700, [weak] {
             if (Value p = weak.lock(); !p.isNil()) objc::send(p, "dismissWithCompletion:", Value());
           }));
           return state_->feedController()->presentViewController(panel, true, nullptr);
         })
      .value_or(false);
}

bool FeedClasses::longPressComment(const std::string& videoId, const std::string& commentId) {
  // The order matters: a comment that belongs to another video is refused before showVideo can
  // change the feed.
  if (state_->shares->videoOfComment(commentId) != videoId || !showVideo(videoId) ||
      state_->feedController()->presentedViewController())
    return false;
  Value video = state_->shares->video(videoId);
  Value comment = state_->shares->comment(commentId);
  return objc::guarded([&] {
           Value param = State::make("AWECommentLongPressPanelParam");
           objc::setValueForKey(param, "selectdComment", comment);
           objc::setValueForKey(param, "awemeModel", video);
           Value model = objc::send(objc::send(objc::getClass("AWEIMCommentShareModel"), "alloc"),
                                    "initWithAweModel:commentModel:", video, comment);
           Value impl = State::make("AWEIMShareAndForwardCommentShareImpl");
           objc::send(impl, "setCommentShareModel:", model);
           // One adaptar is kept for later calls. State has to hold it, because the panel's cancel
           // button refers to it only weakly and would do nothing once it was gone.
           if (state_->commentAdaptar.isNil())
             state_->commentAdaptar = State::make("AWECommentLongPressPanelAdaptar");
           Value adaptar = state_->commentAdaptar;
           objc::send(adaptar,
                      "showLongPressPanelWithParam:config:showSheetCompletion:dismissSheetCompletion:", param,
                      Value(), Value(), Value());
           // The show message returns nothing, so success is read from the panel property, which
           // the method sets once it has both a controller and a presenter.
           return !objc::valueForKey(adaptar, "panel").isNil();
         })
      .value_or(false);
}

}  // namespace simhost
