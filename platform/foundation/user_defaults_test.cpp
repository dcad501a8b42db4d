/*
 * Exercises UserDefaults through the property-list file it keeps in a temporary sandbox.
 * Persistence is checked by letting one instance write, through synchronize() or its destructor,
 * and then opening a second one on the same path, because the file is read only at construction.
 * The typed readers run through tables of values stored under a single key. The fixture's
 * FileFaults supplies the write counts and the injected write failure.
 */
#include "platform/foundation/user_defaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "platform/foundation/plist.h"

namespace foundation {
namespace {

using objc::Value;

class UserDefaultsTest : public ::testing::Test {
 protected:
  // Each call builds a separate instance that reads the file afresh, so it sees another instance's
  // changes only once those are written. The caller owns it and so decides when the destructor
  // writes.
  std::unique_ptr<UserDefaults> open() { return std::make_unique<UserDefaults>(box_.sandbox()); }
  std::filesystem::path file() { return box_->preferencesDirectory() / "com.ss.iphone.ugc.Aweme.plist"; }

  TempSandbox box_;
  FileFaults faults_;
};

TEST_F(UserDefaultsTest, ValuesSurviveAReloadWithTheirKinds) {
  // The kinds are chosen for what a round trip could lose: true could come back as 1, and 2^64-1
  // does not fit a signed 64-bit integer. The text includes a character outside the BMP.
  objc::Dictionary stored{{"flag", true},
                          {"count", -3},
                          {"big", Value(std::numeric_limits<uint64_t>::max())},
                          {"ratio", 0.25},
                          {"name", "小明 😀"},
                          {"when", Value(objc::Date{1767225600})},
                          {"blob", Value(objc::Data{0, 1, 2})},
                          {"list", Value::array({1, "two", Value{{"three", 3}}})}};
  {
    auto d = open();
    for (const auto& [k, v] : stored) ASSERT_TRUE(d->setObject(k, v));
    EXPECT_TRUE(d->synchronize());
  }
  auto again = open();
  EXPECT_EQ(again->dictionaryRepresentation(), stored);
  // Kinds are asserted separately, so the test does not depend on whether == tells a bool from a
  // number.
  EXPECT_EQ(again->objectForKey("flag").kind(), Value::Kind::Bool);
  EXPECT_EQ(again->objectForKey("count").kind(), Value::Kind::Int);
  EXPECT_EQ(again->objectForKey("big").kind(), Value::Kind::UInt);
  EXPECT_TRUE(again->objectForKey("missing").isNil());
}

TEST_F(UserDefaultsTest, PendingChangesAreWrittenWhenTheDefaultsGoAway) {
  // The temporary instance is destroyed at the end of this statement, and that alone writes "k";
  // there is no synchronize() call.
  open()->setObject("k", "v");
  EXPECT_EQ(open()->objectForKey("k"), Value("v"));
}

TEST_F(UserDefaultsTest, RemovalPersists) {
  {
    auto d = open();
    d->seed({{"keep", 1}, {"drop", 2}, {"alsoDrop", 3}});
    d->synchronize();
  }
  {
    auto d = open();
    d->removeObjectForKey("drop");
    d->setObject("alsoDrop", Value());  // nil removes
    d->synchronize();
  }
  EXPECT_EQ(open()->dictionaryRepresentation(), (objc::Dictionary{{"keep", 1}}));
}

TEST_F(UserDefaultsTest, UnreadableFileStartsEmptyAndIsKeptUntilTheNextWrite) {
  const objc::Data garbage = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xff, 0xff};
  ASSERT_TRUE(writeFile(file(), garbage).ok());
  {
    auto d = open();
    EXPECT_TRUE(d->dictionaryRepresentation().empty());
    // Nothing has changed since loading, so this succeeds without writing, and the unreadable
    // bytes are still there to compare on the next line.
    EXPECT_TRUE(d->synchronize());
    EXPECT_EQ(*readFile(file()), garbage);
    d->setObject("fresh", true);
    EXPECT_TRUE(d->synchronize());
  }
  Result<Value> back = readPlistFile(file());
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, Value(objc::Dictionary{{"fresh", true}}));
}

