/*
 * Sends messages to plain C++ values standing for strings, numbers, collections, data and dates,
 * and checks that they answer as Foundation objects do. The tables pair a receiver with a selector
 * and the wanted answer or exception; the other tests check arguments, lookup, and replacing a
 * built-in method. The free functions are given no runtime, so rt is not named in the tests: it is
 * there to live for the length of each one.
 */
#include <gtest/gtest.h>

#include "platform/objc/exception.h"
#include "platform/objc/runtime.h"

namespace objc {
namespace {

class ObjcFoundationKinds : public ::testing::Test {
 protected:
  // gtest makes a new fixture for each test, so classes and replaced methods do not carry over
  // from one test's runtime to the next.
  Runtime rt;
};

TEST_F(ObjcFoundationKinds, Readings) {
  struct Case {
    Value receiver;
    std::string selector;
    Value want;
  };
  // In "  -42abc" the two spaces are skipped, the sign is taken, 42 is read and the letter ends
  // the number. 99999999999 fits in 64 bits but not in 32, so intValue stops at INT32_MAX. In
  // "-0009" the sign and zeros are passed over and the 9 decides; "000" leaves no deciding
  // character. The emoji lies above U+FFFF and takes a surrogate pair, hence length 2. Doubles are
  // cut towards zero, so -3.9 gives -3.
  const Case cases[] = {
      // NSString: leading spaces, sign, digits; saturating.
      {"  -42abc", "integerValue", -42},
      {"+7", "longLongValue", 7},
      {"abc", "integerValue", 0},
      {"99999999999999999999", "longLongValue", INT64_MAX},
      {"-99999999999999999999", "integerValue", INT64_MIN},
      {"99999999999", "intValue", INT32_MAX},
      {" 3.5e2x", "doubleValue", 350.0},
      {"-.5", "doubleValue", -0.5},
      {"e5", "doubleValue", 0.0},
      // boolValue: spaces, sign, zeros, then Y/y/T/t/1-9.
      {"  YES", "boolValue", true},
      {"true", "boolValue", true},
      {"-0009", "boolValue", true},
      {"000", "boolValue", false},
      {"no", "boolValue", false},
      {"", "boolValue", false},
      // length counts UTF-16 units.
      {"abc", "length", 3u},
      {"中文", "length", 2u},
      {"😀", "length", 2u},
      // NSNumber.
      {3.9, "integerValue", 3},
      {-3.9, "intValue", -3},
      {true, "integerValue", 1},
      {0, "boolValue", false},
      {0.25, "boolValue", true},
      {7, "doubleValue", 7.0},
      {42, "stringValue", "42"},
      {1e300, "longLongValue", INT64_MAX},
      {Value::array({1, 2, 3}), "count", 3u},
      {Value{{"a", 1}}, "count", 1u},
      {Value(Data{1, 2, 3, 4}), "length", 4u},
      {Value(Date{12.5}), "timeIntervalSince1970", 12.5},
      {Value::array({"x", "y"}), "firstObject", "x"},
      {Value::array({"x", "y"}), "lastObject", "y"},
      {Value::array({}), "lastObject", Value()},
      {"s", "description", "s"},
      {5, "description", "5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.receiver.description() + " " + c.selector);
    Value got = send(c.receiver, c.selector);
    EXPECT_EQ(got, c.want) << got.description();
    // The kind is checked as well, so that a boolean answer does not rest only on how == treats a
    // boolean and a number.
    if (c.want.asBool()) {
      EXPECT_EQ(got.kind(), Value::Kind::Bool);
    }
  }
}

TEST_F(ObjcFoundationKinds, MessagesWithArguments) {
  Value array = Value::array({"a", "b"});
  Value dict{{"name", "Tom"}, {"age", 3}};
  EXPECT_EQ(send(array, "objectAtIndex:", 1), Value("b"));
  EXPECT_EQ(send(array, "containsObject:", "a"), Value(true));
  EXPECT_EQ(send(dict, "objectForKey:", "name"), Value("Tom"));
  EXPECT_TRUE(send(dict, "objectForKey:", "missing").isNil());
  // A key that is not a string finds nothing and gives nil; it does not raise.
  EXPECT_TRUE(send(dict, "objectForKey:", 3).isNil());
  // The keys are wanted as age, name, although the literal lists name first.
  EXPECT_EQ(send(dict, "allKeys"), Value::array({"age", "name"}));
  EXPECT_EQ(send("abc", "isEqualToString:", "abc"), Value(true));
  // An argument of another kind makes the comparison false rather than an error.
  EXPECT_EQ(send("abc", "isEqualToString:", 1), Value(false));
  EXPECT_EQ(send(1, "isEqual:", 1.0), Value(true));
  EXPECT_EQ(send(true, "isEqual:", 1), Value(false));
  EXPECT_EQ(send(dict, "isEqual:", Value{{"age", 3}, {"name", "Tom"}}), Value(true));
  EXPECT_EQ(send(5, "isEqualToNumber:", 5u), Value(true));
  EXPECT_EQ(send("x", "copy"), Value("x"));
  // A message to nil answers nil, even for index 0, which an empty array refuses with an
  // exception.
  EXPECT_EQ(send(Value(), "objectAtIndex:", 0), Value());
}

TEST_F(ObjcFoundationKinds, IndexOutOfRangeRaisesRangeException) {
  struct Case {
    Value array;
    Value index;
    std::string reason;
  };
  // The upper bound in the text is the count less one: 3 elements give [0 .. 2], one gives [0 ..
  // 0]. An empty array has no last index, so it has its own wording. Read as unsigned 64-bit, -1
  // becomes 2^64 - 1, the long number in the last row.
  const Case cases[] = {
      {Value::array({1, 2, 3}), 3, "*** -[NSArray objectAtIndex:]: index 3 beyond bounds [0 .. 2]"},
      {Value::array({}), 0, "*** -[NSArray objectAtIndex:]: index 0 beyond bounds for empty array"},
      // A negative index reads as the NSUInteger it becomes on the phone.
      {Value::array({1}), -1,
       "*** -[NSArray objectAtIndex:]: index 18446744073709551615 beyond bounds [0 .. 0]"},
  };
  for (const auto& c : cases) {
    try {
      send(c.array, "objectAtIndex:", c.index);
      // Reached only if send returns. It records a failure without ending the test, so the
      // remaining rows still run.
      ADD_FAILURE() << "no exception for " << c.index.description();
    } catch (const Exception& e) {
      EXPECT_EQ(e.name(), "NSRangeException");
      EXPECT_EQ(e.reason(), c.reason);
    }
  }
}

TEST_F(ObjcFoundationKinds, NullSingletonAndRespondsTo) {
  EXPECT_EQ(send(getClass("NSNull"), "null"), nsNull());
  EXPECT_TRUE(respondsTo("s", "length"));
  EXPECT_FALSE(respondsTo("s", "count"));
  EXPECT_TRUE(respondsTo(1, "boolValue"));
  EXPECT_FALSE(respondsTo(1, "length"));
  EXPECT_TRUE(respondsTo(Value::array({}), "objectAtIndex:"));
}

TEST_F(ObjcFoundationKinds, FoundationMethodsCanBeReplaced) {
  Method* length = getInstanceMethod(getClass("NSString"), sel("length"));
  // setImplementation hands back the implementation it displaces, which must be kept to restore
  // it. The next send has to reach the new one: "abc" then answers 99 instead of 3.
  Imp original = setImplementation(length, [](const Value&, Sel, Args&) { return Value(99u); });
  EXPECT_EQ(send("abc", "length"), Value(99u));
  setImplementation(length, original);
  EXPECT_EQ(send("abc", "length"), Value(3u));
}

TEST_F(ObjcFoundationKinds, CopyOfAnObjectWithoutCopyingRaises) {
  Value obj = createInstance(getClass("NSObject"));
  try {
    send(obj, "copy");
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.name(), "NSInvalidArgumentException");
    // Only the selector is looked for, so the rest of the message may change freely.
    EXPECT_NE(e.reason().find("copyWithZone:"), std::string::npos);
  }
}

}  // namespace
}  // namespace objc
