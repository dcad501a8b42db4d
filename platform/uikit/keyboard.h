// The software keyboard: its notifications and the frame it takes at the bottom of the main screen.
//
// The keyboard comes up when a text input becomes first responder and goes down when the last one
// resigns (see UIView's first-responder calls). Each change posts its will-show or will-hide notification
// synchronously on the default notification centre, object nil, with the begin and end frames (screen
// coordinates) and the animation duration and curve in the user info.
#pragma once

#include "platform/uikit/geometry.h"

namespace uikit {

inline constexpr const char* kKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* kKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr const char* kKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* kKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr const char* kKeyboardAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";

// The keyboard of the current process. A new process: 336 pt high (the phone's keyboard with its
// suggestion bar and home-indicator strip), 0.25 s animations, down.
double keyboardHeight();
void setKeyboardHeight(double height);
double keyboardAnimationDuration();
void setKeyboardAnimationDuration(double seconds);
bool isKeyboardShown();
// Where the keyboard sits when up: the bottom of the main screen, full width.
Rect keyboardFrameShown();
// Where it sits when down: just below the screen.
Rect keyboardFrameHidden();

// Posts will-show (also when already up: focus moved to another input) or will-hide (only when up).
void postKeyboardWillShow();
void postKeyboardWillHide();

}  // namespace uikit
