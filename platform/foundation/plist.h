// Property lists: objc::Value to and from the XML and binary formats, through libplist.
//
// A property list holds dictionaries (string keys), arrays, strings, booleans, integers, reals, dates and
// data. Booleans stay booleans; integers read back signed (Int) unless they exceed INT64_MAX (UInt). Reading
// checks the input before libplist sees it, so damaged or truncated input comes back as an Error rather than
// a partial or invented value. Writing refuses anything a plist cannot hold and names where it sits
// ("noSendTimes.2").
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/foundation/result.h"
#include "platform/objc/value.h"

namespace foundation {

enum class PlistFormat { Xml, Binary };

// Cocoa error codes used for property-list failures (domain "NSCocoaErrorDomain").
inline constexpr int kPropertyListReadCorruptError = 3840;
inline constexpr int kPropertyListWriteInvalidError = 3852;

// Parses an XML or binary property list (detected from its first bytes).
Result<objc::Value> readPlist(const objc::Data& data);

// How far a binary plist may expand when libplist builds it. libplist rebuilds a shared object at each
// reference to it, so the limits apply to the expanded tree, not to the objects in the file.
struct BinaryPlistLimits {
  // The deepest an object may sit, the top object at depth 0 (a dictionary's keys sit below it too).
  int maxDepth = 512;
  // The most nodes the expanded tree may hold; 0 for no fixed bound.
  uint64_t maxExpandedObjects = uint64_t(1) << 22;
  // When not 0, the expanded tree may also hold at most this many nodes per object and reference in the
  // file (plus a small allowance): a bound that grows with the input instead of a fixed one.
  uint64_t maxExpansionPerEntry = 0;
  // UID objects are keyed archives' references; a plain property list has none.
  bool allowUids = false;
};

// Checks the structure of a binary plist before libplist parses it (libplist trusts what the file says):
// trailer, offset table, every object's marker and length inside the object area, references in range,
// dictionary keys that are strings, strings without NUL, integers that fit 64 bits, no reference cycles, and
// the expanded tree within `limits`. Ok, or a kPropertyListReadCorruptError saying what is wrong.
Status checkBinaryPlistStructure(const objc::Data& data, const BinaryPlistLimits& limits = {});

// Ok when `value` is a property list throughout; otherwise an Error naming the key path of the first
// offending element (dictionary keys and array indexes joined by '.').
Status checkPlistValue(const objc::Value& value);
// The same check of a changed copy of `checked`, a value known to be a property list throughout: a
// collection that is the very storage of the one at the same place in `checked` (for an array's element: of
// one of the elements there), and a key that the dictionary there holds, are not walked again, so that only
// what changed costs a walk.
Status checkPlistValueChange(const objc::Value& value, const objc::Value& checked);

// The XML form, with the standard <?xml?> header and Apple DOCTYPE, as an NSDictionary writes it to a file.
Result<objc::Data> writeXmlPlist(const objc::Value& value);
Result<objc::Data> writeBinaryPlist(const objc::Value& value);
Result<objc::Data> writePlist(const objc::Value& value, PlistFormat format);

Result<objc::Value> readPlistFile(const std::filesystem::path& path);
// Encodes `value` first; only a fully encoded value replaces the file, atomically.
Status writePlistFileAtomically(const std::filesystem::path& path, const objc::Value& value,
                                PlistFormat format = PlistFormat::Xml);
// What the latest encoding of one file wrote for each of its collections and data, by their own storage
// (which it keeps alive): a later encoding of the same file copies the text of every one it still holds,
// unchanged and at the same depth, instead of encoding it again, so that rewriting a large file after a small
// change costs what changed. A dictionary under the top one that did change (a new copy with one entry more)
// still copies the text of each entry whose key and value are as they were. It holds the latest encoding's
// text and nothing older (and the empty buffers of the one before, for reuse). Used by one thread at a time.
class PlistEncodingMemo {
 public:
  PlistEncodingMemo();
  ~PlistEncodingMemo();
  PlistEncodingMemo(const PlistEncodingMemo&) = delete;
  PlistEncodingMemo& operator=(const PlistEncodingMemo&) = delete;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// The same XML file for a value already known to be a property list throughout (checkPlistValue accepted it,
// or each part as it was added): it is not walked a second time before it is encoded. With `memo`, what the
// memo's last encoding wrote is reused where the value still holds it; the file is the same byte for byte.
Status writeCheckedPlistFileAtomically(const std::filesystem::path& path, const objc::Value& value,
                                       PlistEncodingMemo* memo = nullptr);

}  // namespace foundation
