// Property lists: objc::Value to and from the XML and binary formats, through libplist.
//
// A property list holds dictionaries (string keys), arrays, strings, booleans, integers, reals, dates and
// data. Booleans stay booleans; integers read back signed (Int) unless they exceed INT64_MAX (UInt). Reading
// checks the input before libplist sees it, so damaged or truncated input comes back as an Error rather than
// a partial or invented value. Writing refuses anything a plist cannot hold and names where it sits
// ("noSendTimes.2").
#pragma once

#include <filesystem>

#include "platform/foundation/result.h"
#include "platform/objc/value.h"

namespace foundation {

enum class PlistFormat { Xml, Binary };

// Cocoa error codes used for property-list failures (domain "NSCocoaErrorDomain").
inline constexpr int kPropertyListReadCorruptError = 3840;
inline constexpr int kPropertyListWriteInvalidError = 3852;

// Parses an XML or binary property list (detected from its first bytes).
Result<objc::Value> readPlist(const objc::Data& data);

// Ok when `value` is a property list throughout; otherwise an Error naming the key path of the first
// offending element (dictionary keys and array indexes joined by '.').
Status checkPlistValue(const objc::Value& value);

// The XML form, with the standard <?xml?> header and Apple DOCTYPE, as an NSDictionary writes it to a file.
Result<objc::Data> writeXmlPlist(const objc::Value& value);
Result<objc::Data> writeBinaryPlist(const objc::Value& value);
Result<objc::Data> writePlist(const objc::Value& value, PlistFormat format);

Result<objc::Value> readPlistFile(const std::filesystem::path& path);
// Encodes `value` first; only a fully encoded value replaces the file, atomically.
Status writePlistFileAtomically(const std::filesystem::path& path, const objc::Value& value,
                                PlistFormat format = PlistFormat::Xml);

}  // namespace foundation
