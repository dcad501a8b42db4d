// The XML property-list writer behind writeXmlPlist: the text an NSDictionary writes to a file.
//
// It writes the document directly rather than building a libplist tree first, because the settings file is
// rewritten whole after every change and the tree costs far more than the text. Internal to plist.cpp.
#pragma once

#include "platform/objc/value.h"

namespace foundation::internal {

// The XML document for a value that checkPlistValue accepted.
objc::Data encodeXmlPlist(const objc::Value& value);

}  // namespace foundation::internal
