#include "fuzz/plist_round_trip.h"

#include <algorithm>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/foundation/plist.h"

namespace fuzz {

void plistRoundTrip(const objc::Data& data, foundation::PlistFormat format) {
  constexpr std::string_view kBinaryMagic = "bplist";
  bool binary = data.size() >= kBinaryMagic.size() &&
                std::equal(kBinaryMagic.begin(), kBinaryMagic.end(), data.begin());
  if (binary != (format == foundation::PlistFormat::Binary)) return;
  foundation::Result<objc::Value> read = foundation::readPlist(data);
  if (!read) return;
  (void)read->description();
  for (foundation::PlistFormat writeAs : {foundation::PlistFormat::Xml, foundation::PlistFormat::Binary}) {
    const char* name = writeAs == foundation::PlistFormat::Xml ? "XML" : "binary";
    foundation::Result<objc::Data> written = foundation::writePlist(*read, writeAs);
    check(written.ok(), std::string("a property list read cannot be written as ") + name,
          written ? "" : written.error().message + "\n" + show(*read));
    foundation::Result<objc::Value> again = foundation::readPlist(*written);
    check(again.ok(), std::string("the ") + name + " property list written does not read",
          again ? "" : again.error().message + "\n" + show(*read));
    Dates dates = writeAs == foundation::PlistFormat::Xml ? Dates::WholeSeconds : Dates::Exact;
    check(sameValue(*read, *again, Numbers::SameKind, dates),
          std::string("the ") + name + " form reads differently", show(*read) + "\n---\n" + show(*again));
  }
}

}  // namespace fuzz