TEST_F(UserDefaultsTest, AFileHoldingANonDictionaryStartsEmpty) {
  ASSERT_TRUE(writePlistFileAtomically(file(), Value::array({1, 2})).ok());
  EXPECT_TRUE(open()->dictionaryRepresentation().empty());
}

TEST_F(UserDefaultsTest, ValuesAPlistCannotHoldAreRefused) {
  auto d = open();
  // Stored first so that a refused value for the same key can be seen to leave the old one in
  // place.
  d->setObject("times", Value::array({1, 2}));
  // The first value is refused at the top level, the other two for what they contain: a nil inside
  // an array and a block inside a dictionary. The check therefore has to descend into collections.
  const Value refused[] = {Value(objc::Rect{}), Value::array({1, Value()}),
                           Value{{"inner", Value(objc::Block([](const objc::Array&) { return Value(); }))}}};
  for (const Value& v : refused) {
    EXPECT_FALSE(d->setObject("times", v));
    EXPECT_FALSE(d->setObject("other", v));
  }
  // The explicit length 7 keeps the embedded NUL and the text after it. Built from the literal
  // alone, the key would end at "bad" and be an ordinary valid key.
  EXPECT_FALSE(d->setObject(std::string("bad\0key", 7), 1));
  EXPECT_EQ(d->dictionaryRepresentation(), (objc::Dictionary{{"times", Value::array({1, 2})}}));
  EXPECT_TRUE(d->synchronize());
}

TEST_F(UserDefaultsTest, TypedReadersFollowNSUserDefaults) {
  struct Case {
    const char* name;
    Value value;
    bool asBool;
    int64_t asInteger;
    std::optional<std::string> asString;
  };
  // The three readers judge a value independently: 0.5 is true yet reads as integer 0, and the
  // string "YES" is true yet has no digits, so its integer is 0, while the bool YES gives 1. Text
  // comes back unchanged, leading spaces included.
  const Case cases[] = {
      {"missing", Value(), false, 0, std::nullopt},
      {"YES", Value(true), true, 1, "1"},
      {"NO", Value(false), false, 0, "0"},
      {"zero", Value(0), false, 0, "0"},
      {"negative", Value(-7), true, -7, "-7"},
      {"fraction", Value(0.5), true, 0, "0.5"},
      {"negative fraction", Value(-2.75), true, -2, "-2.75"},
      {"huge double", Value(1e30), true, std::numeric_limits<int64_t>::max(), "1e+30"},
      {"huge unsigned", Value(std::numeric_limits<uint64_t>::max()), true,
       std::numeric_limits<int64_t>::max(), "18446744073709551615"},
      {"string YES", Value("YES"), true, 0, "YES"},
      {"string yes", Value("yes"), true, 0, "yes"},
      {"string true", Value("true"), true, 0, "true"},
      {"string NO", Value("NO"), false, 0, "NO"},
      {"string false", Value("false"), false, 0, "false"},
      {"string digits", Value("  42abc"), true, 42, "  42abc"},
      {"string zeros then digit", Value("007"), true, 7, "007"},
      {"string zeros", Value("000"), false, 0, "000"},
      {"string negative", Value("-12"), true, -12, "-12"},
      {"string overflow", Value("99999999999999999999"), true, std::numeric_limits<int64_t>::max(),
       "99999999999999999999"},
      // 2^64 and beyond must clamp, not wrap around to a small number.
      {"string of 2^64", Value("18446744073709551616"), true, std::numeric_limits<int64_t>::max(),
       "18446744073709551616"},
      {"string below INT64_MIN", Value("-18446744073709551617"), true, std::numeric_limits<int64_t>::min(),
       "-18446744073709551617"},
      {"string after a no-break space", Value("\u00a042"), true, 42, "\u00a042"},
      {"string empty", Value(""), false, 0, ""},
      {"array", Value::array({1}), false, 0, std::nullopt},
      {"data", Value(objc::Data{1}), false, 0, std::nullopt},
  };
  auto d = open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows share one key, each replacing the last. The "missing" row stores nil, which removes
    // the key.
    d->setObject("k", c.value);
    EXPECT_EQ(d->boolForKey("k"), c.asBool);
    EXPECT_EQ(d->integerForKey("k"), c.asInteger);
    EXPECT_EQ(d->stringForKey("k"), c.asString);
  }
}

