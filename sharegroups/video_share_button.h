// The "发给分组" button on the host's video share panel and its tap: pick a group, send the current video to
// it, report the result in a toast, then close the panel.
#pragma once

#include "platform/objc/value.h"

// Puts the button (tag 778899) on a recognised share panel that has appeared, when it is wanted: on the
// panel's content view, else its view. An existing button gets its action afresh and comes to the front.
void TLAddSharePanelButtonIfNeeded(const objc::Value& panel);
// Closes the panel with the first dismissal it answers: dismissWithCompletion:,
// dismissSharePanelWithScene:completion:, else its presenter's dismissal. Never raises.
void TLCloseSharePanel(const objc::Value& panel);

// SGVideoSharePanelBridge, the button's action target: a runtime class with the class method buttonTapped:.
class SGVideoSharePanelBridge {
 public:
  static constexpr const char* kClassName = "SGVideoSharePanelBridge";
  // Registers the class in the current runtime (once) and answers it as a value.
  static objc::Value bridgeClass();
  static void buttonTapped(const objc::Value& button);
};
