/*
 * Recovers a date's exact seconds by encoding its node as a one-object binary plist and decoding
 * the payload bytes directly.
 */
#include "platform/foundation/plist_node.h"

#include <cstdint>
#include <cstring>

namespace foundation {

objc::Data plistBinaryImage(plist_t node) {
  PlistNode copy(plist_copy(node));
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(copy.get(), &bytes, &length);
  objc::Data out;
  if (bytes) out.assign(bytes, bytes + length);
  plist_to_bin_free(bytes);
  return out;
}

std::optional<objc::Date> plistDate(plist_t node) {
  if (!node || plist_get_node_type(node) != PLIST_DATE) return std::nullopt;
  objc::Data image = plistBinaryImage(node);
  // Eight header bytes, the marker 0x33 and an eight-byte payload make 17, so an empty image ends
  // here too.
  if (image.size() < 17 || image[8] != 0x33) return std::nullopt;
  uint64_t bits = 0;
  for (size_t i = 9; i < 17; ++i) bits = (bits << 8) | image[i];
  double since2001;
  std::memcpy(&since2001, &bits, sizeof since2001);
  return objc::Date::fromReferenceDate(since2001);
}

}  // namespace foundation
