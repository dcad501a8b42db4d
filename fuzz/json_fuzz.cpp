// The JSON reader; what it reads is written back compact and pretty with sorted keys, and each reads again
// to the same value (numbers by value: 1.0 is written as 1).
#include "fuzz/fuzz_support.h"
#include "platform/foundation/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  foundation::Result<objc::Value> read = foundation::parseJson(fuzz::text(data, size));
  if (!read) return 0;
  for (foundation::WriteOptions options :
       {foundation::WriteOptions{}, foundation::WriteOptions{true, true}}) {
    foundation::Result<std::string> written = foundation::writeJson(*read, options);
    fuzz::check(written.ok(), "JSON read cannot be written",
                written ? "" : written.error().message + "\n" + fuzz::show(*read));
    foundation::Result<objc::Value> again = foundation::parseJson(*written);
    fuzz::check(again.ok(), "JSON written does not read",
                again ? "" : again.error().message + "\n" + *written);
    fuzz::check(fuzz::sameValue(*read, *again, fuzz::Numbers::ByValue), "JSON written reads differently",
                fuzz::show(*read) + "\n---\n" + *written);
  }
  return 0;
}
