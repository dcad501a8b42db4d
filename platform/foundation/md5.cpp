/*
 * Turns a byte range into lowercase hex MD5 through OpenSSL's EVP interface; both public overloads
 * only pass their pointer and size to one shared helper.
 */
#include "platform/foundation/md5.h"

#include <openssl/evp.h>

#include <memory>

namespace foundation {

namespace {

std::string digestHex(const void* bytes, size_t size) {
  // The deleter frees the context on each return path, the failing ones included.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), bytes, size) != 1 || EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
    return {};
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first: byte 0x9e gives '9' then 'e', so 16 digest bytes become 32 characters.
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0F]);
  }
  return hex;
}

}  // namespace

std::string md5Hex(std::string_view bytes) {
  return digestHex(bytes.data(), bytes.size());
}

std::string md5Hex(const objc::Data& bytes) {
  return digestHex(bytes.data(), bytes.size());
}

}  // namespace foundation
