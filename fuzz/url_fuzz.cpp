// The URL parser; a URL parsed is written back, and what is written must parse to the same parts and write
// the same text again.
#include "fuzz/fuzz_support.h"
#include "platform/foundation/url.h"

namespace {

std::string parts(const foundation::Url& u) {
  return "scheme=" + u.scheme + " userInfo=" + u.userInfo + " host=" + u.host +
         " port=" + (u.port ? std::to_string(*u.port) : "none") + " path=" + u.path + " query=" + u.query +
         " fragment=" + u.fragment + " authority=" + std::to_string(u.hasAuthority) +
         " hasQuery=" + std::to_string(u.hasQuery) + " hasFragment=" + std::to_string(u.hasFragment);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<foundation::Url> url = foundation::parseUrl(fuzz::text(data, size));
  if (!url) return 0;
  std::string written = url->string();
  std::optional<foundation::Url> again = foundation::parseUrl(written);
  fuzz::check(again.has_value(), "the URL written does not parse", parts(*url) + "\nwrote " + written);
  fuzz::check(parts(*again) == parts(*url) && again->queryItems == url->queryItems,
              "the URL written parses to other parts",
              parts(*url) + "\nwrote " + written + "\nread " + parts(*again));
  fuzz::check(again->string() == written, "the URL written is written differently again",
              written + "\n" + again->string());
  return 0;
}
