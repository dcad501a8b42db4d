// View animations on the virtual clock: the parameters are recorded, the animations block runs at once
// (the model values change immediately, as in UIKit), and the completion runs on the main queue at
// start + delay + duration with finished = YES.
#pragma once

#include <functional>
#include <vector>

namespace uikit {

// UIViewAnimationOptions bits the screens use.
inline constexpr unsigned kAnimationOptionAllowUserInteraction = 1u << 1;
inline constexpr unsigned kAnimationOptionBeginFromCurrentState = 1u << 2;
inline constexpr unsigned kAnimationOptionCurveEaseInOut = 0u << 16;
inline constexpr unsigned kAnimationOptionCurveEaseIn = 1u << 16;
inline constexpr unsigned kAnimationOptionCurveEaseOut = 2u << 16;
inline constexpr unsigned kAnimationOptionCurveLinear = 3u << 16;

struct AnimationRecord {
  enum class Kind { Plain, Spring };
  Kind kind = Kind::Plain;
  double duration = 0;
  double delay = 0;
  double damping = 1;   // spring only
  double velocity = 0;  // spring only
  unsigned options = 0;
  double startTime = 0;  // the timer clock when the animation was started
};

using AnimationsBlock = std::function<void()>;
using CompletionBlock = std::function<void(bool finished)>;

void animate(double duration, AnimationsBlock animations, CompletionBlock completion = {});
void animate(double duration, double delay, unsigned options, AnimationsBlock animations,
             CompletionBlock completion = {});
void animateSpring(double duration, double delay, double damping, double velocity, unsigned options,
                   AnimationsBlock animations, CompletionBlock completion = {});

// What was animated in this process, in order.
std::vector<AnimationRecord> recordedAnimations();
// Runs before each animations block, so a test can read the starting state.
void setBeforeAnimationsHook(std::function<void(const AnimationRecord&)> hook);

}  // namespace uikit
