#include "petfeed/pet_feed_log.h"

#include <string>

#include "platform/foundation/system_log.h"

namespace tl::petfeed {

void petFeedLog(std::string_view text) {
  std::string line = "[PetFeed] ";
  line += text;
  foundation::nsLog(line);
}

}  // namespace tl::petfeed
