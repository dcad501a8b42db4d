// The screens a scenario opens directly, because no host screen leads to them yet; each is replaced by
// the host's own way there once it exists.
#include "cli/screen_step.h"

namespace cli {

const std::map<std::string, std::function<void()>, std::less<>>& screenEntries() {
  static const std::map<std::string, std::function<void()>, std::less<>> kEntries = {};
  return kEntries;
}

}  // namespace cli
