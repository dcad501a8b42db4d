// The property-list round trip both plist targets run: what was read is written in each format and read
// again.
#pragma once

#include "platform/foundation/plist.h"
#include "platform/objc/value.h"

namespace fuzz {

// Reads `data` as a property list when it is one of the `format` (other input is left to the other target);
// when it reads, writes it as XML and as binary, and each must read back to the same value.
void plistRoundTrip(const objc::Data& data, foundation::PlistFormat format);

}  // namespace fuzz
