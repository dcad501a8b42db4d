// The keyed-archive reader, twice: as a plain archive of Foundation values, and as the stored configuration
// list. What either reads is archived again and must read back the same; configurations that were read must
// archive (a list that cannot be saved again loses every later change).
#include "engine/config_list.h"
#include "fuzz/fuzz_support.h"
#include "platform/foundation/keyed_archive.h"

namespace {

const foundation::ClassSet kFoundationClasses = {"NSArray",  "NSDictionary", "NSString",
                                                 "NSNumber", "NSData",       "NSDate"};

void foundationValues(const objc::Data& data) {
  foundation::Result<objc::Value> read = foundation::KeyedUnarchiver::unarchive(data, kFoundationClasses);
  if (!read) return;
  (void)read->description();
  foundation::Result<objc::Data> written = foundation::KeyedArchiver::archivedData(*read);
  fuzz::check(written.ok(), "values read from an archive cannot be archived again",
              written ? "" : written.error().message + "\n" + fuzz::show(*read));
  foundation::Result<objc::Value> again =
      foundation::KeyedUnarchiver::unarchive(*written, kFoundationClasses);
  fuzz::check(again.ok(), "an archive written does not read", again ? "" : again.error().message);
  fuzz::check(fuzz::sameValue(*read, *again, fuzz::Numbers::SameKind), "an archive written reads differently",
              fuzz::show(*read) + "\n---\n" + fuzz::show(*again));
}

std::string describe(const std::vector<TalvoConfigRef>& configs) {
  std::string s;
  for (const TalvoConfigRef& c : configs) s += c->description() + "\n";
  return s;
}

void configurationList(const objc::Data& data) {
  std::optional<std::vector<TalvoConfigRef>> read = ConfigList::unarchive(data);
  if (!read) return;
  std::optional<objc::Data> written = ConfigList::archive(*read);
  fuzz::check(written.has_value(), "configurations read cannot be archived again", describe(*read));
  std::optional<std::vector<TalvoConfigRef>> again = ConfigList::unarchive(*written);
  fuzz::check(again.has_value() && again->size() == read->size(), "configurations archived do not read back",
              describe(*read));
  for (size_t i = 0; i < read->size(); ++i) {
    fuzz::check((*read)[i]->fields() == (*again)[i]->fields(), "a configuration archived reads differently",
                (*read)[i]->description() + "\n---\n" + (*again)[i]->description());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::process();
  objc::Data bytes = fuzz::bytes(data, size);
  foundationValues(bytes);
  configurationList(bytes);
  return 0;
}
