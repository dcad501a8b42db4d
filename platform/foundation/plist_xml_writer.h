// The XML property-list writer behind writeXmlPlist: the text an NSDictionary writes to a file.
//
// It writes the document directly rather than building a libplist tree first: the tree costs several times
// more than the text, and a property-list file that is rewritten on every change pays that each time.
// Internal to plist.cpp.
#pragma once

#include <string_view>

#include "platform/foundation/plist.h"
#include "platform/objc/value.h"

namespace foundation::internal {

// The identity of a collection's shared storage (immutable, so equal storage means equal contents); null for
// any other kind.
inline const void* collectionStorage(const objc::Value& v) {
  if (const objc::Array* a = v.asArray()) return a;
  return v.asDictionary();
}

// The XML document for a value that checkPlistValue accepted. With `memo`, a collection or data whose very
// storage the memo's last encoding wrote at the same depth is copied from that text rather than encoded
// again (as is each unchanged entry of a changed dictionary under the top one), and the memo then holds this
// encoding.
objc::Data encodeXmlPlist(const objc::Value& value, PlistEncodingMemo* memo = nullptr);
// The same through `memo`, answering the text the memo now holds (valid until its next encoding).
std::string_view encodeXmlPlistInto(const objc::Value& value, PlistEncodingMemo& memo);

}  // namespace foundation::internal
