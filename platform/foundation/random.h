// Injectable randomness: UUID strings and random numbers come from the current RandomSource, so tests can
// make them repeat.
#pragma once

#include <cstdint>
#include <mutex>
#include <random>
#include <string>

namespace foundation {

// A source of uniformly distributed 64-bit values.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual uint64_t next() = 0;

  // A random (version 4) UUID in NSUUID's uppercase 8-4-4-4-12 form, from two values of next().
  std::string uuidString();
  // A value in [0, bound) without modulo bias; 0 for a bound of 0.
  uint32_t uniform(uint32_t bound);

  // The source the process uses (a default, non-deterministic one unless another is installed).
  static RandomSource& current();
  // Installs `source` as the current one; null restores the default.
  static void setCurrent(RandomSource* source);
};

// Seeded from std::random_device; thread-safe.
class DefaultRandom final : public RandomSource {
 public:
  DefaultRandom();
  uint64_t next() override;

 private:
  std::mutex mutex_;
  std::mt19937_64 engine_;
};

// The same sequence for the same seed on every platform, for tests; thread-safe.
class SeededRandom final : public RandomSource {
 public:
  explicit SeededRandom(uint64_t seed) : engine_(seed) {}
  uint64_t next() override;

 private:
  std::mutex mutex_;
  std::mt19937_64 engine_;
};

// arc4random_uniform over the current source: [0, bound), unbiased, 0 for a bound of 0.
uint32_t arc4random_uniform(uint32_t bound);  // NOLINT: the C library's name
// [[NSUUID UUID] UUIDString] over the current source.
std::string newUuidString();

}  // namespace foundation
