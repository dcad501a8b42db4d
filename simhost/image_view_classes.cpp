/*
 * Registers an image view class whose URL loading is imitated with a timer and a named system
 * image. A load message is logged, shows the placeholder at once and gets a number; when the delay
 * has passed, the main queue sets the picture if that number is still the view's latest. The mutex
 * covers the log, the numbers and the delay lookup, while the view itself is changed outside it.
 */
#include "simhost/image_view_classes.h"

#include <map>
#include <mutex>

#include "platform/dispatch/dispatch.h"
#include "platform/objc/class_builder.h"
#include "platform/objc/runtime.h"
#include "platform/uikit/label.h"
#include "platform/uikit/uikit.h"

namespace simhost {

using objc::Args;
using objc::argument;
using objc::Sel;
using objc::Value;

namespace {

// A URL argument's text: a string, or what a URL object answers to absoluteString; "" otherwise.
std::string urlText(const Value& url) {
  if (const std::string* text = url.asString()) return *text;
  Value absolute = objc::sendIfResponds(url, "absoluteString");
  return absolute.asString() ? *absolute.asString() : std::string();
}

}  // namespace

struct ImageViewClasses::State {
  std::shared_ptr<World> world;
  mutable std::mutex mutex;
  std::vector<std::string> loads;
  // The latest load of each view, by the view's address; a finished load whose number is not the latest
  // was superseded.
  std::map<const void*, uint64_t> latest;
  // Counts loads across all views, so a number is not reused even if a new view gets the address
  // of an old one.
  uint64_t next = 0;
};

ImageViewClasses::ImageViewClasses(std::shared_ptr<World> world) : state_(std::make_shared<State>()) {
  state_->world = std::move(world);
}

std::vector<std::string> ImageViewClasses::loadsAsked() const {
  std::lock_guard lock(state_->mutex);
  return state_->loads;
}

bool ImageViewClasses::install() {
  // UIImageView has to be registered before a subclass of it can be built.
  uikit::ensureInstalled();
  std::shared_ptr<State> s = state_;
  return objc::ClassBuilder("BDImageView", "UIImageView")
             .method("bd_setImageWithURL:alternativeURLs:placeholder:options:config:blocks:", "v@:@@@q@@",
                     [s](const Value& self, Sel, Args& args) {
                       std::shared_ptr<uikit::UIImageView> view = uikit::as<uikit::UIImageView>(self);
                       if (!view) return Value();
                       std::string url = urlText(argument(args, 0));
                       // Replaces the old picture straight away, so a reused view does not go on
                       // showing it during the delay; without a placeholder image it becomes
                       // empty.
                       view->image = uikit::as<uikit::UIImage>(argument(args, 2));
                       uint64_t load;
                       double seconds;
                       {
                         std::lock_guard lock(s->mutex);
                         s->loads.push_back(url);
                         // Numbered before the empty URL is turned away, so an empty load also
                         // supersedes a pending one and the placeholder stays.
                         load = ++s->next;
                         s->latest[view.get()] = load;
                         // avatarLoadSeconds, when set, picks the delay per URL. It runs under the
                         // lock, so it must not call loadsAsked().
                         seconds = s->world->avatarLoadSeconds ? s->world->avatarLoadSeconds(url)
                                                               : World::kAvatarLoadSeconds;
                       }
                       if (url.empty()) return Value();
                       // A pending load must not keep its view alive; if the view is gone when the
                       // timer fires, nothing happens.
                       std::weak_ptr<uikit::UIImageView> weak = view;
                       dispatch::after(seconds, dispatch::mainQueue(), [s, weak, load, url] {
                         std::shared_ptr<uikit::UIImageView> v = weak.lock();
                         if (!v) return;
                         {
                           std::lock_guard lock(s->mutex);
                           // If load 1 asks for A and load 2 for B on the same view, A's timer
                           // finds 2 as the latest and leaves, so a slow A cannot overwrite B.
                           if (s->latest[v.get()] != load) return;
                         }
                         v->image = uikit::UIImage::systemImageNamed("avatar:" + url);
                       });
                       return Value();
                     })
             .build() != nullptr;
}

}  // namespace simhost
