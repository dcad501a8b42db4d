// UIApplication: the ordered connected scenes and their windows, the key window, the application state,
// and URL opening, recorded.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/objc/object.h"
#include "platform/objc/value.h"
#include "platform/uikit/window.h"

namespace uikit {

class UIApplication;
using ApplicationRef = std::shared_ptr<UIApplication>;

class UIApplication : public objc::Object {
 public:
  static constexpr const char* kClassName = "UIApplication";
  enum class State { Active = 0, Inactive = 1, Background = 2 };

  // The process's application.
  static ApplicationRef sharedApplication();

  State applicationState = State::Active;

  // Connected scenes in their enumeration order.
  const std::vector<WindowSceneRef>& connectedScenes() const { return scenes_; }
  void connectScene(const WindowSceneRef& scene);
  void disconnectScene(const WindowSceneRef& scene);
  // Windows of the connected scenes in scene order, then the windows without a scene.
  std::vector<WindowRef> windows() const;
  // A window outside any scene (kept until removed).
  void addWindow(const WindowRef& window);
  void removeWindow(const WindowRef& window);
  // The key window, or null.
  WindowRef keyWindow() const { return key_.lock(); }
  void setKeyWindow(const WindowRef& window) { key_ = window; }

  // --- URLs
  struct OpenedURL {
    std::string url;
    objc::Dictionary options;
  };
  // Records the request and calls the completion (when given) on the main queue with the answer
  // setOpenURLResult chose (YES by default).
  void openURL(const std::string& url, objc::Dictionary options, std::function<void(bool)> completion);
  const std::vector<OpenedURL>& openedURLs() const { return opened_; }
  void setOpenURLResult(bool result) { openResult_ = result; }
  // Answers whether a URL of that scheme can be opened (setCanOpenScheme; "http" and "https" by default)
  // and records the question.
  bool canOpenURL(const std::string& url);
  void setCanOpenScheme(const std::string& scheme, bool can) { schemes_[scheme] = can; }
  const std::vector<std::string>& canOpenQueries() const { return queries_; }

 private:
  std::vector<WindowSceneRef> scenes_;
  std::vector<WindowRef> looseWindows_;
  std::weak_ptr<UIWindow> key_;
  std::vector<OpenedURL> opened_;
  bool openResult_ = true;
  std::map<std::string, bool> schemes_{{"http", true}, {"https", true}};
  std::vector<std::string> queries_;
};

// Test set-up: a connected, foreground-active scene with one window of the screen's bounds (safe-area
// insets 47 top, 34 bottom) made key and visible.
WindowRef installMainWindow();

void registerApplicationClass();

}  // namespace uikit
