// What the share sender keeps of the share being made: the video share context (only one with a video), the
// comment panel's parameter and the comment share model. One per process; main thread only.
#pragma once

#include "platform/objc/value.h"

struct ShareCaptureState {
  static ShareCaptureState& current();

  objc::Value videoContext;
  objc::Value commentParam;
  objc::Value commentModel;
};
