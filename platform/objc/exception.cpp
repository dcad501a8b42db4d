/*
 * Copies both texts into an Exception and throws it, never returning.
 */
#include "platform/objc/exception.h"

namespace objc {

void raise(std::string_view name, std::string_view reason, Dictionary userInfo) {
  throw Exception(std::string(name), std::string(reason), std::move(userInfo));
}

}  // namespace objc
