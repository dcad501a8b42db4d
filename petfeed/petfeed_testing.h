// Helpers the pet feed's tests share.
#pragma once

#include <string_view>

#include "platform/foundation/json.h"
#include "platform/objc/value.h"

namespace petfeed_testing {

// The value of a JSON text the test writes itself (it must parse).
inline objc::Value json(std::string_view text) {
  return foundation::parseJson(text).value();
}

}  // namespace petfeed_testing
