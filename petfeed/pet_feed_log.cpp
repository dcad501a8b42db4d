/*
 * Writes tagged lines to the system log and turns values of any kind into text for them.
 */
#include "petfeed/pet_feed_log.h"

#include <string>

#include "platform/foundation/json.h"
#include "platform/foundation/system_log.h"

namespace tl::petfeed {

void petFeedLog(std::string_view text) {
  std::string line = "[PetFeed] ";
  line += text;
  foundation::nsLog(line);
}

std::string jsonString(const objc::Value& value) {
  if (value.isNil()) return "(null)";
  if (const std::string* text = value.asString()) return *text;
  if (value.isCollection()) {
    // Writing fails when the collection holds something JSON has no form for, such as a date; the
    // description below then serves instead.
    foundation::Result<std::string> pretty = foundation::writeJson(value, {.prettyPrinted = true});
    if (pretty.ok()) return pretty.value();
  }
  std::string description = value.description();
  return description.empty() ? "(object)" : description;
}

}  // namespace tl::petfeed
