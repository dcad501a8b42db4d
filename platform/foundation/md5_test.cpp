/*
 * Checks both overloads against fixed digests of short inputs, and the data overload against a
 * one-megabyte buffer.
 */
#include "platform/foundation/md5.h"

#include <gtest/gtest.h>

namespace foundation {
namespace {

struct Md5Case {
  std::string input;
  std::string hex;
};

TEST(Md5, KnownVectors) {
  // The input with an embedded NUL is built with an explicit length of 3; from the bare literal
  // the string would end after "a".
  const Md5Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
      {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(md5Hex(c.input), c.hex) << "input of " << c.input.size() << " bytes";
    EXPECT_EQ(md5Hex(objc::Data(c.input.begin(), c.input.end())), c.hex) << "as data";
  }
}

TEST(Md5, OneMegabyteBufferMatchesMd5sum) {
  // Byte i is (31 * i + 7) mod 256; the digest was computed with md5sum over the same bytes.
  objc::Data buffer(1 << 20);
  // The cast keeps the low byte: i = 9 gives 286, stored as 30.
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 31 + 7);
  EXPECT_EQ(md5Hex(buffer), "3f2c8bd9cfde6550fdff4b36617c3261");
}

}  // namespace
}  // namespace foundation
