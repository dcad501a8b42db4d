/*
 * Keeps the state of one application object per process and exposes it to Objective-C callers.
 * Scenes and loose windows are held by strong references in insertion order, while the key window
 * is a weak one, so being key does not keep a window alive. URL calls append to their logs first
 * and then answer from preset values. registerApplicationClass wraps the same C++ methods, so both
 * kinds of caller share that state.
 */
#include "platform/uikit/application.h"

#include <algorithm>

#include "platform/dispatch/dispatch.h"
#include "platform/objc/class_builder.h"
#include "platform/process.h"
#include "platform/uikit/uikit.h"

namespace uikit {
namespace {

// The singleton owns this holder, and the holder owns the application, which is created together
// with it. Callers of sharedApplication get a shared reference to that one object.
struct SharedApplication {
  ApplicationRef application = make<UIApplication>();
};

}  // namespace

ApplicationRef UIApplication::sharedApplication() {
  return platform::Process::current()
      .singleton<SharedApplication>([] { return std::make_unique<SharedApplication>(); })
      .application;
}

// Null and already connected scenes are ignored, which is why windows() can dereference its scenes
// without a check. A scene connected twice keeps its first position.
void UIApplication::connectScene(const WindowSceneRef& scene) {
  if (scene && std::find(scenes_.begin(), scenes_.end(), scene) == scenes_.end()) scenes_.push_back(scene);
}

void UIApplication::disconnectScene(const WindowSceneRef& scene) {
  scenes_.erase(std::remove(scenes_.begin(), scenes_.end(), scene), scenes_.end());
}

std::vector<WindowRef> UIApplication::windows() const {
  std::vector<WindowRef> all;
  for (const WindowSceneRef& scene : scenes_) {
    all.insert(all.end(), scene->windows().begin(), scene->windows().end());
  }
  // A loose window that a scene also lists appears once, at its scene position: scenes giving A, B
  // and loose windows B, C yield A, B, C.
  for (const WindowRef& w : looseWindows_) {
    if (std::find(all.begin(), all.end(), w) == all.end()) all.push_back(w);
  }
  return all;
}

void UIApplication::addWindow(const WindowRef& window) {
  if (window && std::find(looseWindows_.begin(), looseWindows_.end(), window) == looseWindows_.end()) {
    looseWindows_.push_back(window);
  }
}

void UIApplication::removeWindow(const WindowRef& window) {
  looseWindows_.erase(std::remove(looseWindows_.begin(), looseWindows_.end(), window), looseWindows_.end());
  // Being key is tracked apart from the loose list, so this also clears a key window that was
  // never in that list.
  if (keyWindow() == window) key_.reset();
}

void UIApplication::openURL(const std::string& url, objc::Dictionary options,
                            std::function<void(bool)> completion) {
  opened_.push_back({url, std::move(options)});
  if (!completion) return;
  // The answer is copied now, so a later setOpenURLResult does not change a completion that is
  // already queued.
  bool result = openResult_;
  dispatch::async(dispatch::mainQueue(),
                  [completion = std::move(completion), result] { completion(result); });
}

bool UIApplication::canOpenURL(const std::string& url) {
  queries_.push_back(url);
  size_t colon = url.find(':');
  if (colon == std::string::npos) return false;
  auto found = schemes_.find(url.substr(0, colon));
  return found != schemes_.end() && found->second;
}

WindowRef installMainWindow() {
  auto scene = make<UIWindowScene>();
  scene->activationState = UIWindowScene::ActivationState::ForegroundActive;
  auto window = make<UIWindow>();
  window->setFrame(UIScreen::mainScreen()->bounds);
  window->setSafeAreaInsets({47, 0, 34, 0});
  window->setWindowScene(scene);
  // The application's list holds the scene from here on, so the scene outlives this function
  // although only the window is returned.
  UIApplication::sharedApplication()->connectScene(scene);
  window->makeKeyAndVisible();
  return window;
}

// The second string of a registration is the Objective-C type encoding and has to match what the
// lambda takes and returns: "@@:" returns an object and takes only self and the selector, "q@:"
// returns a 64-bit integer, and "v@:@@@?" returns nothing and takes two objects and a block.
void registerApplicationClass() {
  objc::ClassBuilder(UIApplication::kClassName, "NSObject")
      .instanceType<UIApplication>()
      .classMethod("sharedApplication", "@@:",
                   [](const objc::Value&, objc::Sel, objc::Args&) {
                     return toValue(UIApplication::sharedApplication());
                   })
      .method<UIApplication>(
          "keyWindow", "@@:", [](UIApplication& self, objc::Args&) { return toValue(self.keyWindow()); })
      .method<UIApplication>("windows", "@@:",
                             [](UIApplication& self, objc::Args&) {
                               objc::Array list;
                               for (const WindowRef& w : self.windows()) list.push_back(toValue(w));
                               return objc::Value(std::move(list));
                             })
      .method<UIApplication>("connectedScenes", "@@:",
                             [](UIApplication& self, objc::Args&) {
                               objc::Array list;
                               for (const WindowSceneRef& s : self.connectedScenes())
                                 list.push_back(toValue(s));
                               return objc::Value(std::move(list));
                             })
      .method<UIApplication>(
          "applicationState",
          "q@:", [](UIApplication& self, objc::Args&) { return static_cast<int>(self.applicationState); })
      .method<UIApplication>(
          "canOpenURL:", "B@:@",
          [](UIApplication& self, objc::Args& a) { return self.canOpenURL(a.at(0).stringOr()); })
      .method<UIApplication>("openURL:options:completionHandler:", "v@:@@@?",
                             [](UIApplication& self, objc::Args& a) {
                               // The last two arguments may be absent. Options that are not a
                               // dictionary become an empty one, and a handler that is not a block
                               // leaves done empty, so openURL records the request and queues
                               // nothing.
                               objc::Value options = a.size() > 1 ? a[1] : objc::Value();
                               objc::Value block = a.size() > 2 ? a[2] : objc::Value();
                               std::function<void(bool)> done;
                               // The block is captured by value because openURL calls it later
                               // from the main queue, when this frame is gone.
                               if (block.asBlock())
                                 done = [block](bool ok) { block.call({objc::Value(ok)}); };
                               self.openURL(
                                   a.at(0).stringOr(),
                                   options.asDictionary() ? *options.asDictionary() : objc::Dictionary{},
                                   std::move(done));
                             })
      .build();
}

}  // namespace uikit
