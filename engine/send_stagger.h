// The spacing of sends started together, so that the host's message sender is not flooded: the i-th of a
// group goes 1 + 3·i s later (1, 4, 7, … s); a batch of one goes after half a second.
#pragma once

#include <cstddef>

namespace tl {

inline constexpr double kStaggerFirstSeconds = 1;
inline constexpr double kStaggerSpacingSeconds = 3;
inline constexpr double kSingleSendDelaySeconds = 0.5;

// The delay of the send at `index` of a group.
inline double staggeredSendDelay(size_t index) {
  return kStaggerFirstSeconds + kStaggerSpacingSeconds * static_cast<double>(index);
}

}  // namespace tl
