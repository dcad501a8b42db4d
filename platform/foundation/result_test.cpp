#include "platform/foundation/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/foundation/file_system.h"
#include "platform/foundation/regex.h"

namespace foundation {
namespace {

const Error kBroken{"NSCocoaErrorDomain", 259, "broken"};

TEST(Result, ValueOrTakesTheValueOrTheFallback) {
  Result<std::string> good(std::string("kept"));
  Result<std::string> bad(kBroken);
  EXPECT_EQ(good.value_or("fallback"), "kept");
  EXPECT_EQ(bad.value_or("fallback"), "fallback");
  EXPECT_EQ(bad.error().message, "broken");

  // From a temporary the value moves out.
  auto owned = std::make_unique<int>(7);
  int* raw = owned.get();
  std::unique_ptr<int> moved = Result<std::unique_ptr<int>>(std::move(owned)).value_or(nullptr);
  EXPECT_EQ(moved.get(), raw);
  EXPECT_EQ(Result<std::unique_ptr<int>>(kBroken).value_or(nullptr), nullptr);
}

// Reading the value of an error is the caller's fault: debug builds stop on it; other builds read an empty
// value and go on, never throwing. So does reading the error of a success.
TEST(ResultDeathTest, ValueOfAnErrorStopsInDebugAndReadsEmptyOtherwise) {
  Result<std::vector<int>> bad(kBroken);
  EXPECT_DEBUG_DEATH(EXPECT_TRUE(bad.value().empty()), "value of a failed Result");
  EXPECT_DEBUG_DEATH(EXPECT_TRUE(bad->empty()), "value of a failed Result");
  EXPECT_DEBUG_DEATH(EXPECT_TRUE(std::move(bad).value().empty()), "value of a failed Result");
  Status good = Ok{};
  EXPECT_DEBUG_DEATH(EXPECT_TRUE(good.error().message.empty()), "error\\(\\) of a successful Result");

  // The values without a natural empty form read as inert ones: a regex that matches nothing, a closed file.
  Result<Regex> regex(kBroken);
  EXPECT_DEBUG_DEATH(EXPECT_FALSE(regex->test("anything")), "value of a failed Result");
  Result<FileHandle> file(kBroken);
  EXPECT_DEBUG_DEATH(EXPECT_FALSE(file->write("text").ok()), "value of a failed Result");
}

}  // namespace
}  // namespace foundation