TEST_F(UserDefaultsTest, DoubleReaderFollowsNSUserDefaults) {
  // A string is read up to the first character that cannot continue a decimal number: " 2.5kg"
  // gives 2.5, and "0x10" stops at the x and gives 0. An exponent too large for a double gives
  // infinity.
  const struct {
    const char* name;
    Value value;
    double expected;
  } cases[] = {
      {"missing", Value(), 0},
      {"YES", Value(true), 1},
      {"integer", Value(-7), -7},
      {"huge unsigned", Value(std::numeric_limits<uint64_t>::max()), 18446744073709551615.0},
      {"real", Value(0.25), 0.25},
      {"string", Value(" 2.5kg"), 2.5},
      {"string with exponent", Value("1e3"), 1000},
      {"string overflowing", Value("1e400"), HUGE_VAL},
      {"hexadecimal string", Value("0x10"), 0},
      {"word", Value("abc"), 0},
      {"array", Value::array({1}), 0},
  };
  auto d = open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    d->setObject("k", c.value);
    EXPECT_EQ(d->doubleForKey("k"), c.expected);
  }
}

TEST_F(UserDefaultsTest, SynchronizeWritesOnlyChangesAndRetriesAFailedWrite) {
  auto d = open();
  EXPECT_TRUE(d->synchronize());
  EXPECT_EQ(faults_.writeCount(file()), 0u);

  d->setObject("a", 1);
  faults_.failPath(file(), FileFaults::Operation::Write);
  // A failed write must keep the change pending; otherwise the retry below would report success
  // with no file written.
  EXPECT_FALSE(d->synchronize());
  EXPECT_FALSE(fileExists(file()));

  faults_.clearRules();
  EXPECT_TRUE(d->synchronize());
  // The retry has already written the change, so this second call finds nothing pending and the
  // count stays at 1.
  EXPECT_TRUE(d->synchronize());
  EXPECT_EQ(faults_.writeCount(file()), 1u);
  EXPECT_EQ(open()->objectForKey("a"), Value(1));
}

TEST_F(UserDefaultsTest, BundleIdNamesTheFile) {
  UserDefaults other(box_.sandbox(), "com.example.other");
  other.setObject("x", 1);
  ASSERT_TRUE(other.synchronize());
  EXPECT_TRUE(fileExists(box_->preferencesDirectory() / "com.example.other.plist"));
  EXPECT_TRUE(open()->objectForKey("x").isNil());
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing) {
  auto d = open();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop changes it while the threads run. It also keeps
    // the keys distinct, giving 4 * 200 = 800 entries.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        d->setObject("t" + std::to_string(t) + "." + std::to_string(i), i);
        // Writes at i = 0, 50, 100 and 150 overlap with other threads' changes, so a change
        // arriving around a write must not be lost.
        if (i % 50 == 0) d->synchronize();
      }
    });
  }
  for (auto& th : threads) th.join();
  d->synchronize();
  EXPECT_EQ(open()->dictionaryRepresentation().size(), 800u);
}

TEST_F(UserDefaultsTest, StandardIsTheInstalledInstance) {
  auto d = open();
  UserDefaults::setStandard(d.get());
  EXPECT_EQ(&UserDefaults::standard(), d.get());
  // Destroying the installed instance must also uninstall it, or standardOrNull() would hand out a
  // dangling pointer.
  d.reset();
  EXPECT_EQ(UserDefaults::standardOrNull(), nullptr);
}

}  // namespace
}  // namespace foundation
