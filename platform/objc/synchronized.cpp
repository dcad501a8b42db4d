/*
 * Supplies one process-wide recursive lock, built on its first use.
 */
#include "platform/objc/synchronized.h"

namespace objc::detail {

std::recursive_mutex& valueMonitor() {
  static std::recursive_mutex monitor;
  return monitor;
}

}  // namespace objc::detail
