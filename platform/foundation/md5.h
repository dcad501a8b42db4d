// MD5 digests as lowercase hex, for cache keys and checksums of files the plugin writes.
#pragma once

#include <string>
#include <string_view>

#include "platform/objc/value.h"

namespace foundation {

// 32 lowercase hex digits of the MD5 digest of `bytes`; empty when the digest is unavailable (an OpenSSL
// build without MD5), so a failure never passes for a digest.
std::string md5Hex(std::string_view bytes);
std::string md5Hex(const objc::Data& bytes);

}  // namespace foundation
