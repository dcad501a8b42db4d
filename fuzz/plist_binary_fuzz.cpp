// The property-list reader on binary property lists, each list read written back in both formats.
#include "fuzz/fuzz_support.h"
#include "fuzz/plist_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::plistRoundTrip(fuzz::bytes(data, size), foundation::PlistFormat::Binary);
  return 0;
}
