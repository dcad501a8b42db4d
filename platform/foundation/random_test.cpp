/*
 * Checks the random sources and the UUID and bounded-number code built on them. Scripted draws pin
 * exact results and the number of draws used, while seeded engines give repeatable sequences for
 * the range and coverage checks. The UUID format checker is itself tested against malformed text.
 * The one test that replaces the process-wide source uses a fixture that puts the default back.
 */
#include "platform/foundation/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

namespace foundation {
namespace {

// Answers the given values in order, then zeros; counts what was drawn.
class ScriptedRandom final : public RandomSource {
 public:
  explicit ScriptedRandom(std::vector<uint64_t> values) : values_(std::move(values)) {}
  // The count keeps rising after the script runs out, so a draw too many still shows in drawn().
  uint64_t next() override { return drawn_ < values_.size() ? values_[drawn_++] : (++drawn_, 0); }
  size_t drawn() const { return drawn_; }

 private:
  std::vector<uint64_t> values_;
  size_t drawn_ = 0;
};

// Installs a source for one test and restores the default afterwards.
class RandomCurrent : public ::testing::Test {
 protected:
  // Runs even after a failed assertion ends the test body early, so no pointer to a source local
  // to that body stays installed.
  void TearDown() override { RandomSource::setCurrent(nullptr); }
};

// Uppercase 8-4-4-4-12 hex with the version 4 and RFC 4122 variant bits.
bool isUuidV4(const std::string& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  // Character 14 is the high digit of byte 6 and character 19 that of byte 8, whose top bits 10
  // leave only 8, 9, A or B. The length check above keeps both indexes in range.
  return text[14] == '4' && std::string_view("89AB").find(text[19]) != std::string_view::npos;
}

TEST(Random, SeededSequencesRepeat) {
  SeededRandom a(42), b(42), c(43);
  std::vector<uint64_t> first, second, other;
  for (int i = 0; i < 100; ++i) {
    first.push_back(a.next());
    second.push_back(b.next());
    other.push_back(c.next());
  }
  EXPECT_EQ(first, second);
  EXPECT_NE(first, other);
  EXPECT_EQ(SeededRandom(7).uuidString(), SeededRandom(7).uuidString());
}

TEST(Random, UuidLayoutFromKnownBits) {
  struct Case {
    uint64_t high, low;
    std::string uuid;
  };
  // Zeros show that the fixed bits are set, and ones that the others are cleared. In the third
  // case byte 6 goes from CD to 4D and byte 8 from FE to BE.
  const Case cases[] = {
      {0, 0, "00000000-0000-4000-8000-000000000000"},
      {~uint64_t{0}, ~uint64_t{0}, "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF"},
      {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull, "01234567-89AB-4DEF-BEDC-BA9876543210"},
      {0x00000000000050ffull, 0x4000000000000000ull, "00000000-0000-40FF-8000-000000000000"},
  };
  for (const auto& c : cases) {
    ScriptedRandom source({c.high, c.low});
    EXPECT_EQ(source.uuidString(), c.uuid);
  }
}

TEST(Random, UuidCheckRejectsMalformedText) {
  const char* bad[] = {
      "",
      "00000000-0000-4000-8000-00000000000",   // short
      "00000000-0000-4000-8000-00000000000a",  // lowercase
      "00000000-0000-3000-8000-000000000000",  // version 3
      "00000000-0000-4000-C000-000000000000",  // wrong variant
      "00000000_0000-4000-8000-000000000000",  // separator
  };
  for (const char* text : bad) EXPECT_FALSE(isUuidV4(text)) << text;
  EXPECT_TRUE(isUuidV4("01234567-89AB-4DEF-BEDC-BA9876543210"));
}

TEST(Random, UuidsAreVersion4AndDistinct) {
  DefaultRandom system;
  SeededRandom seeded(1);
  std::set<std::string> seen;
  for (RandomSource* source : {static_cast<RandomSource*>(&system), static_cast<RandomSource*>(&seeded)}) {
    for (int i = 0; i < 200; ++i) {
      std::string uuid = source->uuidString();
      EXPECT_TRUE(isUuidV4(uuid)) << uuid;
      seen.insert(uuid);
    }
  }
  EXPECT_EQ(seen.size(), 400u);
}

TEST(Random, UniformStaysBelowBound) {
  SeededRandom source(99);
  // 0x80000001 makes nearly half of the draws repeat, while 0xFFFFFFFF has threshold 1 and rejects
  // only 0.
  const uint32_t bounds[] = {1, 2, 3, 7, 10, 1000, 0x80000001u, 0xFFFFFFFFu};
  for (uint32_t bound : bounds) {
    for (int i = 0; i < 1000; ++i) ASSERT_LT(source.uniform(bound), bound) << "bound " << bound;
  }
  EXPECT_EQ(source.uniform(0), 0u);
}

TEST(Random, UniformCoversSmallRange) {
  SeededRandom source(5);
  std::set<uint32_t> seen;
  for (int i = 0; i < 1000; ++i) seen.insert(source.uniform(6));
  EXPECT_EQ(seen, (std::set<uint32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(Random, UniformRedrawsValuesThatWouldBias) {
  // For bound 2^31 + 1 the values below 2^31 - 1 would make the low residues twice as likely: 0 is redrawn.
  const uint32_t bound = 0x80000001u;
  // The values are shifted up because uniform() uses the high 32 bits of a draw. The second,
  // 0x80000006, is past the threshold and leaves 5 modulo the bound.
  ScriptedRandom source({uint64_t{0} << 32, uint64_t{0x80000001u + 5} << 32});
  EXPECT_EQ(source.uniform(bound), 5u);
  EXPECT_EQ(source.drawn(), 2u);

  // This equals the threshold, so it is the smallest value accepted at the first draw.
  ScriptedRandom accepted({uint64_t{0x7FFFFFFFu} << 32});
  EXPECT_EQ(accepted.uniform(bound), 0x7FFFFFFFu);
  EXPECT_EQ(accepted.drawn(), 1u);
}

TEST_F(RandomCurrent, HelpersUseTheInstalledSource) {
  // The twin b must be asked in the same order as a, the UUID first, because each call advances
  // the engine.
  SeededRandom a(11), b(11);
  RandomSource::setCurrent(&a);
  std::string uuid = newUuidString();
  uint32_t roll = arc4random_uniform(1000);
  EXPECT_EQ(uuid, b.uuidString());
  EXPECT_EQ(roll, b.uniform(1000));
  EXPECT_EQ(arc4random_uniform(0), 0u);

  RandomSource::setCurrent(nullptr);
  EXPECT_NE(&RandomSource::current(), &a);
  EXPECT_TRUE(isUuidV4(newUuidString()));
}

}  // namespace
}  // namespace foundation
