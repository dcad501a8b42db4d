#include "platform/objc/value.h"

#include <gtest/gtest.h>

namespace objc {
namespace {

TEST(Value, Placeholder) { EXPECT_TRUE(Value().isNil()); }

}  // namespace
}  // namespace objc
