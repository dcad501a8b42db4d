/*
 * Turns 64-bit draws from a replaceable process-wide source into UUID text and unbiased bounded
 * integers. The free functions look up the current source on each call, so an installed one takes
 * effect from the next call. Both generators step their engine under their own mutex, but a UUID
 * takes two separate draws, so threads sharing a source may interleave between them.
 */
#include "platform/foundation/random.h"

#include <atomic>

namespace foundation {

namespace {

// Not owned: an installed source must stay alive until another or null has replaced it and calls
// still using it have returned.
std::atomic<RandomSource*> currentSource{nullptr};

RandomSource& defaultSource() {
  static DefaultRandom source;
  return source;
}

}  // namespace

std::string RandomSource::uuidString() {
  uint8_t bytes[16];
  uint64_t high = next();
  uint64_t low = next();
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<uint8_t>(high >> (56 - 8 * i));
    bytes[8 + i] = static_cast<uint8_t>(low >> (56 - 8 * i));
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0F]);
  }
  return text;
}

uint32_t RandomSource::uniform(uint32_t bound) {
  // Bounds 0 and 1 return without a draw, and the modulo below never sees a zero divisor.
  if (bound < 2) return 0;
  // Values below 2^32 mod bound would make the low residues more likely; draw again for those.
  const uint32_t threshold = static_cast<uint32_t>(-bound) % bound;
  for (;;) {
    uint32_t r = static_cast<uint32_t>(next() >> 32);
    // For bound 6 the threshold is 4: draws 0 to 3 are repeated, and 4 returns 4.
    if (r >= threshold) return r % bound;
  }
}

RandomSource& RandomSource::current() {
  RandomSource* source = currentSource.load(std::memory_order_acquire);
  return source ? *source : defaultSource();
}

void RandomSource::setCurrent(RandomSource* source) {
  currentSource.store(source, std::memory_order_release);
}

DefaultRandom::DefaultRandom() {
  std::random_device device;
  std::seed_seq seed{device(), device(), device(), device()};
  engine_.seed(seed);
}

uint64_t DefaultRandom::next() {
  std::lock_guard lock(mutex_);
  return engine_();
}

uint64_t SeededRandom::next() {
  std::lock_guard lock(mutex_);
  return engine_();
}

uint32_t arc4random_uniform(uint32_t bound) {
  return RandomSource::current().uniform(bound);
}

std::string newUuidString() {
  return RandomSource::current().uuidString();
}

}  // namespace foundation
